// The side panel of the selected palace: its stars with brightness and transforms (birth,
// self, opposite, and those of the horoscope's layers), its 三方四正, the layer palaces it
// is, its decade and small-limit ages, and the patterns that involve it.

import { el } from "./dom.js";
import { names, pillar, starName } from "./names.js";
import { word } from "./words.js";
import { sanFangSiZheng } from "./geometry.js";

function transformLabel(kind, source) {
  const n = names();
  const sourceName = n.transform_sources[source] ?? n.layers[source] ?? source;
  if (n.lang === "en") return `${n.transforms[kind]} (${sourceName})`;
  return source === "self" ? sourceName + n.transforms[kind].slice(-1) : sourceName + n.transforms[kind];
}

function badge(kind, text) {
  return el("span", { class: `badge ${kind}`, text });
}

// The layers shown ({level, palaces, transforms, flow_stars}) of a horoscope at a depth.
function shownLayers(horoscope, depth) {
  return horoscope ? horoscope.layers.slice(0, depth) : [];
}

function starRow(star, layers) {
  const n = names();
  const marks = star.transforms.map((t) => badge(t.kind, transformLabel(t.kind, t.source)));
  for (const layer of layers) {
    for (const [kind, target] of Object.entries(layer.transforms)) {
      if (target.key === star.key) marks.push(badge(kind, transformLabel(kind, layer.level)));
    }
  }
  return el("tr", { class: `star ${star.category}` },
    el("td", { class: "star-name", text: star.name }),
    el("td", { class: "brightness", text: star.brightness ? n.brightness[star.brightness] : "" }),
    el("td", { class: "marks" }, ...marks));
}

function section(title, ...content) {
  return el("section", {}, el("h3", { text: title }), ...content);
}

function palaceTitle(palace) {
  const n = names();
  return `${palace.name} ${pillar(palace.stem, palace.branch)}` + (palace.is_body_palace ? ` (${n.terms.is_body})` : "");
}

export function renderPanel(node, { chart, horoscope, depth, branch }) {
  if (!chart || !branch) {
    node.replaceChildren(el("p", { class: "note", text: word("panel.empty") }));
    return;
  }
  const n = names();
  const byBranch = Object.fromEntries(chart.palaces.map((p) => [p.branch, p]));
  const palace = byBranch[branch];
  const layers = shownLayers(horoscope, depth);
  const parts = [el("h2", { text: palaceTitle(palace) })];

  const facing = sanFangSiZheng(branch);
  parts.push(section(word("panel.sanfang"), el("ul", { class: "facing" },
    ...[facing.self, facing.opposite, ...facing.trines].map((key) =>
      el("li", { text: palaceTitle(byBranch[key]) })))));

  if (layers.length) {
    parts.push(section(word("panel.layers"), el("ul", { class: "layers" },
      ...layers.map((layer) => el("li", { text: `${n.layers[layer.level]}: ${n.palaces[layer.palaces[branch]]}` })))));
  }

  const stars = palace.stars.filter((s) => s.category !== "cycle");
  const cycles = palace.stars.filter((s) => s.category === "cycle");
  const rows = stars.map((star) => starRow(star, layers));
  for (const layer of layers) {
    for (const flow of layer.flow_stars.filter((f) => f.branch === branch)) {
      rows.push(el("tr", { class: "star flow" }, el("td", { class: "star-name", text: flow.name }),
        el("td", { class: "brightness", text: n.layers[layer.level] }), el("td")));
    }
  }
  parts.push(section(n.terms.stars, rows.length ? el("table", { class: "stars" }, el("tbody", {}, ...rows))
    : el("p", { class: "note", text: word("panel.no_stars") })));
  if (cycles.length) {
    parts.push(el("p", { class: "cycles", text: `${n.categories.cycle}: ${cycles.map((s) => s.name).join(" ")}` }));
  }

  const decade = palace.decade;
  parts.push(section(n.terms.decade, el("p", { text: `${decade.start_age}–${decade.end_age} (${decade.start_year}–${decade.end_year})` })));
  parts.push(section(n.terms.small_limit_ages, el("p", { class: "ages", text: palace.small_limit_ages.join(" ") })));

  const here = new Set(palace.stars.map((s) => s.key));
  const patterns = chart.patterns.filter((p) => p.branch === branch || p.stars.some((s) => here.has(s))
    || p.breaking_stars.some((s) => here.has(s)));
  parts.push(section(n.terms.patterns, patterns.length ? el("ul", { class: "patterns" }, ...patterns.map((p) => {
    const state = p.broken ? ` (${n.terms.broken})` : p.mitigated ? ` (${n.terms.mitigated})` : "";
    const why = p.branch === branch ? word("panel.here") : word("panel.star_here");
    return el("li", {}, el("strong", { text: p.name + state }), el("span", { class: "note", text: ` ${why}: ${p.stars.map(starName).join(" ")}` }));
  })) : el("p", { class: "note", text: n.terms.none })));

  node.replaceChildren(...parts);
}

