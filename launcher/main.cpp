// VelMora: the program the user starts. It hands the plug-ins folder to the plug-in library and
// the settings and local-storage locations to the web-UI host, then creates, initialises and
// runs the host, which serves the HTML interface and the core. "--version" prints the version.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Pontel.h"
#include "platform/libModra_x64.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;

const std::string kCoreFile = std::string("libvlm2Core") + vlm::sys::kLibrarySuffix;

// The product's folders below the machine and user data folders (both spellings are the
// product's own).
std::string machineFolder(const char* below) {
  const std::string root = vlm::sys::specialFolder(vlm::sys::Folder::CommonAppData);
  return (fs::path(root) / "Orvane/VelMora" / below).string();
}
std::string userFolder(const char* product, const char* below) {
  const std::string root = vlm::sys::specialFolder(vlm::sys::Folder::UserAppData);
  return (fs::path(root) / "Orvane" / product / below).string();
}

// The plug-ins folder the build stages beside the program, or an install puts below
// ../lib/velmora; empty when neither holds the core.
fs::path stagedPlugins() {
  const fs::path program = fs::path(vlm::sys::executablePath()).parent_path();
  const fs::path core = fs::path("exports") / vlm::sys::kPlatformFolder / kCoreFile;
  std::error_code error;
  for (const fs::path& candidate : {program / "plugins", program / "../lib/velmora/plugins"}) {
    if (fs::exists(candidate / core, error)) return candidate.lexically_normal();
  }
  return {};
}

// Copies the staged plug-ins folder into the data root when the root lacks it or holds an older
// build, so a fresh data root always works. The core is copied last, so an interrupted copy is
// redone on the next start.
bool provision(const std::string& installedText, std::string& why) {
  const fs::path installed(installedText);
  const fs::path core = fs::path("exports") / vlm::sys::kPlatformFolder / kCoreFile;
  std::error_code error;
  const fs::path staged = stagedPlugins();
  if (staged.empty()) {
    if (fs::exists(installed / core, error)) return true;
    why = "no plug-ins folder beside the program";
    return false;
  }
  if (installed.is_relative()) {
    why = "no data root (set VELMORA_ROOT or HOME)";
    return false;
  }
  if (fs::exists(installed / core, error) &&
      fs::last_write_time(installed / core, error) >= fs::last_write_time(staged / core, error))
    return true;
  fs::create_directories(installed, error);
  fs::remove(installed / core, error);
  for (const auto& entry : fs::recursive_directory_iterator(staged, error)) {
    const fs::path relative = entry.path().lexically_relative(staged);
    if (relative == core) continue;
    if (entry.is_directory()) {
      fs::create_directories(installed / relative, error);
    } else {
      fs::copy_file(entry.path(), installed / relative, fs::copy_options::overwrite_existing,
                    error);
    }
    if (error) break;
  }
  if (!error)
    fs::copy_file(staged / core, installed / core, fs::copy_options::overwrite_existing, error);
  if (error) {
    why = "cannot copy the plug-ins folder to " + installed.string() + ": " + error.message();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string plugins = machineFolder("plugins");
  Mdr_SetRegistryPath(plugins.c_str());
  const std::string settings = userFolder("Vel Mora", "config.json");
  Pontel_SetSettingsFilePath(settings.c_str());

  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") != 0) continue;
    Mdr_Init(0);
    std::printf("%s: version %s\n", Mdr_GetApplicationName(), Mdr_GetApplicationVersion());
    Mdr_Terminate();
    return 0;
  }

  Pontel_CreateApplication(argc, argv);
  const std::string storage = userFolder("VelMora", "localStorage");
  Pontel_SetLocalStoragePath(storage.c_str());
  Mdr_Init(1);
  std::string why;
  if (!provision(plugins, why)) {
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
