// Checks of what a person types, before anything is sent: each returns the key of the word
// that says what to fix, or null when the value can be used.

export function checkDate(text) {
  const value = text.trim();
  if (!value) return "error.date_required";
  const found = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(value);
  if (!found) return "error.date_invalid";
  const [y, m, d] = found.slice(1).map(Number);
  const date = new Date(Date.UTC(2000, m - 1, d));
  date.setUTCFullYear(y);
  if (date.getUTCFullYear() !== y || date.getUTCMonth() !== m - 1 || date.getUTCDate() !== d) return "error.date_invalid";
  if (y < 1601 || y > 2399) return "error.date_range";
  return null;
}

export function checkTime(text) {
  const value = text.trim();
  if (!value) return "error.time_required";
  const found = /^(\d{1,2}):(\d{2})$/.exec(value);
  if (!found || Number(found[1]) > 23 || Number(found[2]) > 59) return "error.time_invalid";
  return null;
}

// The date and time as the API takes them: 1990-05-17T14:30.
export function birthText(date, time) {
  const [y, m, d] = date.trim().split("-");
  const [h, mi] = time.trim().split(":");
  return `${y}-${m.padStart(2, "0")}-${d.padStart(2, "0")}T${h.padStart(2, "0")}:${mi}`;
}

export const OFFSET = /^[+-](\d{2}):(\d{2})$/;

export function checkZone(text) {
  const value = text.trim();
  if (!value) return "error.zone_required";
  const offset = OFFSET.exec(value);
  if (offset) return Number(offset[1]) <= 14 && Number(offset[2]) < 60 ? null : "error.zone_invalid";
  return /^[A-Za-z][A-Za-z0-9_+-]*(\/[A-Za-z0-9_+-]+)*$/.test(value) && value.length <= 64 ? null : "error.zone_invalid";
}

export function checkLongitude(text, needed) {
  const value = text.trim();
  if (!value) return needed ? "error.longitude_required" : null;
  const number = Number(value);
  return Number.isFinite(number) && number >= -180 && number <= 180 ? null : "error.longitude_invalid";
}
