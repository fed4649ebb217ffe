// The horoscope navigator: a stepper per level (decade, year, month, day, hour) that shows
// the layer of the current moment, and the moment itself as text. A level's arrows step it;
// its name selects it (the picture shows the layers down to the selected one).

import { el } from "./dom.js";
import { lunarMonth, names } from "./names.js";
import { LEVELS, DEPTH, formatAt } from "./moments.js";
import { word } from "./words.js";

export function buildNavigator(container, { step, choose }) {
  container.replaceChildren(...LEVELS.map((level) => el("div", { class: "level", dataset: { level } },
    el("button", { type: "button", class: "step back", text: "‹", dataset: { level, direction: "-1" },
                   on: { click: () => step(level, -1) } }),
    el("button", { type: "button", class: "level-name", dataset: { level }, on: { click: () => choose(level) } },
      el("span", { class: "level-title" }), el("span", { class: "level-value" }),
      el("span", { class: "level-detail" })),
    el("button", { type: "button", class: "step forward", text: "›", dataset: { level, direction: "1" },
                   on: { click: () => step(level, 1) } }))));
}

const capital = (key) => key[0].toUpperCase() + key.slice(1);

// What a layer is as the flow table names it: its period, and its stem and life palace.
function values(horoscope) {
  const n = names();
  const en = n.lang === "en";
  const vi = n.lang === "vi";
  const stem = (key) => (en ? capital(key) : n.stems[key]);
  const branch = (key) => (en ? capital(key) : n.branches[key]);
  const lunar = horoscope.lunar_date;
  const time = horoscope.local_time.slice(11, 16);
  const hourBranch = ["zi", "chou", "yin", "mao", "chen", "si", "wu", "wei", "shen", "you", "xu", "hai"][
    Math.floor((Number(time.slice(0, 2)) + 1) / 2) % 12];
  const periods = {
    decade: `${horoscope.decade.start_age}–${horoscope.decade.end_age}`,
    year: `${lunar.year} ${word("nav.age")} ${horoscope.age}`,
    month: lunarMonth(lunar.month, lunar.is_leap),
    day: n.lunar_days[lunar.day - 1],
    // Vietnamese puts "giờ" before the branch.
    hour: en ? `${branch(hourBranch)} ${time}` : vi ? `giờ ${branch(hourBranch)} ${time}`
      : `${branch(hourBranch)}${n.layers.hour.slice(-1)} ${time}`,
  };
  return Object.fromEntries(horoscope.layers.map((layer) => [layer.level, {
    period: periods[layer.level],
    detail: `${stem(layer.stem)} · ${n.terms.life_palace} ${branch(layer.branch)}`,
  }]));
}

// Shows the layers of `horoscope` (null: natal only) with `level` selected.
export function showNavigator(container, { horoscope, level }) {
  const n = names();
  const shown = horoscope ? values(horoscope) : null;
  const depth = level ? DEPTH[level] : 0;
  for (const row of container.querySelectorAll(".level")) {
    const key = row.dataset.level;
    row.querySelector(".level-title").textContent = n.layers[key];
    row.querySelector(".level-value").textContent = shown ? shown[key].period : word("nav.off");
    row.querySelector(".level-detail").textContent = shown ? shown[key].detail : "";
    row.classList.toggle("selected", key === level);
    row.classList.toggle("shown", Boolean(shown) && LEVELS.indexOf(key) < depth);
    row.querySelector(".level-name").setAttribute("aria-pressed", String(key === level));
    for (const button of row.querySelectorAll(".step")) {
      button.setAttribute("aria-label", `${n.layers[key]} ${word(button.dataset.direction === "1" ? "nav.next" : "nav.previous")}`);
    }
  }
}

// The moment as the text field shows it.
export function momentText(moment) {
  return moment ? formatAt(moment).text.replace("T", " ") : "";
}
