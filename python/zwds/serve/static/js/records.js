// Saved charts: save the chart shown with a name, notes and tags (or save changes to the one
// it was opened from), a list searched by name and tag, open and delete, export and import.

import { Problem, getBlob, getJSON, send } from "./api.js";
import { byId, download, el, fillSelect } from "./dom.js";
import { clearErrors, showError } from "./form.js";
import { hasBirth } from "./state.js";
import { placeOfId } from "./places.js";
import { word } from "./words.js";

const PAGE = 20;
let opened = null; // the record the chart was opened from: {id, revision}
let listing = { next: null, asked: 0 };
let hooks = null;

// "placement=option2" and "placement.tiankui=option2" as the store keeps them, and back.
export function optionsDict(list) {
  const chosen = {};
  for (const text of list) {
    const [name, value] = text.split("=");
    const [component, star] = name.split(".");
    if (star) chosen[component] = { ...(typeof chosen[component] === "object" ? chosen[component] : {}), [star]: value };
    else chosen[component] = value;
  }
  return chosen;
}

export function optionsList(dict) {
  return Object.entries(dict || {}).flatMap(([component, value]) => typeof value === "object"
    ? Object.entries(value).map(([star, choice]) => `${component}.${star}=${choice}`) : [`${component}=${value}`]);
}

// A record's settings mapping as the compact "name=value" texts of the page's state (tables as
// "key:v,v,...;key:..."), as zwds.model.settings.compact writes them. The store takes the texts
// themselves when a chart is saved.
export function settingsList(dict) {
  return Object.entries(dict || {}).map(([name, value]) => typeof value === "object" && value !== null
    ? `${name}=${Object.entries(value).map(([key, row]) => `${key}:${row.map((v) => v ?? "-").join(",")}`).join(";")}`
    : `${name}=${value}`);
}

function birthFields(state) {
  return { birth: state.birth, gender: state.gender, tz: state.tz, place: state.place,
           longitude: state.longitude, solar_time: state.solarTime, school: state.school,
           options: optionsDict(state.options), settings: state.settings };
}

export function stateOfRecord(record, state) {
  return { ...state, birth: record.birth, gender: record.gender, tz: record.tz,
           place: record.place_id ? String(record.place_id) : record.place,
           longitude: record.place ? null : record.longitude, solarTime: record.solar_time,
           school: record.school, options: optionsList(record.options),
           settings: settingsList(record.settings), record: record.id };
}

function tagsOf(text) {
  return text.split(/[,，]/).map((tag) => tag.trim()).filter(Boolean);
}

function note(id, text, kind = "") {
  const node = byId(id);
  node.textContent = text;
  node.className = `note ${kind}`;
}

function showRecordForm(record) {
  opened = record ? { id: record.id, revision: record.revision } : null;
  byId("record-name").value = record ? record.name : "";
  byId("record-notes").value = record ? record.notes : "";
  byId("record-tags").value = record ? record.tags.join(", ") : "";
  byId("record-save").dataset.word = record ? "records.update" : "records.save";
  byId("record-save").textContent = word(byId("record-save").dataset.word);
  byId("record-save-new").hidden = !record;
  byId("record-cancel").hidden = !record;
}

// Fills the save form from the record a state was opened from (or empties it).
export async function recordOfState(state) {
  if (!state.record) return showRecordForm(null);
  if (opened && opened.id === state.record) return;
  try {
    const { data } = await send("GET", `/api/records/${state.record}`);
    showRecordForm(data.record);
  } catch {
    showRecordForm(null);
    hooks.forget();
  }
}

function showRecordProblem(problem) {
  const field = { name: "record-name", notes: "record-notes", tags: "record-tags" }[problem.field];
  if (field) showError(field, null, problem.message);
  else note("record-status", problem.message, "error");
}

async function save(asNew) {
  const form = byId("record-form");
  clearErrors(form);
  note("record-status", "");
  const state = hooks.state();
  if (!hasBirth(state)) return note("record-status", word("records.no_chart"), "error");
  const name = byId("record-name").value.trim();
  if (!name) {
    showError("record-name", "error.name_required");
    return byId("record-name").focus();
  }
  const body = { name, notes: byId("record-notes").value, tags: tagsOf(byId("record-tags").value), ...birthFields(state) };
  try {
    const { data } = opened && !asNew
      ? await send("PATCH", `/api/records/${opened.id}`, body, { headers: { "If-Match": `"${opened.revision}"` } })
      : await send("POST", "/api/records", body);
    showRecordForm(data.record);
    note("record-status", word("records.saved"));
    hooks.opened(data.record.id);
    await Promise.all([list(), fillTags()]);
  } catch (error) {
    if (!(error instanceof Problem)) throw error;
    showRecordProblem(error);
  }
}

