// A stand-in for the desktop's opener: a script that records each path it is asked to open, one
// a line, and exits with a chosen code. VELMORA_OPENER points at it while the object lives.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace vlm::testing {

class FakeOpener {
 public:
  // folder must exist; the script and its record are made inside it.
  explicit FakeOpener(const std::string& folder, int exitCode = 0)
      : script_(folder + "/fake-opener.sh"), record_(folder + "/opened.txt") {
    std::ofstream(script_) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record_ << "'\nexit "
                           << exitCode << "\n";
    chmod(script_.c_str(), 0755);
    if (const char* previous = std::getenv("VELMORA_OPENER")) previous_ = previous;
    setenv("VELMORA_OPENER", script_.c_str(), 1);
  }
  ~FakeOpener() {
    if (previous_) {
      setenv("VELMORA_OPENER", previous_->c_str(), 1);
    } else {
      unsetenv("VELMORA_OPENER");
    }
  }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  // Every path the opener received, in order.
  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream file(record_);
    for (std::string line; std::getline(file, line);)
      lines.push_back(line);
    return lines;
  }

 private:
  std::string script_;
  std::string record_;
  std::optional<std::string> previous_;
};

}  // namespace vlm::testing
