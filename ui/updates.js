// Keep current: the offered update with download progress, cancel, install and delete, and the
// manual in the user's language.
import { on } from "./bridge.js";
import { run } from "./commands.js";
import { facts } from "./page.js";

export async function init(context) {
  const { byId, act, note } = context;
  const status = byId("updates-status");
  const outcome = byId("download-outcome");
  const bar = byId("download-progress");
  let downloaded = "";
  const buttons = (downloading) => {
    byId("download").disabled = downloading || !byId("download").dataset.offered;
    byId("cancel-download").disabled = !downloading;
    byId("install").disabled = downloading || !downloaded;
    byId("delete-download").disabled = downloading || !downloaded;
  };
  const say = (text, kind) => {
    outcome.textContent = text;
    outcome.className = `outcome ${kind ?? ""}`;
    note(text, { error: kind === "error" });
  };

  on("UpdateDownloadingProgress", (payload) => {
    let progress;
    try {
      progress = JSON.parse(payload);
    } catch {
      return;
    }
    if (progress.status === "Progress") {
      const rate = Math.max(0, Math.min(100, Number(progress.rate) || 0));
      bar.value = rate;
      byId("download-percent").textContent = `${rate} %`;
    } else if (progress.status === "FileClosing") {
      say("Finishing the download…");
    } else if (progress.status === "Done") {
      downloaded = progress.path ?? "";
      bar.value = 100;
      byId("download-percent").textContent = "100 %";
      say(`The update was downloaded to ${downloaded}.`, "good");
    } else if (progress.status === "Failed") {
      say("The download failed or was cancelled.", "error");
    }
  });

  byId("check-update").addEventListener("click", (event) =>
    act(
      event.currentTarget,
      status,
      async () => {
        const info = await run("UpdateInformation");
        const offered = Boolean(info?.updateVersion);
        byId("download").dataset.offered = offered ? "yes" : "";
        facts(byId("update-facts"), [
          ["Installed", info?.currentVersion ?? "-"],
          ["Offered", offered ? info.updateVersion : "no update is offered"],
        ]);
        buttons(false);
      },
      "Checking for updates…",
    ),
  );
  byId("download").addEventListener("click", () =>
    act(null, status, async () => {
      bar.value = 0;
      byId("download-percent").textContent = "0 %";
      buttons(true);
      try {
        const value = await run("StartUpdateDownloading");
        if (!value?.result && !outcome.textContent) say("The download failed.", "error");
      } finally {
        buttons(false);
      }
    }),
  );
  byId("cancel-download").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const value = await run("CancelUpdateDownloading");
      if (!value?.result) throw new Error("The download could not be cancelled.");
    }),
  );
  byId("install").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const value = await run("UpdateInstaller_Execute");
      if (!value?.result) throw new Error("The installer could not be started.");
      say("The installer was started.", "good");
    }),
  );
  byId("delete-download").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const value = await run("UpdateFile_Delete", { body: downloaded });
      if (!value?.result) throw new Error(`${downloaded} could not be deleted.`);
      downloaded = "";
      buttons(false);
      say("The downloaded file was deleted.");
    }),
  );
  byId("open-manual").addEventListener("click", (event) =>
    act(event.currentTarget, status, async () => {
      const exists = await run("Manual_Existence");
      if (!exists?.result) throw new Error("The manual is not installed.");
      const opened = await run("Manual_Open");
      if (!opened?.result) throw new Error("The manual could not be opened.");
      byId("manual-outcome").textContent = "The manual was opened.";
    }),
  );
}
