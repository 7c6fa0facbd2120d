// The page as a first-time photographer meets it, on a VelMora of its own: the layout at the
// three window sizes (and 320 CSS px, and forced colours), what shows while work is under way,
// inputs checked before a call, the confirmations before steps that lose something, and the
// smaller points of wording and state. Screenshots of each section at each size go to the
// screenshot folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  axeViolations,
  calls,
  closeAll,
  devices,
  freshRoot,
  openBrowser,
  openPage,
  screenshot,
  startVelMora,
} from "./harness.js";

const SECTIONS = ["print", "monitor", "apps", "calibrate", "updates", "reports"];
const SIZES = [
  [1024, 700],
  [1280, 800],
  [1920, 1080],
];

const PLUGIN_NAMES = { 1: "Print Studio Pro", 2: "Print Layout" };
const callsOf = (name) => calls.filter(([called]) => called === name).length;

// Holds the answers of one command until released, so a test sees the page while it waits.
async function holdCommand(page, name) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  await page.route(`**/bridge/${name}`, async (route) => {
    await released;
    await route.continue().catch(() => {});
  });
  return async () => {
    release();
    await page.unroute(`**/bridge/${name}`);
  };
}

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

// A page on a VelMora of its own (its address serves one page), closed and stopped afterwards.
async function withPage(viewport, use) {
  const host = startVelMora(freshRoot(devices));
  let page;
  try {
    page = await openPage(browser, host, viewport);
    await use(page);
    assert.deepEqual(page.problems, []);
  } finally {
    await closeAll(page, host);
  }
}

test("the layout at 1024 x 700, 1280 x 800 and 1920 x 1080", async () => {
  for (const [width, height] of SIZES) {
    await withPage({ width, height }, async (page) => {
      // The viewing light is chosen beside the paper, without scrolling.
      const light = await page.locator("#light").boundingBox();
      assert.ok(light.y + light.height <= height, `${width} x ${height}: light at ${light.y}`);
      for (const section of SECTIONS) {
        await page.click(`a[data-section="${section}"]`);
        await screenshot(page, `layout-${width}x${height}-${section}`);
      }
      await page.click('a[data-section="monitor"]');
      const diagram = await page.locator("#diagram").boundingBox();
      if (width >= 1920) assert.ok(diagram.width > 520, `diagram ${diagram.width} px wide`);
      assert.ok(
        diagram.y + diagram.height <= height,
        `diagram ends at ${diagram.y + diagram.height}`,
      );
    });
  }
});

test("at 320 CSS px the page reflows to one column and words stay whole", async () => {
  await withPage({ width: 320, height: 640 }, async (page) => {
    for (const section of SECTIONS) {
      await page.click(`a[data-section="${section}"]`);
      const layout = await page.evaluate(() => {
        const overflow = document.documentElement.scrollWidth - window.innerWidth;
        // A text block narrower than a short word breaks it a letter a line.
        const narrow = [...document.querySelectorAll("main p, main label, main dd, main h3, nav a")]
          .filter((e) => e.checkVisibility() && e.textContent.trim().length > 8)
          .filter((e) => e.getBoundingClientRect().width < 80)
          .map((e) => e.textContent.trim().slice(0, 30));
        return { overflow, narrow };
      });
      assert.ok(layout.overflow <= 1, `${section}: ${layout.overflow} px wider than the window`);
      assert.deepEqual(layout.narrow, [], section);
      await screenshot(page, `layout-320-${section}`);
    }
    await page.click('a[data-section="print"]');
    const printer = await page.locator("#printer").boundingBox();
    const medium = await page.locator("#medium").boundingBox();
    assert.ok(medium.y > printer.y + printer.height - 1, "paper list below the printer list");
  });
});

test("with forced colours the legend keeps its swatches", async () => {
  await withPage(undefined, async (page) => {
    await page.emulateMedia({ forcedColors: "active" });
    await page.click('a[data-section="monitor"]');
    const swatches = await page.$$eval("#monitor .legend .swatch", (all) =>
      all.map((s) => {
        const style = getComputedStyle(s);
        return `${style.backgroundColor} ${style.borderTopColor}`;
      }),
    );
    assert.ok(
      swatches.some((s) => s.startsWith("rgb(255, 255, 255) ")),
      swatches.join("; "),
    );
    assert.equal(new Set(swatches).size, swatches.length, swatches.join("; "));
    await screenshot(page, "forced-colours-monitor");
  });
});

