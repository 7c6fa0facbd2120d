// The page's credentials and event stream in Debian's chromium. A second web server on another
// port of 127.0.0.1, opened in the same browser, receives the session cookie (cookies are not
// kept apart by port), yet with it nothing but the page's files answers; cookies of our name
// that its page sets do not lock our page out; the spent one-time address opened again goes to
// the page; a stream that opens late loses no event a command answers with; and an event one
// tab's call raised is not taken by another tab as its own.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { command, freshRoot, openBrowser, openPage, startVelMora } from "./harness.js";

const devices = JSON.parse(
  readFileSync(new URL("./fixtures/devices.json", import.meta.url), "utf8"),
);

// Another local web service: records the Cookie header of every request, answers a blank page.
function startOtherServer() {
  const cookies = [];
  const server = createServer((request, response) => {
    cookies.push(request.headers.cookie ?? "");
    response.setHeader("Content-Type", "text/html; charset=utf-8");
    response.end("<!doctype html><title>another service</title>");
  });
  return new Promise((listening) =>
    server.listen(0, "127.0.0.1", () =>
      listening({
        origin: `http://127.0.0.1:${server.address().port}`,
        cookies,
        stop: () =>
          new Promise((closed) => {
            server.closeAllConnections();
            server.close(closed);
          }),
      }),
    ),
  );
}

// A further tab of the browser session, on the page's address (without the one-time token
// unless given).
async function openTab(address) {
  const tab = await page.context().newPage();
  tab.problems = [];
  tab.on("pageerror", (error) => tab.problems.push(String(error)));
  await tab.goto(address ?? new URL("/", await host.address).href);
  await tab.waitForSelector("body[data-ready=true]");
  return tab;
}

// One browser session for all: the one-time address works once.
let browser;
let host;
let other;
let page;
before(async () => {
  browser = await openBrowser();
  host = startVelMora(freshRoot(devices));
  other = await startOtherServer();
  page = await openPage(browser, host);
});
after(async () => {
  await other?.stop();
  await browser?.close();
  await host?.stop();
});

const hostOrigin = async () => new URL(await host.address).origin;

// The page in tab answers a bridge call and reported no failure.
async function assertWorks(tab) {
  const version = await command(tab, "Version");
  assert.equal(version.applicationName, "Vel Mora");
  assert.deepEqual(tab.problems, []);
}

// Opens the other service's page in the browser session.
async function visitOther() {
  const elsewhere = await page.context().newPage();
  await elsewhere.goto(`${other.origin}/`);
  return elsewhere;
}

test("the cookie that reaches another port's service opens nothing of the bridge", async () => {
  const elsewhere = await visitOther();
  const leaked = /velmora_session=(\w+)/.exec(other.cookies.at(-1))?.[0];
  assert.ok(leaked, `the other service got: ${other.cookies.at(-1)}`);
  assert.deepEqual(await elsewhere.evaluate(() => Object.keys(localStorage)), []);

  // What plain curl with that cookie gets.
  const origin = await hostOrigin();
  const tries = [
    ["POST", "/bridge/Version", "{}"],
    ["GET", "/events"],
    ["GET", "/settings"],
    ["PUT", "/settings", "{}"],
    ["GET", "/storage"],
    ["PUT", "/storage/k", "v"],
    ["POST", "/quit", ""],
  ];
  for (const [method, path, body] of tries) {
    const response = await fetch(`${origin}${path}`, {
      method,
      body,
      headers: { Cookie: leaked, "Content-Type": "application/json" },
    });
    await response.body?.cancel();
    assert.equal(response.status, 401, `${method} ${path}`);
  }
  const files = await fetch(`${origin}/app.js`, { headers: { Cookie: leaked } });
  assert.equal(files.status, 200, "the page's own files load with the cookie");

  await assertWorks(page);
  await elsewhere.close();
});

test("cookies of our name set on another port do not lock the page out", async () => {
  const elsewhere = await visitOther();
  await elsewhere.evaluate(() => {
    document.cookie = "velmora_session=x; path=/bridge";
    document.cookie = "velmora_session=y; path=/app.js";
    document.cookie = "velmora_session=z; path=/events";
  });
  const ours = (await page.context().cookies()).filter((c) => c.name === "velmora_session");
  assert.equal(ours.length, 4, "the browser holds the tossed cookies beside ours");
  await page.reload();
  await page.waitForSelector("body[data-ready=true]");
  await assertWorks(page);
  await elsewhere.close();
});

test("the spent one-time address opened again goes to the page", async () => {
  const again = await openTab(await host.address);
  await assertWorks(again);
  // A browser without the session still finds the address spent.
  const stranger = await browser.newContext();
  const response = await (await stranger.newPage()).goto(await host.address);
  assert.equal(response.status(), 401);
  await stranger.close();
  await again.close();
});

test("a stream that opens late loses no event a command answers with", async () => {
  // The first two attempts of a new tab to open its stream fail, as when the host is busy.
  let refused = 0;
  await page
    .context()
    .route("**/events", (route) =>
      refused < 2 ? ((refused += 1), route.abort()) : route.continue(),
    );
  const tab = await openTab();
  await tab.click('a[data-section="monitor"]');
  await tab.click("#record");
  // Recording reads the monitor's colours, which arrive as an event.
  await tab.waitForSelector('#diagram circle[data-kind="monitor-white"]', { timeout: 20_000 });
  await tab.waitForSelector("#record:enabled");
  assert.equal(refused, 2);
  await page.context().unroute("**/events");
  assert.deepEqual(tab.problems, []);
  await tab.close();
});

test("an event one tab's call raised is not taken by another tab", async () => {
  const first = page;
  const second = await openTab();
  const product = devices.monitors[0].product;
  const serial = devices.monitors[0].serial;
  // The first tab waits for a record; the second asks for one of the same monitor.
  const waiting = first.evaluate(async () => {
    const { nextEvent } = await import("./bridge.js");
    window.waiter = nextEvent("SendGARefreshWizard");
    window.waited = window.waiter.within(1500);
    return true;
  });
  await waiting;
  const record = await second.evaluate(
    ([p, s]) =>
      import("./monitor.js").then((m) =>
        m.snapshotRecord({ product: p, serial: s }, "MonitorView"),
      ),
    [product, serial],
  );
  assert.equal(record.MonitorName, product);
  assert.equal(
    await first.evaluate(() => window.waited),
    null,
    "the first tab saw the second tab's event as its own",
  );
  assert.deepEqual([...first.problems, ...second.problems], []);
  await second.close();
});
