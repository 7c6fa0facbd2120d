// The page's side of the bridge to the Vel Mora host: commands, events and nothing else.
//   call(name, {method, params, body}) -> Promise of the reply {"data": envelope, "statuscode": N}
//   on(event, handler) -> a function that unsubscribes; handler(payload text, event name)
// Plain module, no build step. The host's session cookie goes with every request by itself.

const handlers = new Map();
let stream = null;

function text(value) {
  if (value === undefined || value === null) return "";
  return typeof value === "string" ? value : JSON.stringify(value);
}

// Calls the command export `name`. method is GET, PUT, POST or DELETE; left out, the request
// carries none and the core answers it as a GET (commands.js knows each command's own method);
// params and body are values or texts. Rejects when the host answers with an HTTP
// error (401 without the session, 404 for an unknown command), resolves with the reply object
// for every status the command itself gives.
export async function call(name, { method, params, body } = {}) {
  const request = {
    info: method ? JSON.stringify({ method }) : "",
    extra: "",
    params: text(params),
    body: text(body),
  };
  const response = await fetch(`/bridge/${encodeURIComponent(name)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(request),
    credentials: "same-origin",
  });
  if (!response.ok) {
    throw new Error(`${name}: HTTP ${response.status} ${(await response.text()).trim()}`);
  }
  return response.json();
}

function ensureStream() {
  if (stream) return;
  stream = new EventSource("/events");
  for (const name of handlers.keys()) listen(name);
}

function listen(name) {
  stream.addEventListener(name, (event) => {
    for (const handler of handlers.get(name) ?? []) handler(event.data, name);
  });
}

// Subscribes handler to the core's event `name` (RefreshProgress, RefreshComplete, ...).
export function on(event, handler) {
  if (!handlers.has(event)) {
    handlers.set(event, new Set());
    if (stream) listen(event);
  }
  handlers.get(event).add(handler);
  ensureStream();
  return () => handlers.get(event)?.delete(handler);
}

// Asks the host to stop; the page stays as it is.
export async function quit() {
  await fetch("/quit", { method: "POST", credentials: "same-origin" });
}