test("work under way shows, and inputs are checked before a call", async (t) => {
  await withPage(undefined, async (page) => {
    await t.test("the catalogue and an update check show that they are loading", async () => {
      const release = await holdCommand(page, "PrintersMediaRels");
      await page.reload();
      await page.waitForSelector("#print-status.busy");
      assert.match(await page.textContent("#print-status"), /Loading the printers and papers/);
      await screenshot(page, "waiting-catalogue");
      await release();
      await page.waitForSelector("body[data-ready=true]");
      assert.equal(await page.locator("#print-status.busy").count(), 0);

      await page.click('a[data-section="updates"]');
      const releaseUpdate = await holdCommand(page, "UpdateInformation");
      await page.click("#check-update");
      await page.waitForSelector("#updates-status.busy");
      assert.match(await page.textContent("#updates-status"), /Checking for updates…/);
      assert.equal(await page.isDisabled("#check-update"), true);
      await releaseUpdate();
      await page.waitForFunction(() => !document.querySelector("#check-update").disabled);
    });

    await t.test("an empty or impossible x never reaches the core", async () => {
      await page.click('a[data-section="monitor"]');
      await page.check('input[name="white-form"][value="xy"]');
      for (const [value, shown] of [
        ["", /Enter the paper white's x as a number from/],
        ["1.5", /Enter the paper white's x as a number from/],
      ]) {
        const sent = callsOf("Lab_xy");
        await page.fill("#target-x", value);
        await page.click("#compute-white");
        await page.waitForFunction(() => !document.querySelector("#compute-white").disabled);
        assert.match(await page.textContent("#monitor-status"), shown, `x "${value}"`);
        assert.equal(callsOf("Lab_xy"), sent, `x "${value}" was sent`);
        assert.equal(await page.evaluate(() => document.activeElement.id), "target-x");
        assert.equal(await page.getAttribute("#target-x", "aria-invalid"), "true");
      }
      await screenshot(page, "input-checked");
    });

    await t.test(
      "only the chosen form's fields show, and no monitor list before recording",
      async () => {
        assert.equal(await page.isVisible("#monitor-choice"), false);
        assert.match(await page.textContent("#monitor-facts"), /Not recorded yet/);
        const visible = async () =>
          page.$$eval("#white-inputs input", (all) =>
            all.filter((i) => i.checkVisibility()).map((i) => i.id),
          );
        await page.check('input[name="white-form"][value="temperature"]');
        assert.deepEqual(await visible(), ["target-temperature"]);
        await page.check('input[name="white-form"][value="ab"]');
        assert.deepEqual(await visible(), ["target-a", "target-b", "base-x", "base-y"]);
        await page.check('input[name="white-form"][value="xy"]');
        assert.deepEqual(await visible(), ["target-x", "target-y"]);
      },
    );
  });
});

test("wording, confirmations and the smaller points", async (t) => {
  const tables = [];
  await withPage(undefined, async (page) => {
    page.on("request", (r) => r.url().includes("cie1931-2deg.json") && tables.push(r.url()));
    await t.test("the observer table is fetched once", async () => {
      await page.reload();
      await page.waitForSelector("body[data-ready=true]");
      assert.equal(tables.length, 1);
    });

    await t.test("the version names its parts", async () => {
      await page.waitForFunction(() => /\(/.test(document.querySelector("#version").textContent));
      assert.match(
        await page.textContent("#version"),
        /^Vel Mora \S+ \(paper catalogue \S+, sensor correction data \S+\)$/,
      );
    });

    await t.test(
      "paper requirements read as words, and a search without match says so",
      async () => {
        for (const printer of ["EPSON SC-P900 Series", "Canon PRO-300 series"]) {
          await page.selectOption("#printer", { label: printer });
          const count = await page.locator("#medium option").count();
          for (let i = 0; i < count; ++i) {
            await page.selectOption("#medium", { index: i });
            const text = await page.textContent("#medium-details");
            assert.doesNotMatch(text, /BlackInk|MediaType|PaperFeed|PlatenGap/, `${printer} #${i}`);
          }
        }
        await page.fill("#filter-search", "no such paper");
        assert.match(
          await page.textContent("#no-match"),
          /No printer or paper matches “no such paper”/,
        );
        await screenshot(page, "search-without-match");
        await page.fill("#filter-search", "");
        assert.equal(await page.textContent("#no-match"), "");
      },
    );

    await t.test("quitting and forgetting backups ask first", async () => {
      await page.click("#quit");
      await page.waitForSelector("#ask[open]");
      assert.match(await page.textContent("#ask-body"), /can no longer put your monitor back/);
      await screenshot(page, "quit-asks");
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => !document.querySelector("#ask").open);
      assert.equal(await page.evaluate(() => document.activeElement.id), "quit");
      assert.match(await page.textContent("#version"), /Vel Mora/);

      await page.click('a[data-section="calibrate"]');
      const sent = callsOf("ClearSelfCorrection");
      await page.click("#clear-self");
      await page.waitForSelector("#ask[open]");
      assert.deepEqual(await axeViolations(page), []);
      await page.click("#ask-no");
      await page.waitForFunction(() => !document.querySelector("#clear-self").disabled);
      assert.equal(callsOf("ClearSelfCorrection"), sent);
    });

    await t.test("the image editor's actions are off while it is not installed", async () => {
      const editors = [
        [null, true],
        [[{ name: "Image editor", version: "26.0", isRunning: false }], false],
      ];
      await page.click('a[data-section="apps"]');
      // One print application is installed, so only the image editor decides.
      await page.route("**/bridge/PrintLayoutApplications", (route) =>
        route.fulfill({
          status: 200,
          contentType: "application/json",
          body: JSON.stringify({
            data: {
              error: null,
              value: [{ name: "Print Layout", version: "1.0", isRunning: false }],
            },
            statuscode: 200,
          }),
        }),
      );
      for (const [value, off] of editors) {
        await page.route("**/bridge/PhotoshopApplications", (route) =>
          route.fulfill({
            status: 200,
            contentType: "application/json",
            body: JSON.stringify({ data: { error: null, value }, statuscode: 200 }),
          }),
        );
        await page.click("#detect-apps");
        await page.waitForSelector("#editor-missing", { state: off ? "visible" : "hidden" });
        for (const id of ["ps-colour", "ps-proof", "ps-open", "ps-launch"])
          assert.equal(await page.isDisabled(`#${id}`), off, id);
        if (off) await screenshot(page, "editor-missing");
        await page.unroute("**/bridge/PhotoshopApplications");
      }
      await page.unroute("**/bridge/PrintLayoutApplications");
    });

    await t.test("a print application that is not installed has its actions off", async () => {
      // By the chosen paper's print application: Print Studio Pro makes its favourite from its
      // own template, Print Layout's is Vel Mora's own file. "Detect again" by mouse first, then
      // by keyboard.
      const installed = (name) => [{ name, version: "1.0", isRunning: false }];
      // Chooses a printer and a paper whose print application is the one named.
      const choosePaperOf = async (application) => {
        await page.selectOption("#filter-plugin", application);
        for (let p = 0; p < (await page.locator("#printer option").count()); ++p) {
          await page.selectOption("#printer", { index: p });
          for (let m = 0; m < (await page.locator("#medium option").count()); ++m) {
            await page.selectOption("#medium", { index: m });
            const details = await page.textContent("#medium-details");
            if (details.includes(`Print application${PLUGIN_NAMES[application]}`)) return;
          }
        }
        throw new Error(`no paper of ${PLUGIN_NAMES[application]} in the catalogue`);
      };
      // paper's application (the catalogue's filter), Print Studio Pro's answer, Print
      // Layout's answer, write off, close off, reason
      const cases = [
        ["1", installed("Print Studio Pro"), null, false, false, null],
        [
          "1",
          null,
          installed("Print Layout"),
          true,
          true,
          /Print Studio Pro is not installed, so the actions for this paper are off/,
        ],
        [
          "2",
          installed("Print Studio Pro"),
          null,
          false,
          true,
          /Print Layout is not installed\. Its favourite settings can still be written/,
        ],
      ];
      for (const [index, [plugin, studio, layout, writeOff, closeOff, reason]] of cases.entries()) {
        for (const [name, value] of [
          ["PrintStudioProApplications", studio],
          ["PrintLayoutApplications", layout],
        ])
          await page.route(`**/bridge/${name}`, (route) =>
            route.fulfill({
              status: 200,
              contentType: "application/json",
              body: JSON.stringify({ data: { error: null, value }, statuscode: 200 }),
            }),
          );
        await page.click('a[data-section="print"]');
        await choosePaperOf(plugin);
        await page.click('a[data-section="apps"]');
        // The section's heading takes the focus once shown; the keys go on from there.
        await page.waitForFunction(() => document.activeElement?.id === "apps-title");
        const detections = callsOf("PrintStudioProApplications");
        if (index === 0) {
          await page.click("#detect-apps");
        } else {
          await page.focus("#detect-apps");
          await page.keyboard.press("Enter");
        }
        await page.waitForFunction(() => !document.querySelector("#detect-apps").disabled);
        assert.equal(callsOf("PrintStudioProApplications"), detections + 1);
        const details = await page.textContent("#medium-details");
        assert.equal(await page.isVisible("#print-app-missing"), Boolean(reason), details);
        assert.equal(await page.isDisabled("#write-favourite"), writeOff, `${index} write`);
        assert.equal(await page.isDisabled("#close-print-app"), closeOff, `${index} close`);
        if (reason) assert.match(await page.textContent("#print-app-missing"), reason);
        // The image editor's plug-in of a missing application cannot be chosen either.
        const off = await page.$$eval("#plugin-name option", (options) =>
          options.filter((o) => o.disabled).map((o) => o.value),
        );
        assert.deepEqual(
          off.sort(),
          [!studio && "canonPSP", "canonPPL", !layout && "epsonEPL"].filter(Boolean).sort(),
        );
        if (index === 0) await page.selectOption("#plugin-name", "canonPSP");
        if (index === 1) {
          assert.equal(await page.inputValue("#plugin-name"), "epsonEPL");
          assert.equal(await page.evaluate(() => document.activeElement.id), "detect-apps");
          assert.deepEqual(await axeViolations(page), []);
          await screenshot(page, "print-app-missing");
        }
        await page.unroute("**/bridge/PrintStudioProApplications");
        await page.unroute("**/bridge/PrintLayoutApplications");
      }
      await page.click('a[data-section="print"]');
      await page.selectOption("#filter-plugin", { index: 0 });
    });
  });
});
