// The diagnostic logger and the StartPlugin export.
#include "bridge/logging.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "bridge/export.h"
#include "bridge/paths.h"
#include "platform/system.h"

namespace vlm {

namespace {

struct ObserverSlot {
  VlmLogger::Observer observer;
  void* context;
};
std::atomic<ObserverSlot*> observerSlot{nullptr};

}  // namespace

VlmLogger::VlmLogger() {
  const std::string folder = joinPath(joinPath(pluginsFolder(), "exports"), sys::kPlatformFolder);
  if (!load(libraryPath(folder, "libquillet2_x64"))) return;
  getLogger_ = reinterpret_cast<GetLogger>(symbol("quillet_get_logger"));
  log_ = reinterpret_cast<Log>(symbol("quillet_log"));
  setOutputDir_ = reinterpret_cast<SetOutputDir>(symbol("quillet_set_output_dir"));
  setOutputLevel_ = reinterpret_cast<SetInt>(symbol("quillet_set_output_level"));
  setPoolSize_ = reinterpret_cast<SetInt>(symbol("quillet_set_pool_size"));
  setRotation_ = reinterpret_cast<SetRotation>(symbol("quillet_set_rotation"));
  sync_ = reinterpret_cast<Sync>(symbol("quillet_sync"));
  if (getLogger_) handle_ = getLogger_();
}

// Destroyed when the core unloads, and the logging library is freed with it: a host that unloads
// and loads the core again holds one handle of the library at a time, not one per load.
VlmLogger& VlmLogger::instance() {
  static VlmLogger logger;
  return logger;
}

// The entry points are cleared before the library is freed, so no call can reach freed code.
VlmLogger::~VlmLogger() {
  getLogger_ = nullptr;
  log_ = nullptr;
  setOutputDir_ = nullptr;
  setOutputLevel_ = nullptr;
  setPoolSize_ = nullptr;
  setRotation_ = nullptr;
  sync_ = nullptr;
  handle_ = 0;
  unload();
}

void VlmLogger::setObserver(Observer observer, void* context) {
  ObserverSlot* slot = observer ? new ObserverSlot{observer, context} : nullptr;
  delete observerSlot.exchange(slot);
}

void VlmLogger::start() {
  const std::string folder = logFolder();
  ensureFolder(folder + sys::kSeparator);
  if (setOutputDir_) setOutputDir_(handle_, normalizePath(folder).c_str(), "vlm");
}

void VlmLogger::logInfo(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  write(kInfoLevel, format, arguments);
  va_end(arguments);
}

void VlmLogger::logError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  write(kErrorLevel, format, arguments);
  va_end(arguments);
}

void VlmLogger::write(int32_t level, const char* format, va_list arguments) {
  ObserverSlot* slot = observerSlot.load();
  if (!log_ && !slot) return;
  // Measure first, so a line of any length is written whole.
  va_list measuring;
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length < 0) return;
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
  const std::string line = toUtf8(buffer.data());
  if (slot) slot->observer(level, line.c_str(), slot->context);
  if (log_) log_(handle_, name_.c_str(), level, line.c_str());
}

}  // namespace vlm

VLM_EXPORT void StartPlugin() {
  // A C host cannot take an exception; a logger that cannot start leaves logging inert.
  try {
    vlm::VlmLogger::instance().start();
  } catch (...) {
  }
}
