// Calibrate: a refresh with the sensor (live progress, cancel, one clear end state for each
// outcome), undoing refreshes, the monitor's own self-correction with backups of its gains, and
// the white before and after a refresh on a diagram of its own.
import { eventMark, eventsLost, on } from "./bridge.js";
import { run } from "./commands.js";
import { ChromaticityDiagram, formatXy, spectralLocus } from "./diagram.js";
import { colourOf, snapshotRecord } from "./monitor.js";
import { ask, facts } from "./page.js";
import { whiteDifference } from "./colour.js";
import { choices, keepSession } from "./report.js";

// The end states of a refresh: the event, how it reads, and whether it is a success.
const REFRESH_ENDS = {
  RefreshComplete: ["The refresh is complete.", "good"],
  RefreshCancelComplete: [
    "The refresh was cancelled; the monitor keeps its earlier calibration.",
    "warn",
  ],
  RefreshSensorSetError: [
    "The sensor could not be set up (code %s). Check that it is connected and placed.",
    "error",
  ],
  RefreshConnectError: ["The connection to the monitor or sensor was lost (code %s).", "error"],
  RefreshMonitorError: ["The monitor reported an error (code %s).", "error"],
};
const RESET_ENDS = {
  ResetRefreshComplete: [
    "The refreshes were undone; the monitor is back at its factory target.",
    "good",
  ],
  ResetRefreshError: ["Undoing the refreshes failed (code %s).", "error"],
};
const SELF_ENDS = {
  SelfCorrectionComplete: ["Self-correction is complete.", "good"],
  SelfCorrectionConnectError: [
    "The monitor stopped answering during self-correction (code %s).",
    "error",
  ],
};
// How long an outcome may trail the command's own answer before the command counts as one
// that ended without any outcome (a refresh whose sensor correction failed, say).
const OUTCOME_GRACE_MS = 3000;

