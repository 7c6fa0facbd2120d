// The plug-in and update library: the plug-ins folder, the locations below it and the
// application's name and version (the update feed is in update.cpp).
#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#pragma GCC visibility push(default)
#include "platform/libModra_x64.h"
#pragma GCC visibility pop
#include "platform/system.h"

#ifndef VLM_APPLICATION_VERSION
#error "VLM_APPLICATION_VERSION must name the project's version"
#endif

namespace {

constexpr const char* kApplicationName = "Vel Mora";
const std::string kExportsFolder = std::string("/exports/") + vlm::sys::kPlatformFolder;
constexpr const char* kHtmlLocation = "/html/index.html";

struct Locations {
  std::string registry;
  std::string exports;
  std::string html;
};

Locations makeLocations(std::string registry) {
  Locations made{std::move(registry), {}, {}};
  made.exports = made.registry + kExportsFolder;
  made.html = made.registry + kHtmlLocation;
  return made;
}

// Every set of locations ever made stays alive for the process's life, so a text handed out
// stays readable while another thread sets a new path. Paths are set a handful of times per
// run, so keeping them costs nothing worth saving.
struct State {
  std::mutex mutex;
  std::deque<Locations> history{makeLocations({})};
  std::atomic<const Locations*> current{&history.front()};
  std::atomic<int32_t> initMode{-1};
};

State& state() {
  static State* instance = new State();
  return *instance;
}

const Locations& current() {
  return *state().current.load(std::memory_order_acquire);
}

}  // namespace

extern "C" {

void Mdr_SetRegistryPath(const char* path) {
  State& shared = state();
  const std::string wanted = path ? path : "";
  std::lock_guard lock(shared.mutex);
  if (shared.current.load(std::memory_order_relaxed)->registry == wanted) return;
  // A deque never moves its elements when it grows at the back.
  shared.history.push_back(makeLocations(wanted));
  shared.current.store(&shared.history.back(), std::memory_order_release);
}

const char* Mdr_GetRegistryPath(void) {
  return current().registry.c_str();
}

int32_t Mdr_Init(int32_t mode) {
  if (mode != 0 && mode != 1) return -1;
  state().initMode.store(mode);
  return 0;
}

void Mdr_Terminate(void) {
  state().initMode.store(-1);
}

const char* Mdr_GetApplicationName(void) {
  return kApplicationName;
}

const char* Mdr_GetApplicationVersion(void) {
  return VLM_APPLICATION_VERSION;
}

const char* Mdr_GetRegistryExportsPath(void) {
  return current().exports.c_str();
}

const char* Mdr_GetRegistryHtmlPath(void) {
  return current().html.c_str();
}

}  // extern "C"
