// Starts VelMora on a data root of the test's own (no desktop, so it prints its one-time
// address), opens Debian's chromium on that address, and stops both by their process ids.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";

const here = new URL(".", import.meta.url).pathname;
export const stage = resolve(process.env.VLM_STAGE_DIR ?? join(here, "../../build/stage"));
export const shots = resolve(process.env.VLM_UI_SHOTS ?? join(stage, "../ui-screenshots"));
export const sourceRoot = resolve(here, "../..");

export function chromiumPath() {
  if (process.env.VLM_CHROMIUM) return process.env.VLM_CHROMIUM;
  return execFileSync("bash", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

export function freshRoot(devices) {
  const root = mkdtempSync(join(tmpdir(), "velmora-ui-"));
  if (devices) writeFileSync(join(root, "devices.json"), JSON.stringify(devices));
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
      const match = /Open this address in a browser: (http:\/\/127\.0\.0\.1:\d+\/\?token=\w+)/.exec(output);
      if (match) found(match[1]);
    };
    child.stdout.on("data", look);
    child.stderr.on("data", (chunk) => (output += chunk));
    exited.then(({ code, signal }) => failed(new Error(`VelMora ended (${code ?? signal}) before it printed an address:\n${output}`)));
  });
  return {
    pid: child.pid,
    address,
    output: () => output,
    // Stops VelMora by its pid; a sanitizer's report on its output fails the stop.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, "SIGTERM");
      const ended = await exited;
      if (/AddressSanitizer|LeakSanitizer|runtime error:/.test(output)) throw new Error(`VelMora reported:\n${output}`);
      return ended;
    },
  };
}

export async function openBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-extensions", "--disable-background-networking"],
  });
}

// One page at 1280 x 800 on a running VelMora, with the page's failures collected.
export async function openPage(browser, host) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme: "dark" });
  const page = await context.newPage();
  page.problems = [];
  page.on("pageerror", (error) => page.problems.push(String(error)));
  await page.goto(await host.address);
  await page.waitForSelector("body[data-ready=true]");
  return page;
}

export async function screenshot(page, name) {
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

// Calls a command from inside the page, as the interface does.
export function command(page, name, options = {}) {
  return page.evaluate(([n, o]) => import("./commands.js").then((c) => c.run(n, o)), [name, options]);
}

// Whether the core has the command: its row in the command table names a class. (Asking the
// core would run the command, and a missing one answers 405 just as a wrong method does.)
export function built(name) {
  const table = readFileSync(join(sourceRoot, "bridge/commands.def"), "utf8");
  const row = new RegExp(`^VLM_COMMAND\\(${name}, \\w+, (\\w+)\\)`, "m").exec(table);
  return Boolean(row) && row[1] !== "NotBuilt";
}

export { existsSync };
