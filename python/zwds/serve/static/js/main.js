// The workspace page: reads its state from the URL, wires the birth form, the chart and its
// palaces, the horoscope navigator, saved charts, the search and the downloads, and writes
// every change of view back to the URL.

import { Problem, getJSON, takeToken } from "./api.js";
import { byId } from "./dom.js";
import { applyWords, useLanguage, word } from "./words.js";
import { loadNames, names } from "./names.js";
import { emptyState, hasBirth, readState, writeState } from "./state.js";
import { fillForm, fillOptions, fillSettings, readForm, showError, showProblem, wireForm } from "./form.js";
import { placeSuggestions } from "./places.js";
import { buildNavigator, momentText } from "./navigator.js";
import { buildOverlay, relabel } from "./picture.js";
import { draw, lunarOf, prefetch, select, shown, status } from "./view.js";
import { LEVELS, parseAt, step, today } from "./moments.js";
import { recordOfState, refreshRecords, stateOfRecord, wireRecords } from "./records.js";
import { relabelSearch, wireSearch } from "./search.js";
import { wireOut } from "./out.js";

let state = emptyState(); // the state drawn, which the URL holds
let wanted = state; // the latest state asked for: steps build on it
let options = [];
let settings = [];
let suggestions = null;

function writeUrl(push) {
  const url = location.pathname + writeState(state);
  if (url !== location.pathname + location.search) history[push ? "pushState" : "replaceState"](null, "", url);
}

function palaceLabel(branch) {
  const palace = shown().chart?.palaces.find((p) => p.branch === branch);
  return palace ? `${palace.name} ${names().branches[branch]}` : names().branches[branch];
}

// Draws a state and, once drawn, makes it the page's state. A problem is shown next to the
// field it names (the birth form's, or the moment's), the view before it kept.
async function show(next, { push = false, lunarYear = null, mark = null } = {}) {
  wanted = next;
  byId("moment-error").textContent = "";
  try {
    const drawn = await draw(next, { lunarYear, mark });
    if (drawn === null) return false;
    if (drawn.record !== state.record) recordOfState(drawn); // the save form follows the view
    state = drawn;
    wanted = drawn;
    writeUrl(push);
    byId("moment").value = momentText(state.moment);
    relabel(byId("overlay"), palaceLabel);
    requestAnimationFrame(() => setTimeout(lookAhead, 0));
    return true;
  } catch (error) {
    if (!(error instanceof Problem)) throw error;
    wanted = state;
    if (error.field === "at" || error.field === "layers") showError("moment", null, error.message);
    else if (!showProblem(error, (places) => suggestions.show(places))) status(error.message, "error");
    return false;
  }
}

// Once a step is shown, the steps either side of it on the selected level are asked for.
function lookAhead() {
  if (!state.moment || wanted !== state) return;
  for (const direction of [1, -1]) {
    const { moment } = step(state.moment, state.level, direction, lunarOf(state));
    prefetch({ ...state, moment });
  }
}

function stepLevel(level, direction) {
  if (!hasBirth(wanted)) return;
  const mark = performance.now();
  if (!wanted.moment) return show({ ...wanted, moment: today(), level }, { mark });
  const { moment, lunarYear } = step(wanted.moment, level, direction, lunarOf(wanted));
  const deeper = LEVELS.indexOf(level) > LEVELS.indexOf(wanted.level) ? level : wanted.level;
  return show({ ...wanted, moment, level: deeper }, { lunarYear, mark });
}

function chooseLevel(level) {
  if (!hasBirth(wanted)) return;
  show({ ...wanted, moment: wanted.moment || today(), level }, { mark: performance.now() });
}

function selectPalace(branch) {
  const palace = state.palace === branch ? null : branch;
  state = { ...state, palace };
  wanted = { ...wanted, palace };
  writeUrl(false);
  select(state);
}

