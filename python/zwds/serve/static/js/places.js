// Birth place suggestions as one types (Chinese, pinyin or English): the gazetteer's cities
// from /api/places in a list under the field, picked by click or by the arrow keys and Enter.

import { getJSON } from "./api.js";
import { el } from "./dom.js";
import { word } from "./words.js";

export function placeLabel(place) {
  return `${place.name}, ${place.country}`;
}

const labels = new Map(); // GeoNames id -> the promise of its label

// The label of a place given by its GeoNames id ("Chengdu, CN"), asked once per id.
export function placeOfId(id) {
  if (!labels.has(id)) {
    labels.set(id, getJSON(`/api/places/${id}`).then(placeLabel).catch((error) => {
      labels.delete(id);
      throw error;
    }));
  }
  return labels.get(id);
}

function describe(place) {
  const people = place.population.toLocaleString();
  const matched = place.matched && place.matched !== place.name ? ` ${place.matched}` : "";
  return `${place.country_name} · ${place.zone} · ${people} ${word("places.population")}${matched ? " ·" + matched : ""}`;
}

// Wires the field and its list; `picked(place)` is told of each choice.
export function placeSuggestions(input, list, picked) {
  let asked = 0;
  let timer = null;
  let shown = [];
  let active = -1;

  const close = () => {
    asked += 1; // an answer still on its way is not shown
    clearTimeout(timer);
    list.hidden = true;
    input.setAttribute("aria-expanded", "false");
    input.removeAttribute("aria-activedescendant");
    active = -1;
  };

  const choose = (place) => {
    input.value = placeLabel(place);
    input.dataset.placeId = String(place.id);
    close();
    picked(place);
  };

  const mark = (index) => {
    active = index;
    list.querySelectorAll("li").forEach((item, i) => item.setAttribute("aria-selected", String(i === index)));
    if (index >= 0) input.setAttribute("aria-activedescendant", `place-option-${index}`);
  };

  // Shows a list of places (from a search, or the candidates of an ambiguous name).
  const show = (places) => {
    shown = places;
    if (!places.length) {
      list.replaceChildren(el("li", { class: "none", text: word("places.none") }));
    } else {
      list.replaceChildren(...places.map((place, index) => el("li", {
        id: `place-option-${index}`, role: "option", "aria-selected": "false", dataset: { placeId: place.id },
        on: { mousedown: (event) => { event.preventDefault(); choose(place); } },
      }, el("span", { class: "place-name", text: placeLabel(place) }), el("span", { class: "place-detail", text: describe(place) }))));
    }
    list.hidden = false;
    input.setAttribute("aria-expanded", "true");
    active = -1;
  };

  const ask = async () => {
    const text = input.value.trim();
    const mine = ++asked;
    if (!text) return close();
    try {
      const answer = await getJSON("/api/places", { q: text, limit: 8 });
      if (mine === asked && document.activeElement === input) show(answer.places);
    } catch {
      if (mine === asked) close();
    }
  };

  input.addEventListener("input", () => {
    delete input.dataset.placeId;
    clearTimeout(timer);
    timer = setTimeout(ask, 120);
  });
  input.addEventListener("keydown", (event) => {
    if (list.hidden) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (!shown.length) return;
      const next = event.key === "ArrowDown" ? active + 1 : active - 1;
      mark((next + shown.length) % shown.length);
    } else if (event.key === "Enter" && active >= 0) {
      event.preventDefault();
      choose(shown[active]);
    } else if (event.key === "Escape") {
      close();
    }
  });
  input.addEventListener("blur", close);
  return { show, close };
}
