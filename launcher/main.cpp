// VelMora: the program the user starts. It hands the plug-ins folder to the plug-in library and
// the settings and local-storage locations to the web-UI host, then creates, initialises and
// runs the host, which serves the HTML interface and the core. "--version" prints the version.
#include <cstdio>
#include <cstring>
#include <string>

#include "bridge/paths.h"
#include "bridge/provision.h"
#include "platform/Pontel.h"
#include "platform/libModra_x64.h"

int main(int argc, char** argv) {
  const std::string plugins = vlm::pluginsFolder();
  Mdr_SetRegistryPath(plugins.c_str());
  const std::string settings = vlm::toUtf8(vlm::configFile());
  Pontel_SetSettingsFilePath(settings.c_str());

  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") != 0) continue;
    Mdr_Init(0);
    std::printf("%s: version %s\n", Mdr_GetApplicationName(), Mdr_GetApplicationVersion());
    Mdr_Terminate();
    return 0;
  }

  Pontel_CreateApplication(argc, argv);
  const std::string storage = vlm::toUtf8(vlm::localStorageFolder());
  Pontel_SetLocalStoragePath(storage.c_str());
  Mdr_Init(1);
  // A fresh data root gets the plug-ins folder staged or installed beside the program.
  std::string why;
  if (!vlm::provisionPlugins(vlm::stagedPluginsFolder(vlm::programFolder()), plugins, why)) {
    std::fprintf(stderr, "VelMora: %s\n", why.c_str());
    Mdr_Terminate();
    return 1;
  }
  const std::string exports = Mdr_GetRegistryExportsPath();
  const std::string html = Mdr_GetRegistryHtmlPath();
  // A host that cannot start is a failure; an exit code of 0 would report it as success.
  int exitCode = 1;
  if (Pontel_InitApplication(html.c_str(), exports.c_str()) == 0) {
    exitCode = Pontel_ExecApplication();
  } else {
    std::fprintf(stderr, "VelMora: %s\n", Pontel_GetLastError());
  }
  Mdr_Terminate();
  return exitCode;
}
