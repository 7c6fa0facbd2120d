// The reports a photographer keeps, on a VelMora of its own: "Save report" after a soft-proof
// session (mouse) and after a refresh (keyboard) downloads one self-contained page under the
// page's policy; the page opens on its own, prints to PDF, and the sessions stay in the history
// across a restart of VelMora (a new port, so a new browser origin).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import {
  axeViolations,
  built,
  closeAll,
  devices,
  freshRoot,
  openBrowser,
  openPage,
  screenshot,
  shots,
  startVelMora,
} from "./harness.js";

const LONG = 60_000; // a refresh shows and measures many patches
const SIZES = [
  [1024, 700],
  [1280, 800],
  [1920, 1080],
];

const settled = (page, selector) =>
  page.waitForFunction((s) => !document.querySelector(s).disabled, selector);

// Activates a button (by mouse or by keyboard) and resolves with the download it starts, the
// download kept under the screenshot folder as name.
async function saved(page, selector, name, { keyboard = false } = {}) {
  const download = page.waitForEvent("download");
  if (keyboard) {
    await page.focus(selector);
    await page.keyboard.press("Enter");
  } else {
    await page.click(selector);
  }
  const file = await download;
  await settled(page, selector);
  const path = join(shots, name);
  await file.saveAs(path);
  return { name: file.suggestedFilename(), path, html: readFileSync(path, "utf8") };
}

// Opens a saved report on its own, as a file, with nothing of Vel Mora's around it.
async function openReport(path, viewport) {
  const context = await browser.newContext({ viewport, colorScheme: "light" });
  const page = await context.newPage();
  page.problems = [];
  page.on("pageerror", (error) => page.problems.push(String(error)));
  page.on("requestfailed", (request) => page.problems.push(`failed ${request.url()}`));
  page.on("request", (request) => {
    if (!request.url().startsWith("file:")) page.problems.push(`fetched ${request.url()}`);
  });
  await page.goto(`file://${path}`);
  return page;
}

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

