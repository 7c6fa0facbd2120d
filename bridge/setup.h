// Where the core keeps its files, how it is prepared for use (Setup), the settings database
// list, the user-interface language, and the Config command.
#pragma once

#include <string>
#include <vector>

#include "bridge/framework.h"

namespace vlm {

// Path helpers. The separator is sys::kSeparator; sys::kForeignSeparator is converted into it.
// normalizePath: drops one trailing separator (of either kind), then converts separators.
std::string normalizePath(const std::string& path);
// first, a separator, second without a leading separator; then normalised.
std::string joinPath(const std::string& first, const std::string& second);
std::string userDataFolder();     // CSIDL_APPDATA, normalised; empty when unknown
std::string machineDataFolder();  // CSIDL_COMMON_APPDATA, normalised; empty when unknown
std::string programFolder();      // folder of the running program
std::string pluginsFolder();      // machine data folder + "Orvane/VelMora/plugins"
std::string cacheFolder();        // user data folder + "Orvane/Vel Mora/cache"
// Creates every missing folder of path up to its last separator (a trailing separator creates
// the last folder too).
bool ensureFolder(const std::string& path);
bool fileExists(const std::string& path);
// Texts are UTF-8 throughout on this platform, so this returns the text unchanged.
std::string toUtf8(const std::string& text);
// Full path of a library file in folder: name + the platform's library suffix.
std::string libraryPath(const std::string& folder, const std::string& name);

// Process-wide state, empty until Setup; guarded, since the host calls exports on several
// threads. Readers get a copy.
std::string registryPath();
void setRegistryPath(const std::string& path);
std::vector<std::string> settingsDatabaseList();
// Replaces settingsDatabaseList from the database folder: the core file "vlm-settings-core"
// first when present, then the other "vlm-settings-*" files in enumeration order; the core path
// alone when the folder holds none.
void buildSettingsDatabaseList(const std::string& databaseFolder);

// The user-interface language, asked of the localisation library: "en" when it is missing, ""
// when it answers no text.
std::string preferredLanguage();

namespace bridge {

// GET: the user interface's settings file, parsed; null when it cannot be read.
class Config : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge
}  // namespace vlm
