// The search pane: a criteria builder (a row per criterion), the span, gender and zone, and
// the runs found, each opening the chart of a birth within it.

import { Problem, getJSON } from "./api.js";
import { byId, el, option } from "./dom.js";
import { clearErrors, showError } from "./form.js";
import { lunarMonth, names } from "./names.js";
import { KINDS, checkBound, checkCriterion, criterionText } from "./criteria.js";
import { OFFSET } from "./validate.js";
import { word } from "./words.js";

const PAGE = 50;
let last = null; // the parameters of the search shown, and its next page's cursor
let open = null;

// The choices of each value a criterion asks for, in the page's language.
function choices(name) {
  const n = names();
  const table = (key) => Object.entries(n[key]);
  switch (name) {
    case "star": return n.stars.filter((s) => s.natal && s.category !== "cycle").map((s) => [s.key, s.name]);
    case "branch": return table("branches");
    case "palace": return table("palaces");
    case "bureau": return table("bureaus");
    case "transform": return table("transforms");
    case "brightness": return table("brightness");
    case "stem": return table("stems");
    case "pillar": return ["year", "month", "day", "hour"].map((p) => [p, word(`pillar.${p}`)]);
    case "month": return n.lunar_months.map((text, i) => [String(i + 1), text]);
    case "day": return n.lunar_days.map((text, i) => [String(i + 1), text]);
    case "leap": return [["yes", word("crit.yes")], ["no", word("crit.no")]];
    default: return null;
  }
}

function valueInput(name, value) {
  const list = choices(name);
  if (!list) return el("input", { class: "value", dataset: { name }, inputmode: "numeric", value: value ?? "", placeholder: "1990", "aria-label": name });
  return el("select", { class: "value", dataset: { name }, "aria-label": name },
    option("", "…"), ...list.map(([key, text]) => option(key, text, key === value)));
}

function fillRow(row, kind, values = {}) {
  row.dataset.kind = kind;
  row.querySelector(".values").replaceChildren(...KINDS[kind].values.map((name) => valueInput(name, values[name])));
}

function row(kind = "star_branch", values = {}) {
  const kinds = el("select", { class: "kind", "aria-label": word("search.title") },
    ...Object.keys(KINDS).map((key) => option(key, word(`crit.${key}`), key === kind)));
  const node = el("li", { class: "criterion" }, kinds, el("span", { class: "values" }),
    el("button", { type: "button", class: "remove", text: "×", "aria-label": word("search.remove"),
                   on: { click: () => node.remove() } }),
    el("span", { class: "error", role: "alert" }));
  kinds.addEventListener("change", () => fillRow(node, kinds.value));
  fillRow(node, kind, values);
  return node;
}

function rowValues(node) {
  return Object.fromEntries([...node.querySelectorAll(".value")].map((input) => [input.dataset.name, input.value.trim()]));
}

// The criteria texts of the builder, or null after marking the rows to fix.
function readCriteria() {
  const rows = [...byId("criteria").children];
  if (!rows.length) {
    byId("criteria-error").textContent = word("search.needs");
    return null;
  }
  let ok = true;
  const texts = rows.map((node) => {
    const values = rowValues(node);
    const wrong = checkCriterion(node.dataset.kind, values);
    node.querySelector(".error").textContent = wrong ? word(wrong) : "";
    ok = ok && !wrong;
    return criterionText(node.dataset.kind, values);
  });
  return ok ? texts : null;
}

function readSearch() {
  const form = byId("search-form");
  clearErrors(form);
  const criteria = readCriteria();
  const errors = { "search-from": checkBound(byId("search-from").value), "search-to": checkBound(byId("search-to").value),
                   "search-tz": OFFSET.test(byId("search-tz").value.trim()) ? null : "search.tz_invalid" };
  for (const [id, key] of Object.entries(errors)) if (key) showError(id, key);
  if (!criteria || Object.values(errors).some(Boolean)) return null;
  return { criterion: criteria, from: byId("search-from").value.trim(), to: byId("search-to").value.trim(),
           gender: byId("search-gender").value, tz: byId("search-tz").value.trim(), limit: PAGE };
}

const pad = (n) => String(n).padStart(2, "0");
// A local time of a run (ISO, perhaps with microseconds) in milliseconds, read as UTC.
const local = (iso) => Date.parse(`${iso.slice(0, 23)}Z`);

// A birth within a run: its middle, to the minute (a run shorter than that: its first whole
// minute), with the search's zone offset.
export function birthIn(run, tz) {
  const start = local(run.start_local);
  const end = local(run.end_local);
  let middle = Math.floor((start + end) / 120_000) * 60_000;
  if (middle < start) middle = Math.ceil(start / 60_000) * 60_000;
  const d = new Date(middle);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}T${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}${tz}`;
}

function runItem(run, tz) {
  const n = names();
  const lunar = `${run.lunar.year} ${lunarMonth(run.lunar.month, run.lunar.is_leap)} ${n.lunar_days[run.lunar.day - 1]}`;
  const span = `${run.start_local.slice(0, 16).replace("T", " ")} – ${run.end_local.slice(0, 16).replace("T", " ")}`;
  return el("li", { class: "run" },
    el("span", { class: "run-span", text: span }),
    el("span", { class: "run-detail", text: `${lunar} · ${n.branches[run.hour]} · ${n.genders[run.gender]}` }),
    el("button", { type: "button", class: "open", text: word("search.pick"), on: { click: () => open(birthIn(run, tz), run.gender) } }));
}

async function runSearch(more) {
  const params = more ? { ...last.params, cursor: last.next } : readSearch();
  if (!params) return;
  const status = byId("search-status");
  status.textContent = word("search.running");
  status.className = "note";
  byId("search-more").hidden = true;
  try {
    const page = await getJSON("/api/search", params);
    last = { params: { ...params, cursor: null }, next: page.next };
    const items = page.runs.map((run) => runItem(run, params.tz));
    if (more) byId("search-results").append(...items);
    else byId("search-results").replaceChildren(...items);
    const none = !more && !page.runs.length && page.complete;
    status.textContent = none ? word("search.none") : page.complete ? "" : page.runs.length < PAGE ? word("search.partial") : "";
    byId("search-more").hidden = !page.next;
  } catch (error) {
    if (!(error instanceof Problem)) throw error;
    const id = { from: "search-from", to: "search-to", tz: "search-tz" }[error.field];
    if (id) {
      showError(id, null, error.message);
      status.textContent = "";
    } else {
      status.textContent = error.message;
      status.className = "note error";
    }
  }
}

// `opened(birth, gender)` shows the chart of a birth picked from the results.
export function wireSearch(opened) {
  open = opened;
  byId("criteria").append(row("star_branch", { star: "ziwei", branch: "yin" }));
  byId("criterion-add").addEventListener("click", () => byId("criteria").append(row()));
  byId("search-form").addEventListener("submit", (event) => {
    event.preventDefault();
    runSearch(false);
  });
  byId("search-more").addEventListener("click", () => runSearch(true));
}

// Rebuilds the builder's lists in the page's language, keeping what was chosen.
export function relabelSearch() {
  for (const node of byId("criteria").children) {
    const kind = node.dataset.kind;
    const values = rowValues(node);
    node.replaceWith(row(kind, values));
  }
}
