// The whole soft-proof workflow in Debian's chromium on a VelMora of its own: once with the
// mouse, checking the diagram against the commands' answers and the monitor against the
// simulated devices' state file, and once with the keyboard alone. Screenshots of each step go
// to the screenshot folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import {
  axeViolations,
  built,
  calls,
  closeAll,
  command,
  devices,
  freshRoot,
  openBrowser,
  openPage,
  readDevices,
  screenshot,
  startVelMora,
  wrongMethods,
} from "./harness.js";

const FACTORY_PROFILE = devices.screens[0].profile;
const XY_TOLERANCE = 0.0005;
const LONG = 60_000; // a refresh shows and measures many patches

// Where a point of a diagram stands, read back from its position through the plot's axes.
function plotted(page, diagram, kind) {
  // Found and read in one evaluation: the diagram redraws itself whenever a point changes.
  return page.evaluate(
    ([selector]) => {
      const mark = document.querySelector(selector);
      const svg = mark.ownerSVGElement;
      const [x0, x1, y0, y1] = svg.dataset.domain.split(" ").map(Number);
      const [left, top, width, height] = svg.dataset.plot.split(" ").map(Number);
      const cx = Number(mark.getAttribute("cx"));
      const cy = Number(mark.getAttribute("cy"));
      return {
        x: x0 + ((cx - left) / width) * (x1 - x0),
        y: y0 + ((top + height - cy) / height) * (y1 - y0),
      };
    },
    [`${diagram} circle[data-kind="${kind}"]`],
  );
}

// The first white a text gives as "x 0.1234, y 0.5678".
function shownWhite(text) {
  const [, x, y] = /x (\d\.\d{4}), y (\d\.\d{4})/.exec(text) ?? [];
  return { x: Number(x), y: Number(y) };
}

// A chromaticity as the page writes it, as a pattern.
const xyPattern = (p) => `x ${p.x.toFixed(4)}, y ${p.y.toFixed(4)}`.replaceAll(".", "\\.");

function assertNear(actual, expected, what, tolerance = XY_TOLERANCE) {
  const off = Math.max(Math.abs(actual.x - expected.x), Math.abs(actual.y - expected.y));
  assert.ok(
    off <= tolerance,
    `${what}: (${actual.x}, ${actual.y}) is ${off} from (${expected.x}, ${expected.y})`,
  );
}

// The white a simulated monitor shows at its gains: its native primaries mixed by the gains.
function monitorWhite(monitor) {
  const { red, green, blue, white } = monitor.primaries;
  const column = (p) => [p.x / p.y, 1, (1 - p.x - p.y) / p.y];
  const m = [column(red), column(green), column(blue)]; // m[i] is primary i's XYZ at Y = 1
  const w = column(white);
  const det = (a, b, c) =>
    a[0] * (b[1] * c[2] - b[2] * c[1]) -
    b[0] * (a[1] * c[2] - a[2] * c[1]) +
    c[0] * (a[1] * b[2] - a[2] * b[1]);
  const d = det(m[0], m[1], m[2]);
  const scale = [det(w, m[1], m[2]) / d, det(m[0], w, m[2]) / d, det(m[0], m[1], w) / d];
  const range = monitor.gainRange.max - monitor.gainRange.min;
  const g = [monitor.gains.red, monitor.gains.green, monitor.gains.blue].map(
    (v) => (v - monitor.gainRange.min) / range,
  );
  const XYZ = [0, 1, 2].map((k) =>
    m.reduce((sum, primary, i) => sum + primary[k] * scale[i] * g[i], 0),
  );
  const total = XYZ[0] + XYZ[1] + XYZ[2];
  return { x: XYZ[0] / total, y: XYZ[1] / total };
}

const screenProfile = (root) =>
  readDevices(root).screens.find((s) => s.name === "DISPLAY1").profile;
const firstMonitor = (root) =>
  readDevices(root).monitors.find((m) => m.serial === devices.monitors[0].serial);
const callsOf = (name) => calls.filter(([called]) => called === name).length;
const answerOf = async (response) => (await response.json()).data.value;

