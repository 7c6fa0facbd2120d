// A fresh data root for one test: makes the folder, points VELMORA_ROOT at it, cleans up.
#include "support/temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vlm::testing {
namespace {

std::string temporaryBase() {
  const char* base = std::getenv("TMPDIR");
  std::string folder = (base != nullptr && *base != '\0') ? base : "/tmp";
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return folder;
}

}  // namespace

TempDataRoot::TempDataRoot() {
  std::string pattern = temporaryBase() + "/velmora-test-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("TempDataRoot: cannot create a folder like " + pattern);
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name.data(), error);
  path_ = error ? std::string(name.data()) : absolute.string();

  if (const char* previous = std::getenv("VELMORA_ROOT")) previousRoot_ = previous;
  setenv("VELMORA_ROOT", path_.c_str(), 1);
}

TempDataRoot::~TempDataRoot() {
  if (previousRoot_) {
    setenv("VELMORA_ROOT", previousRoot_->c_str(), 1);
  } else {
    unsetenv("VELMORA_ROOT");
  }
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace vlm::testing
