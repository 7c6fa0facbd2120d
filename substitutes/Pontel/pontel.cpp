// The web-UI host's C entry points: one application per process, created, initialised and run
// by the launcher. Exec waits for the platform's stop, which Ctrl+C, the console's close (a
// signal on Linux) and the page's /quit all ask for. A start that finds this user's host running
// hands over to it: Init asks it for a fresh one-time address and Exec only presents that, with
// no core loaded and no port bound.
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "substitutes/Pontel/host.h"
#include "substitutes/Pontel/instance.h"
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
  // The running host's record, and the lock that keeps other starts waiting until it is written.
  std::string recordPath;
  pontel::InstanceRecord record;
  std::unique_ptr<pontel::InstanceLock> instanceLock;
  // Handed over to the running host, which opened the address itself when handedOpened.
  bool handedOver = false;
  bool handedOpened = false;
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

// Tells later starts where this host is, then lets them go on; the record is written once the
// host serves and has presented its own address, so an ask never overtakes that.
void publishRecord() {
  Application& app = application();
  std::lock_guard lock(app.mutex);
  std::string error;
  // Without the record a second start makes a second host, as it always did: no reason to stop.
  if (!app.recordPath.empty() && !pontel::writeInstanceRecord(app.recordPath, app.record, error))
    std::fprintf(stderr, "Vel Mora: %s\n", error.c_str());
  app.instanceLock.reset();
}

void withdrawRecord() {
  Application& app = application();
  std::lock_guard lock(app.mutex);
  // A start that waited for the lock finds the record gone, or this host no longer answering.
  app.instanceLock.reset();
  const pontel::InstanceLock lockFile(app.recordPath);
  pontel::removeInstanceRecord(app.recordPath, app.record);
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
  app.recordPath = pontel::instanceRecordPath(app.settingsFile);
  app.instanceLock = std::make_unique<pontel::InstanceLock>(app.recordPath);
  app.handedOver = false;
  if (const auto running = pontel::liveInstance(app.recordPath)) {
    const bool open = pontel::desktopPresent();
    if (const auto address = pontel::askInstance(*running, open)) {
      app.instanceLock.reset();
      app.launchAddress = *address;
      app.handedOver = true;
      app.handedOpened = open;
      app.initialised = true;
      return 0;
    }
  }
  pontel::removeStaleWrites(app.settingsFile);
  host().onQuit = wake;
  host().onLaunchUsed = [] { launchPage().remove(); };
  host().onReissued = [](const std::string& address, bool open) {
    if (open) return present(address);
    // The old address is spent: its page goes.
    launchPage().remove();
  };
  if (!host().init(options, app.lastError)) {
    app.instanceLock.reset();
    return 1;
  }
  app.launchAddress = host().launchAddress();
  app.record = {host().port(), pontel::platform::processId(), host().instanceSecret()};
  app.initialised = true;
  return 0;
}

int32_t Pontel_ExecApplication(void) {
  Application& app = application();
  std::string address;
  {
    std::lock_guard lock(app.mutex);
    if (!app.initialised || app.running) return 1;
    if (app.handedOver) {
      if (!app.handedOpened) pontel::printAddress(app.launchAddress);
      app.handedOver = false;
      app.initialised = false;
      return 0;
    }
    app.running = true;
    address = app.launchAddress;
  }
  if (!pontel::platform::beginStop()) {
    std::lock_guard lock(app.mutex);
    // Later starts must not wait on a host that never ran.
    app.instanceLock.reset();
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
    publishRecord();
  } else {
    std::fprintf(stderr, "Vel Mora: the host did not start serving\n");
    wake();
  }
  pontel::platform::awaitStop();
  host().stop();
  listener.join();
  launchPage().remove();
  withdrawRecord();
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
