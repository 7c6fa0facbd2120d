// The process-wide diagnostic logger: the logging library loaded at run time from the plug-ins
// folder, the StartPlugin export that points it at the log folder, and the line convention.
// Lines: "START  <op>[ args ]", "END    <op>[ result ]", "EVENT  - <name> - ...", indented
// details; level 2 (logInfo) for progress and events, level 3 (logError) for failures.
// Without the library every call does nothing.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "bridge/framework.h"

namespace vlm {

class VlmLogger : public DynamicLibrary {
 public:
  static constexpr int32_t kInfoLevel = 2;
  static constexpr int32_t kErrorLevel = 3;

  // Created on first use (thread-safe); loads the library and its entry points then. Lives until
  // the core unloads, which frees the library.
  static VlmLogger& instance();
  ~VlmLogger() override;

  void logInfo(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void logError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Creates the log folder and hands it to the library (the StartPlugin export).
  void start();
  bool active() const { return log_ != nullptr; }

  // Receives every formatted line as well, whether the library is loaded or not; for tests.
  using Observer = void (*)(int32_t level, const char* line, void* context);
  static void setObserver(Observer observer, void* context);

 private:
  VlmLogger();
  void write(int32_t level, const char* format, va_list arguments);

  using GetLogger = uint64_t (*)();
  using Log = void (*)(uint64_t, const char*, int32_t, const char*);
  using SetOutputDir = void (*)(uint64_t, const char*, const char*);
  using SetInt = void (*)(uint64_t, int32_t);
  using SetRotation = void (*)(uint64_t, uint64_t, int32_t);
  using Sync = void (*)(uint64_t);

  std::string name_ = "vlm2Core";
  uint64_t handle_ = 0;
  GetLogger getLogger_ = nullptr;
  Log log_ = nullptr;
  SetOutputDir setOutputDir_ = nullptr;
  SetInt setOutputLevel_ = nullptr;
  SetInt setPoolSize_ = nullptr;
  SetRotation setRotation_ = nullptr;
  Sync sync_ = nullptr;
};

// Shorthands used throughout the core.
#define VLM_LOG_INFO(...) ::vlm::VlmLogger::instance().logInfo(__VA_ARGS__)
#define VLM_LOG_ERROR(...) ::vlm::VlmLogger::instance().logError(__VA_ARGS__)

}  // namespace vlm
