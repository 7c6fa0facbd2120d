// A fake console script host for the image-editor tests: tests/fixtures/fake_cscript put first
// on PATH as "cscript", with the plug-in library's registry path pointed at a plug-ins folder
// whose scripts folder holds the starters. It records every call and answers what the test
// chose.
#pragma once

#include <string>
#include <vector>

namespace vlm::testing {

// The staged plug-ins folder of this build (its scripts folder holds both starters).
std::string stagedPluginsFolder();

// Lives in folder (which must exist); puts PATH, $VLM_FAKE_CSCRIPT_DIR and the registry path
// back on destruction. Not for use on several threads at once: it changes the environment.
class FakeScriptHost {
 public:
  explicit FakeScriptHost(const std::string& folder,
                          const std::string& registryPath = stagedPluginsFolder());
  ~FakeScriptHost();
  FakeScriptHost(const FakeScriptHost&) = delete;
  FakeScriptHost& operator=(const FakeScriptHost&) = delete;

  // The exit code of each call in turn; the last one answers every later call. 0 by default.
  void setExitCodes(const std::vector<int>& codes);
  // What every call writes, part by part, waiting delaySeconds (a decimal text) before each.
  void setOutput(const std::vector<std::string>& parts, const std::string& delaySeconds = "");
  // Every later call waits for ever; its pid is readable with hangingPid().
  void hang();
  int hangingPid() const;

  // The arguments of every call so far (without the program name), oldest first.
  std::vector<std::vector<std::string>> calls() const;
  // The program name of the process that started each call.
  std::vector<std::string> parents() const;

 private:
  std::string folder_;
  std::string previousPath_;
  std::string previousRegistryPath_;
};

}  // namespace vlm::testing
