// The page's side of the bridge to the Vel Mora host: commands, events and nothing else.
//   call(name, {method, params, body}) -> Promise of the reply {"data": envelope, "statuscode": N}
//   on(event, handler) -> a function that unsubscribes; handler(payload text, event name, {own})
//   nextEvent(name, accept) -> {promise, within(ms), cancel}: one wait for an event
//   hostFetch(path, init) -> fetch with the page's credentials (/settings, /storage)
// Plain module, no build step.
//
// Credentials: the host's session cookie only loads the page's files, because cookies are not
// kept apart by port and so reach every other web service on 127.0.0.1. Everything else carries
// the page secret in a header of its own. The one-time address hands it over once, in the
// fragment of the address it moves on to (never sent to a server); it is kept in this origin's
// storage, which no page on another port can read, so a reload or a second tab finds it.
//
// Events arrive numbered on one stream; when the stream breaks, it reconnects with the last
// number seen and the host replays what was raised meanwhile. Each event says whether this
// page's own call raised it ({own: true}), another page's (false) or no page's known (null).

const SECRET_KEY = "velmora.session";
// Commands whose outcome comes as events: they wait for the stream to be open first, so none of
// their events is raised before the page listens.
const ANSWERS_BY_EVENT = new Set([
  "CancelRefresh",
  "CancelUpdateDownloading",
  "DispatchGARefreshEvent",
  "ResetRefresh",
  "SelfCorrection",
  "StartRefresh",
  "StartUpdateDownloading",
]);
const OPEN_WAIT_MS = 5000;
const RETRY_MS = 500;
const RETRY_MAX_MS = 5000;
// How long a replay may take to come in after the stream opened again.
const REPLAY_MS = 300;

// Taken as the module loads, so the fragment is gone before the page reads its own address.
// (The module also loads outside a browser, for the tests of the command table.)
const secret = typeof location === "undefined" ? "" : takeSecret();
const page = Array.from(globalThis.crypto?.getRandomValues(new Uint8Array(16)) ?? [], (b) =>
  b.toString(16).padStart(2, "0"),
).join("");
const handlers = new Map();
const openWaiters = new Set();
const gapListeners = new Set();
let started = false;
let open = false;
let lastId = null;
let gaps = 0;

function takeSecret() {
  const handed = /^#session=([0-9a-f]+)$/.exec(location.hash);
  if (handed) {
    history.replaceState(null, "", location.pathname + location.search);
    try {
      localStorage.setItem(SECRET_KEY, handed[1]);
    } catch {
      // Without storage the secret lives as long as this page.
    }
    return handed[1];
  }
  try {
    return localStorage.getItem(SECRET_KEY) ?? "";
  } catch {
    return "";
  }
}

function credentials() {
  return { "X-Velmora-Session": secret, "X-Velmora-Page": page };
}

function text(value) {
  if (value === undefined || value === null) return "";
  return typeof value === "string" ? value : JSON.stringify(value);
}

// fetch for the host's own routes: the page secret and the page's id go with it.
export function hostFetch(path, init = {}) {
  return fetch(path, {
    ...init,
    credentials: "same-origin",
    headers: { ...(init.headers ?? {}), ...credentials() },
  });
}

