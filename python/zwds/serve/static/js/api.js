// The server's JSON API: requests with the token (when the server has one), and problem
// documents (RFC 9457) turned into errors that name their field.

let token = null;

// The token comes as /#token=T (as on /docs); it is kept for this tab only and taken out of
// the address, so that a copied link never carries it.
export function takeToken() {
  const fromHash = new URLSearchParams(location.hash.slice(1)).get("token");
  if (fromHash) {
    sessionStorage.setItem("zwds-token", fromHash);
    history.replaceState(history.state, "", location.pathname + location.search);
  }
  token = sessionStorage.getItem("zwds-token");
}

export class Problem extends Error {
  constructor(status, doc) {
    super(doc.detail || doc.title || `status ${status}`);
    this.status = status;
    this.field = doc.field || null;
    this.candidates = doc.candidates || [];
    this.line = doc.line ?? null;
  }
}

// A query string from an object; arrays repeat their parameter, null and "" are left out.
export function queryString(params = {}) {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(params)) {
    for (const item of [].concat(value)) {
      if (item !== null && item !== undefined && item !== "") query.append(name, String(item));
    }
  }
  const text = query.toString();
  return text ? `?${text}` : "";
}

async function request(method, path, { params, body, type, headers = {}, signal } = {}) {
  const sent = { ...headers };
  if (token) sent.Authorization = `Bearer ${token}`;
  if (body !== undefined) sent["Content-Type"] = type || "application/json";
  let answer;
  try {
    answer = await fetch(path + queryString(params), {
      method, signal, headers: sent,
      body: body === undefined ? undefined : type ? body : JSON.stringify(body),
    });
  } catch (error) {
    if (error.name === "AbortError") throw error;
    throw new Problem(0, { detail: "the server cannot be reached" });
  }
  if (!answer.ok) {
    let doc = { detail: `${answer.status} ${answer.statusText}` };
    try {
      doc = await answer.json();
    } catch { /* not a problem document: keep the status line */ }
    throw new Problem(answer.status, doc);
  }
  return answer;
}

export async function getJSON(path, params, options = {}) {
  return (await request("GET", path, { ...options, params })).json();
}

export async function getBlob(path, params, options = {}) {
  return (await request("GET", path, { ...options, params })).blob();
}

// A change: the answer's JSON (null for 204) and its ETag.
export async function send(method, path, body, options = {}) {
  const answer = await request(method, path, { ...options, body });
  const etag = answer.headers.get("ETag");
  return { data: answer.status === 204 ? null : await answer.json(), etag };
}
