// The search's criteria as a person builds them: a kind and its values, written as the
// criterion strings the server's search takes (ziwei@yin, life=zi, lu=taiyang ...).

// Each kind: the values it asks for (by the list they are chosen from) and its text.
export const KINDS = {
  star_branch: { values: ["star", "branch"], text: (v) => `${v.star}@${v.branch}` },
  star_palace: { values: ["star", "palace"], text: (v) => `${v.star}@${v.palace}` },
  life: { values: ["branch"], text: (v) => `life=${v.branch}` },
  body: { values: ["branch"], text: (v) => `body=${v.branch}` },
  bureau: { values: ["bureau"], text: (v) => `bureau=${v.bureau}` },
  transform: { values: ["transform", "star"], text: (v) => `${v.transform}=${v.star}` },
  brightness: { values: ["star", "brightness"], text: (v) => `${v.star}:${v.brightness}` },
  pillar: { values: ["pillar", "stem", "branch"], text: (v) => `${v.pillar}=${v.stem}-${v.branch}` },
  lunar_year: { values: ["year"], text: (v) => `lunar_year=${v.year}` },
  lunar_month: { values: ["month"], text: (v) => `lunar_month=${v.month}` },
  lunar_day: { values: ["day"], text: (v) => `lunar_day=${v.day}` },
  leap: { values: ["leap"], text: (v) => `leap=${v.leap}` },
};

const STEMS = ["jia", "yi", "bing", "ding", "wu", "ji", "geng", "xin", "ren", "gui"];
const BRANCHES = ["zi", "chou", "yin", "mao", "chen", "si", "wu", "wei", "shen", "you", "xu", "hai"];

// The word key of what is wrong with a criterion's values, or null.
export function checkCriterion(kind, values) {
  for (const name of KINDS[kind].values) if (!values[name]) return "search.value_required";
  if (kind === "pillar" && (STEMS.indexOf(values.stem) - BRANCHES.indexOf(values.branch)) % 2 !== 0) {
    return "search.value_required";
  }
  if (kind === "lunar_year") {
    const year = Number(values.year);
    if (!Number.isInteger(year) || year < 1601 || year > 2399) return "search.span_invalid";
  }
  return null;
}

export function criterionText(kind, values) {
  return KINDS[kind].text(values);
}

// A bound of the span: a year or a date.
export function checkBound(text) {
  return /^\d{4}(-\d{2}-\d{2})?$/.test(text.trim()) ? null : "search.span_invalid";
}
