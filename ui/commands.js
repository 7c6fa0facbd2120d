// Runs one core command and turns every way it can fail into an Error with a message a
// photographer can read: the host unreachable, a command this build lacks (405), a failed
// command (500). Callers show the message; nothing here touches the page.
import { call, on } from "./bridge.js";
import { COMMANDS } from "./commands_table.js";

export class CommandError extends Error {
  constructor(message, { command, status = 0 } = {}) {
    super(message);
    this.command = command;
    this.status = status;
  }
  get notBuilt() {
    return this.status === 405;
  }
}

// Resolves with the command's value; rejects with a CommandError.
export async function run(name, options = {}) {
  // The table comes from the core's own, so a name it lacks or a command this build lacks
  // would only come back refused.
  const command = COMMANDS[name];
  if (!command) throw new CommandError(`${name} is not a command of Vel Mora.`, { command: name });
  if (!command.built) {
    throw new CommandError(`${name} is not available in this version of Vel Mora.`, {
      command: name,
      status: 405,
    });
  }
  let reply;
  try {
    // The host passes the request texts on unchanged, and a request without a method is a GET,
    // so every call names its command's own method.
    reply = await call(name, { method: command.method, ...options });
  } catch (error) {
    throw new CommandError(`${name} could not reach Vel Mora: ${error.message}`, { command: name });
  }
  const status = Number(reply?.statuscode ?? 0);
  const failure = reply?.data?.error;
  if (status === 405) {
    throw new CommandError(
      `${name} is not available in this version of Vel Mora (${failure?.message ?? "status 405"}).`,
      { command: name, status },
    );
  }
  if (status !== 200) {
    const detail = failure ? `${failure.name}: ${failure.message}` : "no answer";
    throw new CommandError(`${name} failed (status ${status}, ${detail})`, {
      command: name,
      status,
    });
  }
  return reply.data?.value ?? null;
}

// A command whose answer is {"result": false, "cause": ...} on failure: the cause becomes the
// error, so a refused change is never shown as done.
export async function runChecked(name, options = {}) {
  const value = await run(name, options);
  if (value && typeof value === "object" && value.result === false) {
    throw new CommandError(`${name}: ${value.cause ?? "the command did not succeed."}`, {
      command: name,
      status: 200,
    });
  }
  return value;
}

// Waits for the next event `name` whose payload passes `accept`; subscribe before causing it.
export function nextEvent(name, accept = () => true) {
  let stop = () => {};
  const promise = new Promise((resolve) => {
    stop = on(name, (payload) => {
      if (!accept(payload)) return;
      stop();
      resolve(payload);
    });
  });
  return { promise, cancel: () => stop() };
}
