// The logging library: log files per prefix with size rotation, written through spdlog's
// thread-safe rotating file sinks. Handles name loggers; loggers that name the same file share
// its sink, so rotation of one file never races with itself.
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#pragma GCC visibility push(default)
#include "platform/libquillet2_x64.h"
#pragma GCC visibility pop

namespace {

constexpr uint64_t kDefaultMaxBytes = 5 * 1024 * 1024;
constexpr int32_t kDefaultMaxFiles = 3;
// spdlog refuses more rotated files than this.
constexpr int32_t kMostFiles = 200000;
constexpr const char* kDefaultPrefix = "log";
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%n] [%l] [%t] %v";

using Sink = std::shared_ptr<spdlog::sinks::sink>;

struct Logger {
  int32_t minimumLevel = INT32_MIN;  // every line is written
  uint64_t maxBytes = kDefaultMaxBytes;
  int32_t maxFiles = kDefaultMaxFiles;
  Sink sink;  // null until an output folder is set: lines are dropped
};

struct State {
  std::shared_mutex mutex;
  std::unordered_map<uint64_t, Logger> loggers;
  std::map<std::string, std::weak_ptr<spdlog::sinks::sink>> files;
  uint64_t nextHandle = 1;
};

// Destroyed when the library is unloaded (the core frees it when it unloads itself) or the
// process ends, closing the files, so an unload leaves nothing behind.
State& state() {
  static State instance;
  return instance;
}

spdlog::level::level_enum levelOf(int32_t level) {
  if (level <= 0) return spdlog::level::trace;
  if (level == 1) return spdlog::level::debug;
  if (level == 2) return spdlog::level::info;
  if (level == 3) return spdlog::level::err;
  return spdlog::level::critical;
}

// The sink of path, shared with every logger already writing there. Caller holds the lock
// exclusively. Throws when the file cannot be opened.
Sink sinkFor(State& shared, const std::string& path, const Logger& logger) {
  if (Sink existing = shared.files[path].lock()) return existing;
  auto made = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
      path, static_cast<size_t>(logger.maxBytes), static_cast<size_t>(logger.maxFiles));
  made->set_pattern(kPattern);
  shared.files[path] = made;
  return made;
}

// Runs change on the logger of handle under the exclusive lock; unknown handles are ignored.
template <typename Change>
void changeLogger(uint64_t handle, Change change) {
  State& shared = state();
  std::unique_lock lock(shared.mutex);
  const auto found = shared.loggers.find(handle);
  if (found != shared.loggers.end()) change(shared, found->second);
}

Sink sinkOf(uint64_t handle, int32_t level) {
  State& shared = state();
  std::shared_lock lock(shared.mutex);
  const auto found = shared.loggers.find(handle);
  if (found == shared.loggers.end() || level < found->second.minimumLevel) return nullptr;
  return found->second.sink;
}

}  // namespace

extern "C" {

uint64_t quillet_get_logger(void) {
  try {
    State& shared = state();
    std::unique_lock lock(shared.mutex);
    const uint64_t handle = shared.nextHandle++;
    shared.loggers.emplace(handle, Logger{});
    return handle;
  } catch (...) {
    return 0;
  }
}

void quillet_set_output_dir(uint64_t handle, const char* folder, const char* prefix) {
  if (!folder) return;
  try {
    const std::string name = prefix && *prefix ? prefix : kDefaultPrefix;
    const std::string path =
        (std::filesystem::path(folder) / (name + ".log")).lexically_normal().string();
    // A file that cannot be opened leaves the logger writing where it wrote before.
    changeLogger(handle, [&](State& shared, Logger& logger) {
      logger.sink = sinkFor(shared, path, logger);
    });
  } catch (...) {
  }
}

void quillet_log(uint64_t handle, const char* name, int32_t level, const char* message) {
  try {
    const Sink sink = sinkOf(handle, level);
    if (!sink) return;
    const spdlog::details::log_msg line(name ? name : "", levelOf(level), message ? message : "");
    sink->log(line);
    // The core never syncs, so each line is flushed as it is written and survives a crash.
    sink->flush();
  } catch (...) {
    // Logging never fails its caller; a line that cannot be written is lost.
  }
}

void quillet_set_output_level(uint64_t handle, int32_t level) {
  changeLogger(handle, [&](State&, Logger& logger) { logger.minimumLevel = level; });
}

void quillet_set_pool_size(uint64_t /*handle*/, int32_t /*size*/) {}

void quillet_set_rotation(uint64_t handle, uint64_t maxBytes, int32_t maxFiles) {
  if (maxBytes == 0 || maxFiles < 0 || maxFiles > kMostFiles) return;
  changeLogger(handle, [&](State&, Logger& logger) {
    logger.maxBytes = maxBytes;
    logger.maxFiles = maxFiles;
  });
}

void quillet_sync(uint64_t handle) {
  try {
    if (const Sink sink = sinkOf(handle, INT32_MAX)) sink->flush();
  } catch (...) {
  }
}

}  // extern "C"
