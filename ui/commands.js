// Runs one core command and turns every way it can fail into an Error a photographer can read:
// what happened and what to do, with the technical detail (command, status, the core's words)
// kept apart for the "Details" fold. Callers show the message; nothing here touches the page.
import { call, nextEvent } from "./bridge.js";
import { COMMANDS } from "./commands_table.js";

export class CommandError extends Error {
  constructor(message, { command, status = 0, detail = "" } = {}) {
    super(message);
    this.command = command;
    this.status = status;
    this.detail = detail;
  }
  get notBuilt() {
    return this.status === 405;
  }
}

// What a failed core answer means for the photographer, by the words of the core's error.
const CAUSES = [
  [
    /database is locked|database.*busy/i,
    "The paper catalogue is in use by another program. Close it, then try again.",
  ],
  [
    /malformed|not a database|no such table/i,
    "The paper catalogue is damaged. Reinstall Vel Mora's catalogue, then try again.",
  ],
  [/bad_alloc|out of memory/i, "Vel Mora ran out of memory. Close other programs, then try again."],
];
const FAILED = "Vel Mora could not finish this. Try again; if it happens again, restart Vel Mora.";

// Resolves with the command's value; rejects with a CommandError.
export async function run(name, options = {}) {
  // The table comes from the core's own, so a name it lacks or a command this build lacks
  // would only come back refused.
  const command = COMMANDS[name];
  const missing = "This version of Vel Mora cannot do this yet.";
  if (!command)
    throw new CommandError(missing, { command: name, detail: `${name}: no such command` });
  if (!command.built) {
    throw new CommandError(missing, { command: name, status: 405, detail: `${name}: not built` });
  }
  let reply;
  try {
    // The host passes the request texts on unchanged, and a request without a method is a GET,
    // so every call names its command's own method.
    reply = await call(name, { method: command.method, ...options });
  } catch (error) {
    throw new CommandError(
      "Vel Mora is not answering. Check that it is still running, then reload this page.",
      { command: name, detail: `${name}: ${error.message}` },
    );
  }
  const status = Number(reply?.statuscode ?? 0);
  const failure = reply?.data?.error;
  const detail = `${name}: status ${status}${failure ? `, ${failure.name}: ${failure.message}` : ""}`;
  if (status === 405) throw new CommandError(missing, { command: name, status, detail });
  if (status !== 200) {
    const cause = CAUSES.find(([pattern]) => pattern.test(failure?.message ?? ""));
    throw new CommandError(cause?.[1] ?? FAILED, { command: name, status, detail });
  }
  return reply.data?.value ?? null;
}

// A command whose answer is {"result": false, "cause": ...} on failure: the error says `what`
// could not be done, the core's cause goes to the detail, so a refused change is never shown as
// done.
export async function runChecked(name, options = {}, what = "This could not be done.") {
  const value = await run(name, options);
  if (value && typeof value === "object" && value.result === false) {
    throw new CommandError(what, {
      command: name,
      status: 200,
      detail: `${name}: ${value.cause ?? "result false"}`,
    });
  }
  return value;
}

// One wait for an event, with a timeout: see bridge.js.
export { nextEvent };
