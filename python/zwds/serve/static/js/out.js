// The chart out of the page: the picture as an SVG or PNG file (with the horoscope shown),
// and printing, whose style puts the chart alone on an A4 page.

import { Problem, getBlob } from "./api.js";
import { byId, download } from "./dom.js";
import { hasBirth } from "./state.js";
import { pictureParams } from "./view.js";

function fileName(state, format) {
  const birth = (state.birth || "chart").replace(/[^0-9A-Za-z-]/g, "");
  return `chart-${birth}.${format}`;
}

async function save(state, format) {
  if (!hasBirth(state)) return;
  const status = byId("chart-status");
  try {
    download(await getBlob("/api/chart", { ...pictureParams(state), format }), fileName(state, format));
  } catch (error) {
    if (!(error instanceof Problem)) throw error;
    status.textContent = error.message;
  }
}

export function wireOut(state) {
  byId("out-svg").addEventListener("click", () => save(state(), "svg"));
  byId("out-png").addEventListener("click", () => save(state(), "png"));
  byId("out-print").addEventListener("click", () => window.print());
}
