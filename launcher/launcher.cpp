// The launcher's start-up. Each outside call whose result says whether it worked is checked: a
// library that could not be prepared or a host that was not created would otherwise fail later
// in a way that names neither.
#include "launcher/launcher.h"

#include <cstdio>
#include <cstring>

#include "bridge/paths.h"
#include "bridge/provision.h"

namespace vlm {
namespace {

int fail(const char* why) {
  std::fprintf(stderr, "VelMora: %s\n", why);
  return 1;
}

}  // namespace

int runLauncher(int argc, char** argv, const LauncherCalls& calls,
                const std::string& stagedPlugins) {
  const std::string plugins = pluginsFolder();
  calls.setRegistryPath(plugins.c_str());
  const std::string settings = toUtf8(configFile());
  calls.setSettingsFilePath(settings.c_str());

  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") != 0) continue;
    if (calls.init(0) != 0) {
      calls.terminate();  // harmless after a failed start, and frees what it left
      return fail("the plug-in library could not be prepared");
    }
    const std::string name = calls.applicationName();  // asked in this order, not the compiler's
    std::printf("%s: version %s\n", name.c_str(), calls.applicationVersion());
    calls.terminate();
    return 0;
  }

  if (calls.createApplication(argc, argv) != 0) return fail("the web-UI host could not be created");
  const std::string storage = toUtf8(localStorageFolder());
  calls.setLocalStoragePath(storage.c_str());
  if (calls.init(1) != 0) {
    calls.terminate();
    return fail("the plug-in library could not be prepared");
  }
  // A fresh data root gets the plug-ins folder staged or installed beside the program.
  std::string why;
  if (!provisionPlugins(stagedPlugins, plugins, why)) {
    calls.terminate();
    return fail(why.c_str());
  }
  const std::string exports = calls.exportsPath();
  const std::string html = calls.htmlPath();
  // A host that cannot start is a failure; an exit code of 0 would report it as success.
  int exitCode = 1;
  if (calls.initApplication(html.c_str(), exports.c_str()) == 0) {
    exitCode = calls.execApplication();
  } else {
    std::fprintf(stderr, "VelMora: %s\n", calls.lastError());
  }
  calls.terminate();
  return exitCode;
}

}  // namespace vlm
