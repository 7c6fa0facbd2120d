// PrintersMediaRels: the catalogue's printers with their media, read from the settings
// databases, then marked against the installed profiles' descriptions.
//
// The answer is defined by one statement per printer and four per supported medium, which at a
// large catalogue are hundreds of thousands of statements. They are read instead with one
// statement per kind and file: the keys the statements would take go in as a JSON array, and
// each key's rows come from a loop inside SQLite that runs, key after key, the very search the
// single statement would (CROSS JOIN keeps the keys outside; automatic indexes are off while it
// runs, so a file without indexes is scanned in row order as the single statement scans it). So
// every key's rows arrive as many and in the order they always did, and rows that several
// entries share (a medium's names) are built once. Should any of these statements fail, the
// answer is read statement by statement as before, which meets the same failure at the same
// point and reports it as it always did.
#include "mediadb/printers_media.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

namespace {

// The answer exactly as the single statements define it, one statement after the other.
Value printersStatementByStatement(MediaDatabase& database) {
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

// The grouped statements; ?1 is the JSON array of keys, k.key a key's place in it. A pair key
// is the printer times 2^32 plus the medium moved into 0..2^32-1.
constexpr const char* kSupportedMediaOfPrinters =
    "SELECT k.key, t.* FROM json_each(?1) k CROSS JOIN v_app_SupportedMedia t "
    "WHERE t.PrinterID=k.value AND (t.OsID=1 OR t.OsID=3)";
constexpr const char* kAlternativesOfPairs =
    "SELECT k.key, t.* FROM json_each(?1) k CROSS JOIN t_AlternativeMedia t "
    "WHERE t.PrinterID=k.value>>32 AND t.MediaID=(k.value&4294967295)-2147483648";
constexpr const char* kRequirementsOfPairs =
    "SELECT k.key, t.* FROM json_each(?1) k CROSS JOIN t_PrinterMediaRequirement t "
    "WHERE t.PrinterID=k.value>>32 AND t.MediaID=(k.value&4294967295)-2147483648 AND "
    "(t.OsID=1 OR t.OsID=3)";
constexpr const char* kNamesOfMedia =
    "SELECT k.key, t.* FROM json_each(?1) k CROSS JOIN v_app_LocalizedMediaName t "
    "WHERE t.MediaID=k.value";
constexpr const char* kDescriptionsOfPairs =
    "SELECT k.key, t.* FROM json_each(?1) k CROSS JOIN v_app_LocalizedICCProfile t "
    "WHERE t.MediaID=(k.value&4294967295)-2147483648 AND t.PrinterID=k.value>>32 AND "
    "(t.OsID=1 OR t.OsID=3)";

int64_t pairKey(int32_t printerId, int32_t mediaId) {
  return static_cast<int64_t>(printerId) * 4294967296 +
         (static_cast<int64_t>(mediaId) + 2147483648);
}

std::string keyArray(const std::vector<int64_t>& keys) {
  std::string text = "[";
  for (const int64_t key : keys) {
    if (text.size() > 1) text += ',';
    text += std::to_string(key);
  }
  return text + "]";
}

// The place of each named column in a grouped statement's rows, as Row reads them: the last
// column of that name (the key's own column, the first, is never one of them), or -1 when the
// rows have none, which reads as the empty text.
class Columns {
 public:
  Columns(const StatementRow& row, std::initializer_list<const char*> names) {
    for (const char* name : names) {
      int found = -1;
      for (int column = row.columnCount() - 1; column > 0 && found < 0; --column) {
        if (std::strcmp(row.columnName(column), name) == 0) found = column;
      }
      places_.push_back(found);
    }
  }
  std::string_view text(const StatementRow& row, size_t which) const {
    return places_[which] < 0 ? std::string_view() : row.text(places_[which]);
  }

 private:
  std::vector<int> places_;
};

// Runs a grouped statement on every file in order; visit gets each row with the place of its
// key and the columns it asked for.
template <typename Visit>
void eachGroupedRow(MediaDatabase& database, const char* sql, const std::string& keys,
                    std::initializer_list<const char*> names, Visit visit) {
  for (size_t c = 0; c < database.connectionCount(); ++c) {
    std::unique_ptr<Columns> columns;
    visitRows(database.connection(c), sql, keys, [&](const StatementRow& row) {
      if (!columns) columns = std::make_unique<Columns>(row, names);
      visit(static_cast<size_t>(row.integer(0)), *columns, row);
    });
  }
}

Value textValue(std::string_view text) {
  return Value(text);
}

int32_t readIntOf(std::string_view text) {
  return readInt(std::string(text));
}

// Automatic indexes off on every file while the grouped statements run, as they were before.
class AutomaticIndexesOff {
 public:
  explicit AutomaticIndexesOff(MediaDatabase& database) : database_(database) {
    set("PRAGMA automatic_index=OFF");
  }
  ~AutomaticIndexesOff() { set("PRAGMA automatic_index=ON"); }
  AutomaticIndexesOff(const AutomaticIndexesOff&) = delete;
  AutomaticIndexesOff& operator=(const AutomaticIndexesOff&) = delete;

 private:
  void set(const char* pragma) noexcept {
    for (size_t c = 0; c < database_.connectionCount(); ++c)
      setConnectionPragma(database_.connection(c), pragma);
  }
  MediaDatabase& database_;
};

struct SupportedRow {
  int32_t mediaId;
  std::string name, vendor;
  bool simulateBlackInk;
  std::string officialPlugin;
};

// Two texts of a row kept for its key (a description's locale and text, a requirement's Type
// and Value): held as texts rather than values until the key's entry is written.
struct TextRow {
  size_t key;
  std::string first, second;
};

// The rows of every key, each key's in the order its single statement gives them.
class KeyedTexts {
 public:
  void add(size_t key, std::string_view first, std::string_view second) {
    rows_.push_back({key, std::string(first), std::string(second)});
  }
  // After the last row: each key's rows together, files and rows kept in their order.
  void group(size_t keys) {
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const TextRow& a, const TextRow& b) { return a.key < b.key; });
    starts_.assign(keys + 1, rows_.size());
    for (size_t i = rows_.size(); i > 0; --i)
      starts_[rows_[i - 1].key] = i - 1;
    for (size_t k = keys; k > 0; --k)
      starts_[k - 1] = std::min(starts_[k - 1], starts_[k]);
  }
  std::span<const TextRow> of(size_t key) const {
    return {rows_.data() + starts_[key], rows_.data() + starts_[key + 1]};
  }

