// The catalogue commands: each opens the settings databases for the length of one call, runs
// its lookup and answers it; a failed open answers null.
#include "mediadb/catalogue.h"

#include <string>
#include <vector>

#include "bridge/logging.h"
#include "bridge/setup.h"
#include "mediadb/rows.h"
#include "platform/libModra_x64.h"

namespace vlm {

using kestrajson::Value;

namespace {

// A null registry path is replaced by an empty string, so joinPath is not handed a null pointer.
std::string registryDatabaseFolder() {
  const char* registry = Mdr_GetRegistryPath();
  return joinPath(registry ? registry : "", "db");
}

// The common shape of the list commands: open, look up, close, answer.
template <typename Lookup>
void answerLookup(BridgeResult& result, Lookup lookup) {
  MediaDatabase database;
  // Leaving early keeps result.value untouched, which is how a failed open comes to answer null.
  if (!database.openSettings()) return;
  // The lookup builds a complete Value while the connections are open. If it throws, the
  // assignment below is not reached and result.value stays as it was.
  Value value = lookup(database);
  database.close();
  result.value = std::move(value);
}

void logOpenError(const char* what, const std::string& detail) {
  VLM_LOG_ERROR("GetMediaPluginSupportedPrinters\t%s(%s)", what, detail.c_str());
}

// Joins paths for a log line: {"a.db", "b.db"} gives "a.db : b.db", and an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) {
    if (!text.empty()) text += " : ";
    text += path;
  }
  return text;
}

// Opens the settings databases of the current list; logs the list that failed.
bool openSettingsLogged(MediaDatabase& database) {
  if (database.openSettings()) return true;
  // The list is read at the moment of failure, so after a rebuild the second log line shows the
  // new list, not the one that failed first.
  logOpenError("db open err", joined(settingsDatabaseList()));
  return false;
}

// The list answers whose objects are their rows' columns, one table each.
using enum ColumnKind;
// clang-format off
constexpr ColumnField kVendorFields[] = {
    {"id",   "id",         Integer},
    {"name", "VendorName", Text},
};
constexpr ColumnField kLightingFields[] = {
    {"id",       "id",            Integer},
    {"name",     "LightingName",  Text},
    {"vendorID", "LightVendorID", Integer},
};
// A row stands for a printer and plug-in pair, so a printer with two plug-ins yields two objects
// and PrinterID alone does not tell them apart.
constexpr ColumnField kSupportedPrinterFields[] = {
    {"id",               "id",                   Integer},
    {"driverName",       "PrinterName",          Text},
    {"vendorID",         "PrinterVendorID",      Integer},
    {"destinationID",    "PrinterDestinationID", Integer},
    {"officialPluginID", "OfficialPluginID",     Integer},
    {"PrinterID",        "PrinterID",            Integer},
};
// The dot in a key nests the answer: columns holding 0.31 and 0.33 come out as
// "whitePoint":{"x":0.31,"y":0.33}.
constexpr ColumnField kWhitePointFields[] = {
    {"lightingID",   "LightingID",  Integer},
    {"mediaID",      "MediaID",     Integer},
    {"whitePoint.x", "WhitePointx", Real},
    {"whitePoint.y", "WhitePointy", Real},
};
// clang-format on

}  // namespace

Value getVendors(MediaDatabase& database) {
  return mapRows(database.queryFirstConnection(Statement::Vendors), kVendorFields);
}

Value getLightings(MediaDatabase& database) {
  return mapRows(database.queryFirstConnection(Statement::Lightings), kLightingFields);
}

Value getSupportedPrinters(MediaDatabase& database) {
  return mapRows(database.queryFirstConnection(Statement::PrinterPlugins), kSupportedPrinterFields);
}

// Unlike the three lookups above, this one gathers rows from all open databases, and nothing here
// removes a lighting and media pair that two of them share.
Value getWhitePoints(MediaDatabase& database) {
  return mapRows(database.queryAllConnections(Statement::WhitePoints), kWhitePointFields);
}

Value getPluginOfficialMedia(MediaDatabase& pluginDatabase, int32_t selector,
                             const std::map<int32_t, int32_t>& vendorOf) {
  // Starts as Null and turns into an Array at the first append, so a database without matching
  // rows answers null, not an empty list.
  Value printers;
  for (const Row& row :
       pluginDatabase.queryAllConnections(Statement::PluginOfficialMedia, {selector})) {
    const int32_t printerId = row.integer("PrinterID");
    const auto vendor = vendorOf.find(printerId);
    // A printer missing from vendorOf counts as vendor 0. For a row without a plug-in id, printer
    // 7 with vendorOf {7: 1} gets 1, while {7: 3} or no entry for 7 gets 2.
    const int32_t pluginId = officialPluginOf(row, vendor == vendorOf.end() ? 0 : vendor->second);
    Value printer;
    printer["PrinterID"] = Value(printerId);
    printer["OfficialPluginID"] = Value(pluginId);
    printers.append(std::move(printer));
  }
  return printers;
}

namespace bridge {

void Vendors::handleGet(BridgeResult& result, const BridgeRequest&) {
  answerLookup(result, getVendors);
}

void SupportedLights::handleGet(BridgeResult& result, const BridgeRequest&) {
  answerLookup(result, getLightings);
}

void SupportedPrinters::handleGet(BridgeResult& result, const BridgeRequest&) {
  answerLookup(result, getSupportedPrinters);
}

void WhitePoints::handleGet(BridgeResult& result, const BridgeRequest&) {
  answerLookup(result, getWhitePoints);
}

void PropertyList::handleGet(BridgeResult& result, const BridgeRequest&) {
  // getPropertyList is a member function, so a lambda gives it the call shape answerLookup
  // expects.
  answerLookup(result, [](MediaDatabase& database) { return database.getPropertyList(); });
}

void GetMediaPluginSupportedPrinters::handleGet(BridgeResult& result,
                                                const BridgeRequest& request) {
  const int32_t selector = osSelector();

  MediaDatabase settings;
  if (!openSettingsLogged(settings)) {
    // The list may predate the folder's current files (or Setup): read the folder again.
    buildSettingsDatabaseList(registryDatabaseFolder());
    // There is one retry only; a second failure is logged too and leaves the answer null.
    if (!openSettingsLogged(settings)) return;
  }
  // Copies the vendor ids out so that the settings databases can be closed before the plug-in
  // database is opened. Should an id occur twice, the later entry wins.
  std::map<int32_t, int32_t> vendorOf;
  for (const PrinterEntry& printer : settings.getPrinterList()) {
    vendorOf[printer.id] = printer.vendorId;
  }
  settings.close();

  const std::string path = request.params.get("dbFilePath").asText("");
  MediaDatabase plugin;
  // SQLite opens a private temporary database for an empty name; no path names no file.
  if (path.empty() || !plugin.open({path})) {
    logOpenError("plugindb open err", path);
    return;
  }
  Value printers = getPluginOfficialMedia(plugin, selector, vendorOf);
  plugin.close();
  result.value = std::move(printers);
}

void UpdateDBFilesList::handlePut(BridgeResult& result, const BridgeRequest&) {
  // The same rebuild that GetMediaPluginSupportedPrinters falls back on, but run on request,
  // without waiting for an open to fail.
  buildSettingsDatabaseList(registryDatabaseFolder());
  result.value["result"] = true;
}

}  // namespace bridge
}  // namespace vlm
