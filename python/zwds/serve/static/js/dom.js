// Building the page's elements. Text always goes in as text (textContent or text nodes),
// never as HTML: names and notes of saved charts are the user's own words.

export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (name === "text") node.textContent = value;
    else if (name === "class") node.className = value;
    else if (name === "on") for (const [kind, handler] of Object.entries(value)) node.addEventListener(kind, handler);
    else if (name === "dataset") Object.assign(node.dataset, value);
    else if (name in node && typeof value !== "string") node[name] = value;
    else node.setAttribute(name, value === true ? "" : value);
  }
  node.append(...children.filter((child) => child !== null && child !== undefined));
  return node;
}

export function byId(id) {
  return document.getElementById(id);
}

export function option(value, text, selected = false) {
  const node = el("option", { value, text });
  node.selected = selected;
  return node;
}

// Replaces a select's options, keeping its value when it is still offered.
export function fillSelect(select, entries, value = select.value) {
  select.replaceChildren(...entries.map(([key, text]) => option(key, text, key === value)));
}

// Saves a blob as a file through a temporary link.
export function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = el("a", { href: url, download: name, class: "hidden" });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}