 private:
  std::vector<TextRow> rows_;
  std::vector<size_t> starts_;
};

// Everything the answer needs, read with the grouped statements; the answer is then made one
// printer at a time, so a large one need not be a tree all at once.
class GroupedRows {
 public:
  // Throws orvane::exception when a statement fails.
  explicit GroupedRows(MediaDatabase& database);

  size_t printerCount() const { return printerIds_.size(); }
  // The answer's element for the printer at place p, unmarked.
  Value printer(size_t p) const;

 private:
  std::vector<Row> printerRows_;
  std::vector<int64_t> printerIds_;
  std::vector<std::vector<SupportedRow>> supported_;
  std::map<int64_t, size_t> pairPlaces_;
  std::map<int32_t, size_t> mediumPlaces_;
  std::vector<Value> names_;  // shared by every entry of the medium
  std::vector<Value> alternatives_;
  KeyedTexts descriptions_;
  KeyedTexts requirements_;
};

GroupedRows::GroupedRows(MediaDatabase& database)
    : printerRows_(database.queryFirstConnection(Statement::Printers)) {
  if (printerRows_.empty()) return;
  AutomaticIndexesOff automaticIndexesOff(database);

  for (const Row& row : printerRows_)
    printerIds_.push_back(row.integer("id"));
  supported_.resize(printerIds_.size());
  eachGroupedRow(database, kSupportedMediaOfPrinters, keyArray(printerIds_),
                 {"MediaID", "MediaName", "MediaVendorID", "SimulateBlackInk", "OfficialPluginID"},
                 [&](size_t key, const Columns& columns, const StatementRow& row) {
                   supported_.at(key).push_back(
                       {readIntOf(columns.text(row, 0)), std::string(columns.text(row, 1)),
                        std::string(columns.text(row, 2)), columns.text(row, 3) != "0",
                        std::string(columns.text(row, 4))});
                 });

  // Every (printer, medium) pair and every medium once, in the order they first appear.
  std::vector<int64_t> pairs;
  std::vector<int64_t> media;
  for (size_t p = 0; p < printerIds_.size(); ++p) {
    for (const SupportedRow& row : supported_[p]) {
      const int64_t pair = pairKey(static_cast<int32_t>(printerIds_[p]), row.mediaId);
      if (pairPlaces_.emplace(pair, pairs.size()).second) pairs.push_back(pair);
      if (mediumPlaces_.emplace(row.mediaId, media.size()).second) media.push_back(row.mediaId);
    }
  }
  const std::string pairText = keyArray(pairs);

  names_.resize(media.size());
  eachGroupedRow(database, kNamesOfMedia, keyArray(media),
                 {"LanguageName", "LocaleName", "LocalizedString"},
                 [&](size_t key, const Columns& columns, const StatementRow& row) {
                   Value name;
                   name["language"] = textValue(columns.text(row, 0));
                   name["locale"] = textValue(columns.text(row, 1));
                   name["string"] = textValue(columns.text(row, 2));
                   names_.at(key).append(std::move(name));
                 });
  alternatives_.resize(pairs.size());
  eachGroupedRow(database, kAlternativesOfPairs, pairText, {"AlternativeMediaID"},
                 [&](size_t key, const Columns& columns, const StatementRow& row) {
                   Value& alternative = alternatives_.at(key);
                   if (alternative.isNull()) alternative = Value(readIntOf(columns.text(row, 0)));
                 });
  eachGroupedRow(database, kDescriptionsOfPairs, pairText, {"LocaleName", "LocalizedString"},
                 [&](size_t key, const Columns& columns, const StatementRow& row) {
                   descriptions_.add(key, columns.text(row, 0), columns.text(row, 1));
                 });
  descriptions_.group(pairs.size());
  eachGroupedRow(database, kRequirementsOfPairs, pairText, {"Type", "Value"},
                 [&](size_t key, const Columns& columns, const StatementRow& row) {
                   requirements_.add(key, columns.text(row, 0), columns.text(row, 1));
                 });
  requirements_.group(pairs.size());
}

