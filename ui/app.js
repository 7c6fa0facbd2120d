// The page's frame: sections and navigation, the message list, the interface's own settings
// (kept in the host's settings file so they survive a restart), the shared choices of printer,
// paper, light and monitor, and the start of every section. A failure anywhere is shown as a
// message; the page itself always stays usable.
import { hostFetch, quit } from "./bridge.js";
import { run } from "./commands.js";
import { ask } from "./page.js";
import * as catalogue from "./catalogue.js";
import * as monitor from "./monitor.js";
import * as applications from "./applications.js";
import * as calibrate from "./calibrate.js";
import * as updates from "./updates.js";
import * as reports from "./report.js";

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

// Shows a text where its element is, with the technical detail (when there is one) folded away
// behind one click, so the words come first and the numbers stay at hand.
function showText(element, text, detail) {
  element.replaceChildren(text);
  if (!detail) return;
  const more = document.createElement("details");
  more.append(Object.assign(document.createElement("summary"), { textContent: "Details" }));
  more.append(Object.assign(document.createElement("code"), { textContent: detail }));
  element.append(" ", more);
}

// Adds a line to the message list; a status line given shows the text as well.
function note(text, { error = false, status, detail } = {}) {
  const item = document.createElement("li");
  showText(item, `${new Date().toLocaleTimeString()} ${text}`, detail);
  if (error) item.className = "error";
  const list = byId("messages");
  list.prepend(item);
  while (list.children.length > 40) list.lastElementChild.remove();
  if (status) {
    showText(status, text, detail);
    status.classList.toggle("error", error);
    status.classList.remove("busy");
  }
}

function report(error, status) {
  note(error?.message ?? String(error), { error: true, status, detail: error?.detail });
}

// Runs an action of a button: disabled while it runs, with the work under way shown on the
// status line, its failure shown, never thrown on. The focus stays on (or returns to) the
// button, as disabling it drops the focus to the page.
async function act(button, status, action, busy) {
  const focused = button && document.activeElement === button;
  if (button) button.disabled = true;
  if (status) {
    const words = busy ?? (button ? `${button.textContent.trim()}…` : "Working…");
    status.replaceChildren(words);
    status.classList.remove("error");
    status.classList.add("busy");
  }
  try {
    const result = await action();
    if (status?.classList.contains("busy")) {
      status.replaceChildren();
      status.classList.remove("busy");
    }
    return result;
  } catch (error) {
    report(error, status);
    return undefined;
  } finally {
    if (button) button.disabled = false;
    const lost = !document.activeElement || document.activeElement === document.body;
    if (focused && lost && button.isConnected) button.focus();
  }
}

// The settings file holds the interface's own choices under "ui"; other members are kept.
let settingsFile = {};
async function loadSettings() {
  try {
    const response = await hostFetch("/settings");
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
      const response = await hostFetch("/settings", {
        method: "PUT",
        headers: { "Content-Type": "application/json" },
        body: text,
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

// Moves the focus to a section's heading, so keyboard users go on from there.
function focusHeading(name) {
  const heading = byId(name)?.querySelector("h2");
  if (!heading || byId(name).hidden) return;
  heading.setAttribute("tabindex", "-1");
  heading.focus();
}

async function start() {
  const context = { shared, watch, set, note, report, act, saveSettings, byId };
  // The heading is focused after its section is shown; the section changes with the address.
  window.addEventListener("hashchange", () => focusHeading(showSection(location.hash.slice(1))));
  for (const link of document.querySelectorAll("nav a[data-section]")) {
    link.addEventListener("click", () => {
      if (location.hash === `#${link.dataset.section}`) focusHeading(link.dataset.section);
    });
  }
  showSection(location.hash.slice(1));

  byId("quit").addEventListener("click", async (event) => {
    const sure = await ask({
      title: "Quit Vel Mora?",
      lines: [
        "Vel Mora forgets the recorded monitor settings when it stops, so after quitting it " +
          "can no longer put your monitor back as recorded.",
      ],
      yes: "Quit",
      no: "Keep Vel Mora running",
      opener: event.currentTarget,
    });
    if (!sure) return;
    try {
      await quit();
      document.body.textContent = "Vel Mora has stopped. You can close this tab.";
    } catch (error) {
      report(error);
    }
  });
  run("Version")
    .then((version) => {
      // The version text joins the application's, the paper catalogue's and the sensor
      // correction data's versions with " - "; each is named.
      const parts = String(version?.currentVersion ?? "").split(" - ");
      const names = ["", "paper catalogue", "sensor correction data"];
      byId("version").textContent = parts[0]
        ? `${version.applicationName ?? "Vel Mora"} ${parts[0]}` +
          (parts.length > 1
            ? ` (${parts
                .slice(1)
                .map((part, i) => `${names[i + 1] ?? "part"} ${part}`)
                .join(", ")})`
            : "")
        : "The core did not tell its version.";
    })
    .catch((error) => report(error, byId("version")));

  const saved = await loadSettings();
  // Each section starts on its own; one that fails leaves the others working.
  const sections = [catalogue, monitor, applications, calibrate, updates, reports];
  await Promise.all(
    sections.map((section) => section.init(context, saved).catch((error) => report(error))),
  );
  document.body.dataset.ready = "true";
}

start().catch((error) => report(error));