// Waits for the command's answer that the click causes.
async function clickFor(page, selector, ...commands) {
  const waits = commands.map((name) =>
    page.waitForResponse((r) => r.url().endsWith(`/bridge/${name}`), { timeout: LONG }),
  );
  await page.click(selector);
  return Promise.all(waits.map(async (wait) => answerOf(await wait)));
}

// Waits until the action of a button has ended (the button is enabled again).
const settled = (page, selector) =>
  page.waitForFunction((s) => !document.querySelector(s).disabled, selector);

// Presses Tab until the element matching selector has the focus; only keys move the focus.
async function tabTo(page, selector) {
  for (let i = 0; i < 200; ++i) {
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
    await page.keyboard.press("Tab");
  }
  throw new Error(`Tab never reached ${selector}`);
}

async function focusRingShown(page) {
  return page.evaluate(() => {
    const style = getComputedStyle(document.activeElement);
    return style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2;
  });
}

// Runs in the page: the visible texts whose colour against the background behind them falls
// below 4.5:1 (WCAG AA for body text), as "text: ratio".
function lowContrastTexts() {
  const rgb = (text) => text.match(/[\d.]+/g).map(Number);
  const luminance = ([r, g, b]) => {
    const channel = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const behind = (node) => {
    for (let e = node; e; e = e.parentElement) {
      const colour = rgb(getComputedStyle(e).backgroundColor);
      if (colour.length < 4 || colour[3] > 0) return colour;
    }
    return [255, 255, 255];
  };
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let text = walker.nextNode(); text; text = walker.nextNode()) {
    const owner = text.parentElement;
    if (!text.textContent.trim() || !owner.checkVisibility() || owner.closest("svg")) continue;
    const style = getComputedStyle(owner);
    const fore = luminance(rgb(style.color));
    const back = luminance(behind(owner));
    const ratio = (Math.max(fore, back) + 0.05) / (Math.min(fore, back) + 0.05);
    if (ratio < 4.5) found.push(`${text.textContent.trim().slice(0, 40)}: ${ratio.toFixed(2)}`);
  }
  return found;
}

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

