// Monitor and soft-proof: record the monitors, show the chosen one's mode and colours on the
// chromaticity diagram, move its white to the paper white (as x, y, as an a*, b* offset or as a
// colour temperature), create and associate its profile, and put everything back afterwards.
import { on } from "./bridge.js";
import { nextEvent, run, runChecked } from "./commands.js";
import { ChromaticityDiagram, formatXy, spectralLocus } from "./diagram.js";
import { facts } from "./page.js";

const monitorKey = (m) => `${m.serial}\u0000${m.product}`;
const who = (m) => `${m.product} (${m.serial})`;

// Reads a monitor's snapshot record: the chromaticities and luminance kept before a refresh and,
// for the action "RefreshComplete", the present ones. The record arrives as an event.
export async function snapshotRecord(monitor, action, sensorKind = 0) {
  // Another section may ask for a record of the same monitor at the same time.
  const waiter = nextEvent("SendGARefreshWizard", (payload) => {
    try {
      const record = JSON.parse(payload);
      return record.MonitorName === monitor.product && record.Action === action;
    } catch {
      return false;
    }
  });
  try {
    await run("DispatchGARefreshEvent", {
      params: {
        Product: monitor.product,
        Serial: monitor.serial,
        Action: action,
        SensorKindID: sensorKind,
      },
    });
    return JSON.parse(await waiter.promise);
  } finally {
    waiter.cancel();
  }
}

export function colourOf(record, prefix) {
  const point = (letter) => ({
    x: record[`${prefix}Chroma${letter}x`],
    y: record[`${prefix}Chroma${letter}y`],
  });
  const colour = { red: point("R"), green: point("G"), blue: point("B"), white: point("W") };
  return Object.values(colour).every((p) => Number.isFinite(p.x) && (p.x || p.y)) ? colour : null;
}

const PROFILE_RESULTS = {
  0: "The profile was created and associated with the monitor.",
  1: "The monitor gave no profile data.",
  2: "The profile could not be saved. A description may not hold \\, / or :.",
  3: "No screen could be chosen for the monitor.",
  4: "The profile could not be associated with the screen.",
  5: "The monitor's screen is mirrored; the profile was not associated.",
};