// Calls the command export `name`. method is GET, PUT, POST or DELETE; left out, the request
// carries none and the core answers it as a GET (commands.js knows each command's own method);
// params and body are values or texts. Rejects when the host answers with an HTTP
// error (401 without the session, 404 for an unknown command), resolves with the reply object
// for every status the command itself gives.
export async function call(name, { method, params, body } = {}) {
  if (ANSWERS_BY_EVENT.has(name)) await streamOpen(OPEN_WAIT_MS);
  const request = {
    info: method ? JSON.stringify({ method }) : "",
    extra: "",
    params: text(params),
    body: text(body),
  };
  const response = await hostFetch(`/bridge/${encodeURIComponent(name)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(request),
  });
  if (!response.ok) {
    throw new Error(`${name}: HTTP ${response.status} ${(await response.text()).trim()}`);
  }
  return response.json();
}

function setOpen(now) {
  open = now;
  if (!now) return;
  for (const waiter of openWaiters) waiter(true);
  openWaiters.clear();
}

// Resolves true once the stream is open, false when it did not open within ms.
function streamOpen(ms) {
  startStream();
  if (open) return Promise.resolve(true);
  return new Promise((resolve) => {
    const done = (value) => {
      clearTimeout(timer);
      openWaiters.delete(done);
      resolve(value);
    };
    const timer = setTimeout(() => done(false), ms);
    openWaiters.add(done);
  });
}

function startStream() {
  if (started) return;
  started = true;
  readStream();
}

async function readStream() {
  let delay = RETRY_MS;
  for (;;) {
    try {
      const headers = credentials();
      if (lastId !== null) headers["Last-Event-ID"] = lastId;
      const response = await fetch("/events", {
        headers,
        credentials: "same-origin",
        cache: "no-store",
      });
      if (response.ok && response.body) {
        delay = RETRY_MS;
        await consume(response.body);
      }
    } catch {
      // The host is away or the stream broke: try again.
    }
    setOpen(false);
    await new Promise((resolve) => setTimeout(resolve, delay));
    delay = Math.min(delay * 2, RETRY_MAX_MS);
  }
}

async function consume(body) {
  const reader = body.pipeThrough(new TextDecoderStream()).getReader();
  let buffer = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    buffer += value;
    for (let end; (end = buffer.indexOf("\n\n")) >= 0;) {
      frame(buffer.slice(0, end));
      buffer = buffer.slice(end + 2);
    }
  }
}

// One block of the stream: an event, the opening comment or the comment after a gap.
function frame(block) {
  let name = "";
  let caller = "";
  let comment = "";
  const data = [];
  for (const line of block.split("\n")) {
    if (line.startsWith(":")) {
      comment = line.slice(1).trim();
      continue;
    }
    const colon = line.indexOf(":");
    const field = colon < 0 ? line : line.slice(0, colon);
    const value = colon < 0 ? "" : line.slice(colon + 1).replace(/^ /, "");
    if (field === "event") name = value;
    else if (field === "data") data.push(value);
    else if (field === "id") lastId = value;
    else if (field === "caller") caller = value;
  }
  if (comment === "open") setOpen(true);
  if (comment === "missed") {
    gaps += 1;
    for (const listener of [...gapListeners]) listener();
  }
  if (!name) return;
  const own = caller === "self" ? true : caller === "other" ? false : null;
  for (const handler of [...(handlers.get(name) ?? [])]) handler(data.join("\n"), name, { own });
}

// Subscribes handler to the core's event `name` (RefreshProgress, RefreshComplete, ...).
export function on(event, handler) {
  if (!handlers.has(event)) handlers.set(event, new Set());
  handlers.get(event).add(handler);
  startStream();
  return () => handlers.get(event)?.delete(handler);
}

// A mark to give eventsLost() later.
export function eventMark() {
  return gaps;
}

// Whether events may have gone past this page since the mark: the stream lost some, or it is
// not open now. When not, an event that did not come was never raised.
export function eventsLost(mark) {
  return gaps !== mark || !open;
}

// Waits for the next event `name` whose payload passes `accept`, raised by this page's own call
// or by no page known; subscribe before causing it. within(ms) waits at most ms more (and for a
// broken stream to open again and replay) and resolves null when the event did not come or the
// stream lost events meanwhile: the caller then reads the state by command instead.
export function nextEvent(name, accept = () => true) {
  let settle = () => {};
  let stop = () => {};
  const promise = new Promise((resolve) => {
    settle = (payload) => {
      stop();
      resolve(payload);
    };
  });
  const unsubscribe = on(name, (payload, eventName, { own }) => {
    if (own !== false && accept(payload)) settle(payload);
  });
  const gap = () => settle(null);
  gapListeners.add(gap);
  stop = () => {
    unsubscribe();
    gapListeners.delete(gap);
  };
  const within = (ms) => {
    const timer = setTimeout(async () => {
      if (!open && (await streamOpen(OPEN_WAIT_MS)))
        await new Promise((resolve) => setTimeout(resolve, REPLAY_MS));
      settle(null);
    }, ms);
    return promise.finally(() => clearTimeout(timer));
  };
  return { promise, within, cancel: () => settle(null) };
}

// Asks the host to stop; the page stays as it is.
export async function quit() {
  await hostFetch("/quit", { method: "POST" });
}
