// Names of chart things in the page's language, read once per language from /api/names.

import { getJSON } from "./api.js";

const cache = new Map();
let current = null;

export async function loadNames(lang) {
  if (!cache.has(lang)) cache.set(lang, getJSON("/api/names", { lang }).catch((error) => {
    cache.delete(lang);
    throw error;
  }));
  current = await cache.get(lang);
  current.starIndex = current.starIndex || Object.fromEntries(current.stars.map((s) => [s.key, s]));
  return current;
}

export function names() {
  return current;
}

export function starName(key) {
  return current.starIndex[key]?.name ?? key;
}

const capital = (key) => key[0].toUpperCase() + key.slice(1);

// A stem-branch pair as the chart writes it: 丙午, 병오, Bing-Wu (pinyin, as English texts
// do), Bính Ngọ (Vietnamese writes the two words apart).
export function pillar(stem, branch) {
  if (current.lang === "en") return `${capital(stem)}-${capital(branch)}`;
  if (current.lang === "vi") return `${current.stems[stem]} ${current.branches[branch]}`;
  return current.stems[stem] + current.branches[branch];
}