export async function init(context, saved) {
  const { byId, act, note, saveSettings, set, shared } = context;
  const status = byId("calibrate-status");
  const bar = byId("refresh-progress");
  const diagram = new ChromaticityDiagram(byId("snapshot-diagram"), { idPrefix: "snapshot" });
  // The core lists no sensors and tells no sensor's type, so the page remembers the sensors a
  // refresh has used (device ID and type number, in the settings file) and offers them by name;
  // a new one is entered once from its label.
  const sensors = Array.isArray(saved.sensors) ? saved.sensors.filter((s) => s?.deviceId) : [];
  const choice = byId("sensor-choice");
  const NEW = "";
  const showSensors = (wanted) => {
    choice.replaceChildren(
      ...sensors.map((s) =>
        Object.assign(document.createElement("option"), {
          value: s.deviceId,
          textContent: `${s.deviceId} (type ${s.kind})`,
        }),
      ),
      Object.assign(document.createElement("option"), { value: NEW, textContent: "A new sensor…" }),
    );
    choice.value = sensors.some((s) => s.deviceId === wanted)
      ? wanted
      : (sensors[0]?.deviceId ?? NEW);
    byId("new-sensor").hidden = choice.value !== NEW;
  };
  showSensors(saved.sensorID);
  choice.addEventListener("change", () => {
    byId("new-sensor").hidden = choice.value !== NEW;
    if (choice.value !== NEW) saveSettings({ sensorID: choice.value });
  });
  const chosenSensor = () => {
    const known = sensors.find((s) => s.deviceId === choice.value);
    if (known) return known;
    const deviceId = byId("sensor-id").value.trim();
    const kind = Number(byId("sensor-number").value);
    if (!deviceId) {
      byId("sensor-id").focus();
      throw new Error("Enter the sensor's device ID from its label.");
    }
    if (!Number.isInteger(kind) || kind < 1 || kind > 999) {
      byId("sensor-number").focus();
      throw new Error("Enter the sensor's type number from its label (a whole number).");
    }
    return { deviceId, kind };
  };
  const remember = (sensor) => {
    const index = sensors.findIndex((s) => s.deviceId === sensor.deviceId);
    if (index >= 0) sensors.splice(index, 1);
    sensors.unshift({ deviceId: sensor.deviceId, kind: sensor.kind });
    showSensors(sensor.deviceId);
    saveSettings({ sensors, sensorID: sensor.deviceId });
  };
  const noCorrection = (sensor, m) =>
    `No correction data for a type ${sensor.kind} sensor on ${m.product} are installed.`;
  // Whether correction data exist for the sensor's type on the monitor.
  const corrected = (m, sensor) =>
    run("CheckCorrection", {
      params: { Product: m.product, Serial: m.serial, SensorID: String(sensor.kind) },
    });

  const show = (element, [text, kind], code) => {
    element.textContent = text.replace("%s", code ?? "");
    element.className = `outcome ${kind}`;
    element.dataset.state = kind;
    note(element.textContent, { error: kind === "error" });
  };

  // Each table's events end a pending wait; the wait resolves with the event's name.
  const ending = (table, element) => {
    let waiting = null;
    for (const [name, text] of Object.entries(table)) {
      on(name, (payload, eventName, { own }) => {
        // Another tab's outcome is not this one's.
        if (own === false) return;
        element.dataset.event = name;
        show(element, text, payload);
        waiting?.(name);
        waiting = null;
      });
    }
    return () => new Promise((resolve) => (waiting = resolve));
  };
  const refreshEnded = ending(REFRESH_ENDS, byId("refresh-outcome"));
  const resetEnded = ending(RESET_ENDS, byId("refresh-outcome"));
  const selfEnded = ending(SELF_ENDS, byId("self-outcome"));
  const graceful = (ended, silent) =>
    Promise.race([
      ended,
      new Promise((resolve) => setTimeout(() => resolve(null), OUTCOME_GRACE_MS)),
    ]).then((name) => name ?? silent());

  // The time left is estimated from the pace so far, once there is a pace to go by.
  let refreshStarted = 0;
  const showPercent = (percent, words = "") => {
    bar.value = percent;
    byId("refresh-percent").textContent = `${percent} %${words}`;
  };
  on("RefreshProgress", (payload, eventName, { own }) => {
    if (own === false) return;
    const percent = Math.max(0, Math.min(100, Number.parseInt(payload, 10) || 0));
    const elapsed = (Date.now() - refreshStarted) / 1000;
    const left =
      percent >= 5 && percent < 100 ? Math.ceil((elapsed * (100 - percent)) / percent) : 0;
    showPercent(
      percent,
      left ? `, about ${left < 60 ? `${left} s` : `${Math.ceil(left / 60)} min`} left` : "",
    );
  });
  on("RefreshCancelComplete", () => {
    const at = bar.value;
    showPercent(0, ` (cancelled at ${at} %)`);
  });
  // The last refresh's results, for its report.
  let lastRefresh = null;
  const clearResults = () => {
    lastRefresh = null;
    diagram.setGamut(null);
    for (const kind of ["before", "after", "target"]) diagram.setPoint(kind, null);
    diagram.setArrow(null, null);
    byId("snapshot-facts").replaceChildren();
    byId("snapshot-when").textContent = "No refresh has run yet.";
  };

  const monitor = () => {
    if (!shared.monitor) throw new Error("Record the monitors first (Monitor and soft-proof).");
    return shared.monitor;
  };

  const showMove = async (m) => {
    const record = await snapshotRecord(m, "RefreshComplete");
    const before = colourOf(record, "Old");
    const after = colourOf(record, "");
    diagram.setGamut(after ?? before);
    diagram.setPoint("before", before?.white, "White before");
    diagram.setPoint("after", after?.white, "White after");
    diagram.setArrow(before?.white, after?.white);
    // The refresh aims at the monitor's factory target when the monitor tells it (P, Q as x, y);
    // otherwise the move is measured from the white before.
    const target =
      record.StandardModePQRSupported && record.StandardP > 0 && record.StandardQ > 0
        ? { x: record.StandardP, y: record.StandardQ }
        : null;
    diagram.setPoint("target", target, "Refresh target");
    const reference = target ?? before?.white;
    const delta = after && reference ? whiteDifference(after.white, reference) : null;
    byId("snapshot-when").textContent =
      `Refresh of ${m.product} at ${new Date().toLocaleTimeString()}`;
    lastRefresh = {
      kind: "refresh",
      monitor: `${m.product} (${m.serial})`,
      target,
      targetLabel: "Refresh target",
      targetNote: "not told by the monitor",
      achieved: after?.white ?? null,
      achievedLabel: "White after",
      before: before?.white ?? null,
      beforeLabel: "White before",
      against: target ? "the refresh target" : "the white before",
      delta,
      luminance: {
        before: Number(record.OldMaxCandela ?? 0),
        after: Number(record.MaxCandela ?? 0),
      },
      gamut: after ?? before,
    };
    facts(byId("snapshot-facts"), [
      [
        "White before",
        before ? `x ${formatXy(before.white.x)}, y ${formatXy(before.white.y)}` : "not known",
      ],
      [
        "White after",
        after ? `x ${formatXy(after.white.x)}, y ${formatXy(after.white.y)}` : "not known",
      ],
      ["Luminance before", `${Number(record.OldMaxCandela ?? 0).toFixed(1)} cd/m²`],
      ["Luminance after", `${Number(record.MaxCandela ?? 0).toFixed(1)} cd/m²`],
      [
        target ? "After against the target" : "After against before",
        delta ? `Δxy ${delta.dxy.toFixed(4)}, ΔE00 ${delta.dE00.toFixed(2)}` : "not known",
      ],
    ]);
  };

  byId("save-refresh-report").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      if (!lastRefresh)
        throw new Error("Run a refresh first; the report shows its before and after.");
      const file = await keepSession({ ...lastRefresh, ...choices(shared) });
      note(`The report was saved as ${file}.`, { status });
    }),
  );
  byId("check-correction").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const m = monitor();
      const sensor = chosenSensor();
      note(
        (await corrected(m, sensor))
          ? `Correction data for ${sensor.deviceId} on ${m.product} are installed.`
          : `${noCorrection(sensor, m)} Check the type number, or install the correction data.`,
        { status },
      );
    }),
  );

  byId("start-refresh").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const m = monitor();
      const sensor = chosenSensor();
      const outcome = byId("refresh-outcome");
      outcome.textContent = "";
      delete outcome.dataset.state;
      delete outcome.dataset.event;
      showPercent(0);
      clearResults();
      // Without correction data the refresh would stop without a word; the check tells this
      // cause apart from a sensor that does not answer.
      if (!(await corrected(m, sensor))) {
        throw new Error(
          `${noCorrection(sensor, m)} The refresh cannot run without them. ` +
            "Check the type number, or install the correction data.",
        );
      }
      shared.refreshing = true;
      const ended = refreshEnded();
      const mark = eventMark();
      try {
        await shared.colourRead;
        // A fresh snapshot, so that "before" means before this refresh.
        await run("ClearCurrentSettings");
        await run("SaveCurrentSettings", { params: { Product: m.product, Serial: m.serial } });
        byId("cancel-refresh").disabled = false;
        refreshStarted = Date.now();
        await run("StartRefresh", {
          params: {
            DeviceID: sensor.deviceId,
            Product: m.product,
            Serial: m.serial,
            isSwing: byId("swing").checked,
          },
        });
      } finally {
        byId("cancel-refresh").disabled = true;
        shared.refreshing = false;
      }
      const name = await graceful(ended, () => {
        // With the stream open throughout, no outcome means the core raised none.
        if (eventsLost(mark)) {
          show(outcome, [
            "The refresh ended, but its outcome did not reach this page; " +
              "the monitor's white as it is now is shown below.",
            "warn",
          ]);
          return "RefreshComplete";
        }
        show(outcome, [
          `The sensor ${sensor.deviceId} did not answer, so the refresh did not run. ` +
            "Check that it is plugged in and that the device ID matches its label.",
          "error",
        ]);
        return null;
      });
      // A sensor that measured is kept for next time.
      if (name === "RefreshComplete" || name === "RefreshCancelComplete") remember(sensor);
      if (name === "RefreshComplete") {
        await showMove(m);
        set("refreshed", new Date().toISOString());
      }
    }),
  );
  byId("cancel-refresh").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const active = await run("CancelRefresh");
      if (!active) note("No refresh was running.", { status });
    }),
  );
  byId("reset-refresh").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const m = monitor();
      const sure = await ask({
        title: "Undo the refreshes?",
        lines: [
          `${m.product} goes back to its factory calibration target; every refresh since is undone.`,
        ],
        yes: "Undo refreshes",
        no: "Keep them",
        opener: event.currentTarget,
      });
      if (!sure) return;
      const ended = resetEnded();
      await run("ResetRefresh", { params: { Product: m.product, Serial: m.serial } });
      await graceful(ended, () => null);
    }),
  );

  byId("backup-self").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const m = monitor();
      if (
        !(await run("BackUpSelfCorrection", { params: { Product: m.product, Serial: m.serial } }))
      )
        throw new Error("The gains could not be backed up.");
      note(`The self-correction gains of ${m.product} were backed up.`, { status });
    }),
  );
  byId("run-self").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const m = monitor();
      const progress = byId("self-progress");
      const outcome = byId("self-outcome");
      outcome.textContent = "Self-correction is running…";
      outcome.className = "outcome";
      delete outcome.dataset.state;
      delete outcome.dataset.event;
      progress.hidden = false;
      const ended = selfEnded();
      try {
        await run("SelfCorrection", { params: { Product: m.product, Serial: m.serial } });
        await graceful(ended, () => null);
      } finally {
        progress.hidden = true;
      }
    }),
  );
  byId("rollback-self").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const m = monitor();
      const done = await run("RollbackSelfCorrection", {
        params: { Product: m.product, Serial: m.serial, isCheck: byId("rollback-check").checked },
      });
      if (!done)
        throw new Error(
          "The gains could not be rolled back. Back them up before a self-correction.",
        );
      const outcome = byId("self-outcome");
      show(outcome, [
        `The gains were rolled back to the backup (${new Date().toLocaleTimeString()}).`,
        "good",
      ]);
      outcome.dataset.event = "Rollback";
      note("The self-correction gains were rolled back.", { status });
    }),
  );
  byId("clear-self").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const sure = await ask({
        title: "Forget the gain backups?",
        lines: ["Without a backup, a self-correction can no longer be rolled back."],
        yes: "Forget backups",
        no: "Keep them",
        opener: event.currentTarget,
      });
      if (!sure) return;
      await run("ClearSelfCorrection");
      note("The gain backups were forgotten.", { status });
    }),
  );

  diagram.setLocus(await spectralLocus().catch(() => []));
  diagram.setZoom(true);
  clearResults();
}
