// Reports the photographer can keep: each soft-proof session or refresh whose report was saved
// is kept in the page's history of sessions, and written as one self-contained HTML page (its
// styles and diagrams inline), so it opens, and prints to PDF, without Vel Mora running.
//
// The history lives in the host's local storage rather than the browser's: the host listens on
// a new port each run and a browser keeps its storage per port, so the browser's own would be
// gone at the next start. A session is kept as its numbers; the report is drawn from them.
import { hostFetch } from "./bridge.js";
import { ChromaticityDiagram, formatXy, spectralLocus } from "./diagram.js";
import { mediumName } from "./catalogue.js";
import { facts } from "./page.js";

const KEY = "velmora.sessions";
// The newest sessions kept; older ones drop out of the history.
const KEEP = 50;
const KINDS = { proof: "Soft-proof", refresh: "Refresh" };

let sessions = [];
const shownLists = [];

const xyText = (p) => (p ? `x ${formatXy(p.x)}, y ${formatXy(p.y)}` : "not known");
const isPoint = (p) => p && Number.isFinite(p.x) && Number.isFinite(p.y);
const dateText = (iso) => new Date(iso).toLocaleString();

// The printer, paper and light chosen now, as words.
export function choices(shared) {
  return {
    printer: shared.printer?.name ?? "not chosen",
    paper: shared.medium ? mediumName(shared.medium) : "not chosen",
    light: shared.light?.name ?? "not chosen",
  };
}

// A session's facts as the report and the history show them: [term, value].
export function sessionRows(s) {
  const rows = [
    ["Date", dateText(s.at)],
    ["Session", KINDS[s.kind] ?? s.kind],
    ["Monitor", s.monitor],
    ["Printer", s.printer],
    ["Paper", s.paper],
    ["Viewing light", s.light],
    [s.targetLabel ?? "Target white", s.target ? xyText(s.target) : (s.targetNote ?? "not known")],
    [s.achievedLabel ?? "Achieved white", xyText(s.achieved)],
  ];
  if (s.before) rows.push([s.beforeLabel ?? "White before", xyText(s.before)]);
  rows.push([
    `Achieved against ${s.against ?? "the target"}`,
    s.delta ? `Δxy ${s.delta.dxy.toFixed(4)}, ΔE00 ${s.delta.dE00.toFixed(2)}` : "not known",
  ]);
  if (s.luminance) {
    rows.push(["Luminance before", `${Number(s.luminance.before).toFixed(1)} cd/m²`]);
    rows.push(["Luminance after", `${Number(s.luminance.after).toFixed(1)} cd/m²`]);
  }
  return rows;
}