export async function init(context) {
  const { byId, act, set, watch, note, report, shared } = context;
  const status = byId("monitor-status");
  const choice = byId("monitor-choice");
  const diagram = new ChromaticityDiagram(byId("diagram"), { idPrefix: "proof" });
  let statements = [];

  const form = () => document.querySelector('input[name="white-form"]:checked').value;
  const number = (id) => Number(byId(id).value);

  const showMonitor = () => {
    const m = shared.monitor;
    byId("calibrate-monitor").textContent = m ? who(m) : "none recorded";
    if (!m) {
      facts(byId("monitor-facts"), [
        ["Monitor", "Record the monitors first, so that they can be restored."],
      ]);
      return;
    }
    const current = m.currentColorMode
      ? (m.currentColorMode.colorModeName ?? `mode ${m.currentColorMode.colorMode}`)
      : m.colorModeName;
    const white = shared.monitorColour?.white;
    facts(byId("monitor-facts"), [
      ["Serial", m.serial],
      ["Product", m.product],
      ["Recorded mode", m.colorModeName],
      ["Current mode", m.willberestore === undefined ? "could not be read" : current],
      ["Recorded profile", m.iccProfilePath || "none"],
      ["White", white ? `x ${formatXy(white.x)}, y ${formatXy(white.y)}` : "not known"],
    ]);
  };

  const showColour = async () => {
    const m = shared.monitor;
    diagram.setGamut(null);
    diagram.setPoint("monitor-white", null);
    set("monitorColour", null);
    if (!m) return showMonitor();
    try {
      await run("SaveCurrentSettings", { params: { Product: m.product, Serial: m.serial } });
      const colour = colourOf(await snapshotRecord(m, "MonitorView"), "Old");
      if (!colour) throw new Error(`The colours of ${who(m)} could not be read.`);
      set("monitorColour", colour);
      diagram.setGamut(colour);
      diagram.setPoint("monitor-white", colour.white, "Monitor white");
      byId("base-x").value = colour.white.x.toFixed(4);
      byId("base-y").value = colour.white.y.toFixed(4);
    } catch (error) {
      report(new Error(`The monitor's gamut cannot be shown: ${error.message}`), status);
    }
    showMonitor();
  };

  const loadStatements = async (keep) => {
    const answer = await run("MonitorStatements");
    statements = answer?.statements ?? [];
    choice.replaceChildren(
      ...statements.map((s) =>
        Object.assign(document.createElement("option"), {
          value: monitorKey(s),
          textContent: who(s),
        }),
      ),
    );
    const chosen = statements.find((s) => monitorKey(s) === keep) ?? statements[0] ?? null;
    choice.value = chosen ? monitorKey(chosen) : "";
    set("monitor", chosen);
    if (answer && answer.result === false)
      note("The present mode of a monitor could not be read.", { error: true, status });
    return answer;
  };

  const whiteRequest = (apply) => {
    const m = shared.monitor;
    if (!m) throw new Error("Record the monitors first.");
    const base = {
      serial: m.serial,
      product: m.product,
      base_x: number("base-x"),
      base_y: number("base-y"),
      option: { apply },
    };
    switch (form()) {
      case "ab":
        return ["Lab_ab", { ...base, a: number("target-a"), b: number("target-b") }];
      case "temperature":
        return [
          "Lab_temperature",
          { ...base, temperature: Math.round(number("target-temperature")) },
        ];
      default:
        return ["Lab_xy", { ...base, x: number("target-x"), y: number("target-y") }];
    }
  };

  const showTarget = (answer, predicted) => {
    const rows = [
      ["Target x, y", `${formatXy(answer.xy.x)}, ${formatXy(answer.xy.y)}`],
      ["Target a*, b*", `${answer.ab.a.toFixed(2)}, ${answer.ab.b.toFixed(2)}`],
    ];
    diagram.setPoint("target", answer.xy, "Paper-white target");
    if (predicted) {
      rows.push(["Predicted white", `${formatXy(predicted.x)}, ${formatXy(predicted.y)}`]);
      diagram.setPoint("predicted", predicted, "Predicted white");
    }
    facts(byId("white-result"), rows);
  };

  const compute = async (apply) => {
    const [name, body] = whiteRequest(apply);
    const answer = await runChecked(name, { body });
    if (!apply) return showTarget(answer, null);
    // The white-point answer carries the target; the gains' own prediction comes from setting
    // the same target again, which leaves the monitor as it is.
    const m = shared.monitor;
    const predicted = await runChecked("SetGainFromWhitePoint", {
      body: { serial: m.serial, product: m.product, x: answer.xy.x, y: answer.xy.y },
    });
    showTarget(answer, predicted);
    note(
      `The white of ${who(m)} now aims at x ${formatXy(answer.xy.x)}, y ${formatXy(answer.xy.y)}.`,
      { status },
    );
  };

  const showRestore = (answer) => {
    const view = byId("restore-view");
    view.replaceChildren();
    const rows = answer?.statements ?? [];
    if (!rows.length) {
      view.append(
        Object.assign(document.createElement("p"), {
          textContent: "Nothing is recorded, so nothing will be restored.",
        }),
      );
      return;
    }
    const table = document.createElement("table");
    table.innerHTML =
      '<thead><tr><th scope="col">Monitor</th><th scope="col">Recorded mode</th><th scope="col">Mode now</th><th scope="col">What the restore does</th></tr></thead>';
    const body = document.createElement("tbody");
    for (const s of rows) {
      const tr = document.createElement("tr");
      const readable = s.willberestore !== undefined;
      const now = s.currentColorMode
        ? (s.currentColorMode.colorModeName ?? `mode ${s.currentColorMode.colorMode}`)
        : readable
          ? s.colorModeName
          : "could not be read";
      // The record holds the mode and the profile only; a monitor whose mode is unchanged is
      // left as it is, its profile and white included.
      const action = !readable
        ? "Nothing: the monitor's present mode cannot be read."
        : s.willberestore
          ? `Sets the mode back to ${s.colorModeName}${s.iccProfilePath ? ` and associates ${s.iccProfilePath} again` : ""}.`
          : "Nothing: the mode is unchanged, so the profile and the white stay as they are now.";
      for (const text of [who(s), s.colorModeName, now, action]) {
        tr.append(Object.assign(document.createElement("td"), { textContent: text }));
      }
      tr.dataset.restores = readable && s.willberestore ? "yes" : "no";
      body.append(tr);
    }
    table.append(body);
    view.append(table);
  };

  watch("monitor", () => showMonitor());
  watch("paperWhite", (white) => {
    if (!white) return;
    byId("target-x").value = white.x.toFixed(4);
    byId("target-y").value = white.y.toFixed(4);
    diagram.setPoint("target", white, "Paper-white target");
  });
  choice.addEventListener("change", () => {
    set("monitor", statements.find((s) => monitorKey(s) === choice.value) ?? null);
    showColour();
  });
  byId("zoom").addEventListener("change", (event) => diagram.setZoom(event.target.checked));
  byId("record").addEventListener("click", (event) =>
    act(event.target, status, async () => {
      const answer = await run("MonitorStatements_Save");
      note(`Recorded ${answer?.numberOfDetected ?? 0} monitor(s).`, { status });
      await loadStatements(shared.monitor && monitorKey(shared.monitor));
      await showColour();
    }),
  );
  byId("compute-white").addEventListener("click", (event) =>
    act(event.target, status, () => compute(false)),
  );
  byId("apply-white").addEventListener("click", (event) =>
    act(event.target, status, () => compute(true)),
  );
  byId("create-profile").addEventListener("click", (event) =>
    act(event.target, status, async () => {
      const m = shared.monitor;
      if (!m) throw new Error("Record the monitors first.");
      const code = await run("CreateAndApplyMonitorIccProfile", {
        body: {
          serial: m.serial,
          product: m.product,
          description: byId("profile-description").value,
          copyright: byId("profile-copyright").value,
        },
      });
      const text = PROFILE_RESULTS[code] ?? `The profile step answered ${code}.`;
      byId("profile-result").textContent = text;
      if (code !== 0) throw new Error(text);
      note(text, { status });
    }),
  );
  byId("check-restore").addEventListener("click", (event) =>
    act(event.target, status, async () =>
      showRestore(await loadStatements(shared.monitor && monitorKey(shared.monitor))),
    ),
  );
  byId("restore").addEventListener("click", (event) =>
    act(event.target, status, async () => {
      const before = await run("MonitorStatements");
      const changed = (before?.statements ?? []).filter((s) => s.willberestore).length;
      const answer = await run("MonitorStatements_Restore");
      showRestore(await loadStatements(shared.monitor && monitorKey(shared.monitor)));
      if (!answer?.result) throw new Error("A monitor could not be restored completely.");
      note(
        changed
          ? `${changed} monitor(s) restored to their recorded modes and profiles.`
          : "Nothing needed restoring: every monitor is still in its recorded mode, so profile and white stay as they are.",
        { status },
      );
    }),
  );
  on("RefreshComplete", () => showColour());

  diagram.setLocus(await spectralLocus().catch((error) => (report(error, status), [])));
  await act(null, status, async () => {
    await loadStatements(null);
    await showColour();
  });
}