Value GroupedRows::printer(size_t p) const {
  const auto printerId = static_cast<int32_t>(printerIds_[p]);
  const int32_t printerVendorId = printerRows_[p].integer("PrinterVendorID");
  Value entries;
  for (const SupportedRow& row : supported_[p]) {
    const size_t pair = pairPlaces_.at(pairKey(printerId, row.mediaId));
    Value entry;
    Value& medium = entry["medium"];
    medium["id"] = Value(row.mediaId);
    medium["name"] = row.name;
    medium["vendorID"] = row.vendor;
    medium["simulateBlackInk"] = Value(row.simulateBlackInk);
    medium["LocalizedName"] = names_[mediumPlaces_.at(row.mediaId)];
    medium["officialPluginID"] = Value(!row.officialPlugin.empty() ? readInt(row.officialPlugin)
                                       : printerVendorId == 1      ? 1
                                                                   : 2);
    if (!alternatives_[pair].isNull()) entry["alternativeMediaID"] = alternatives_[pair];
    Value& descriptions = entry["profileDescriptions"];
    for (const TextRow& text : descriptions_.of(pair)) {
      Value description;
      description["locale"] = text.first;
      description["description"] = text.second;
      descriptions.append(std::move(description));
    }
    Value& requirements = entry["requirements"];
    for (const TextRow& text : requirements_.of(pair))
      requirements[text.first] = text.second;
    entries.append(std::move(entry));
  }
  Value printer;
  printer["printerID"] = Value(printerId);
  printer["supportedMedia"] = std::move(entries);
  return printer;
}

// The grouped rows, or nothing when one of their statements failed.
std::optional<GroupedRows> readGrouped(MediaDatabase& database) {
  try {
    return std::optional<GroupedRows>(std::in_place, database);
  } catch (const orvane::exception&) {
    return std::nullopt;
  }
}

Value printersGrouped(MediaDatabase& database) {
  const GroupedRows rows(database);
  Value printers;
  for (size_t p = 0; p < rows.printerCount(); ++p)
    printers.append(rows.printer(p));
  return printers;
}

}  // namespace

Value getPrintersMediaRels(MediaDatabase& database) {
  std::optional<GroupedRows> rows = readGrouped(database);
  if (!rows) return printersStatementByStatement(database);
  Value printers;
  for (size_t p = 0; p < rows->printerCount(); ++p)
    printers.append(rows->printer(p));
  return printers;
}

Value getPrintersMediaRelsGrouped(MediaDatabase& database) {
  return printersGrouped(database);
}

Value getPrintersMediaRelsStatementByStatement(MediaDatabase& database) {
  return printersStatementByStatement(database);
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

// The answer goes out as text written one printer at a time, so the largest catalogue's answer
// never is a whole tree beside its text. The profiles are read after the rows and before the
// files close, as always.
void PrintersMediaRels::handleGet(BridgeResult& result, const BridgeRequest&) {
  MediaDatabase database;
  if (!database.openSettings()) return;
  std::optional<GroupedRows> rows = readGrouped(database);
  Value printers;
  if (!rows) printers = printersStatementByStatement(database);
  const std::vector<std::string> installed =
      GetSystemICCProfiles(profileCachePath(), localeIdentifier());
  database.close();
  if (!rows) {
    markInstalledProfiles(printers, installed);
    result.value = std::move(printers);
    return;
  }
  if (rows->printerCount() == 0) return;
  std::string error;
  for (size_t p = 0; p < rows->printerCount(); ++p) {
    Value one;
    one.append(rows->printer(p));
    markInstalledProfiles(one, installed);
    std::string& piece = result.valueTexts.emplace_back(p == 0 ? "[" : ",");
    // Integers and texts only: nothing here can fail to be written.
    kestrajson::serialize(one.at(0), piece, error);
  }
  result.valueTexts.back() += ']';
}

}  // namespace bridge
}  // namespace vlm
