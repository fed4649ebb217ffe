// Renders the server's OpenAPI document: every endpoint with its parameters, their examples,
// its body example and an example request. Plain DOM building; no text is read as HTML.
const token = new URLSearchParams(location.hash.slice(1)).get("token");

function element(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined) node.textContent = text;
  if (className) node.className = className;
  return node;
}

function exampleUrl(path, parameters) {
  const query = new URLSearchParams();
  let url = path;
  for (const p of parameters) {
    if (p.example === undefined) continue;
    if (p.in === "path") url = url.replace(`{${p.name}}`, encodeURIComponent(p.example));
    else for (const v of [].concat(p.example)) query.append(p.name, v);
  }
  const text = query.toString();
  return text ? `${url}?${text}` : url;
}

function operation(path, method, op) {
  const section = element("section");
  const title = element("h2");
  title.append(element("span", method.toUpperCase(), "method"), element("code", path),
               document.createTextNode(` ${op.summary}`));
  section.append(title, element("p", op.description));
  if (op.parameters.length) {
    const table = element("table");
    const head = element("tr");
    for (const name of ["parameter", "type", "meaning", "example"]) head.append(element("th", name));
    table.append(head);
    for (const p of op.parameters) {
      const row = element("tr");
      const schema = p.schema.items || p.schema;
      const type = (schema.enum ? schema.enum.join(" | ") : schema.type) + (p.schema.items ? " (repeatable)" : "");
      row.append(element("td", p.name + (p.required ? " *" : "")), element("td", type),
                 element("td", p.description), element("td", p.example === undefined ? "" : JSON.stringify(p.example)));
      table.append(row);
    }
    section.append(table);
  }
  if (op.requestBody) {
    for (const [kind, body] of Object.entries(op.requestBody.content)) {
      section.append(element("p", `Body (${kind}):`),
                     element("pre", typeof body.example === "string" ? body.example : JSON.stringify(body.example, null, 2)));
    }
  }
  section.append(element("p", "Example:"), element("pre", `curl ${token ? "-H 'Authorization: Bearer T' " : ""}'${location.origin}${exampleUrl(path, op.parameters)}'`));
  return section;
}

async function main() {
  const main = document.getElementById("operations");
  const headers = token ? { Authorization: `Bearer ${token}` } : {};
  const answer = await fetch("/api/openapi.json", { headers });
  if (!answer.ok) {
    main.replaceChildren(element("p", `The document could not be read (${answer.status}): open this page as /docs#token=T.`, "error"));
    return;
  }
  const doc = await answer.json();
  main.replaceChildren();
  for (const [path, methods] of Object.entries(doc.paths))
    for (const [method, op] of Object.entries(methods)) main.append(operation(path, method, op));
}

main();
