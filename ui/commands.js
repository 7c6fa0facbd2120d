// Runs one core command and turns every way it can fail into an Error with a message a
// photographer can read: the host unreachable, a command this build lacks (405), a failed
// command (500). Callers show the message; nothing here touches the page.
import { call, nextEvent } from "./bridge.js";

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

// The method of each command that does not answer GET. The host passes the request texts on
// unchanged, and a request without a method is a GET, so every other command must name its own.
export const METHODS = {
  CancelUpdateDownloading: "PUT", CheckAliasImgFile: "PUT", ClearCurrentSettings: "DELETE",
  CreateAndApplyMonitorIccProfile: "PUT", DispatchGARefreshEvent: "POST", Lab_ab: "PUT",
  Lab_temperature: "PUT", Lab_xy: "PUT", Manual_Open: "PUT", MonitorStatements_Restore: "PUT",
  MonitorStatements_Save: "POST", Photoshop_ColorSettings: "PUT", Photoshop_GetSystemInfo: "PUT",
  Photoshop_LaunchPrintPlugIn: "PUT", Photoshop_OpenImageFile: "PUT", Photoshop_ProofSettings: "PUT",
  PrintPlugIn_Settings: "PUT", PrintPlugIn_Terminate: "PUT", SaveCurrentSettings: "PUT",
  SetGainFromWhitePoint: "PUT", StartUpdateDownloading: "PUT", UpdateDBFilesList: "PUT",
  UpdateFile_Delete: "PUT", UpdateInstaller_Execute: "PUT",
};

// Resolves with the command's value; rejects with a CommandError.
export async function run(name, options = {}) {
  let reply;
  try {
    reply = await call(name, { method: METHODS[name] ?? "GET", ...options });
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
    throw new CommandError(`${name} failed (status ${status}, ${detail})`, { command: name, status });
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

// One wait for an event, with a timeout: see bridge.js.
export { nextEvent };
