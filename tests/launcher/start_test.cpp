// The launcher's start-up against recording outside functions: the calls in their order for a
// normal start and the version query, and a failure injected at each call whose result counts,
// which must end the program with one line on standard error and exit code 1.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "bridge/paths.h"
#include "launcher/launcher.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

std::vector<std::string> journal;
std::string failing;  // the journal entry whose call fails
std::string registryPath;

// Records the call and gives its answer; the call named by failing answers -1 instead.
template <typename Answer>
Answer record(const std::string& call, Answer answer) {
  journal.push_back(call);
  if constexpr (std::is_same_v<Answer, int32_t>) return call == failing ? -1 : answer;
  return answer;
}

const LauncherCalls kRecording{
    .setRegistryPath = [](const char* path) { registryPath = record("SetRegistryPath", path); },
    .init = [](int32_t mode) { return record("Init " + std::to_string(mode), 0); },
    .terminate = [] { record("Terminate", 0); },
    .applicationName = [] { return record("ApplicationName", "Vel Mora"); },
    .applicationVersion = [] { return record("ApplicationVersion", "9.9"); },
    .exportsPath = [] { return record("ExportsPath", "/exports"); },
    .htmlPath = [] { return record("HtmlPath", "/html/index.html"); },
    .setSettingsFilePath = [](const char* path) { record("SetSettingsFilePath", path); },
    .createApplication = [](int, char**) { return record("CreateApplication", 0); },
    .setLocalStoragePath = [](const char* path) { record("SetLocalStoragePath", path); },
    .initApplication = [](const char*, const char*) { return record("InitApplication", 0); },
    .execApplication = [] { return record("ExecApplication", 7); },
    .lastError = [] { return record("LastError", "no port"); },
};

TEST(LauncherStartTest, EachCallThatCanFailEndsTheStartWithAMessage) {
  const std::vector<std::string> kStart = {"SetRegistryPath", "SetSettingsFilePath",
                                           "CreateApplication", "SetLocalStoragePath", "Init 1"};
  const std::vector<std::string> kRun = {"ExportsPath", "HtmlPath", "InitApplication"};
  const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    bool version;
    std::string failing;
    int exitCode;
    std::vector<std::string> calls;
    std::string out, err;
  };
  const std::string kNoLibrary = "VelMora: the plug-in library could not be prepared\n";
  // clang-format off
  const Case cases[] = {
      {"normal start", false, "", 7, join(join(kStart, kRun), {"ExecApplication", "Terminate"}), "", ""},
      {"version", true, "", 0, {"SetRegistryPath", "SetSettingsFilePath", "Init 0", "ApplicationName", "ApplicationVersion", "Terminate"}, "Vel Mora: version 9.9\n", ""},
      {"version, no library", true, "Init 0", 1, {"SetRegistryPath", "SetSettingsFilePath", "Init 0", "Terminate"}, "", kNoLibrary},
      {"host not created", false, "CreateApplication", 1, {"SetRegistryPath", "SetSettingsFilePath", "CreateApplication"}, "", "VelMora: the web-UI host could not be created\n"},
      {"no library", false, "Init 1", 1, join(kStart, {"Terminate"}), "", kNoLibrary},
      {"host not started", false, "InitApplication", 1, join(join(kStart, kRun), {"LastError", "Terminate"}), "", "VelMora: no port\n"},
  };
  // clang-format on
  const testing::TempDataRoot root;  // one for all: the plug-ins folder is copied in once
  for (const Case& c : cases) {
    journal.clear();
    failing = c.failing;
    std::string program = "VelMora", option = c.version ? "--version" : "--Version";
    char* argv[] = {program.data(), option.data(), nullptr};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int exitCode = runLauncher(2, argv, kRecording, VLM_STAGE_DIR "/plugins");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, c.exitCode) << c.name;
    EXPECT_EQ(journal, c.calls) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
    EXPECT_EQ(registryPath, pluginsFolder()) << c.name;
  }
}

}  // namespace
}  // namespace vlm
