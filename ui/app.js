// The page's frame: sections and navigation, the message list, the interface's own settings
// (kept in the host's settings file so they survive a restart), the shared choices of printer,
// paper, light and monitor, and the start of every section. A failure anywhere is shown as a
// message; the page itself always stays usable.
import { quit } from "./bridge.js";
import { run } from "./commands.js";
import * as catalogue from "./catalogue.js";
import * as monitor from "./monitor.js";
import * as applications from "./applications.js";
import * as calibrate from "./calibrate.js";
import * as updates from "./updates.js";

const byId = (id) => document.getElementById(id);

// What the sections share; `watch` tells a section when another one changed a choice.
const shared = {
  printer: null, // {id, name, vendorID, plugins, media}
  medium: null, // one supported-media entry of the catalogue
  light: null, // {id, name}
  paperWhite: null, // {x, y} of the chosen paper under the chosen light
  monitor: null, // a statement: {serial, product, colorModeName, ...}
  monitorColour: null, // {red, green, blue, white} chromaticities of the chosen monitor
};
const watchers = new Map();

function watch(name, handler) {
  if (!watchers.has(name)) watchers.set(name, []);
  watchers.get(name).push(handler);
}

function set(name, value) {
  shared[name] = value;
  for (const handler of watchers.get(name) ?? []) {
    try {
      handler(value);
    } catch (error) {
      report(error);
    }
  }
}

// Adds a line to the message list; an error also goes to the section's own status line.
function note(text, { error = false, status } = {}) {
  const item = document.createElement("li");
  item.textContent = `${new Date().toLocaleTimeString()} ${text}`;
  if (error) item.className = "error";
  const list = byId("messages");
  list.prepend(item);
  while (list.children.length > 40) list.lastElementChild.remove();
  if (status) {
    status.textContent = text;
    status.classList.toggle("error", error);
  }
}

function report(error, status) {
  note(error?.message ?? String(error), { error: true, status });
}

// Runs an action of a button: disabled while it runs, its failure shown, never thrown on.
async function act(button, status, action) {
  if (button) button.disabled = true;
  try {
    if (status) {
      status.textContent = "";
      status.classList.remove("error");
    }
    return await action();
  } catch (error) {
    report(error, status);
    return undefined;
  } finally {
    if (button) button.disabled = false;
  }
}

// The settings file holds the interface's own choices under "ui"; other members are kept.
let settingsFile = {};
async function loadSettings() {
  try {
    const response = await fetch("/settings", { credentials: "same-origin" });
    if (response.status === 404) return {};
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const parsed = await response.json();
    settingsFile = parsed && typeof parsed === "object" && !Array.isArray(parsed) ? parsed : {};
  } catch (error) {
    note(`The saved choices could not be read (${error.message}); starting afresh.`, {
      error: true,
    });
  }
  const own = settingsFile.ui;
  return own && typeof own === "object" ? own : {};
}

let savePending = Promise.resolve();
function saveSettings(changes) {
  settingsFile = { ...settingsFile, ui: { ...(settingsFile.ui ?? {}), ...changes } };
  const text = JSON.stringify(settingsFile);
  // One write at a time, in order, so the file ends with the last choice.
  savePending = savePending.then(async () => {
    try {
      const response = await fetch("/settings", {
        method: "PUT",
        headers: { "Content-Type": "application/json" },
        body: text,
        credentials: "same-origin",
      });
      if (!response.ok)
        throw new Error(`HTTP ${response.status} ${(await response.text()).trim()}`);
    } catch (error) {
      note(`Your choices could not be saved: ${error.message}`, { error: true });
    }
  });
  return savePending;
}

function showSection(name) {
  const known = [...document.querySelectorAll("main > section")].map((s) => s.id);
  const target = known.includes(name) ? name : "print";
  for (const section of document.querySelectorAll("main > section"))
    section.hidden = section.id !== target;
  for (const link of document.querySelectorAll("nav a[data-section]")) {
    if (link.dataset.section === target) link.setAttribute("aria-current", "page");
    else link.removeAttribute("aria-current");
  }
  return target;
}

async function start() {
  const context = { shared, watch, set, note, report, act, saveSettings, byId };
  window.addEventListener("hashchange", () => showSection(location.hash.slice(1)));
  for (const link of document.querySelectorAll("nav a[data-section]")) {
    // Moving focus to the section's heading lets keyboard users go on from there.
    link.addEventListener("click", () =>
      requestAnimationFrame(() => {
        const heading = byId(link.dataset.section)?.querySelector("h2");
        heading?.setAttribute("tabindex", "-1");
        heading?.focus();
      }),
    );
  }
  showSection(location.hash.slice(1));

  byId("quit").addEventListener("click", async () => {
    try {
      await quit();
      document.body.textContent = "Vel Mora has stopped. You can close this tab.";
    } catch (error) {
      report(error);
    }
  });
  run("Version")
    .then((version) => {
      byId("version").textContent = version?.currentVersion
        ? `${version.applicationName ?? "Vel Mora"} ${version.currentVersion}`
        : "The core did not tell its version.";
    })
    .catch((error) => report(error, byId("version")));

  const saved = await loadSettings();
  // Each section starts on its own; one that fails leaves the others working.
  const sections = [catalogue, monitor, applications, calibrate, updates];
  await Promise.all(
    sections.map((section) => section.init(context, saved).catch((error) => report(error))),
  );
  document.body.dataset.ready = "true";
}

start().catch((error) => report(error));
