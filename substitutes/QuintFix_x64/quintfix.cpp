// The sensor correction-data library: where the correction data lies and which version it is.
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)
#include "platform/libQuintFix_x64.h"
#pragma GCC visibility pop

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kBlanks = " \t\r\n\f\v";

struct State {
  std::mutex mutex;
  std::string folder;
};

State& state() {
  static State* instance = new State();
  return *instance;
}

std::string folder() {
  std::lock_guard lock(state().mutex);
  return state().folder;
}

std::string firstLine(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string line;
  if (!file || !std::getline(file, line)) return {};
  if (line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
  const size_t first = line.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

extern "C" {

void QntSetExternalCorrectionDataFilePath(const char* path) {
  std::lock_guard lock(state().mutex);
  state().folder = path ? path : "";
}

const char* QntGetCorrectionDataVersionStr(void) {
  thread_local std::string version;
  const std::string where = folder();
  version = where.empty() ? std::string() : firstLine(where + "/version.txt");
  return version.c_str();
}

// The sensor correction calls of the calibration come here with the simulated sensors.

}  // extern "C"
