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

// A lunar month with its leap mark as the language writes it: 闰四月, 윤4월, leap month 4,
// tháng 4 nhuận.
export function lunarMonth(month, isLeap) {
  const name = current.lunar_months[month - 1];
  if (!isLeap) return name;
  return current.lang === "vi" ? `${name} ${current.terms.leap.trim()}` : current.terms.leap + name;
}
