// Horoscope moments: the `at` of the URL read and written, and the steps of the navigator.
// A moment is a local date-time in the birth's zone, kept as plain fields and computed on
// as if it were UTC, so that no zone of the browser gets in the way.

export const LEVELS = ["decade", "year", "month", "day", "hour"];
// The layers the picture overlays at each level (the decade shows with its year).
export const DEPTH = { decade: 2, year: 2, month: 3, day: 4, hour: 5 };

const pad = (n, width = 2) => String(n).padStart(width, "0");

function fromDate(date) {
  return { y: date.getUTCFullYear(), mo: date.getUTCMonth() + 1, d: date.getUTCDate(),
           h: date.getUTCHours(), mi: date.getUTCMinutes() };
}

function toDate(m) {
  const date = new Date(Date.UTC(2000, m.mo - 1, m.d, m.h, m.mi));
  date.setUTCFullYear(m.y);
  return date;
}

function valid(m) {
  const date = toDate(m);
  return date.getUTCFullYear() === m.y && date.getUTCMonth() + 1 === m.mo && date.getUTCDate() === m.d
    && m.h < 24 && m.mi < 60;
}

// An `at` text (2026, 2026-03, 2026-03-10, 2026-03-10T14:00 or with a space) as a moment and
// the level it names; null when it is none of them. A year stands for its 1 July, a month for
// its 15th and a day for its noon, as the server reads them.
export function parseAt(text) {
  const found = /^(\d{4})(?:-(\d{2})(?:-(\d{2})(?:[T ](\d{2}):(\d{2}))?)?)?$/.exec((text || "").trim());
  if (!found) return null;
  const [, y, mo, d, h, mi] = found.map((part) => (part === undefined ? undefined : Number(part)));
  const moment = { y, mo: mo ?? 7, d: d ?? (mo ? 15 : 1), h: h ?? 12, mi: mi ?? 0 };
  if (!valid(moment) || y < 1601 || y > 2399) return null;
  const level = h !== undefined ? "hour" : d !== undefined ? "day" : mo !== undefined ? "month" : "year";
  return { moment, level };
}

// The shortest `at` that names the moment exactly, and the level that text names by itself.
export function formatAt(m) {
  const date = `${pad(m.y, 4)}-${pad(m.mo)}-${pad(m.d)}`;
  if (m.h !== 12 || m.mi !== 0) return { text: `${date}T${pad(m.h)}:${pad(m.mi)}`, level: "hour" };
  if (m.mo === 7 && m.d === 1) return { text: pad(m.y, 4), level: "year" };
  if (m.d === 15) return { text: date.slice(0, 7), level: "month" };
  return { text: date, level: "day" };
}

// What the page writes for a moment at a level: the text that names the moment exactly, and
// the level apart only when the text alone would name another one.
export function atParameters(m, level) {
  const { text, level: named } = formatAt(m);
  return { at: text, level: named === level ? null : level };
}

export function addDays(m, days) {
  return fromDate(new Date(toDate(m).getTime() + days * 86_400_000));
}

function addHours(m, hours) {
  return fromDate(new Date(toDate(m).getTime() + hours * 3_600_000));
}

// The same date `years` later (28 February for a 29th in a common year).
function addYears(m, years) {
  const moved = { ...m, y: m.y + years };
  if (!valid(moved)) moved.d = 28;
  return moved;
}

// One step of a level forward (+1) or back (-1). `lunar` is the lunar date of the moment as
// the last horoscope gave it ({year, month, day}), or null. Returns the new moment and, for
// the year and decade levels, the lunar year it must fall in (a calendar year late in the
// lunar year can land a month short of the next one: the caller corrects it).
export function step(m, level, direction, lunar) {
  if (level === "decade" || level === "year") {
    const years = (level === "decade" ? 10 : 1) * direction;
    if (m.mo === 7 && m.d === 1 && m.h === 12 && m.mi === 0) return { moment: addYears(m, years), lunarYear: null };
    return { moment: addYears(m, years), lunarYear: lunar ? lunar.year + years : null };
  }
  if (level === "month") {
    // From lunar day d, 45 - d days on (or d + 15 back) is the middle of the next (previous)
    // lunar month, whether the months have 29 or 30 days.
    const day = lunar ? lunar.day : 15;
    return { moment: addDays(m, direction > 0 ? 45 - day : -(day + 15)), lunarYear: null };
  }
  if (level === "day") return { moment: addDays(m, direction), lunarYear: null };
  return { moment: addHours(m, 2 * direction), lunarYear: null };
}

// The nudge for a year step that fell in the wrong lunar year: a lunar month towards it.
export function corrected(m, found, wanted) {
  return addDays(m, found < wanted ? 30 : -30);
}

// Today at noon, as a moment.
export function today() {
  const now = new Date();
  return { y: now.getFullYear(), mo: now.getMonth() + 1, d: now.getDate(), h: 12, mi: 0 };
}
