// The fake script host's files: its program, the answers it reads and the records it writes.
#include "support/fake_script_host.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/libModra_x64.h"
#include "platform/system.h"

namespace vlm::testing {

namespace fs = std::filesystem;

namespace {

std::string read(const std::string& path) {
  std::string text;
  sys::readFile(path, text);
  return text;
}

// Throws so that a test stops here instead of running on with an answer that was not stored.
void write(const std::string& path, const std::string& text) {
  if (!sys::writeFile(path, text)) throw std::runtime_error("FakeScriptHost: cannot write " + path);
}

}  // namespace

std::string stagedPluginsFolder() {
  return std::string(VLM_STAGE_DIR) + "/plugins";
}

// The old PATH and registry path are read in the initializer list, before the body replaces them,
// so the destructor can put them back.
FakeScriptHost::FakeScriptHost(const std::string& folder, const std::string& registryPath)
    : folder_(folder + "/cscript-calls"),
      previousPath_(sys::environment("PATH")),
      previousRegistryPath_(Mdr_GetRegistryPath()) {
  const std::string bin = folder + "/bin";
  fs::create_directories(bin);
  fs::create_directories(folder_);
  fs::copy_file(std::string(VLM_FIXTURES_DIR) + "/fake_cscript", bin + "/cscript",
                fs::copy_options::overwrite_existing);
  // A PATH search needs the execute bit, whatever mode the fixture was copied with.
  fs::permissions(bin + "/cscript", fs::perms::owner_all);
  // The first match wins: with folder /tmp/t the search begins in /tmp/t/bin, ahead of a real
  // cscript.
  setenv("PATH", (bin + ":" + previousPath_).c_str(), 1);
  setenv("VLM_FAKE_CSCRIPT_DIR", folder_.c_str(), 1);
  Mdr_SetRegistryPath(registryPath.c_str());
}

FakeScriptHost::~FakeScriptHost() {
  setenv("PATH", previousPath_.c_str(), 1);
  unsetenv("VLM_FAKE_CSCRIPT_DIR");
  Mdr_SetRegistryPath(previousRegistryPath_.c_str());
}

// Writes one code a line, so {3, 0} becomes 3 and 0 on two lines.
void FakeScriptHost::setExitCodes(const std::vector<int>& codes) {
  std::string lines;
  for (const int code : codes)
    lines += std::to_string(code) + "\n";
  write(folder_ + "/exits", lines);
}

void FakeScriptHost::setOutput(const std::vector<std::string>& parts,
                               const std::string& delaySeconds) {
  // Counting from 100 gives names of equal length, so sorting by name keeps the parts in order,
  // where output.10 would sort before output.2. This holds for up to 900 parts.
  for (size_t i = 0; i < parts.size(); ++i)
    write(folder_ + "/output." + std::to_string(100 + i), parts[i]);
  if (!delaySeconds.empty()) write(folder_ + "/delay", delaySeconds);
}

void FakeScriptHost::hang() {
  write(folder_ + "/hang", "");
}

int FakeScriptHost::hangingPid() const {
  return std::atoi(read(folder_ + "/hang.pid").c_str());
}

std::vector<std::vector<std::string>> FakeScriptHost::calls() const {
  std::vector<std::vector<std::string>> calls;
  // Records are numbered from 1; the first missing number ends the walk.
  for (int n = 1; fs::exists(folder_ + "/call." + std::to_string(n)); ++n) {
    const std::string record = read(folder_ + "/call." + std::to_string(n));
    // Added before parsing, so an empty record still counts as a call, one without arguments.
    std::vector<std::string>& words = calls.emplace_back();
    for (size_t start = 0; start < record.size();) {
      // A null byte ends an argument, which keeps spaces, line breaks and empty arguments intact:
      // a, null, null gives "a" and "".
      const size_t end = record.find('\0', start);
      words.push_back(record.substr(start, end - start));
      start = end + 1;
    }
  }
  return calls;
}

std::vector<std::string> FakeScriptHost::parents() const {
  std::vector<std::string> parents;
  for (int n = 1; fs::exists(folder_ + "/parent." + std::to_string(n)); ++n) {
    std::string name = read(folder_ + "/parent." + std::to_string(n));
    if (!name.empty() && name.back() == '\n') name.pop_back();
    parents.push_back(name);
  }
  return parents;
}

}  // namespace vlm::testing