test("a report the photographer can keep", async (t) => {
  const root = freshRoot(devices);
  let host = startVelMora(root);
  let page;
  const refused = [];
  try {
    page = await openPage(browser, host);
    page.setDefaultTimeout(LONG);
    page.on("console", (message) => {
      if (/Content Security Policy/i.test(message.text())) refused.push(message.text());
    });
    let proof;

    await t.test("a soft-proof session's report, by mouse", async () => {
      await page.selectOption("#printer", { label: "Canon PRO-300 series" });
      await page.selectOption("#medium", { index: 1 });
      await page.selectOption("#light", { index: 2 });
      const paper = (await page.$eval("#medium", (s) => s.selectedOptions[0].textContent)).trim();
      const light = (await page.$eval("#light", (s) => s.selectedOptions[0].textContent)).trim();
      await page.click('a[data-section="monitor"]');
      // Before any target there is nothing to report, and the page says what to do.
      await page.click("#save-proof-report");
      await page.waitForFunction(() =>
        document.querySelector("#monitor-status").textContent.includes("target first"),
      );
      await page.click("#record");
      await page.waitForFunction(() =>
        document.querySelector("#monitor-status").textContent.includes("Recorded"),
      );
      await page.click("#apply-white");
      await page.waitForSelector('#applied-now[data-state="changed"]');
      await settled(page, "#apply-white");
      proof = await saved(page, "#save-proof-report", "report-proof.html");
      assert.match(proof.name, /^velmora-proof-report-\d{4}-\d\d-\d\d-\d\d-\d\d\.html$/);
      for (const part of [
        "Canon PRO-300 series",
        paper,
        light,
        "KV272W (12345678)",
        "Paper-white target",
        "Monitor white now",
        "Monitor white as recorded",
      ])
        assert.ok(proof.html.includes(part), part);
      assert.match(proof.html, /Δxy 0\.\d{4}, ΔE00 \d+\.\d\d/);
      assert.match(proof.html, /@media print/);
      assert.equal((proof.html.match(/<svg /g) ?? []).length, 2);
      // Self-contained: no script, no file or address it would have to fetch.
      assert.doesNotMatch(proof.html, /<script|<link|src=|href="http/);
      assert.equal(await page.evaluate(() => document.activeElement.id), "save-proof-report");
      assert.match(await page.textContent("#monitor-status"), /report was saved as velmora-/);
      assert.deepEqual(refused, []);
    });

    await t.test("the report opens on its own and prints", async () => {
      for (const [width, height] of SIZES) {
        const report = await openReport(proof.path, { width, height });
        assert.equal(await report.locator('svg circle[data-kind="after"]').count(), 2);
        assert.equal(await report.locator("svg .tip, svg [tabindex]").count(), 0);
        assert.deepEqual(await axeViolations(report), []);
        await screenshot(report, `report-proof-${width}x${height}`);
        if (width === 1280) {
          await report.emulateMedia({ media: "print" });
          await screenshot(report, "report-proof-print");
          const pdf = join(shots, "report-proof.pdf");
          await report.pdf({ path: pdf, format: "A4" });
          assert.ok(statSync(pdf).size > 10_000, "the PDF holds the page");
        }
        assert.deepEqual(report.problems, []);
        await report.context().close();
      }
    });

    await t.test("a refresh's report, by keyboard", async (s) => {
      if (!built("StartRefresh") || !built("DispatchGARefreshEvent"))
        return s.skip("the refresh is not built in this core");
      await page.click('a[data-section="calibrate"]');
      // The section's heading takes the focus once shown; the keys go on from there.
      await page.waitForFunction(() => document.activeElement?.id === "calibrate-title");
      await page.focus("#save-refresh-report");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() =>
        document.querySelector("#calibrate-status").textContent.includes("Run a refresh first"),
      );
      await page.fill("#sensor-id", devices.sensors[0].deviceId);
      await page.fill("#sensor-number", String(devices.sensors[0].kind));
      await page.click("#start-refresh");
      await page.waitForSelector('#refresh-outcome[data-event="RefreshComplete"]');
      await page.waitForSelector('#snapshot-diagram circle[data-kind="after"]');
      await settled(page, "#start-refresh");
      // Another tab keeps a session meanwhile; saving here keeps it too.
      await page.evaluate(async () => {
        const { hostFetch } = await import("./bridge.js");
        const kept = JSON.parse(await (await hostFetch("/storage/velmora.sessions")).text());
        const at = new Date(Date.parse(kept[0].at) + 1000).toISOString();
        kept.unshift({ ...kept[0], id: "other-tab", at, monitor: "Other tab's monitor" });
        await hostFetch("/storage/velmora.sessions", { method: "PUT", body: JSON.stringify(kept) });
      });
      const refresh = await saved(page, "#save-refresh-report", "report-refresh.html", {
        keyboard: true,
      });
      assert.match(refresh.name, /^velmora-refresh-report-/);
      assert.match(refresh.html, /Luminance before<\/th><td>\d+\.\d cd\/m²/);
      assert.match(refresh.html, /Luminance after<\/th><td>\d+\.\d cd\/m²/);
      assert.match(refresh.html, /White before<\/th><td>x 0\.\d{4}, y 0\.\d{4}/);
      assert.match(refresh.html, /Δxy 0\.\d{4}, ΔE00 \d+\.\d\d/);
      assert.equal(await page.evaluate(() => document.activeElement.id), "save-refresh-report");
      const report = await openReport(refresh.path, { width: 1280, height: 800 });
      await screenshot(report, "report-refresh-1280x800");
      assert.deepEqual(report.problems, []);
      await report.context().close();
    });

    await t.test("the history keeps the sessions across a restart", async () => {
      // The refresh's, the other tab's and the soft-proof's, newest first.
      const kept = built("StartRefresh") && built("DispatchGARefreshEvent") ? 3 : 1;
      await page.context().close();
      await host.stop();
      host = startVelMora(root);
      page = await openPage(browser, host);
      await page.click('a[data-section="reports"]');
      await page.waitForSelector("#history:not([hidden])");
      assert.equal(await page.locator("#history tbody tr").count(), kept);
      assert.equal(await page.isVisible("#history-empty"), false);
      if (kept === 3) assert.match(await page.textContent("#history"), /Other tab's monitor/);
      await page.click("#history tbody tr:last-child button:text('Show')");
      assert.equal(await page.evaluate(() => document.activeElement.id), "history-shown-title");
      assert.match(await page.textContent("#history-facts"), /Soft-proof.*Canon PRO-300 series/s);
      assert.deepEqual(await axeViolations(page), []);
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        await screenshot(page, `reports-${width}x${height}`);
      }
      const again = await saved(page, "#history-save", "report-again.html", { keyboard: true });
      assert.equal(again.html, proof.html);
    });
    assert.deepEqual(page.problems, []);
  } finally {
    await closeAll(page, host);
  }
});
