// Printer and paper: the catalogue's printers with their papers, filtered by vendor, print
// application and a search text; the paper's localized name, profiles (installed or not) and
// requirements; the viewing light and the paper white it gives.
import { run } from "./commands.js";
import { facts } from "./page.js";

// The interface's locale in the catalogue's form (en_US) and its language (en).
const uiLocale = (navigator.language || "en-US").replace("-", "_");
const uiLanguage = uiLocale.split("_")[0];

// The entry of a localized list that fits the interface's locale best.
export function localized(list, key) {
  if (!Array.isArray(list) || !list.length) return null;
  return (list.find((entry) => entry.locale === uiLocale) ??
    list.find((entry) => (entry.language ?? entry.locale?.split("_")[0]) === uiLanguage) ??
    list.find((entry) => entry.locale === "en_US") ??
    list[0])[key];
}

export const mediumName = (entry) =>
  localized(entry.medium.LocalizedName, "string") ?? entry.medium.name;
export const profileDescription = (entry) =>
  localized(entry.profileDescriptions, "description") ?? "";

const PLUGINS = { 1: "Print Studio Pro", 2: "Print Layout", 3: "Professional Print & Layout" };

// The catalogue's requirement keys in words; a key not listed is split at its capitals.
const REQUIREMENTS = {
  BlackInk: "Black ink",
  MediaType: "Media type",
  PaperFeed: "Paper feed",
  PlatenGap: "Platen gap",
};
const spaced = (key) => key.replace(/(?<=[a-z])(?=[A-Z])/g, " ");

function option(value, text) {
  const node = document.createElement("option");
  node.value = String(value);
  node.textContent = text;
  return node;
}

function matches(text, search) {
  return text.toLowerCase().includes(search);
}