// The birth as listed: its date-time and where (a place saved by its id is named once its
// name is read; the zone stands in till then).
function describeBirth(record) {
  const node = el("span", { class: "record-birth" });
  const show = (where) => { node.textContent = `${record.birth.replace("T", " ")} ${where}`.trim(); };
  const savedById = record.place && /^\d+$/.test(record.place);
  show(savedById ? record.zone : record.place || record.tz || "");
  if (savedById) placeOfId(record.place).then(show, () => {});
  return node;
}

function deleteButton(record) {
  const button = el("button", { type: "button", class: "delete", text: word("records.delete") });
  button.addEventListener("click", async () => {
    if (!button.classList.contains("confirm")) {
      button.classList.add("confirm");
      button.textContent = word("records.confirm");
      return;
    }
    try {
      await send("DELETE", `/api/records/${record.id}`, undefined, { headers: { "If-Match": `"${record.revision}"` } });
      if (opened && opened.id === record.id) {
        showRecordForm(null);
        hooks.forget();
      }
      note("import-status", word("records.deleted"));
      await Promise.all([list(), fillTags()]);
    } catch (error) {
      if (!(error instanceof Problem)) throw error;
      note("import-status", error.message, "error");
    }
  });
  button.addEventListener("blur", () => {
    button.classList.remove("confirm");
    button.textContent = word("records.delete");
  });
  return button;
}

function item(record) {
  return el("li", { class: "record", dataset: { id: record.id } },
    el("div", { class: "record-head" }, el("strong", { class: "record-name", text: record.name }),
      describeBirth(record)),
    record.tags.length ? el("div", { class: "tags" }, ...record.tags.map((tag) => el("span", { class: "tag", text: tag }))) : null,
    record.notes ? el("p", { class: "record-notes", text: record.notes.split("\n")[0] }) : null,
    el("div", { class: "buttons" },
      el("button", { type: "button", class: "open", text: word("records.open"), on: { click: () => {
        showRecordForm(record);
        hooks.open(record);
      } } }),
      deleteButton(record)));
}

// The first page of the list (or the next one with `more`).
export async function list(more = false) {
  const mine = ++listing.asked;
  const params = { q: byId("record-query").value.trim(), tag: byId("record-tag").value, limit: PAGE,
                   cursor: more ? listing.next : null };
  try {
    const page = await getJSON("/api/records", params);
    if (mine !== listing.asked) return;
    listing.next = page.next;
    const items = page.records.map(item);
    if (more) byId("record-list").append(...items);
    else byId("record-list").replaceChildren(...(items.length ? items : [el("li", { class: "note", text: word("records.none") })]));
    byId("record-more").hidden = !page.next;
    byId("record-list").dataset.query = JSON.stringify([params.q, params.tag]); // what it lists
  } catch (error) {
    if (!(error instanceof Problem)) throw error;
    note("import-status", error.message, "error");
  }
}

async function fillTags() {
  try {
    const { tags } = await getJSON("/api/tags");
    fillSelect(byId("record-tag"), [["", word("records.all_tags")], ...Object.keys(tags).map((t) => [t, `${t} (${tags[t]})`])]);
  } catch { /* the list says what is wrong */ }
}

async function exportAs(format) {
  try {
    download(await getBlob("/api/records/export", { format }), `charts.${format}`);
  } catch (error) {
    if (!(error instanceof Problem)) throw error;
    note("import-status", error.message, "error");
  }
}

async function importFile(input) {
  const file = input.files[0];
  if (!file) return;
  const text = await file.text();
  const csv = /\.csv$/i.test(file.name) || file.type === "text/csv";
  try {
    const { data } = await send("POST", "/api/records/import", text, { type: csv ? "text/csv" : "application/json" });
    note("import-status", `${word("records.imported")}${data.imported}`);
    await Promise.all([list(), fillTags()]);
  } catch (error) {
    if (!(error instanceof Problem)) throw error;
    const line = error.line !== null ? ` (${word("records.line")} ${error.line})` : "";
    note("import-status", error.message + line, "error");
  } finally {
    input.value = "";
  }
}

// `given` tells of the page: state() the state shown, open(record) to show a record,
// opened(id) when the chart shown was saved as a record, forget() when its record is gone.
export function wireRecords(given) {
  hooks = given;
  byId("record-form").addEventListener("submit", (event) => {
    event.preventDefault();
    save(false);
  });
  byId("record-save-new").addEventListener("click", () => save(true));
  byId("record-cancel").addEventListener("click", () => {
    showRecordForm(null);
    hooks.forget();
  });
  let timer = null;
  byId("record-query").addEventListener("input", () => {
    clearTimeout(timer);
    timer = setTimeout(() => list(), 200);
  });
  byId("record-tag").addEventListener("change", () => list());
  byId("record-more").addEventListener("click", () => list(true));
  byId("export-json").addEventListener("click", () => exportAs("json"));
  byId("export-csv").addEventListener("click", () => exportAs("csv"));
  byId("import-file").addEventListener("change", (event) => importFile(event.target));
}

export async function refreshRecords() {
  await Promise.all([fillTags(), list()]);
}
