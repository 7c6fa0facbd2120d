// Setup, the settings database list, the preferred language and Config.
#include "bridge/setup.h"

#include <cmath>
#include <mutex>
#include <string_view>

#include "bridge/export.h"
#include "platform/libModra_x64.h"
#include "platform/libQuintFix_x64.h"
#include "platform/system.h"

namespace vlm {

namespace {

std::mutex stateMutex;
std::string registryPathValue;
std::vector<std::string> settingsDatabases;

constexpr size_t kConfigFileLimit = size_t{8} << 20;

// SQLite's own files beside a database (rollback journal, WAL and its index) share the
// database's name, so the "vlm-settings-*" wildcard would take them for databases.
bool isSideFile(const std::string& name) {
  const std::string lower = asciiLowerCase(name);
  for (const std::string_view suffix : {"-journal", "-wal", "-shm"}) {
    if (lower.size() > suffix.size() && lower.ends_with(suffix)) return true;
  }
  return false;
}

}  // namespace

std::string registryPath() {
  std::lock_guard lock(stateMutex);
  return registryPathValue;
}

void setRegistryPath(const std::string& path) {
  std::lock_guard lock(stateMutex);
  registryPathValue = path;
}

std::vector<std::string> settingsDatabaseList() {
  std::lock_guard lock(stateMutex);
  return settingsDatabases;
}

void buildSettingsDatabaseList(const std::string& databaseFolder) {
  const std::string corePath = joinPath(databaseFolder, "vlm-settings-core");
  std::vector<std::string> names = sys::findFiles(databaseFolder, "vlm-settings-*");
  std::erase_if(names, isSideFile);

  std::vector<std::string> list;
  if (names.empty()) {
    list.push_back(corePath);
  } else {
    bool coreSeen = false;
    for (const std::string& name : names) {
      const std::string path = joinPath(databaseFolder, name);
      if (!fileExists(path)) continue;
      if (asciiLowerCase(name) == "vlm-settings-core") {
        coreSeen = true;
        continue;
      }
      list.push_back(path);
    }
    if (coreSeen) list.insert(list.begin(), corePath);
  }

  std::lock_guard lock(stateMutex);
  settingsDatabases = std::move(list);
}

std::string preferredLanguage() {
  BridgeLibrary library;
  const std::string folder =
      joinPath(joinPath(pluginsFolder(), "com.orvane.framework.miltra"), sys::kPlatformFolder);
  if (!library.load(libraryPath(folder, "libmiltra"))) return "en";

  Value params;
  params["fallback"] = "en";
  params["resources"] = "ja,de,en";
  const Value reply = library.call("SystemPreferredLanguage", Value(), Value(), params, Value());
  return reply.get("data").get("value").asText();
}

namespace {

// A number beyond the double range (1e400) parses as an infinity, which no JSON text can carry:
// such a number becomes null, so the rest of the file still reaches the user interface.
void nullNonFinite(Value& value) {
  if (value.isReal() && !std::isfinite(value.realValue())) {
    value = Value();
    return;
  }
  if (value.isObject()) {
    for (const auto& member : value.members())
      nullNonFinite(value[member.first]);
  } else if (value.isArray()) {
    for (size_t i = 0; i < value.size(); ++i)
      nullNonFinite(value[i]);
  }
}

}  // namespace

namespace bridge {

void Config::handleGet(BridgeResult& result, const BridgeRequest&) {
  const std::string path = configFile();
  std::string content;
  // A special file or one past the limit answers as a missing one.
  if (!sys::readFile(path, content, kConfigFileLimit)) return;
  std::string ignored;
  // The user interface owns the file's members; a damaged file answers what could be parsed.
  kestrajson::parse(content, result.value, ignored);
  nullNonFinite(result.value);
}

}  // namespace bridge
}  // namespace vlm

VLM_EXPORT void Setup() {
  using namespace vlm;
  // Setup never fails and a C host cannot take an exception: what could not be prepared shows
  // later as failures of the commands that need it.
  try {
    ensureFolder(cacheFolder() + sys::kSeparator);
    const char* reported = Mdr_GetRegistryPath();
    setRegistryPath(reported ? reported : "");
    const std::string root = normalizePath(registryPath());
    buildSettingsDatabaseList(joinPath(root, "db"));
    const std::string correction =
        joinPath(joinPath(root, "com.orvane.vlm2.core"), "correction_data");
    QntSetExternalCorrectionDataFilePath(correction.c_str());
  } catch (...) {
  }
}
