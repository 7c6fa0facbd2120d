// Applications: which of the outside applications are installed and running, the system
// printers, the image editor's colour and proof settings, opening an image and a print plug-in,
// and the print application's favourite settings for the chosen printer and paper.
import { run } from "./commands.js";
import { profileDescription, mediumName } from "./catalogue.js";

const DETECTORS = [
  ["HalvixApplications", "Calibration application"],
  ["PhotoshopApplications", "Image editor"],
  ["PrintLayoutApplications", "Print Layout"],
  ["PrintStudioProApplications", "Print Studio Pro"],
  ["ProfessionalPrintLayoutApplications", "Professional Print & Layout"],
];

// The print applications by plug-in number, with their detector and the image editor's name
// of their plug-in. Number 0 (an ordinary printer queue) needs no application.
const PRINT_APPS = {
  1: { detector: "PrintStudioProApplications", plugin: "canonPSP" },
  2: { detector: "PrintLayoutApplications", plugin: "epsonEPL" },
  3: { detector: "ProfessionalPrintLayoutApplications", plugin: "canonPPL" },
};
const detectorName = (name) => DETECTORS.find(([detector]) => detector === name)[1];

// What a script result number means; the number itself goes to the detail.
function scriptOutcome(what, value) {
  const result = value?.result;
  if (result === 0) return `${what}: done.`;
  const failed = (text) =>
    Object.assign(new Error(`${what}: ${text}`), { detail: `script result ${result}` });
  if (result === 2 || result === 3)
    throw failed(
      "the image editor could not carry this out. Check the open document, then try again.",
    );
  throw failed(
    "the image editor did not answer. Start it (or close its open dialogs), then try again.",
  );
}

