// Starts VelMora on a data root of the test's own (no desktop, so it prints its one-time
// address), opens Debian's chromium on that address, and stops both by their process ids.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createRequire } from "node:module";

// The packages are installed in the build folder, which NODE_PATH names; only require reads it.
const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");
export const axeSource = () => readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const here = new URL(".", import.meta.url).pathname;
export const stage = resolve(process.env.VLM_STAGE_DIR ?? join(here, "../../build/stage"));
export const shots = resolve(process.env.VLM_UI_SHOTS ?? join(stage, "../ui-screenshots"));
export const sourceRoot = resolve(here, "../..");

// The simulated devices every run starts from.
export const devices = JSON.parse(readFileSync(join(here, "fixtures/devices.json"), "utf8"));

export function chromiumPath() {
  if (process.env.VLM_CHROMIUM) return process.env.VLM_CHROMIUM;
  return execFileSync("bash", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

export function freshRoot(state) {
  const root = mkdtempSync(join(tmpdir(), "velmora-ui-"));
  if (state) writeFileSync(join(root, "devices.json"), JSON.stringify(state));
  return root;
}

export const readDevices = (root) => JSON.parse(readFileSync(join(root, "devices.json"), "utf8"));

// Resolves once VelMora printed its address; rejects when it ends first.
export function startVelMora(root) {
  const env = { ...process.env, VELMORA_ROOT: root };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(join(stage, "VelMora"), [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const exited = new Promise((done) => child.on("exit", (code, signal) => done({ code, signal })));
  const address = new Promise((found, failed) => {
    const look = (chunk) => {
      output += chunk;
      const match = /Open this address in a browser: (http:\/\/127\.0\.0\.1:\d+\/\?token=\w+)/.exec(
        output,
      );
      if (match) found(match[1]);
    };
    child.stdout.on("data", look);
    child.stderr.on("data", (chunk) => (output += chunk));
    exited.then(({ code, signal }) =>
      failed(
        new Error(`VelMora ended (${code ?? signal}) before it printed an address:\n${output}`),
      ),
    );
  });
  return {
    pid: child.pid,
    address,
    output: () => output,
    // Stops VelMora by its pid; a sanitizer's report on its output fails the stop.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, "SIGTERM");
      const ended = await exited;
      if (/AddressSanitizer|LeakSanitizer|runtime error:/.test(output))
        throw new Error(`VelMora reported:\n${output}`);
      return ended;
    },
  };
}

export async function openBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-extensions",
      "--disable-background-networking",
    ],
  });
}

// Every command any page called, with the method it named: [name, method].
export const calls = [];

// One page at 1280 x 800 (or the size given) on a running VelMora, with the page's failures and
// the method of every command it called collected.
export async function openPage(browser, host, viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ viewport, colorScheme: "dark" });
  const page = await context.newPage();
  page.problems = [];
  page.on("pageerror", (error) => page.problems.push(String(error)));
  page.on("request", (request) => {
    const name = /\/bridge\/(\w+)$/.exec(request.url())?.[1];
    if (!name) return;
    const info = JSON.parse(request.postData() ?? "{}").info;
    calls.push([name, info ? JSON.parse(info).method : "none"]);
  });
  await page.goto(await host.address);
  await page.waitForSelector("body[data-ready=true]");
  return page;
}

// The accessibility rules axe-core finds broken on the page as it is now, as "rule: target".
export async function axeViolations(page) {
  // Evaluated through the browser's debugging channel rather than added as a script tag: the
  // page's own policy (script-src 'self') refuses inline scripts, as it should.
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource());
  const results = await page.evaluate(() =>
    window.axe.run(document, { resultTypes: ["violations"] }),
  );
  return results.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(" ")}`));
}

// The calls whose method is not the one the core's table gives, as "name method".
export function wrongMethods() {
  const table = coreCommands();
  return calls.filter(([name, method]) => table[name]?.method !== method).map((c) => c.join(" "));
}

// Closes the page's browser context (when there is one) and stops VelMora.
export async function closeAll(page, host) {
  await page
    ?.context()
    .close()
    .catch(() => {});
  await host.stop();
}

export async function screenshot(page, name) {
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

// Calls a command from inside the page, as the interface does.
export function command(page, name, options = {}) {
  return page.evaluate(
    ([n, o]) => import("./commands.js").then((c) => c.run(n, o)),
    [name, options],
  );
}

// The core's command table as its rows read: name, method, and whether a class implements it.
export function coreCommands() {
  const table = readFileSync(join(sourceRoot, "bridge/commands.def"), "utf8");
  const rows = [...table.matchAll(/^VLM_COMMAND\((\w+), (\w+), (\w+)\)/gm)];
  return Object.fromEntries(
    rows.map(([, name, method, type]) => [name, { method, built: type !== "NotBuilt" }]),
  );
}

// Whether the core has the command: its row in the command table names a class. (Asking the
// core would run the command, and a missing one answers 405 just as a wrong method does.)
export const built = (name) => Boolean(coreCommands()[name]?.built);

export { existsSync };
