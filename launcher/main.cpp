// VelMora: the program the user starts. It hands the plug-ins folder to the plug-in library and
// the settings and local-storage locations to the web-UI host, then creates, initialises and
// runs the host, which serves the HTML interface and the core. "--version" prints the version.
#include "bridge/paths.h"
#include "bridge/provision.h"
#include "launcher/launcher.h"
#include "launcher/parent_console.h"
#include "platform/Pontel.h"
#include "platform/libModra_x64.h"

int main(int argc, char** argv) {
  vlm::useParentConsole();
  const vlm::LauncherCalls libraries{
      .setRegistryPath = Mdr_SetRegistryPath,
      .init = Mdr_Init,
      .terminate = Mdr_Terminate,
      .applicationName = Mdr_GetApplicationName,
      .applicationVersion = Mdr_GetApplicationVersion,
      .exportsPath = Mdr_GetRegistryExportsPath,
      .htmlPath = Mdr_GetRegistryHtmlPath,
      .setSettingsFilePath = Pontel_SetSettingsFilePath,
      .createApplication = Pontel_CreateApplication,
      .setLocalStoragePath = Pontel_SetLocalStoragePath,
      .initApplication = Pontel_InitApplication,
      .execApplication = Pontel_ExecApplication,
      .lastError = Pontel_GetLastError,
  };
  return vlm::runLauncher(argc, argv, libraries, vlm::stagedPluginsFolder(vlm::programFolder()));
}
