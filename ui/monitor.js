// Monitor and soft-proof: record the monitors, show what is applied to the chosen one now (mode,
// white read back from the monitor, profile) beside what was recorded, move its white to the
// paper white (as x, y, as an a*, b* offset or as a colour temperature), create and associate
// its profile, and put it back as recorded afterwards.
//
// The core records only each monitor's mode and profile, and restores them only when the mode
// changed; this page changes the white (through the gains) and the profile but never the mode.
// So the page keeps its own record beside the core's: the white each monitor showed when it was
// recorded, and what the page changed since. The way back sets the gains to the recorded white
// again and lets the core restore what it can; a profile it cannot put back is said plainly.
import { nextEvent, run, runChecked } from "./commands.js";
import { ChromaticityDiagram, formatXy, spectralLocus } from "./diagram.js";
import { ask, facts } from "./page.js";
import { whiteDifference } from "./colour.js";
import { choices, keepSession } from "./report.js";

// How long a snapshot record may trail the command that raised it.
const RECORD_WAIT_MS = 3000;
const monitorKey = (m) => `${m.serial}\u0000${m.product}`;
const who = (m) => `${m.product} (${m.serial})`;
const time = (iso) => new Date(iso).toLocaleTimeString();
const xyText = (p) => (p ? `x ${formatXy(p.x)}, y ${formatXy(p.y)}` : "not known");
const STORE = "velmora.monitor-record";

// Reads a monitor's snapshot record: the chromaticities and luminance kept before a refresh and,
// for the action "RefreshComplete", the present ones. The record arrives as an event, raised
// before the command answers; when it does not arrive soon after, the command is asked again.
export async function snapshotRecord(monitor, action, sensorKind = 0) {
  for (let attempt = 0; attempt < 2; attempt += 1) {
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
      const payload = await waiter.within(RECORD_WAIT_MS);
      if (payload !== null) return JSON.parse(payload);
    } finally {
      waiter.cancel();
    }
  }
  throw new Error(`The colours of ${monitor.product} did not reach the page. Try again.`);
}

export function colourOf(record, prefix) {
  const point = (letter) => ({
    x: record[`${prefix}Chroma${letter}x`],
    y: record[`${prefix}Chroma${letter}y`],
  });
  const colour = { red: point("R"), green: point("G"), blue: point("B"), white: point("W") };
  return Object.values(colour).every((p) => Number.isFinite(p.x) && (p.x || p.y)) ? colour : null;
}

// The monitor's colours as it shows them now. A snapshot keeps the values of when it was taken,
// so a fresh one is taken first.
export async function presentColour(monitor) {
  await run("ClearCurrentSettings");
  await run("SaveCurrentSettings", {
    params: { Product: monitor.product, Serial: monitor.serial },
  });
  return colourOf(await snapshotRecord(monitor, "MonitorView"), "Old");
}

const PROFILE_RESULTS = {
  0: "The profile was created and associated with the monitor.",
  1: "The monitor gave no profile data. Check that it is connected, then try again.",
  2: "The profile could not be saved. A description may not hold \\, / or :.",
  3: "No screen could be found for the monitor. Check its cable, then try again.",
  4: "The profile could not be associated with the monitor's screen.",
  5: "The monitor's screen is mirrored; the profile was not associated. Stop mirroring, then try again.",
};

// The white targets a photographer can give, each with the fields it reads and their ranges.
const WHITE_FORMS = {
  xy: {
    command: "Lab_xy",
    fields: [
      ["target-x", "x", "the paper white's x", 0.0001, 0.7999],
      ["target-y", "y", "the paper white's y", 0.0001, 0.8999],
    ],
  },
  ab: {
    command: "Lab_ab",
    fields: [
      ["target-a", "a", "a*", -128, 128],
      ["target-b", "b", "b*", -128, 128],
    ],
  },
  temperature: {
    command: "Lab_temperature",
    fields: [["target-temperature", "temperature", "the colour temperature", 1000, 25000]],
  },
};
const BASE_FIELDS = [
  ["base-x", "base_x", "the base white's x", 0.0001, 0.7999],
  ["base-y", "base_y", "the base white's y", 0.0001, 0.8999],
];