export async function init(context, saved) {
  const { byId, act, set, saveSettings, shared } = context;
  // The catalogue as read once at the start: printers with their papers, lights, paper whites.
  const state = { printers: [], lights: [], whitePoints: [] };
  const status = byId("print-status");
  const printerList = byId("printer");
  const mediumList = byId("medium");
  const lightList = byId("light");
  const filters = {
    vendor: byId("filter-vendor"),
    plugin: byId("filter-plugin"),
    search: byId("filter-search"),
  };

  const visiblePrinters = () => {
    const vendor = filters.vendor.value;
    const plugin = filters.plugin.value;
    const search = filters.search.value.trim().toLowerCase();
    return state.printers
      .filter((p) => !vendor || String(p.vendorID) === vendor)
      .filter((p) => !plugin || p.plugins.has(Number(plugin)))
      .map((p) => {
        const own = !search || matches(p.name, search);
        const media = own ? p.media : p.media.filter((m) => matches(mediumName(m), search));
        return { printer: p, media };
      })
      .filter(
        (row) => row.media.length || (!search && !plugin) || matches(row.printer.name, search),
      );
  };

  const showPaperWhite = () => {
    const medium = shared.medium;
    const light = shared.light;
    const found =
      medium && light
        ? state.whitePoints.find((w) => w.mediaID === medium.medium.id && w.lightingID === light.id)
        : null;
    const white = found ? { x: found.whitePoint.x, y: found.whitePoint.y } : null;
    byId("paper-white").textContent = white
      ? `x ${white.x.toFixed(4)}, y ${white.y.toFixed(4)}`
      : medium && light
        ? "This paper has no white point for this light."
        : "-";
    set("paperWhite", white);
  };

  const showDetails = (entry) => {
    const box = byId("medium-details");
    box.replaceChildren();
    if (!entry) {
      box.append(
        Object.assign(document.createElement("p"), {
          className: "muted",
          textContent: "Choose a printer and a paper.",
        }),
      );
      return;
    }
    const rows = [
      ["Paper", mediumName(entry)],
      [
        "Print application",
        PLUGINS[entry.medium.officialPluginID] ?? `plug-in ${entry.medium.officialPluginID}`,
      ],
      ["Black ink simulation", entry.medium.simulateBlackInk ? "yes" : "no"],
    ];
    if (entry.alternativeMediaID !== undefined) {
      const alternative = shared.printer?.media.find(
        (m) => m.medium.id === entry.alternativeMediaID,
      );
      rows.push([
        "Alternative paper",
        alternative ? mediumName(alternative) : `number ${entry.alternativeMediaID}`,
      ]);
    }
    for (const [type, value] of Object.entries(entry.requirements ?? {}))
      rows.push([REQUIREMENTS[type] ?? spaced(type), value]);
    const list = document.createElement("dl");
    list.className = "facts";
    facts(list, rows);
    box.append(list);
    const heading = Object.assign(document.createElement("h4"), {
      textContent: "Printer profiles",
    });
    const profiles = document.createElement("ul");
    for (const profile of entry.profileDescriptions ?? []) {
      const item = document.createElement("li");
      item.textContent = `${profile.description} (${profile.locale})`;
      const badge = document.createElement("span");
      badge.className = `badge ${profile.exists ? "installed" : "missing"}`;
      badge.textContent = profile.exists ? "installed" : "not installed";
      item.append(badge);
      profiles.append(item);
    }
    if (!profiles.children.length)
      profiles.append(
        Object.assign(document.createElement("li"), {
          textContent: "No profile is listed for this paper.",
        }),
      );
    box.append(heading, profiles);
  };

  const chooseMedium = (id) => {
    const entry = shared.printer?.media.find((m) => String(m.medium.id) === String(id)) ?? null;
    set("medium", entry);
    showDetails(entry);
    showPaperWhite();
  };

  const fillMedia = (wantedId) => {
    const row = visiblePrinters().find((r) => r.printer === shared.printer);
    const media = row?.media ?? [];
    mediumList.replaceChildren(...media.map((m) => option(m.medium.id, mediumName(m))));
    byId("medium-count").textContent = shared.printer ? `(${media.length})` : "";
    const keep =
      media.find((m) => String(m.medium.id) === String(wantedId ?? shared.medium?.medium.id)) ??
      media[0];
    mediumList.value = keep ? String(keep.medium.id) : "";
    chooseMedium(keep ? keep.medium.id : null);
  };

  const fillPrinters = (wantedPrinter, wantedMedium) => {
    const rows = visiblePrinters();
    printerList.replaceChildren(...rows.map((r) => option(r.printer.id, r.printer.name)));
    byId("printer-count").textContent = `(${rows.length} of ${state.printers.length})`;
    const search = filters.search.value.trim();
    byId("no-match").textContent = rows.length
      ? ""
      : search
        ? `No printer or paper matches “${search}”. Check the spelling, or clear the search.`
        : "No printer fits these filters. Choose “All” in a filter to see more.";
    const keep =
      rows.find((r) => String(r.printer.id) === String(wantedPrinter ?? shared.printer?.id)) ??
      rows[0];
    printerList.value = keep ? String(keep.printer.id) : "";
    set("printer", keep?.printer ?? null);
    fillMedia(wantedMedium);
  };

  printerList.addEventListener("change", () => {
    set("printer", state.printers.find((p) => String(p.id) === printerList.value) ?? null);
    fillMedia(null);
    saveSettings({
      printerID: shared.printer?.id ?? null,
      mediaID: shared.medium?.medium.id ?? null,
    });
  });
  mediumList.addEventListener("change", () => {
    chooseMedium(mediumList.value);
    saveSettings({
      printerID: shared.printer?.id ?? null,
      mediaID: shared.medium?.medium.id ?? null,
    });
  });
  lightList.addEventListener("change", () => {
    set("light", state.lights.find((l) => String(l.id) === lightList.value) ?? null);
    showPaperWhite();
    saveSettings({ lightingID: shared.light?.id ?? null });
  });
  for (const control of Object.values(filters))
    control.addEventListener("input", () => fillPrinters());

  await act(
    null,
    status,
    async () => {
      const [supported, relations, vendors, lightRows, whites] = await Promise.all([
        run("SupportedPrinters"),
        run("PrintersMediaRels"),
        run("Vendors"),
        run("SupportedLights"),
        run("WhitePoints"),
      ]);
      if (!relations)
        throw new Error(
          "The catalogue lists no printers. Check that the settings databases are installed.",
        );
      const byPrinter = new Map();
      for (const row of supported ?? []) {
        const entry = byPrinter.get(row.PrinterID) ?? {
          name: row.driverName,
          vendorID: row.vendorID,
          plugins: new Set(),
        };
        entry.plugins.add(row.officialPluginID);
        byPrinter.set(row.PrinterID, entry);
      }
      state.printers = relations.map((p) => {
        const known = byPrinter.get(p.printerID);
        return {
          id: p.printerID,
          name: known?.name ?? `Printer ${p.printerID}`,
          vendorID: known?.vendorID ?? null,
          plugins: known?.plugins ?? new Set(),
          media: p.supportedMedia ?? [],
        };
      });
      const usedVendors = new Set(state.printers.map((p) => p.vendorID));
      for (const vendor of vendors ?? []) {
        if (usedVendors.has(vendor.id)) filters.vendor.append(option(vendor.id, vendor.name));
      }
      state.lights = lightRows ?? [];
      state.whitePoints = whites ?? [];
      lightList.replaceChildren(...state.lights.map((l) => option(l.id, l.name)));
      const light = state.lights.find((l) => l.id === saved.lightingID) ?? state.lights[0] ?? null;
      lightList.value = light ? String(light.id) : "";
      set("light", light);
      fillPrinters(saved.printerID, saved.mediaID);
    },
    "Loading the printers and papers…",
  );
}