// Arrow keys anywhere but in a field: left and right step the selected level, up and down
// choose a coarser or finer level.
function onKey(event) {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.target.closest("input, select, textarea, [contenteditable]")) return;
  const level = wanted.level || "year";
  const index = LEVELS.indexOf(level);
  if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
    event.preventDefault();
    stepLevel(level, event.key === "ArrowRight" ? 1 : -1);
  } else if ((event.key === "ArrowUp" || event.key === "ArrowDown") && wanted.moment) {
    event.preventDefault();
    const next = LEVELS[Math.min(LEVELS.length - 1, Math.max(0, index + (event.key === "ArrowDown" ? 1 : -1)))];
    if (next !== level) chooseLevel(next);
  }
}

function wireMoment() {
  byId("moment-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const given = parseAt(byId("moment").value.replace(" ", "T"));
    if (!given) return showError("moment", "error.moment_invalid");
    if (hasBirth(wanted)) show({ ...wanted, moment: given.moment, level: given.level });
  });
  byId("moment-today").addEventListener("click", () => {
    if (hasBirth(wanted)) show({ ...wanted, moment: today(), level: wanted.level || "day" });
  });
  byId("moment-clear").addEventListener("click", () => {
    if (hasBirth(wanted)) show({ ...wanted, moment: null, level: null });
  });
}

function wireTabs() {
  const tabs = [...document.querySelectorAll("[role=tab]")];
  for (const tab of tabs) {
    tab.addEventListener("click", () => {
      for (const other of tabs) {
        other.setAttribute("aria-selected", String(other === tab));
        byId(other.getAttribute("aria-controls")).hidden = other !== tab;
      }
    });
  }
}

async function setLanguage(lang) {
  useLanguage(lang);
  applyWords();
  await loadNames(lang);
  fillOptions(options, wanted.options);
  fillSettings(settings, wanted.settings);
  relabelSearch();
  await Promise.all([show({ ...wanted, lang }), refreshRecords()]);
}

async function open(next) {
  await fillForm(next);
  return show(next, { push: true });
}

async function start() {
  takeToken();
  const initial = readState(location.search);
  useLanguage(initial.lang);
  byId("lang").value = initial.lang;
  applyWords();
  try {
    await loadNames(initial.lang);
    options = (await getJSON("/api/options")).options;
    settings = (await getJSON("/api/settings")).settings;
  } catch (error) {
    byId("chart-status").textContent = error.status === 401 ? word("status.token") : error.message;
    byId("chart-status").className = "note error";
    return;
  }
  fillOptions(options, initial.options);
  fillSettings(settings, initial.settings);
  suggestions = placeSuggestions(byId("birth-place"), byId("place-list"), () => showError("birth-place", null, ""));
  buildNavigator(byId("levels"), { step: stepLevel, choose: chooseLevel });
  buildOverlay(byId("overlay"), selectPalace, (branch) => names().branches[branch]);
  wireForm(() => {
    suggestions.close();
    const next = readForm(wanted);
    if (next) show(next, { push: true });
  });
  wireMoment();
  wireTabs();
  wireRecords({
    state: () => state,
    open: (record) => open(stateOfRecord(record, { ...wanted, palace: null })),
    opened: (id) => {
      state = { ...state, record: id };
      wanted = { ...wanted, record: id };
      writeUrl(false);
    },
    forget: () => {
      state = { ...state, record: null };
      wanted = { ...wanted, record: null };
      writeUrl(false);
    },
  });
  wireSearch((birth, gender) => open({ ...emptyState(), lang: wanted.lang, birth, gender }));
  wireOut(() => state);
  byId("lang").addEventListener("change", (event) => setLanguage(event.target.value));
  document.addEventListener("keydown", onKey);
  window.addEventListener("popstate", async () => {
    const next = readState(location.search);
    await fillForm(next);
    await show(next);
  });
  const unreadAt = new URLSearchParams(location.search).has("at") && !initial.moment;
  await fillForm(initial);
  state = initial;
  wanted = initial;
  await show(initial);
  if (unreadAt) showError("moment", "error.moment_invalid"); // the natal chart is shown instead
  await Promise.all([recordOfState(initial), refreshRecords()]);
  document.body.dataset.ready = "true";
}

start().catch((error) => {
  byId("chart-status").textContent = `${word("status.loading")} ${error.message}`;
  throw error;
});