export async function init(context) {
  const { byId, act, set, watch, note, report, shared } = context;
  const status = byId("monitor-status");
  const choice = byId("monitor-choice");
  const diagram = new ChromaticityDiagram(byId("diagram"), { idPrefix: "proof" });
  // The section's state: the core's statements, and per monitor the page's own record (the
  // white when recorded), what it changed since and what the monitor shows now. The record and
  // the changes survive a reload of the page; the core's statements live as long as it runs.
  const state = { statements: [], record: {}, changes: {}, now: {}, target: null };
  try {
    Object.assign(state, JSON.parse(sessionStorage.getItem(STORE) ?? "{}"));
  } catch {
    // A damaged record reads as none.
  }
  const keep = () =>
    sessionStorage.setItem(STORE, JSON.stringify({ record: state.record, changes: state.changes }));
  const changedParts = (key) =>
    [state.changes[key]?.white && "white", state.changes[key]?.profile && "profile"].filter(
      Boolean,
    );

  const form = () => document.querySelector('input[name="white-form"]:checked').value;

  // Reads the fields of a request, each checked against its range before anything is called.
  const read = (fields) => {
    const values = {};
    for (const [id, key, name, min, max] of fields) {
      const input = byId(id);
      const text = input.value.trim();
      const value = Number(text);
      const bad = !text || !Number.isFinite(value) || value < min || value > max;
      input.setAttribute("aria-invalid", bad ? "true" : "false");
      if (bad) {
        input.focus();
        throw new Error(`Enter ${name} as a number from ${min} to ${max}.`);
      }
      values[key] = value;
    }
    return values;
  };

  const showForm = () => {
    // Only the fields of the chosen form are shown; the base white matters to a*, b* alone.
    const shown = new Set(WHITE_FORMS[form()].fields.map(([id]) => id));
    if (form() === "ab") BASE_FIELDS.forEach(([id]) => shown.add(id));
    for (const input of document.querySelectorAll("#white-inputs input")) {
      input.closest("label").hidden = !shown.has(input.id);
    }
  };

  const showMonitor = () => {
    const m = shared.monitor;
    byId("calibrate-monitor").textContent = m ? who(m) : "none recorded";
    byId("monitor-choice-row").hidden = !m;
    byId("applied-box").hidden = !m;
    if (!m) {
      facts(byId("monitor-facts"), [
        ["Monitor", "Not recorded yet. Record the monitors first, so that they can be put back."],
      ]);
      byId("applied-now").replaceChildren();
      byId("applied-now").dataset.state = "none";
      return;
    }
    const key = monitorKey(m);
    const recorded = state.record[key];
    facts(byId("monitor-facts"), [
      ["Monitor", who(m)],
      ["Recorded", recorded ? `at ${time(recorded.at)}` : "by an earlier page"],
      ["Recorded mode", m.colorModeName],
      ["Recorded profile", m.iccProfilePath || "none"],
      ["Recorded white", xyText(recorded?.white)],
    ]);
    const changes = state.changes[key] ?? {};
    const now = state.now[key];
    const modeNow = m.currentColorMode
      ? `${m.currentColorMode.colorModeName ?? `mode ${m.currentColorMode.colorMode}`} (recorded: ${m.colorModeName})`
      : m.willberestore === undefined
        ? "could not be read"
        : `${m.colorModeName}, as recorded`;
    const whiteNow = now?.white
      ? `${xyText(now.white)}${changes.white ? " (moved by Vel Mora)" : ", as recorded"}, read at ${time(now.at)}`
      : "not read yet";
    const profileNow = changes.profile
      ? `“${changes.profile.description}”, created by Vel Mora at ${time(changes.profile.at)}`
      : `${m.iccProfilePath || "none"}, as recorded`;
    const parts = changedParts(key);
    facts(byId("applied-now"), [
      ["Mode", modeNow],
      ["White", whiteNow],
      ["Profile", profileNow],
      [
        "Compared with the record",
        parts.length || m.willberestore
          ? `Changed: ${[...parts, m.willberestore && "mode"].filter(Boolean).join(", ")}.`
          : "Nothing changed.",
      ],
    ]);
    byId("applied-now").dataset.state = parts.length || m.willberestore ? "changed" : "as-recorded";
  };

  // The move of the monitor's white since recording as an arrow, and how far the white now is
  // from the paper-white target.
  const showDelta = () => {
    const m = shared.monitor;
    const key = m && monitorKey(m);
    const now = key && state.now[key]?.white;
    const recorded = key && state.record[key]?.white;
    const target = state.target;
    diagram.setArrow(state.changes[key]?.white ? recorded : null, now);
    const delta = byId("proof-delta");
    if (!now || !target) {
      delta.textContent = "";
      return;
    }
    const { dxy, dE00 } = whiteDifference(now, target);
    delta.textContent = `White now against the paper-white target: Δxy ${dxy.toFixed(4)}, ΔE00 ${dE00.toFixed(2)}`;
  };

  // Reads the chosen monitor's colours afresh and shows them on the diagram and in the summary.
  const showColour = async () => {
    const m = shared.monitor;
    if (!m) {
      diagram.setGamut(null);
      diagram.setPoint("monitor-white", null);
      set("monitorColour", null);
      return showMonitor();
    }
    // Reading the colours takes a fresh snapshot, which would replace the one a running refresh
    // compares with; the summary says so instead.
    if (shared.refreshing) {
      note("The monitor's colours are read again once the refresh has ended.", { status });
      return showMonitor();
    }
    try {
      const reading = presentColour(m);
      // A refresh about to start waits for this reading, so its own snapshot comes after it.
      shared.colourRead = reading.catch(() => null);
      const colour = await reading;
      if (!colour) throw new Error(`The colours of ${who(m)} could not be read.`);
      state.now[monitorKey(m)] = { white: colour.white, at: new Date().toISOString() };
      set("monitorColour", colour);
      diagram.setGamut(colour);
      diagram.setPoint("monitor-white", colour.white, "Monitor white now");
      showDelta();
      // The base white of an a*, b* offset is the monitor's own, as recorded.
      const base = state.record[monitorKey(m)]?.white ?? colour.white;
      byId("base-x").value = base.x.toFixed(4);
      byId("base-y").value = base.y.toFixed(4);
    } catch (error) {
      report(
        Object.assign(new Error("The monitor's colours cannot be shown."), {
          detail: error.detail || error.message,
        }),
        status,
      );
    }
    showMonitor();
  };

  const loadStatements = async (wanted) => {
    const answer = await run("MonitorStatements");
    state.statements = answer?.statements ?? [];
    // A core that records nothing (one started afresh) leaves no record to go back to.
    if (!state.statements.length) {
      state.record = {};
      state.changes = {};
      keep();
    }
    choice.replaceChildren(
      ...state.statements.map((s) =>
        Object.assign(document.createElement("option"), {
          value: monitorKey(s),
          textContent: who(s),
        }),
      ),
    );
    const chosen =
      state.statements.find((s) => monitorKey(s) === wanted) ?? state.statements[0] ?? null;
    choice.value = chosen ? monitorKey(chosen) : "";
    set("monitor", chosen);
    if (answer && answer.result === false)
      note("The present mode of a monitor could not be read.", { error: true, status });
    return answer;
  };
  const reload = () => loadStatements(shared.monitor && monitorKey(shared.monitor));

  const whiteRequest = (apply) => {
    // The fields are checked first, so a wrong entry is pointed out wherever the work stands.
    const chosen = WHITE_FORMS[form()];
    const values = { ...read(chosen.fields), ...(form() === "ab" ? read(BASE_FIELDS) : {}) };
    const m = shared.monitor;
    if (!m) throw new Error("Record the monitors first.");
    if (form() !== "ab") {
      const key = monitorKey(m);
      const white = state.record[key]?.white ?? state.now[key]?.white ?? { x: 0.3127, y: 0.329 };
      Object.assign(values, { base_x: white.x, base_y: white.y });
    }
    if (form() === "xy" && values.x + values.y >= 1) {
      byId("target-y").focus();
      throw new Error("x and y of a white add up to less than 1. Check the paper white.");
    }
    if (form() === "temperature") values.temperature = Math.round(values.temperature);
    return [chosen.command, { serial: m.serial, product: m.product, ...values, option: { apply } }];
  };

  const showTarget = (answer, predicted) => {
    const rows = [
      ["Target x, y", `${formatXy(answer.xy.x)}, ${formatXy(answer.xy.y)}`],
      ["Target a*, b*", `${answer.ab.a.toFixed(2)}, ${answer.ab.b.toFixed(2)}`],
    ];
    diagram.setPoint("target", answer.xy, "Paper-white target");
    state.target = answer.xy;
    showDelta();
    if (predicted) {
      rows.push(["Predicted white", `${formatXy(predicted.x)}, ${formatXy(predicted.y)}`]);
      diagram.setPoint("predicted", predicted, "Predicted white");
    }
    facts(byId("white-result"), rows);
  };

  const compute = async (apply) => {
    const [name, body] = whiteRequest(apply);
    const answer = await runChecked(name, { body }, "The target white could not be worked out.");
    if (!apply) return showTarget(answer, null);
    // The white-point answer carries the target; the gains' own prediction comes from setting
    // the same target again, which leaves the monitor as it is.
    const m = shared.monitor;
    const predicted = await runChecked(
      "SetGainFromWhitePoint",
      { body: { serial: m.serial, product: m.product, x: answer.xy.x, y: answer.xy.y } },
      "The monitor's white could not be set.",
    );
    const key = monitorKey(m);
    state.changes[key] = {
      ...state.changes[key],
      white: { ...answer.xy, at: new Date().toISOString() },
    };
    keep();
    showTarget(answer, predicted);
    await showColour();
    note(`The white of ${who(m)} now aims at ${xyText(answer.xy)}.`, { status });
  };

  // What putting the monitors back does, monitor by monitor, in words; `steps` are the calls.
  const plan = () => {
    const lines = [];
    const whites = [];
    for (const s of state.statements) {
      const key = monitorKey(s);
      const changes = state.changes[key] ?? {};
      const recorded = state.record[key];
      if (s.willberestore) {
        lines.push(
          `${who(s)}: set the mode back to ${s.colorModeName}` +
            (s.iccProfilePath ? ` and associate ${s.iccProfilePath} again.` : "."),
        );
      }
      if (changes.white && recorded?.white) {
        lines.push(`${who(s)}: set the white back to ${xyText(recorded.white)}, as recorded.`);
        whites.push([s, recorded.white]);
      } else if (changes.white) {
        lines.push(`${who(s)}: the white stays; its recorded value is not known to this page.`);
      }
      if (changes.profile && !s.willberestore) {
        lines.push(
          `${who(s)}: the profile “${changes.profile.description}” stays associated. ` +
            `Vel Mora can associate the recorded profile (${s.iccProfilePath || "none"}) again ` +
            "only together with a mode change; choose it in the system's display settings.",
        );
      }
    }
    return { lines, whites };
  };

  const showPlan = () => {
    const view = byId("restore-view");
    const { lines } = plan();
    view.replaceChildren(
      ...(lines.length
        ? lines
        : ["Nothing was changed since recording, so nothing needs putting back."]
      ).map((line) => Object.assign(document.createElement("li"), { textContent: line })),
    );
    return lines;
  };

  const putBack = async (opener) => {
    if (!state.statements.length)
      throw new Error("Nothing is recorded, so there is nothing to put back.");
    await reload();
    const { lines, whites } = plan();
    showPlan();
    if (!lines.length) {
      note("Nothing was changed since recording, so nothing needed putting back.", { status });
      return;
    }
    const sure = await ask({
      title: "Put the monitors back as recorded?",
      lines,
      yes: "Put them back",
      no: "Cancel",
      opener,
    });
    if (!sure) return;
    for (const [s, white] of whites) {
      await runChecked(
        "SetGainFromWhitePoint",
        { body: { serial: s.serial, product: s.product, x: white.x, y: white.y } },
        `The white of ${who(s)} could not be set back.`,
      );
      const key = monitorKey(s);
      delete state.changes[key].white;
    }
    const restored = await run("MonitorStatements_Restore");
    for (const s of state.statements) {
      if (s.willberestore && state.changes[monitorKey(s)])
        delete state.changes[monitorKey(s)].profile;
    }
    keep();
    await reload();
    await showColour();
    showPlan();
    if (!restored?.result)
      throw new Error(
        "A monitor could not be put back completely. Check its cable, then try again.",
      );
    note("The monitors are back as recorded, apart from what the list says stays.", { status });
  };

  watch("monitor", () => showMonitor());
  watch("paperWhite", (white) => {
    if (!white) return;
    byId("target-x").value = white.x.toFixed(4);
    byId("target-y").value = white.y.toFixed(4);
    diagram.setPoint("target", white, "Paper-white target");
    state.target = white;
    showDelta();
  });
  // A refresh moves the white; the calibrate section says when its results are read.
  watch("refreshed", () => showColour());
  choice.addEventListener("change", () => {
    set("monitor", state.statements.find((s) => monitorKey(s) === choice.value) ?? null);
    showColour();
  });
  for (const radio of document.querySelectorAll('input[name="white-form"]')) {
    radio.addEventListener("change", showForm);
  }
  showForm();
  byId("zoom").addEventListener("change", (event) => diagram.setZoom(event.target.checked));
  byId("record").addEventListener("click", (event) => {
    const button = event.currentTarget;
    return act(
      button,
      status,
      async () => {
        // Recording again over applied changes would make them the "recorded" state, and the way
        // back would be lost.
        const changed = state.statements.filter((s) => changedParts(monitorKey(s)).length);
        if (changed.length) {
          const sure = await ask({
            title: "Record the monitors again?",
            lines: [
              `Vel Mora's changes are still applied: ${changed
                .map((s) => `${who(s)} (${changedParts(monitorKey(s)).join(", ")})`)
                .join("; ")}.`,
              "Recording now would take them as the monitors' own settings, and the settings " +
                "recorded before could no longer be put back. Put the monitors back first " +
                "(step 4) unless you mean to keep these settings.",
            ],
            yes: "Record anyway",
            no: "Keep the earlier record",
            opener: button,
          });
          if (!sure) {
            note("The earlier record was kept.", { status });
            return;
          }
        }
        const answer = await run("MonitorStatements_Save");
        state.record = {};
        state.changes = {};
        await loadStatements(shared.monitor && monitorKey(shared.monitor));
        const at = new Date().toISOString();
        for (const s of state.statements) {
          const colour = await presentColour(s).catch(() => null);
          state.record[monitorKey(s)] = { white: colour?.white ?? null, at };
        }
        keep();
        await showColour();
        note(`Recorded ${answer?.numberOfDetected ?? 0} monitor(s).`, { status });
      },
      "Recording the monitors…",
    );
  });
  byId("compute-white").addEventListener("click", (event) =>
    act(event.currentTarget, status, () => compute(false), "Working out the target…"),
  );
  byId("apply-white").addEventListener("click", (event) =>
    act(event.currentTarget, status, () => compute(true), "Setting the monitor's white…"),
  );
  byId("create-profile").addEventListener("click", (event) =>
    act(
      event.currentTarget,
      status,
      async () => {
        const m = shared.monitor;
        if (!m) throw new Error("Record the monitors first.");
        const description = byId("profile-description").value.trim();
        if (!description || /[\\/:]/.test(description)) {
          byId("profile-description").focus();
          throw new Error("Give the profile a description without \\, / or :.");
        }
        const code = await run("CreateAndApplyMonitorIccProfile", {
          body: {
            serial: m.serial,
            product: m.product,
            description,
            copyright: byId("profile-copyright").value,
          },
        });
        const text = PROFILE_RESULTS[code] ?? "The profile could not be created.";
        byId("profile-result").textContent = text;
        if (code !== 0) throw Object.assign(new Error(text), { detail: `result code ${code}` });
        const key = monitorKey(m);
        state.changes[key] = {
          ...state.changes[key],
          profile: { description, at: new Date().toISOString() },
        };
        keep();
        showMonitor();
        note(text, { status });
      },
      "Creating the profile…",
    ),
  );
  byId("save-proof-report").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const m = shared.monitor;
      const key = m && monitorKey(m);
      const now = key && state.now[key]?.white;
      if (!now || !state.target)
        throw new Error(
          "Work out or apply a paper-white target first; the report compares the monitor's " +
            "white with it.",
        );
      const file = await keepSession({
        kind: "proof",
        monitor: who(m),
        ...choices(shared),
        target: state.target,
        targetLabel: "Paper-white target",
        achieved: now,
        achievedLabel: "Monitor white now",
        before: state.record[key]?.white ?? null,
        beforeLabel: "Monitor white as recorded",
        against: "the paper-white target",
        delta: whiteDifference(now, state.target),
        gamut: shared.monitorColour,
      });
      note(`The report was saved as ${file}.`, { status });
    }),
  );
  byId("check-restore").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      await reload();
      showPlan();
    }),
  );
  byId("restore").addEventListener("click", (event) => {
    const button = event.currentTarget;
    return act(button, status, () => putBack(button), "Putting the monitors back…");
  });

  diagram.setLocus(await spectralLocus().catch((error) => (report(error, status), [])));
  await act(
    null,
    status,
    async () => {
      await loadStatements(null);
      if (state.statements.length) await showColour();
      else showMonitor();
    },
    "Reading the monitors…",
  );
}
