// The launcher's start-up, apart from main so that it can run against other outside functions
// than the real libraries' (a test hands it recording ones).
#pragma once

#include <cstdint>
#include <string>

namespace vlm {

// The plug-in library's and the web-UI host's functions, as the launcher calls them.
struct LauncherCalls {
  void (*setRegistryPath)(const char* path);
  int32_t (*init)(int32_t mode);
  void (*terminate)();
  const char* (*applicationName)();
  const char* (*applicationVersion)();
  const char* (*exportsPath)();
  const char* (*htmlPath)();
  void (*setSettingsFilePath)(const char* path);
  int32_t (*createApplication)(int argc, char** argv);
  void (*setLocalStoragePath)(const char* path);
  int32_t (*initApplication)(const char* htmlLocation, const char* exportsFolder);
  int32_t (*execApplication)();
  const char* (*lastError)();
};

// Hands the locations over, answers "--version", or provisions the data root from
// stagedPlugins and runs the host. Returns the process's exit code: 0 after the version line or
// a clean stop, the host's code after a run, and 1 (with one line on standard error) when a
// library cannot be prepared, the host cannot be created or started, or provisioning fails.
int runLauncher(int argc, char** argv, const LauncherCalls& calls,
                const std::string& stagedPlugins);

}  // namespace vlm
