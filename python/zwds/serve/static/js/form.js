// The birth form: filled from the state, read back into it once every field is valid, each
// error shown next to its field (the browser's checks first, then the server's word).

import { byId, el, option } from "./dom.js";
import { OFFSET, birthText, checkDate, checkLongitude, checkTime, checkZone } from "./validate.js";
import { placeOfId } from "./places.js";
import { word } from "./words.js";

// Where the server's `field` of a problem is shown.
const FIELD_ERRORS = { birth: "birth-date", tz: "birth-tz", place: "birth-place", longitude: "birth-longitude",
                       gender: "birth-gender", option: "birth-option", options: "birth-option",
                       setting: "birth-setting",
                       solar_time: "birth-longitude", school: "birth-option" };

const form = () => byId("birth-pane");
const where = () => form().elements.where.value;

export function showError(id, key, text) {
  const node = byId(`${id}-error`);
  const message = text ?? (key ? word(key) : "");
  node.textContent = message;
  // A message inside a folded part of the form unfolds it, so that it is seen.
  const folded = node.closest("details");
  if (message && folded) folded.open = true;
  const input = byId(id);
  if (input && input.setAttribute) input.setAttribute("aria-invalid", String(Boolean(message)));
}

export function clearErrors(root) {
  for (const node of root.querySelectorAll(".error")) node.textContent = "";
  for (const node of root.querySelectorAll("[aria-invalid]")) node.removeAttribute("aria-invalid");
}

function showWhere() {
  byId("where-place").hidden = where() !== "place";
  byId("where-zone").hidden = where() !== "zone";
}

// The school options by component: one select each, "default" first.
export function fillOptions(options, chosen) {
  const components = new Map();
  for (const item of options) {
    if (!components.has(item.component)) components.set(item.component, []);
    components.get(item.component).push(item);
  }
  const selected = Object.fromEntries(chosen.map((text) => text.split("=")));
  byId("birth-options").replaceChildren(...[...components].map(([component, items]) => {
    const select = el("select", { dataset: { component }, "aria-label": component },
      option("", word("options.default")),
      ...items.map((item) => {
        const node = option(item.name, `${item.name}: ${item.description}`, selected[component] === item.name);
        node.title = item.description;
        return node;
      }));
    return el("label", { class: "field option" }, el("span", { text: component }), select);
  }));
}

function chosenOptions(state) {
  // Options the form offers come from its selects; any other (one star's) are kept as given.
  const components = [...byId("birth-options").querySelectorAll("select")].map((s) => s.dataset.component);
  const kept = state.options.filter((text) => !components.includes(text.split("=")[0]));
  const picked = [...byId("birth-options").querySelectorAll("select")].filter((s) => s.value)
    .map((s) => `${s.dataset.component}=${s.value}`);
  return [...picked, ...kept];
}

// The chart settings that take one of a few values: one select each, "default" first. The
// tables (mutagens, brightness) are kept as the URL gives them.
export function fillSettings(settings, chosen) {
  const selected = Object.fromEntries(chosen.map((text) => text.split("=")));
  byId("birth-settings").replaceChildren(...settings.filter((item) => item.values).map((item) => {
    const select = el("select", { dataset: { setting: item.name }, "aria-label": item.name },
      option("", `${word("options.default")} (${item.default})`),
      ...item.values.slice(1).map((value) => option(value, value, selected[item.name] === value)));
    select.title = item.description;
    return el("label", { class: "field option" }, el("span", { text: item.name }), select);
  }));
}

function chosenSettings(state) {
  const selects = [...byId("birth-settings").querySelectorAll("select")];
  const names = selects.map((s) => s.dataset.setting);
  const kept = state.settings.filter((text) => !names.includes(text.split("=")[0]));
  return [...selects.filter((s) => s.value).map((s) => `${s.dataset.setting}=${s.value}`), ...kept];
}

