// How the core is prepared for use (Setup), the settings database list, the user-interface
// language, and the Config command. The data locations are in bridge/paths.h.
#pragma once

#include <string>
#include <vector>

#include "bridge/framework.h"
#include "bridge/paths.h"

namespace vlm {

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
