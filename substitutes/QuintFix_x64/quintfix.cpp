// The sensor correction-data library: where the correction data lies, which version it is and
// whether it holds emission correction data for a sensor on a monitor.
#include <algorithm>
#include <cctype>
#include <filesystem>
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

int32_t QntEmissionCorrectorExists(int32_t sensorKind, int32_t which, const char* product,
                                   uint16_t panelRevision) {
  // The product comes from a request: only a plain name may become part of a path.
  const std::string name = product ? product : "";
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
  const std::string where = folder();
  if (!plain || which != 0 || where.empty()) return 0;
  const std::string file = where + "/" + std::to_string(sensorKind) + "_" + name + "_" +
                           std::to_string(panelRevision) + ".ecd";
  std::error_code error;
  return std::filesystem::is_regular_file(file, error) ? 1 : 0;
}

}  // extern "C"
