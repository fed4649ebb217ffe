// Draws a state: the natal chart's data (once per birth and language), and at every step the
// picture with the horoscope's layers and the horoscope's data; then the panel and the
// navigator. A newer drawing cancels an older one still on its way, so that only the last
// step shows.

import { getJSON } from "./api.js";
import { askAhead, taken } from "./ahead.js";
import { byId } from "./dom.js";
import { DEPTH, atParameters, corrected } from "./moments.js";
import { birthKey, birthParams, hasBirth } from "./state.js";
import { highlight, showPicture } from "./picture.js";
import { renderPanel } from "./panel.js";
import { showNavigator } from "./navigator.js";
import { word } from "./words.js";

let natal = { key: null, chart: null };
let current = { chart: null, horoscope: null, state: null };
let controller = null;
let drawings = 0;

export function shown() {
  return current;
}

export function status(text, kind = "") {
  const node = byId("chart-status");
  node.textContent = text;
  node.className = `note ${kind}`;
}

// The picture's parameters: the birth, and the moment with the layers of its level.
export function pictureParams(state) {
  const params = birthParams(state);
  if (state.moment) {
    params.at = atParameters(state.moment, state.level).at;
    params.layers = DEPTH[state.level];
  }
  return params;
}

// The lunar date of the moment shown, when the horoscope shown is of the state's moment.
export function lunarOf(state) {
  const { horoscope, state: drawn } = current;
  if (!horoscope || !drawn || !drawn.moment || !state.moment) return null;
  const same = ["y", "mo", "d", "h", "mi"].every((k) => drawn.moment[k] === state.moment[k]);
  return same ? horoscope.lunar_date : null;
}

// Measures a step from its click to the frame that shows its drawing: the timer set in the
// frame's callback runs once the frame has been laid out and painted.
function finishMeasure(mark) {
  if (!mark) return;
  requestAnimationFrame(() => setTimeout(() => {
    performance.measure("zwds-step", { start: mark, end: performance.now() });
  }, 0));
}

// Draws `state`; returns the state drawn (its moment corrected when a year step fell short
// of the lunar year wanted), null when a later drawing took its place, or throws the
// server's Problem (not shown: the caller knows the field it belongs to). `mark` is the
// performance time stamp of the step.
export async function draw(state, { lunarYear = null, mark = null } = {}) {
  const chart = byId("chart");
  controller?.abort();
  if (!hasBirth(state)) {
    natal = { key: null, chart: null };
    current = { chart: null, horoscope: null, state };
    byId("picture").replaceChildren();
    byId("overlay").setAttribute("hidden", "");
    renderPanel(byId("panel"), {});
    showNavigator(byId("levels"), { horoscope: null, level: null });
    status(word("status.empty"));
    chart.dataset.state = "empty";
    return state;
  }
  controller = new AbortController();
  const signal = controller.signal;
  const mine = ++drawings;
  chart.dataset.state = "loading";
  const slow = setTimeout(() => mine === drawings && status(word("status.loading")), 300);
  const key = birthKey(state);
  try {
    // One request a step: the picture and the horoscope, and the natal chart's data when the
    // birth is new.
    const known = natal.key === key;
    const params = pictureParams(state);
    const answer = await ((known && taken(params)) || getJSON("/api/view", { ...params, chart: known ? null : true }, { signal }));
    if (mine !== drawings) return null;
    const { svg, horoscope } = answer;
    const natalChart = known ? natal.chart : answer.chart;
    if (lunarYear !== null && horoscope && horoscope.lunar_date.year !== lunarYear) {
      const moment = corrected(state.moment, horoscope.lunar_date.year, lunarYear);
      return draw({ ...state, moment }, { mark });
    }
    natal = { key, chart: natalChart };
    current = { chart: natalChart, horoscope, state };
    showPicture(byId("picture"), svg);
    byId("overlay").removeAttribute("hidden");
    highlight(byId("overlay"), state.palace);
    renderPanel(byId("panel"), { chart: natalChart, horoscope, depth: state.moment ? DEPTH[state.level] : 0, branch: state.palace });
    showNavigator(byId("levels"), { horoscope, level: state.moment ? state.level : null });
    status("");
    chart.dataset.state = "ready";
    chart.dataset.drawn = String(mine);
    finishMeasure(mark);
    return state;
  } catch (error) {
    if (error.name === "AbortError" || mine !== drawings) return null;
    chart.dataset.state = "error";
    status("");
    throw error;
  } finally {
    clearTimeout(slow);
  }
}

// Asks ahead for the view of a state the next click may want (the birth's chart is known).
export function prefetch(state) {
  if (hasBirth(state) && natal.key === birthKey(state)) askAhead(pictureParams(state));
}

// Re-marks the selected palace and its panel without asking the server anything.
export function select(state) {
  current.state = state;
  highlight(byId("overlay"), state.palace);
  renderPanel(byId("panel"), { chart: current.chart, horoscope: current.horoscope,
                               depth: state.moment ? DEPTH[state.level] : 0, branch: state.palace });
}
