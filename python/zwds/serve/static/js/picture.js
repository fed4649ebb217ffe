// The chart as the library draws it (the server's SVG), shown in place, and over it a layer
// of the twelve palaces' hit areas that marks the selected palace and its 三方四正.

import { BRANCHES } from "./state.js";
import { cellBox, sanFangSiZheng } from "./geometry.js";

const SVG_NS = "http://www.w3.org/2000/svg";

// Puts an SVG document's root in place of the picture shown before. The document is parsed
// as XML, so nothing in it runs, and it is the server's own drawing.
export function showPicture(container, svgText) {
  const doc = new DOMParser().parseFromString(svgText, "image/svg+xml");
  const root = doc.documentElement;
  if (root.nodeName !== "svg") throw new Error("the picture could not be read");
  for (const node of root.querySelectorAll("script, foreignObject")) node.remove();
  root.removeAttribute("width");
  root.removeAttribute("height");
  root.setAttribute("role", "img");
  const picture = document.adoptNode(root); // moved, not copied
  container.replaceChildren(picture);
  return picture;
}

// Builds the twelve hit areas once; `select(branch)` is called with the palace clicked or
// chosen by the keyboard.
export function buildOverlay(overlay, select, label) {
  overlay.replaceChildren();
  for (const branch of BRANCHES) {
    const box = cellBox(branch);
    const area = document.createElementNS(SVG_NS, "rect");
    for (const [name, value] of Object.entries(box)) area.setAttribute(name, value);
    area.setAttribute("class", "palace-area");
    area.setAttribute("data-branch", branch);
    area.setAttribute("tabindex", "0");
    area.setAttribute("role", "button");
    area.setAttribute("aria-label", label(branch));
    area.addEventListener("click", () => select(branch));
    area.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        select(branch);
      }
    });
    overlay.append(area);
  }
}

export function relabel(overlay, label) {
  for (const area of overlay.querySelectorAll(".palace-area")) area.setAttribute("aria-label", label(area.dataset.branch));
}

// Marks the selected palace (or none) and the palaces facing it.
export function highlight(overlay, branch) {
  const facing = branch ? sanFangSiZheng(branch) : null;
  for (const area of overlay.querySelectorAll(".palace-area")) {
    const key = area.dataset.branch;
    const role = !facing ? "" : key === facing.self ? "selected" : key === facing.opposite ? "opposite"
      : facing.trines.includes(key) ? "trine" : "";
    area.setAttribute("class", role ? `palace-area ${role}` : "palace-area");
    area.setAttribute("aria-pressed", String(role === "selected"));
  }
}
