// The web-UI host's C entry points: one application per process, created, initialised and run
// by the launcher. Exec waits for the platform's stop, which Ctrl+C, the console's close (a
// signal on Linux) and the page's /quit all ask for.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "substitutes/Pontel/host.h"
#include "substitutes/Pontel/launch.h"
#include "substitutes/Pontel/platform.h"
#include "substitutes/Pontel/storage.h"

#pragma GCC visibility push(default)
#include "platform/Pontel.h"
#pragma GCC visibility pop

namespace {

struct Application {
  std::mutex mutex;
  std::string settingsFile;
  std::string storageFolder;
  std::vector<std::string> arguments;
  bool created = false;
  bool initialised = false;
  bool running = false;
  std::string lastError;
  std::string launchAddress;
};

// Never destroyed: server threads and a late event may still reach them at exit.
Application& application() {
  static Application* instance = new Application();
  return *instance;
}
pontel::Host& host() {
  static pontel::Host* instance = new pontel::Host();
  return *instance;
}
pontel::LaunchPage& launchPage() {
  static pontel::LaunchPage* instance = new pontel::LaunchPage();
  return *instance;
}

// How long the start waits for the server to run.
constexpr std::chrono::seconds kStartBound{10};

void wake() {
  pontel::platform::wakeStop();
}

// Opens the browser on the launch page, or prints the address without a desktop.
void present(const std::string& address) {
  if (!pontel::desktopPresent()) return pontel::printAddress(address);
  std::string error;
  if (!launchPage().write(address, error)) {
    launchPage().remove();
    std::fprintf(stderr, "Vel Mora: %s\n", error.c_str());
    return pontel::printAddress(address);
  }
  // On failure the opener has printed the address already.
  if (!pontel::openInBrowser(launchPage().path(), address, error))
    std::fprintf(stderr, "Vel Mora: %s\n", error.c_str());
}

}  // namespace

extern "C" {

void Pontel_SetSettingsFilePath(const char* path) {
  Application& app = application();
  std::lock_guard lock(app.mutex);
  app.settingsFile = path ? path : "";
}

void Pontel_SetLocalStoragePath(const char* path) {
  Application& app = application();
  std::lock_guard lock(app.mutex);
  app.storageFolder = path ? path : "";
}

int32_t Pontel_CreateApplication(int argc, char** argv) {
  Application& app = application();
  std::lock_guard lock(app.mutex);
  if (app.running) return -1;
  app.arguments.clear();
  for (int i = 0; argv && i < argc; ++i)
    app.arguments.emplace_back(argv[i] ? argv[i] : "");
  app.created = true;
  app.initialised = false;
  return 0;
}

int32_t Pontel_InitApplication(const char* htmlLocation, const char* exportsFolder) {
  Application& app = application();
  std::lock_guard lock(app.mutex);
  app.lastError.clear();
  if (!app.created || app.running) {
    app.lastError = app.running ? "the host application is running already"
                                : "the host application was not created";
    return 2;
  }
  const pontel::Host::Options options{htmlLocation ? htmlLocation : "",
                                      exportsFolder ? exportsFolder : "", app.settingsFile,
                                      app.storageFolder};
  pontel::removeStaleWrites(app.settingsFile);
  host().onQuit = wake;
  host().onLaunchUsed = [] { launchPage().remove(); };
  if (!host().init(options, app.lastError)) return 1;
  app.launchAddress = host().launchAddress();
  app.initialised = true;
  return 0;
}

int32_t Pontel_ExecApplication(void) {
  Application& app = application();
  std::string address;
  {
    std::lock_guard lock(app.mutex);
    if (!app.initialised || app.running) return 1;
    app.running = true;
    address = app.launchAddress;
  }
  if (!pontel::platform::beginStop()) {
    std::lock_guard lock(app.mutex);
    app.running = false;
    return 1;
  }
  bool served = false;
  std::thread listener([&served] {
    served = host().listen();
    wake();
  });
  // stop() is only heard once the server runs; a stop asked for earlier waits in the platform's
  // stop. A server that ended, or never came up, wakes the wait below instead.
  if (host().awaitListening(kStartBound)) {
    present(address);
  } else {
    std::fprintf(stderr, "Vel Mora: the host did not start serving\n");
    wake();
  }
  pontel::platform::awaitStop();
  host().stop();
  listener.join();
  launchPage().remove();
  const int32_t exitCode = served ? 0 : 1;
  pontel::platform::endStop();
  std::lock_guard lock(app.mutex);
  app.running = false;
  app.initialised = false;
  return exitCode;
}

const char* Pontel_GetLastError(void) {
  Application& app = application();
  std::lock_guard lock(app.mutex);
  return app.lastError.c_str();
}

const char* Pontel_GetLaunchAddress(void) {
  Application& app = application();
  std::lock_guard lock(app.mutex);
  return app.launchAddress.c_str();
}

}  // extern "C"