export async function init(context, saved) {
  const { byId, act, note, saveSettings, shared, watch } = context;
  const status = byId("apps-status");
  const printerList = byId("system-printer");
  let systemPrinters = [];
  const result = (text) => {
    byId("apps-result").textContent = text;
    note(text, { status });
  };

  // Which print applications are missing (a detector that failed says nothing either way).
  const missing = new Set();
  let editorMissing = false;
  // The actions of the chosen paper's print application, and the plug-ins of the image editor,
  // stay off while that application is missing, with the reason beside them. Only Print Layout's
  // favourite is written to Vel Mora's own folder, so it can be written before the application is
  // installed; the others are made from the application's own template.
  const showPrintApps = () => {
    const pid = shared.medium?.medium.officialPluginID;
    const app = PRINT_APPS[pid];
    const absent = Boolean(app && missing.has(app.detector));
    const keptForLater = absent && pid === 2;
    byId("write-favourite").disabled = absent && !keptForLater;
    byId("close-print-app").disabled = absent;
    const reason = byId("print-app-missing");
    reason.hidden = !absent;
    if (absent)
      reason.textContent = keptForLater
        ? `${detectorName(app.detector)} is not installed. Its favourite settings can still be ` +
          "written; it reads them once it is installed."
        : `${detectorName(app.detector)} is not installed, so the actions for this paper are ` +
          "off. Install it, or choose a paper for another print application, then choose " +
          "“Detect again”.";
    const plugins = byId("plugin-name");
    for (const option of plugins.options) {
      const entry = Object.values(PRINT_APPS).find((a) => a.plugin === option.value);
      option.disabled = missing.has(entry?.detector);
      option.textContent = `${option.textContent.replace(/ \(not installed\)$/, "")}${
        option.disabled ? " (not installed)" : ""
      }`;
    }
    const usable = [...plugins.options].find((option) => !option.disabled);
    if (plugins.selectedOptions[0]?.disabled && usable) plugins.value = usable.value;
    byId("ps-launch").disabled = editorMissing || !usable;
  };
  watch("medium", showPrintApps);

  const detect = async () => {
    const body = byId("app-table").tBodies[0];
    body.replaceChildren();
    const failures = [];
    const answers = await Promise.all(
      DETECTORS.map(([name]) =>
        run(name).catch((error) => (failures.push(error.message), undefined)),
      ),
    );
    // The image editor's actions need the image editor; those of a missing one stay off, with
    // the reason beside them.
    const editor = answers[DETECTORS.findIndex(([name]) => name === "PhotoshopApplications")];
    const noEditor = editor !== undefined && !editor?.length;
    editorMissing = noEditor;
    for (const id of ["ps-colour", "ps-proof", "ps-open", "ps-launch"])
      byId(id).disabled = noEditor;
    byId("editor-missing").hidden = !noEditor;
    answers.forEach((found, index) => {
      const name = DETECTORS[index][0];
      if (found !== undefined && !found?.length) missing.add(name);
      else missing.delete(name);
    });
    showPrintApps();
    answers.forEach((found, index) => {
      if (found === undefined) return;
      const rows = found?.length
        ? found
        : [{ name: `${DETECTORS[index][1]}: not installed`, version: "", isRunning: false }];
      for (const app of rows) {
        const tr = document.createElement("tr");
        for (const text of [app.name, app.version || "-", app.isRunning ? "yes" : "no"])
          tr.append(Object.assign(document.createElement("td"), { textContent: text }));
        body.append(tr);
      }
    });
    try {
      systemPrinters = (await run("InstalledPrinters")) ?? [];
    } catch (error) {
      failures.push(error.message);
    }
    printerList.replaceChildren(
      ...systemPrinters.map((p, i) =>
        Object.assign(document.createElement("option"), {
          value: String(i),
          textContent: `${p.printerNameFromPrinterInfo || p.queueName || p.driverName} (${p.driverName})`,
        }),
      ),
    );
    if (!systemPrinters.length)
      printerList.append(
        Object.assign(document.createElement("option"), {
          value: "",
          textContent: "No system printer found",
        }),
      );
    const keep = systemPrinters.findIndex((p) => p.queueName === saved.queueName);
    if (keep >= 0) printerList.value = String(keep);
    if (failures.length) throw new Error(failures.join(" "));
  };

  const chosenPaper = () => {
    if (!shared.printer || !shared.medium) throw new Error("Choose a printer and a paper first.");
    return { printer: shared.printer, medium: shared.medium };
  };

  // The colour settings follow the region of the interface's locale until the user picks one.
  const region = (navigator.language || "").split("-")[1] ?? "";
  byId("region").value =
    region === "JP" ? "JP" : ["US", "CA", "MX", "PR"].includes(region) ? "US" : "EU";
  printerList.addEventListener("change", () =>
    saveSettings({ queueName: systemPrinters[Number(printerList.value)]?.queueName ?? null }),
  );
  byId("detect-apps").addEventListener("click", (event) =>
    act(event.currentTarget, status, detect),
  );
  byId("ps-colour").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () =>
      result(
        scriptOutcome(
          "Colour settings",
          await run("Photoshop_ColorSettings", { body: byId("region").value }),
        ),
      ),
    ),
  );
  byId("ps-proof").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const { printer, medium } = chosenPaper();
      const specific = await run("PrintPlugIn_MediaSpecificSettings", {
        body: { pid: printer.id, mid: medium.medium.id },
      });
      const value = await run("Photoshop_ProofSettings", {
        body: {
          profileDescription: profileDescription(medium),
          blackPointCompensation: byId("ps-bpc").checked,
          blackInkSimulation: medium.medium.simulateBlackInk,
          renderingIntent: specific?.result ? specific.renderingIntent : 2,
        },
      });
      result(scriptOutcome("Proof settings", value));
    }),
  );
  byId("ps-open").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const checked = await run("CheckAliasImgFile", { body: byId("image-path").value });
      if (checked?.resulterr || !checked?.outfile?.length)
        throw new Error(
          "Give the path of an image file (an empty entry between commas is not one).",
        );
      for (const path of checked.outfile)
        result(
          scriptOutcome(`Opening ${path}`, await run("Photoshop_OpenImageFile", { body: path })),
        );
    }),
  );
  byId("ps-launch").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () =>
      result(
        scriptOutcome(
          "Print plug-in",
          await run("Photoshop_LaunchPrintPlugIn", { body: byId("plugin-name").value }),
        ),
      ),
    ),
  );
  byId("write-favourite").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const { printer, medium } = chosenPaper();
      const system = systemPrinters[Number(printerList.value)] ?? {};
      const specific = await run("PrintPlugIn_MediaSpecificSettings", {
        body: { pid: printer.id, mid: medium.medium.id },
      });
      const value = await run("PrintPlugIn_Settings", {
        body: {
          pid: printer.id,
          mid: medium.medium.id,
          pqn: system.queueName ?? "",
          pi: system.printerIdentifier ?? "",
          mdn: mediumName(medium),
          pd: profileDescription(medium),
          pdn: system.driverName ?? printer.name,
          renderingIntent: specific?.result ? specific.renderingIntent : 2,
          printerNameFromPrinterInfo: system.printerNameFromPrinterInfo ?? "",
          serialNo: system.serialNo ?? "",
          officialPluginID: medium.medium.officialPluginID,
        },
      });
      if (!value?.result)
        throw new Error(
          `The favourite settings could not be written${value?.path ? ` to ${value.path}` : ""}.`,
        );
      result(`The favourite settings were written to ${value.path}.`);
    }),
  );
  byId("close-print-app").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const { medium } = chosenPaper();
      const value = await run("PrintPlugIn_Terminate", { body: medium.medium.officialPluginID });
      result(
        value?.result
          ? "The print application was asked to close."
          : "The print application is not running.",
      );
    }),
  );

  await act(null, status, detect, "Looking for the applications…");
}
