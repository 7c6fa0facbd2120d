// A fresh data root for one test: a temporary folder that VELMORA_ROOT points at while the
// object lives, so every Windows location of the core lies inside it.
#pragma once

#include <optional>
#include <string>

namespace vlm::testing {

// Creates an empty folder (under $TMPDIR, else the temporary folder) and sets VELMORA_ROOT to it;
// on destruction puts the previous VELMORA_ROOT back (or unsets it) and removes the folder with
// everything in it. Throws std::runtime_error when the folder cannot be made (the test fails).
// Not for use on several threads at once: it changes the process environment.
class TempDataRoot {
 public:
  TempDataRoot();
  ~TempDataRoot();
  TempDataRoot(const TempDataRoot&) = delete;
  TempDataRoot& operator=(const TempDataRoot&) = delete;

  // The folder, absolute, without a trailing separator.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<std::string> previousRoot_;
};

}  // namespace vlm::testing