export async function fillForm(state) {
  const f = form();
  clearErrors(f);
  const match = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2})(?::\d{2})?(Z|[+-]\d{2}:\d{2})?$/.exec(state.birth || "");
  byId("birth-date").value = match ? match[1] : state.birth ? state.birth.slice(0, 10) : "";
  byId("birth-time").value = match ? match[2] : "";
  const offset = match && match[3] ? (match[3] === "Z" ? "+00:00" : match[3]) : null;
  f.elements.where.value = state.place && !offset ? "place" : offset || state.tz ? "zone" : "place";
  byId("birth-tz").value = offset || state.tz || "";
  byId("birth-longitude").value = state.longitude ?? "";
  const placeInput = byId("birth-place");
  placeInput.value = state.place || "";
  delete placeInput.dataset.placeId;
  if (state.place && /^\d+$/.test(state.place)) {
    placeInput.dataset.placeId = state.place;
    try {
      placeInput.value = await placeOfId(state.place);
    } catch { /* the chart's request names what is wrong with the place */ }
  }
  byId("birth-clock").value = state.solarTime;
  byId("birth-school").value = state.school;
  for (const radio of f.elements.gender) radio.checked = radio.value === state.gender;
  for (const select of byId("birth-options").querySelectorAll("select")) {
    const given = state.options.find((text) => text.startsWith(`${select.dataset.component}=`));
    select.value = given ? given.split("=")[1] : "";
  }
  for (const select of byId("birth-settings").querySelectorAll("select")) {
    const given = state.settings.find((text) => text.startsWith(`${select.dataset.setting}=`));
    select.value = given ? given.split("=")[1] : "";
  }
  showWhere();
}

// The birth fields of the form as state, or null after showing what to fix.
export function readForm(state) {
  const f = form();
  clearErrors(f);
  const date = byId("birth-date").value;
  const time = byId("birth-time").value;
  const errors = { "birth-date": checkDate(date), "birth-time": checkTime(time) };
  const clock = byId("birth-clock").value;
  const gender = f.elements.gender.value;
  if (!gender) errors["birth-gender"] = "error.gender_required";
  const placeInput = byId("birth-place");
  const zone = byId("birth-tz").value.trim();
  const longitude = byId("birth-longitude").value;
  if (where() === "place") {
    if (!placeInput.value.trim()) errors["birth-place"] = "error.place_required";
  } else {
    errors["birth-tz"] = checkZone(zone);
    errors["birth-longitude"] = checkLongitude(longitude, clock !== "zone");
  }
  const wrong = Object.entries(errors).filter(([, key]) => key);
  for (const [id, key] of wrong) showError(id, key);
  if (wrong.length) {
    byId(wrong[0][0])?.focus?.();
    return null;
  }
  const local = birthText(date, time);
  const byPlace = where() === "place";
  const offset = !byPlace && OFFSET.test(zone);
  return {
    ...state,
    birth: offset ? local + zone : local,
    tz: byPlace || offset ? null : zone,
    place: byPlace ? placeInput.dataset.placeId || placeInput.value.trim() : null,
    longitude: byPlace || !longitude.trim() ? null : Number(longitude),
    solarTime: clock,
    school: byId("birth-school").value,
    gender,
    options: chosenOptions(state),
    settings: chosenSettings(state),
  };
}

// Shows a server problem next to its field; true when it had one to show it by.
export function showProblem(problem, suggest) {
  const id = FIELD_ERRORS[problem.field];
  if (!id) return false;
  const target = id === "birth-tz" && where() === "place" ? "birth-place" : id;
  showError(target, null, problem.message);
  if (problem.field === "place" && problem.candidates.length) suggest(problem.candidates);
  return true;
}

export function wireForm(submit) {
  const f = form();
  for (const radio of f.elements.where) radio.addEventListener("change", showWhere);
  f.addEventListener("submit", (event) => {
    event.preventDefault();
    submit();
  });
}