const escape = (text) =>
  String(text).replace(
    /[&<>"']/g,
    (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c],
  );

// The session's before/after diagram as SVG markup, without the parts that only work on the
// page (the tooltip, the focus ring, the points' tab stops).
function diagramMarkup(s, locus, zoomed, title) {
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  const diagram = new ChromaticityDiagram(svg, { idPrefix: `report-${zoomed ? "zoom" : "full"}` });
  diagram.setLocus(locus);
  if (s.gamut) diagram.setGamut(s.gamut);
  if (isPoint(s.target)) diagram.setPoint("target", s.target, s.targetLabel ?? "Target white");
  if (isPoint(s.before)) diagram.setPoint("before", s.before, s.beforeLabel ?? "White before");
  if (isPoint(s.achieved))
    diagram.setPoint("after", s.achieved, s.achievedLabel ?? "Achieved white");
  if (isPoint(s.before) && isPoint(s.achieved)) diagram.setArrow(s.before, s.achieved);
  diagram.setZoom(zoomed);
  for (const part of svg.querySelectorAll(".tip, .focus-ring")) part.remove();
  for (const point of svg.querySelectorAll("[tabindex]")) point.removeAttribute("tabindex");
  svg.setAttribute("role", "img");
  svg.setAttribute("aria-label", title);
  svg.setAttribute("class", "diagram");
  return new XMLSerializer().serializeToString(svg);
}

// Light on white paper, so it prints as it shows; the diagram keeps the page's marker shapes.
const REPORT_STYLE = `
body { font: 14px/1.45 system-ui, sans-serif; color: #15171b; background: #fff; margin: 2rem; }
h1 { font-size: 1.5rem; margin: 0 0 .25rem; }
p.muted { color: #4a505a; margin: 0 0 1rem; }
table { border-collapse: collapse; margin: 1rem 0; }
th, td { text-align: left; padding: .3rem .8rem .3rem 0; border-bottom: 1px solid #d4d7dc; vertical-align: top; }
th { font-weight: 600; }
.figures { display: flex; flex-wrap: wrap; gap: 1.5rem; }
figure { margin: 0; flex: 1 1 18rem; max-width: 28rem; }
figcaption { color: #4a505a; margin-top: .3rem; }
.diagram { width: 100%; height: auto; border: 1px solid #d4d7dc; }
.diagram .plot { fill: #fff; }
.diagram .grid line { stroke: #e3e5e9; stroke-width: 1; }
.diagram .tick { fill: #4a505a; font-size: 11px; }
.diagram .axis { fill: #15171b; font-size: 13px; font-style: italic; }
.diagram .locus { fill: rgba(40, 90, 160, .05); stroke: #2b2f36; stroke-width: 1.5; }
.diagram .wavelength { fill: #4a505a; font-size: 10px; }
.diagram .gamut { fill: rgba(40, 90, 160, .08); stroke: #1d5fa8; stroke-width: 1.5; }
.diagram .point { stroke: #fff; stroke-width: 1.5; }
.diagram .target, .diagram .before { fill: none; stroke-width: 3; }
.diagram .target { stroke: #c05a00; }
.diagram .before { stroke: #6a3fb5; }
.diagram .after { fill: #1f7a2e; }
.diagram .move { stroke: #8a6100; stroke-width: 2; }
.diagram .arrow-head { fill: #8a6100; }
.swatch { display: inline-block; width: .9em; height: .9em; border-radius: 50%; vertical-align: -.1em; margin-right: .3em; }
.swatch.target { border: 3px solid #c05a00; }
.swatch.before { border: 3px solid #6a3fb5; }
.swatch.after { background: #1f7a2e; }
ul.legend { list-style: none; padding: 0; display: flex; gap: 1.2rem; flex-wrap: wrap; }
@page { margin: 15mm; }
@media print {
  body { margin: 0; font-size: 11pt; }
  table, figure { break-inside: avoid; }
  .figures { gap: 8mm; }
}
`;

// The whole report page of a session.
export function reportHtml(s, locus) {
  const title = `Vel Mora ${(KINDS[s.kind] ?? "").toLowerCase()} report, ${dateText(s.at)}`;
  const rows = sessionRows(s)
    .map(
      ([term, value]) => `<tr><th scope="row">${escape(term)}</th><td>${escape(value)}</td></tr>`,
    )
    .join("\n");
  const legend = [
    ["target", s.targetLabel ?? "target white"],
    ["before", s.beforeLabel ?? "white before"],
    ["after", s.achievedLabel ?? "achieved white"],
  ]
    .map(([kind, text]) => `<li><span class="swatch ${kind}"></span>${escape(text)}</li>`)
    .join("");
  const figure = (zoomed, caption) =>
    `<figure>${diagramMarkup(s, locus, zoomed, caption)}<figcaption>${escape(caption)}</figcaption></figure>`;
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escape(title)}</title>
<style>${REPORT_STYLE}</style>
</head>
<body>
<main>
<h1>${escape(title)}</h1>
<p class="muted">Kept by Vel Mora. Print this page to keep it as PDF.</p>
<table>
${rows}
</table>
<div class="figures">
${figure(false, "CIE 1931 xy, the whole diagram")}
${figure(true, "CIE 1931 xy, zoomed to the whites")}
</div>
<ul class="legend" aria-label="Legend">${legend}</ul>
</main>
</body>
</html>
`;
}

export const reportFileName = (s) =>
  `velmora-${s.kind}-report-${s.at.slice(0, 16).replace(/[T:]/g, "-")}.html`;

// Hands the report to the browser as a download of its own.
async function download(s) {
  const locus = await spectralLocus().catch(() => []);
  const url = URL.createObjectURL(new Blob([reportHtml(s, locus)], { type: "text/html" }));
  const link = Object.assign(document.createElement("a"), {
    href: url,
    download: reportFileName(s),
    hidden: true,
  });
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the content by the time the browser handles the next task.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  return link.download;
}

async function loadHistory() {
  const response = await hostFetch(`/storage/${KEY}`);
  if (response.status === 404) return [];
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const parsed = JSON.parse(await response.text());
  return Array.isArray(parsed) ? parsed.filter((s) => s && typeof s.at === "string") : [];
}

async function storeHistory() {
  const response = await hostFetch(`/storage/${KEY}`, {
    method: "PUT",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(sessions),
  });
  if (!response.ok) throw new Error(`HTTP ${response.status} ${(await response.text()).trim()}`);
}

function showHistory() {
  for (const show of shownLists) show();
}

// Keeps a session in the history and saves its report; resolves with the file's name. A history
// that cannot be written still leaves the report saved, and says so.
export async function keepSession(session) {
  const s = { ...session, id: `${Date.now()}`, at: new Date().toISOString() };
  // Another tab may have kept sessions meanwhile; they stay.
  const stored = await loadHistory().catch(() => []);
  const known = new Set(sessions.map((one) => one.id));
  sessions = [s, ...sessions, ...stored.filter((one) => !known.has(one.id))]
    .sort((a, b) => b.at.localeCompare(a.at))
    .slice(0, KEEP);
  showHistory();
  const file = await download(s);
  try {
    await storeHistory();
  } catch (error) {
    throw Object.assign(
      new Error(
        `The report was saved as ${file}, but it could not be kept in the history of sessions.`,
      ),
      { detail: error.message },
    );
  }
  return file;
}

export async function init(context) {
  const { byId, act, note } = context;
  const status = byId("reports-status");
  const body = byId("history").tBodies[0];
  const show = () => {
    byId("history-empty").hidden = sessions.length > 0;
    byId("history").hidden = !sessions.length;
    body.replaceChildren(
      ...sessions.map((s) => {
        const row = document.createElement("tr");
        const delta = s.delta ? `ΔE00 ${s.delta.dE00.toFixed(2)}` : "-";
        for (const text of [dateText(s.at), KINDS[s.kind] ?? s.kind, s.monitor, s.paper, delta])
          row.append(Object.assign(document.createElement("td"), { textContent: text }));
        const cell = document.createElement("td");
        const open = Object.assign(document.createElement("button"), {
          type: "button",
          textContent: "Show",
        });
        open.setAttribute("aria-label", `Show the report of ${dateText(s.at)}`);
        open.addEventListener("click", () => {
          byId("history-shown").hidden = false;
          byId("history-shown-title").textContent =
            `${KINDS[s.kind] ?? s.kind} of ${dateText(s.at)}`;
          facts(byId("history-facts"), sessionRows(s));
          byId("history-save").dataset.id = s.id;
          byId("history-shown-title").focus();
        });
        const save = Object.assign(document.createElement("button"), {
          type: "button",
          textContent: "Save report",
        });
        save.setAttribute("aria-label", `Save report of ${dateText(s.at)}`);
        save.addEventListener("click", (event) =>
          act(event.currentTarget, status, async () =>
            note(`The report was saved as ${await download(s)}.`, { status }),
          ),
        );
        cell.append(open, " ", save);
        row.append(cell);
        return row;
      }),
    );
  };
  shownLists.push(show);
  byId("history-save").addEventListener("click", (event) => {
    const button = event.currentTarget;
    return act(button, status, async () => {
      const s = sessions.find((one) => one.id === button.dataset.id);
      if (!s) throw new Error("Choose a session in the list first.");
      note(`The report was saved as ${await download(s)}.`, { status });
    });
  });
  try {
    sessions = await loadHistory();
  } catch (error) {
    note("The history of past sessions could not be read; it starts afresh.", {
      error: true,
      status,
      detail: error.message,
    });
  }
  show();
}