test("the soft-proof workflow with the mouse", async (t) => {
  const root = freshRoot(devices);
  let host = startVelMora(root);
  let page;
  try {
    page = await openPage(browser, host);
    page.setDefaultTimeout(LONG);
    let choice;

    await t.test("printers, papers, filters and the paper white", async () => {
      await page.waitForSelector("#printer option");
      assert.equal(await page.textContent("#printer-count"), "(16 of 16)");
      await page.fill("#filter-search", "PRO-300");
      assert.equal(await page.locator("#printer option").count(), 1);
      await page.fill("#filter-search", "");
      await page.selectOption("#printer", { label: "Canon PRO-300 series" });
      await page.selectOption("#medium", { index: 1 });
      await page.selectOption("#light", { index: 2 });
      choice = {
        printer: await page.inputValue("#printer"),
        medium: await page.inputValue("#medium"),
        light: await page.inputValue("#light"),
      };
      const whites = await command(page, "WhitePoints");
      const white = whites.find(
        (w) => String(w.mediaID) === choice.medium && String(w.lightingID) === choice.light,
      ).whitePoint;
      assert.equal(
        await page.textContent("#paper-white"),
        `x ${white.x.toFixed(4)}, y ${white.y.toFixed(4)}`,
      );
      assert.match(await page.textContent("#medium-details"), /installed/);
      assertNear(
        await plotted(page, "#diagram", "target"),
        white,
        "paper-white target before applying",
      );
      await page.click('a[data-section="monitor"]');
      await page.hover('#diagram circle[data-kind="target"]');
      assert.match(
        await page.textContent("#diagram .tip text"),
        new RegExp(`x ${white.x.toFixed(4)}, y ${white.y.toFixed(4)}`),
      );
      await screenshot(page, "mouse-1-printer-and-paper");
    });

    await t.test("record, apply the paper white, and the monitor's white after it", async () => {
      await page.click('a[data-section="monitor"]');
      await clickFor(page, "#record", "MonitorStatements_Save", "MonitorStatements");
      await page.waitForFunction(() =>
        document.querySelector("#monitor-facts")?.textContent.includes("12345678"),
      );
      if (built("DispatchGARefreshEvent"))
        await page.waitForSelector('#diagram circle[data-kind="monitor-white"]');
      const [whitePoint, gains] = await clickFor(
        page,
        "#apply-white",
        "Lab_xy",
        "SetGainFromWhitePoint",
      );
      assert.equal(whitePoint.result, true);
      assert.equal(gains.result, true);
      await settled(page, "#apply-white");
      await page.waitForSelector('#diagram circle[data-kind="predicted"]');
      assertNear(await plotted(page, "#diagram", "target"), whitePoint.xy, "target");
      assertNear(await plotted(page, "#diagram", "predicted"), gains, "predicted white");
      const shown = monitorWhite(firstMonitor(root));
      assertNear(shown, gains, "the monitor's white against the prediction");
      assertNear(shown, whitePoint.xy, "the monitor's white against the target", 0.001);
      // The page reads the white back from the monitor: the summary and the diagram's monitor
      // white follow the gains instead of keeping the recorded white.
      await page.waitForSelector('#applied-now[data-state="changed"]');
      assertNear(shownWhite(await page.textContent("#applied-now")), shown, "white now", 0.0002);
      assert.match(await page.textContent("#applied-now"), /Changed: white\./);
      assertNear(await plotted(page, "#diagram", "monitor-white"), shown, "monitor white now");
      await screenshot(page, "mouse-2-applied");
      await page.check("#zoom");
      assertNear(await plotted(page, "#diagram", "predicted"), gains, "predicted white, zoomed");
      await screenshot(page, "mouse-3-applied-zoomed");
    });

    await t.test("the monitor profile, recording again, and putting the monitor back", async () => {
      const [code] = await clickFor(page, "#create-profile", "CreateAndApplyMonitorIccProfile");
      assert.equal(code, 0);
      const proofProfile = screenProfile(root);
      assert.match(proofProfile, /\/Vel Mora Soft Proof [^/]*\.icc$/);
      await page.waitForFunction(() =>
        /Changed: white, profile\./.test(document.querySelector("#applied-now").textContent),
      );
      assert.match(await page.textContent("#applied-now"), /“Vel Mora Soft Proof”, created/);

      // Recording again while the changes are applied asks first; keeping the record calls
      // nothing.
      const saved = calls.filter(([name]) => name === "MonitorStatements_Save").length;
      await page.click("#record");
      await page.waitForSelector("#ask[open]");
      assert.match(await page.textContent("#ask-body"), /KV272W \(12345678\) \(white, profile\)/);
      await screenshot(page, "mouse-4-record-again-asks");
      await page.click("#ask-no");
      await page.waitForFunction(() => !document.querySelector("#ask").open);
      assert.equal(calls.filter(([name]) => name === "MonitorStatements_Save").length, saved);
      assert.match(await page.textContent("#monitor-status"), /earlier record was kept/);

      // The way back says what it will do before it does it: the white back to the recorded
      // one, and the profile that stays because the mode never changed.
      await clickFor(page, "#check-restore", "MonitorStatements");
      const plan = await page.textContent("#restore-view");
      const native = devices.monitors[0].primaries.white;
      assert.match(plan, new RegExp(`set the white back to ${xyPattern(native)}, as recorded`));
      assert.match(plan, /“Vel Mora Soft Proof” stays associated/);
      await page.click("#restore");
      await page.waitForSelector("#ask[open]");
      assert.match(await page.textContent("#ask-body"), /set the white back to/);
      await screenshot(page, "mouse-5-put-back-plan");
      const answers = ["SetGainFromWhitePoint", "MonitorStatements_Restore"].map((name) =>
        page.waitForResponse((r) => r.url().endsWith(`/bridge/${name}`)),
      );
      await page.click("#ask-yes");
      const [gains, restored] = await Promise.all(answers.map(async (a) => answerOf(await a)));
      assert.equal(gains.result, true);
      assert.deepEqual(restored, { result: true });
      assertNear(monitorWhite(firstMonitor(root)), native, "the monitor's white put back");
      assert.deepEqual(firstMonitor(root).gains, devices.monitors[0].gains);
      assert.equal(screenProfile(root), proofProfile);
      await page.waitForFunction(() =>
        document.querySelector("#monitor-status")?.textContent.includes("back as recorded"),
      );
      assert.match(
        await page.textContent("#applied-now"),
        new RegExp(`${xyPattern(native)}, as recorded`),
      );
      await screenshot(page, "mouse-6-put-back");
    });

    await t.test("the target white as x, y, as an a*, b* offset and as a temperature", async () => {
      const forms = [
        [
          "xy",
          { "#target-x": "0.3457", "#target-y": "0.3585" },
          "Lab_xy",
          (a) => assertNear(a.xy, { x: 0.3457, y: 0.3585 }, "xy kept", 1e-9),
        ],
        [
          "ab",
          { "#target-a": "2.5", "#target-b": "-4" },
          "Lab_ab",
          (a) => assertNear({ x: a.ab.a, y: a.ab.b }, { x: 2.5, y: -4 }, "a*, b* kept", 1e-9),
        ],
        [
          "temperature",
          { "#target-temperature": "6500" },
          "Lab_temperature",
          (a) => assert.ok(Math.abs(a.xy.x - 0.3135) < 0.003, `6500 K at x ${a.xy.x}`),
        ],
      ];
      for (const [form, inputs, name, check] of forms) {
        await page.check(`input[name="white-form"][value="${form}"]`);
        for (const [field, value] of Object.entries(inputs)) await page.fill(field, value);
        const [answer] = await clickFor(page, "#compute-white", name);
        assert.equal(answer.result, true, form);
        check(answer);
        await page.waitForFunction(
          (x) => document.querySelector("#white-result").textContent.includes(x),
          answer.xy.x.toFixed(4),
        );
        assertNear(await plotted(page, "#diagram", "target"), answer.xy, `${form} target`);
      }
      await screenshot(page, "mouse-6-target-forms");
    });

    await t.test("a refresh runs to 100 and ends complete", async (s) => {
      if (!built("StartRefresh")) return s.skip("StartRefresh is not built in this core");
      // A white moved away from the calibration, so the refresh has a move to show.
      await page.click('a[data-section="monitor"]');
      await page.check('input[name="white-form"][value="xy"]');
      await page.fill("#target-x", "0.3457");
      await page.fill("#target-y", "0.3585");
      await clickFor(page, "#apply-white", "Lab_xy", "SetGainFromWhitePoint");
      await settled(page, "#apply-white");
      await page.click('a[data-section="calibrate"]');
      // A new sensor is entered from its label; a type without correction data is refused before
      // the refresh, and a sensor that does not answer says so in its own words.
      assert.equal(await page.inputValue("#sensor-choice"), "", "no sensor remembered yet");
      const refreshes = callsOf("StartRefresh");
      await page.fill("#sensor-id", devices.sensors[0].deviceId);
      await page.fill("#sensor-number", "7");
      await page.click("#start-refresh");
      await page.waitForFunction(() => !document.querySelector("#start-refresh").disabled);
      assert.match(
        await page.textContent("#calibrate-status"),
        /No correction data for a type 7 sensor/,
      );
      assert.equal(callsOf("StartRefresh"), refreshes);
      await page.fill("#sensor-id", "NOPE-0001");
      await page.fill("#sensor-number", String(devices.sensors[0].kind));
      await page.click("#start-refresh");
      await page.waitForSelector("#refresh-outcome[data-event]");
      assert.equal(
        await page.getAttribute("#refresh-outcome", "data-event"),
        "RefreshSensorSetError",
      );
      assert.match(await page.textContent("#refresh-outcome"), /sensor could not be set up/);
      assert.equal(await page.inputValue("#sensor-choice"), "", "a sensor that failed is not kept");
      await page.fill("#sensor-id", devices.sensors[0].deviceId);
      await page.click("#start-refresh");
      await page.waitForSelector("#refresh-outcome[data-event]");
      assert.equal(await page.getAttribute("#refresh-outcome", "data-event"), "RefreshComplete");
      assert.equal(await page.$eval("#refresh-progress", (bar) => bar.value), 100);
      assert.equal(await page.textContent("#refresh-percent"), "100 %");
      if (built("DispatchGARefreshEvent")) {
        await page.waitForSelector('#snapshot-diagram circle[data-kind="after"]');
        await page.waitForSelector("#snapshot-diagram line.move");
        // The zoomed plot frames the move, so its arrow is long enough to read, and the
        // difference is printed beside it.
        const length = await page.$eval("#snapshot-diagram line.move", (line) =>
          Math.hypot(
            line.x2.baseVal.value - line.x1.baseVal.value,
            line.y2.baseVal.value - line.y1.baseVal.value,
          ),
        );
        assert.ok(length > 150, `arrow of ${length} units`);
        assert.match(await page.textContent("#snapshot-facts"), /Δxy 0\.\d{4}, ΔE00 \d+\.\d\d/);
        assert.match(await page.textContent("#snapshot-when"), /Refresh of KV272W at/);
      }
      await screenshot(page, "mouse-7-refresh-complete");
    });

    await t.test("a refresh cancelled midway", async (s) => {
      if (!built("CancelRefresh")) return s.skip("CancelRefresh is not built in this core");
      // The sensor that measured is offered by name, and its type number goes with it (a wrong
      // one is refused before the refresh starts).
      assert.equal(await page.inputValue("#sensor-choice"), devices.sensors[0].deviceId);
      assert.equal(await page.isVisible("#new-sensor"), false);
      await page.click("#start-refresh");
      await page.waitForFunction(() => {
        const bar = document.querySelector("#refresh-progress");
        return bar.value > 0 && bar.value < 100;
      });
      const [active] = await clickFor(page, "#cancel-refresh", "CancelRefresh");
      assert.equal(active, true);
      await page.waitForSelector("#refresh-outcome[data-event]");
      assert.equal(
        await page.getAttribute("#refresh-outcome", "data-event"),
        "RefreshCancelComplete",
      );
      assert.ok((await page.$eval("#refresh-progress", (bar) => bar.value)) < 100);
      // The cancelled run leaves no bar standing, and the earlier run's results are gone.
      assert.match(await page.textContent("#refresh-percent"), /^0 % \(cancelled at \d+ %\)$/);
      assert.equal(await page.locator('#snapshot-diagram circle[data-kind="after"]').count(), 0);
      assert.equal(await page.textContent("#snapshot-facts"), "");
      await screenshot(page, "mouse-8-refresh-cancelled");
    });

    await t.test("self-correction with a backup and a rollback", async (s) => {
      if (!built("SelfCorrection")) return s.skip("SelfCorrection is not built in this core");
      const [backedUp] = await clickFor(page, "#backup-self", "BackUpSelfCorrection");
      assert.equal(backedUp, true);
      await page.click("#run-self");
      await page.waitForSelector("#self-outcome[data-event]");
      assert.equal(
        await page.getAttribute("#self-outcome", "data-event"),
        "SelfCorrectionComplete",
      );
      await page.waitForSelector("#self-progress", { state: "hidden" });
      const [rolledBack] = await clickFor(page, "#rollback-self", "RollbackSelfCorrection");
      assert.equal(rolledBack, true);
      await page.waitForFunction(() =>
        document.querySelector("#calibrate-status").textContent.includes("rolled back"),
      );
      assert.equal(await page.getAttribute("#self-outcome", "data-event"), "Rollback");
      assert.match(await page.textContent("#self-outcome"), /rolled back to the backup/);
      await screenshot(page, "mouse-9-self-correction");
    });

    await t.test("the choices survive a restart", async () => {
      await page.context().close();
      await host.stop();
      host = startVelMora(root);
      page = await openPage(browser, host);
      assert.deepEqual(
        {
          printer: await page.inputValue("#printer"),
          medium: await page.inputValue("#medium"),
          light: await page.inputValue("#light"),
        },
        choice,
      );
      if (built("StartRefresh")) {
        // The sensor that measured is offered by name.
        const { deviceId } = devices.sensors[0];
        assert.equal(await page.inputValue("#sensor-choice"), deviceId);
        assert.equal(await page.isVisible("#new-sensor"), false);
      }
    });

    await t.test("the applications and the print application's favourite", async () => {
      await page.click('a[data-section="print"]');
      await page.selectOption("#printer", { label: "EPSON SC-P900 Series" });
      await page.click('a[data-section="apps"]');
      assert.equal(await page.locator("#app-table tbody tr").count(), 5);
      const [settings] = await clickFor(page, "#write-favourite", "PrintPlugIn_Settings");
      assert.equal(settings.result, true);
      assert.match(settings.path, /EPLSettings\.json$/);
      await page.waitForFunction(
        (path) => document.querySelector("#apps-result").textContent.includes(path),
        settings.path,
      );
      const written = JSON.parse(readFileSync(settings.path, "utf8"));
      assert.equal(typeof written.printer.mediaID, "number");
      assert.equal(written.printer.queueName, "");
      await screenshot(page, "mouse-10-favourite");
    });

    await t.test("every section keeps a contrast of 4.5:1 and passes axe-core", async () => {
      for (const section of ["print", "monitor", "apps", "calibrate", "updates", "reports"]) {
        await page.click(`a[data-section="${section}"]`);
        const low = await page.evaluate(lowContrastTexts);
        assert.deepEqual(low, [], `section ${section}`);
        assert.deepEqual(await axeViolations(page), [], `section ${section}`);
      }
    });

    await t.test("every command was called with the core's method", () => {
      assert.ok(new Set(calls.map(([name]) => name)).size >= 20, `${calls.length} calls`);
      assert.deepEqual(wrongMethods(), []);
    });

    await t.test("a failing command shows its message and the page stays", async () => {
      // Each failure reads as what happened and what to do; the technical words sit behind
      // "Details".
      const failing = (status, name, message) => ({
        data: { error: { message, name }, value: null },
        statuscode: status,
      });
      const cases = [
        [
          405,
          failing(405, "MethodError", "GET method is not allowed."),
          /cannot do this yet/,
          /PrintersMediaRels: status 405, MethodError/,
        ],
        [
          500,
          failing(500, "UnknownError", "database is locked"),
          /paper catalogue is in use by another program\. Close it, then try again\./,
          /PrintersMediaRels: status 500, UnknownError: database is locked/,
        ],
        [
          500,
          failing(500, "UnknownError", "std::bad_alloc"),
          /ran out of memory/,
          /std::bad_alloc/,
        ],
        [
          401,
          "Open Vel Mora from the address it printed or opened.",
          /Vel Mora is not answering/,
          /PrintersMediaRels: .*401/,
        ],
      ];
      for (const [index, [status, answer, shown, detail]] of cases.entries()) {
        await page.route("**/bridge/PrintersMediaRels", (route) =>
          route.fulfill(
            typeof answer === "string"
              ? { status, body: answer }
              : { status: 200, contentType: "application/json", body: JSON.stringify(answer) },
          ),
        );
        await page.reload();
        await page.waitForSelector("body[data-ready=true]");
        await page.click('a[data-section="print"]');
        const words = await page.$eval("#print-status", (p) => p.firstChild.textContent);
        assert.match(words, shown, `status ${status}`);
        assert.doesNotMatch(words, /PrintersMediaRels|status \d|Error:/, `status ${status}`);
        assert.equal(await page.isVisible("#print-status details code"), false);
        await page.click("#print-status details summary");
        assert.match(await page.textContent("#print-status details code"), detail);
        await page.waitForFunction(() =>
          /Vel Mora \d/.test(document.querySelector("#version").textContent),
        );
        await screenshot(page, `mouse-11-failure-${index + 1}-${status}`);
        await page.unroute("**/bridge/PrintersMediaRels");
      }
    });
    assert.deepEqual(page.problems, []);
  } finally {
    await closeAll(page, host);
  }
});

