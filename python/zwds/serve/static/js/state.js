// The page's state, which lives in the URL so that a link or a reload reopens the same view:
// the birth (date-time, zone or place, clock, gender, school, options, settings), the language,
// the horoscope moment and level, the selected palace and the saved chart it came from.

import { LEVELS, atParameters, parseAt } from "./moments.js";
import { LANGS } from "./words.js";

export const BRANCHES = ["zi", "chou", "yin", "mao", "chen", "si", "wu", "wei", "shen", "you", "xu", "hai"];
const CLOCKS = ["zone", "mean", "apparent"];
// The schools as zwds.schools() lists them, the default first.
const SCHOOLS = ["default", "zhongzhou"];

export function emptyState() {
  return { birth: null, gender: null, tz: null, place: null, longitude: null, solarTime: "zone",
           school: "default", options: [], settings: [], lang: "zh-Hans", moment: null, level: null,
           palace: null, record: null };
}

function number(text) {
  if (text === null || text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

// The state a query string names; what cannot be read is left at its default (the server
// names what is wrong with the rest when the chart is asked for).
export function readState(search) {
  const query = new URLSearchParams(search);
  const state = emptyState();
  state.birth = query.get("birth");
  state.gender = ["male", "female"].includes(query.get("gender")) ? query.get("gender") : null;
  state.tz = query.get("tz");
  state.place = query.get("place");
  state.longitude = number(query.get("longitude"));
  state.solarTime = CLOCKS.includes(query.get("solar_time")) ? query.get("solar_time") : "zone";
  state.school = SCHOOLS.includes(query.get("school")) ? query.get("school") : "default";
  state.options = query.getAll("option");
  state.settings = query.getAll("setting");
  state.lang = LANGS.includes(query.get("lang")) ? query.get("lang") : state.lang;
  const at = parseAt(query.get("at"));
  if (at) {
    state.moment = at.moment;
    state.level = LEVELS.includes(query.get("level")) ? query.get("level") : at.level;
  }
  state.palace = BRANCHES.includes(query.get("palace")) ? query.get("palace") : null;
  const record = Number(query.get("record"));
  state.record = Number.isInteger(record) && record > 0 ? record : null;
  return state;
}

// The query string of a state, its parameters in a fixed order, defaults left out.
export function writeState(state) {
  const query = new URLSearchParams();
  const put = (name, value) => {
    if (value !== null && value !== undefined && value !== "") query.append(name, String(value));
  };
  put("birth", state.birth);
  put("tz", state.tz);
  put("place", state.place);
  put("longitude", state.longitude);
  if (state.solarTime !== "zone") put("solar_time", state.solarTime);
  put("gender", state.gender);
  if (state.school !== "default") put("school", state.school);
  for (const option of state.options) put("option", option);
  for (const setting of state.settings) put("setting", setting);
  if (state.lang !== "zh-Hans") put("lang", state.lang);
  if (state.moment) {
    const { at, level } = atParameters(state.moment, state.level);
    put("at", at);
    put("level", level);
  }
  put("palace", state.palace);
  put("record", state.record);
  const text = query.toString();
  return text ? `?${text}` : "";
}

// Whether the state names a birth to draw.
export function hasBirth(state) {
  return Boolean(state.birth && state.gender);
}

// The birth parameters of the chart endpoints.
export function birthParams(state) {
  return { birth: state.birth, gender: state.gender, tz: state.tz, place: state.place,
           longitude: state.longitude, solar_time: state.solarTime === "zone" ? null : state.solarTime,
           school: state.school === "default" ? null : state.school, option: state.options,
           setting: state.settings, lang: state.lang };
}

// A key that changes exactly when the natal chart does.
export function birthKey(state) {
  return JSON.stringify(birthParams(state));
}
