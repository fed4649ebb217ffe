// Views asked for ahead of a click: once a step is drawn, the page asks for the steps either
// side of it, so that the next click's answer is often here already (an astrologer steps
// one level on and on). A few are kept, the oldest let go first.

import { getJSON } from "./api.js";

const LIMIT = 12;
const kept = new Map(); // the query of a view -> the promise of its answer

const keyOf = (params) => JSON.stringify(params);

// The answer asked for ahead with these parameters, or null.
export function taken(params) {
  return kept.get(keyOf(params)) ?? null;
}

export function askAhead(params) {
  const key = keyOf(params);
  if (kept.has(key)) return;
  const answer = getJSON("/api/view", params);
  answer.catch(() => kept.delete(key));
  kept.set(key, answer);
  while (kept.size > LIMIT) kept.delete(kept.keys().next().value);
}