test("the workflow with the keyboard alone", async (t) => {
  const root = freshRoot(devices);
  const host = startVelMora(root);
  let page;
  try {
    page = await openPage(browser, host);
    page.setDefaultTimeout(LONG);

    await t.test("choose printer, paper and light", async () => {
      await tabTo(page, "#printer");
      assert.ok(await focusRingShown(page), "the printer list shows its focus");
      await page.keyboard.press("ArrowDown");
      await tabTo(page, "#medium");
      await page.keyboard.press("ArrowDown");
      await tabTo(page, "#light");
      await page.keyboard.press("ArrowDown");
      assert.equal(
        await page.inputValue("#printer"),
        await page.$eval("#printer", (s) => s.options[1].value),
      );
      assert.equal(
        await page.inputValue("#medium"),
        await page.$eval("#medium", (s) => s.options[1].value),
      );
      assert.equal(
        await page.inputValue("#light"),
        await page.$eval("#light", (s) => s.options[1].value),
      );
      assert.match(await page.textContent("#paper-white"), /^x 0\.\d{4}, y 0\.\d{4}$/);
      await screenshot(page, "keyboard-1-printer-and-paper");
    });

    await t.test("record, apply and read the diagram", async () => {
      await tabTo(page, 'a[data-section="monitor"]');
      assert.ok(await focusRingShown(page), "the navigation shows its focus");
      await page.keyboard.press("Enter");
      await page.waitForSelector("#monitor:not([hidden])");
      // The focus goes to the shown section's heading, and stays on a button after its action.
      await page.waitForFunction(() => document.activeElement?.id === "monitor-title");
      await tabTo(page, "#record");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() =>
        document.querySelector("#monitor-status")?.textContent.includes("Recorded"),
      );
      await settled(page, "#record");
      assert.equal(await page.evaluate(() => document.activeElement.id), "record");
      await tabTo(page, "#apply-white");
      const answer = page.waitForResponse((r) => r.url().endsWith("/bridge/SetGainFromWhitePoint"));
      await page.keyboard.press("Enter");
      const gains = await answerOf(await answer);
      await page.waitForSelector('#diagram circle[data-kind="predicted"]');
      assertNear(await plotted(page, "#diagram", "predicted"), gains, "predicted white");
      assertNear(monitorWhite(firstMonitor(root)), gains, "the monitor's white");
      // The focus comes back once the action has ended (the white is read back first).
      await settled(page, "#apply-white");
      assert.equal(await page.evaluate(() => document.activeElement.id), "apply-white");
      await tabTo(page, '#diagram circle[data-kind="predicted"]');
      assert.equal(await page.getAttribute("#diagram .tip", "visibility"), "visible");
      assert.equal(await page.locator("#diagram .focus-ring").count(), 1, "a ring marks the point");
      assert.match(
        await page.textContent("#diagram .tip text"),
        /Predicted white: x 0\.\d{4}, y 0\.\d{4}/,
      );
      await screenshot(page, "keyboard-2-applied");
    });

    await t.test("refresh and restore", async (s) => {
      if (built("StartRefresh")) {
        await tabTo(page, 'a[data-section="calibrate"]');
        await page.keyboard.press("Enter");
        await tabTo(page, "#sensor-id");
        await page.keyboard.type(devices.sensors[0].deviceId);
        await tabTo(page, "#sensor-number");
        await page.keyboard.type(String(devices.sensors[0].kind));
        await tabTo(page, "#start-refresh");
        await page.keyboard.press("Enter");
        await page.waitForSelector("#refresh-outcome[data-event]");
        assert.equal(await page.getAttribute("#refresh-outcome", "data-event"), "RefreshComplete");
        await screenshot(page, "keyboard-3-refreshed");
      } else {
        s.diagnostic("StartRefresh is not built in this core; the refresh step is left out");
      }
      await tabTo(page, 'a[data-section="monitor"]');
      await page.keyboard.press("Enter");
      await tabTo(page, "#restore");
      const restored = page.waitForResponse((r) =>
        r.url().endsWith("/bridge/MonitorStatements_Restore"),
      );
      await page.keyboard.press("Enter");
      // The plan is asked about first, with the safe answer focused.
      await page.waitForSelector("#ask[open]");
      assert.equal(await page.evaluate(() => document.activeElement.id), "ask-no");
      await page.keyboard.press("Shift+Tab");
      assert.equal(await page.evaluate(() => document.activeElement.id), "ask-yes");
      await page.keyboard.press("Enter");
      assert.deepEqual(await answerOf(await restored), { result: true });
      assert.equal(screenProfile(root), FACTORY_PROFILE);
      await page.waitForFunction(() =>
        document.querySelector("#monitor-status")?.textContent.includes("back as recorded"),
      );
      await settled(page, "#restore");
      assert.equal(await page.evaluate(() => document.activeElement.id), "restore");
      await screenshot(page, "keyboard-4-restored");
    });
    assert.deepEqual(page.problems, []);
  } finally {
    await closeAll(page, host);
  }
});
