// PrintersMediaRels: the catalogue's printers with their media, read statement by statement
// from the settings databases, then marked against the installed profiles' descriptions.
#include "mediadb/printers_media.h"

#include <string>
#include <utility>
#include <vector>

#include "bridge/information.h"
#include "monitor/profiles.h"

namespace vlm {

using kestrajson::Value;

namespace {

Value mediumOf(MediaDatabase& database, const Row& row, int32_t printerVendorId) {
  const int32_t mediaId = row.integer("MediaID");
  Value medium;
  medium["id"] = Value(mediaId);
  medium["name"] = row.text("MediaName");
  // A String here, unlike the Integer vendor ids of the other commands: the interface reads it so.
  medium["vendorID"] = row.text("MediaVendorID");
  medium["simulateBlackInk"] = Value(row.text("SimulateBlackInk") != "0");
  medium["LocalizedName"] = getLocalizedMediaNames(database, mediaId);
  medium["officialPluginID"] = Value(officialPluginOf(row, printerVendorId));
  return medium;
}

Value requirementsOf(MediaDatabase& database, int32_t printerId, int32_t mediaId) {
  Value requirements;
  for (const Row& row :
       database.queryAllConnections(Statement::Requirements, {printerId, mediaId})) {
    requirements[row.text("Type")] = row.text("Value");
  }
  return requirements;
}

Value supportedMediaEntry(MediaDatabase& database, const Row& row, int32_t printerId,
                          int32_t printerVendorId) {
  const int32_t mediaId = row.integer("MediaID");
  Value entry;
  entry["medium"] = mediumOf(database, row, printerVendorId);
  const std::vector<Row> alternatives =
      database.queryAllConnections(Statement::AlternativeMedia, {printerId, mediaId});
  if (!alternatives.empty()) {
    entry["alternativeMediaID"] = Value(alternatives.front().integer("AlternativeMediaID"));
  }
  entry["profileDescriptions"] = getLocalizedProfileDescriptions(database, printerId, mediaId);
  entry["requirements"] = requirementsOf(database, printerId, mediaId);
  return entry;
}

bool isInstalled(const std::string& description, const std::vector<std::string>& installed) {
  for (const std::string& candidate : installed) {
    if (candidate == description) return true;
  }
  return false;
}

}  // namespace

Value getLocalizedMediaNames(MediaDatabase& database, int32_t mediaId) {
  Value names;
  for (const Row& row : database.queryAllConnections(Statement::LocalizedMediaNames, {mediaId})) {
    Value name;
    name["language"] = row.text("LanguageName");
    name["locale"] = row.text("LocaleName");
    name["string"] = row.text("LocalizedString");
    names.append(std::move(name));
  }
  return names;
}

Value getLocalizedProfileDescriptions(MediaDatabase& database, int32_t printerId, int32_t mediaId) {
  Value descriptions;
  // The statement takes the medium first, then the printer.
  for (const Row& row : database.queryAllConnections(Statement::LocalizedProfileDescriptions,
                                                     {mediaId, printerId})) {
    Value description;
    description["locale"] = row.text("LocaleName");
    description["description"] = row.text("LocalizedString");
    descriptions.append(std::move(description));
  }
  return descriptions;
}

Value getPrintersMediaRels(MediaDatabase& database) {
  Value printers;
  for (const Row& printerRow : database.queryFirstConnection(Statement::Printers)) {
    const int32_t printerId = printerRow.integer("id");
    const int32_t printerVendorId = printerRow.integer("PrinterVendorID");
    Value media;
    for (const Row& row : database.queryAllConnections(Statement::SupportedMedia, {printerId})) {
      media.append(supportedMediaEntry(database, row, printerId, printerVendorId));
    }
    Value printer;
    printer["printerID"] = Value(printerId);
    printer["supportedMedia"] = std::move(media);
    printers.append(std::move(printer));
  }
  return printers;
}

void markInstalledProfiles(Value& printers, const std::vector<std::string>& installed) {
  if (!printers.isArray()) return;
  for (size_t p = 0; p < printers.size(); ++p) {
    // Looked at through get first, so that nothing is added where a member is missing.
    if (!printers.at(p).get("supportedMedia").isArray()) continue;
    Value& media = printers[p]["supportedMedia"];
    for (size_t m = 0; m < media.size(); ++m) {
      if (!media.at(m).get("profileDescriptions").isArray()) continue;
      Value& descriptions = media[m]["profileDescriptions"];
      for (size_t d = 0; d < descriptions.size(); ++d) {
        Value& description = descriptions[d];
        const bool exists = isInstalled(description.get("description").textValue(), installed);
        description["exists"] = Value(exists);
      }
    }
  }
}

namespace bridge {

void PrintersMediaRels::handleGet(BridgeResult& result, const BridgeRequest&) {
  MediaDatabase database;
  if (!database.openSettings()) return;
  Value printers = getPrintersMediaRels(database);
  const std::vector<std::string> installed =
      GetSystemICCProfiles(profileCachePath(), localeIdentifier());
  database.close();
  markInstalledProfiles(printers, installed);
  result.value = std::move(printers);
}

}  // namespace bridge
}  // namespace vlm
