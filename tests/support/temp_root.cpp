// A fresh data root for one test: makes the folder, points VELMORA_ROOT at it, cleans up.
#include "support/temp_root.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/system.h"

namespace vlm::testing {
namespace {

namespace fs = std::filesystem;

// $TMPDIR, else the system's temporary folder (/tmp on Linux), written with '/'.
std::string temporaryBase() {
  std::string folder = sys::environment("TMPDIR");
  if (folder.empty()) {
    std::error_code error;
    folder = sys::pathUtf8(fs::temp_directory_path(error));
    if (error || folder.empty()) folder = "/tmp";
  }
  for (char& c : folder)
    if (c == sys::kForeignSeparator) c = sys::kSeparator;
  while (folder.size() > 1 && folder.back() == sys::kSeparator)
    folder.pop_back();
  return folder;
}

}  // namespace

// A name made of the clock and a counter, created exclusively (create_directory fails on an
// existing folder), as mkdtemp does.
TempDataRoot::TempDataRoot() {
  static std::atomic<uint64_t> counter{0};
  const std::string base = temporaryBase();
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string candidate = base + "/velmora-test-" + std::to_string(tick % 1000000007) +
                                  "-" + std::to_string(counter.fetch_add(1));
    std::error_code error;
    if (fs::create_directory(sys::utf8Path(candidate), error)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("TempDataRoot: cannot create a folder in " + base);
  if (const char* previous = std::getenv("VELMORA_ROOT")) previousRoot_ = previous;
  sys::setEnvironment("VELMORA_ROOT", &path_);
}

TempDataRoot::~TempDataRoot() {
  sys::setEnvironment("VELMORA_ROOT", previousRoot_ ? &*previousRoot_ : nullptr);
  std::error_code error;
  fs::remove_all(sys::utf8Path(path_), error);
}

}  // namespace vlm::testing
