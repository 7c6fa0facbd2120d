// The Version and SystemInformation commands and the texts they share with other subsystems.
#include "bridge/information.h"

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/setup.h"
#include "mediadb/database.h"
#include "platform/libModra_x64.h"
#include "platform/libQuintFix_x64.h"
#include "platform/libVosk_x64.h"
#include "platform/system.h"

namespace vlm {

namespace {

constexpr int32_t kWindows = 1;

std::string text(const char* reported) {
  return reported ? reported : "";
}

const char* osKindName(int32_t kind) {
  switch (kind) {
    case 1:
      return "win";
    case 2:
      return "mac";
    case 3:
      return "lin";
    default:
      return nullptr;
  }
}

// The settings files as they stand: their paths with each one's stamp; nothing when one of them
// is no plain regular file (missing, a link, anything else), whose reading is then never kept.
struct SettingsFiles {
  std::vector<std::string> paths;
  std::vector<sys::FileStamp> stamps;
  bool operator==(const SettingsFiles&) const = default;
};

std::optional<SettingsFiles> settingsFiles() {
  SettingsFiles files{settingsDatabaseList(), {}};
  for (const std::string& path : files.paths) {
    sys::FileStamp stamp = sys::fileStamp(path);
    if (!stamp.exists || stamp.link || !S_ISREG(stamp.mode)) return std::nullopt;
    files.stamps.push_back(stamp);
  }
  return files;
}

// The settings files' "version" property; nothing when they cannot be opened.
std::optional<std::string> readDatabaseVersion() {
  MediaDatabase database;
  if (!database.openSettings()) return std::nullopt;
  const kestrajson::Value properties = database.getPropertyList();
  database.close();
  return properties.get("version").asText("");
}

// Opening the settings files costs SQLite a reading of their schemas, and the interface asks
// for the version over and over. The property is kept with the files' paths and stamps it was
// read from, and read again as soon as either differs, so a file replaced or changed is seen
// by the next call; a reading is kept only when the stamps did not move while it ran. Calls
// come on many threads.
std::optional<std::string> databaseVersion() {
  static std::mutex mutex;
  static std::optional<std::pair<SettingsFiles, std::string>> kept;
  const std::optional<SettingsFiles> before = settingsFiles();
  if (before) {
    std::lock_guard<std::mutex> lock(mutex);
    if (kept && kept->first == *before) return kept->second;
  }
  std::optional<std::string> version = readDatabaseVersion();
  if (version && before && settingsFiles() == before) {
    std::lock_guard<std::mutex> lock(mutex);
    kept.emplace(*before, *version);
  }
  return version;
}

}  // namespace

std::string currentVersionText() {
  const std::optional<std::string> version = databaseVersion();
  if (!version) return {};
  return toUtf8(text(Mdr_GetApplicationVersion())) + " - " + *version + " - " +
         toUtf8(text(QntGetCorrectionDataVersionStr()));
}

std::string localeIdentifier() {
  const std::string language = toUtf8(text(VoskEnumLocaleLanguage(0)));
  const std::string locale = toUtf8(text(VoskGetLocaleName()));
  if (language.empty()) return locale;
  // A locale name too short to have a country part leaves the language alone, instead of
  // failing the command.
  if (locale.size() < 2) return language;
  return language + locale.substr(2, 5);
}

namespace bridge {

void Version::handleGet(BridgeResult& result, const BridgeRequest&) {
  result.value["applicationName"] = text(Mdr_GetApplicationName());
  result.value["currentVersion"] = currentVersionText();
}

void SystemInformation::handleGet(BridgeResult& result, const BridgeRequest&) {
  kestrajson::Value information;
  const int32_t kind = VoskGetOSKind();
  if (const char* name = osKindName(kind)) information["OSKind"] = name;
  information["OSName"] = toUtf8(text(VoskGetOSName()));
  information["OSNameShort"] = toUtf8(text(VoskGetOSNameShort()));
  if (kind == kWindows) {
    information["OSEdition"] = toUtf8(text(VoskGetOSEdition()));
    information["OSSPVersion"] = toUtf8(text(VoskGetOSSPVersion()));
  }
  information["OSArchitecture"] = kestrajson::Value(VoskGetOSArchitecture());
  information["Lang"] = toUtf8(preferredLanguage());
  information["Locale"] = localeIdentifier();
  information["DecimalPoint"] = toUtf8(text(VoskGetLocaleDecimalSeparator()));
  result.value = std::move(information);
}

}  // namespace bridge
}  // namespace vlm
