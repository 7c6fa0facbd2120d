// vlm2-call end to end: a fresh data root is provisioned from the staged plug-ins folder, the
// core is loaded as the host does, and the reply and exit code come out as documented.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;

struct CallResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs vlm2-call with the arguments (already quoted for the shell) and the data root.
CallResult vlm2Call(const std::string& root, const std::string& arguments) {
  const std::string command = "VELMORA_ROOT='" + root + "' '" VLM_STAGE_DIR "/vlm2-call' " +
                              arguments + " 2>" + root + "/stderr.txt";
  CallResult run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(root + "/stderr.txt");
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return run;
}

TEST(Vlm2CallTest, ProvisionsTheDataRootAndCallsTheCore) {
  vlm::testing::TempDataRoot root;
  const CallResult config = vlm2Call(root.path(), "Config");
  EXPECT_EQ(config.exitCode, 0) << config.err;
  EXPECT_EQ(config.out, "{\"data\":{\"error\":null,\"value\":null},\"statuscode\":200}\n");

  const fs::path plugins = fs::path(root.path()) / "ProgramData/Orvane/VelMora/plugins";
  EXPECT_TRUE(fs::exists(plugins / "exports/linux.x86_64/libvlm2Core.so"));
  EXPECT_TRUE(fs::exists(plugins / "db/vlm-settings-core"));
  // StartPlugin ran: the log folder exists.
  bool logFolder = false;
  for (const auto& user : fs::directory_iterator(fs::path(root.path()) / "Users")) {
    logFolder |= fs::is_directory(user.path() / "AppData/Roaming/Orvane/VelMora/log");
  }
  EXPECT_TRUE(logFolder);
}

// The staged catalogue and devices answer through the whole chain.
TEST(Vlm2CallTest, CommandsAnswerFromTheStagedPlugins) {
  vlm::testing::TempDataRoot root;
  const std::pair<const char*, const char*> cases[] = {
      {"Version", "\"currentVersion\":\"2.0.0 - 2026.12.1 - 1.0.0\""},
      {"Vendors", "{\"id\":1,\"name\":\"Canon\"}"},
      {"MonitorStatements_Save --method post", "\"numberOfDetected\":2"},
      {"Lab_xy --method put --body '{\"x\":0.3457,\"y\":0.3585,\"base_x\":0.3127,"
       "\"base_y\":0.329}'",
       "\"result\":true"},
  };
  for (const auto& [arguments, expected] : cases) {
    const CallResult run = vlm2Call(root.path(), arguments);
    EXPECT_EQ(run.exitCode, 0) << arguments << run.err;
    EXPECT_NE(run.out.find(expected), std::string::npos) << arguments << ": " << run.out;
  }
}

TEST(Vlm2CallTest, StatusOtherThan200ExitsNonZero) {
  vlm::testing::TempDataRoot root;
  const CallResult run = vlm2Call(root.path(), "Config --method post");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out,
            "{\"data\":{\"error\":{\"message\":\"POST method is not allowed.\",\"name\":"
            "\"MethodError\"},\"value\":null},\"statuscode\":405}\n");
}

TEST(Vlm2CallTest, UsageErrors) {
  vlm::testing::TempDataRoot root;
  const std::pair<const char*, int> cases[] = {{"", 2},
                                               {"NoSuchCommand", 2},
                                               {"Config --params '{'", 2},
                                               {"Config --method", 2},
                                               {"Config --colour red", 2}};
  for (const auto& [arguments, code] : cases) {
    EXPECT_EQ(vlm2Call(root.path(), arguments).exitCode, code) << arguments;
  }
}

// Without --method a command gets the table's method; --raw sends malformed texts as they are.
TEST(Vlm2CallTest, DefaultMethodAndRawTexts) {
  vlm::testing::TempDataRoot root;
  struct Case {
    const char* arguments;
    int exitCode;
    const char* expected;  // part of the reply
  };
  const Case cases[] = {
      {"MonitorStatements_Save", 0, "\"numberOfDetected\":2"},
      {"Lab_xy --body '{\"x\":0.3457,\"y\":0.3585,\"base_x\":0.3127,\"base_y\":0.329}'", 0,
       "\"result\":true"},
      {"Lab_xy --method get", 1, "GET method is not allowed."},
      {"Config --info '{\"method\":\"post\"}'", 1, "POST method is not allowed."},
      {"Config --raw --info '{\"method\":post}'", 0, "{\"error\":null,\"value\":null}"},
      {"Config --raw --info '{\"method\":\"post\"}'", 1, "POST method is not allowed."},
      {"Config --raw --params '{' --extra '[' --body '\"'", 0, "{\"error\":null"},
  };
  for (const Case& c : cases) {
    const CallResult run = vlm2Call(root.path(), c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.arguments << ": " << run.out;
  }
}

// One process answers line by line, so the statements saved by one line are there for the next.
TEST(Vlm2CallTest, SessionKeepsStateBetweenLines) {
  vlm::testing::TempDataRoot root;
  const std::string input = root.path() + "/session.txt";
  std::ofstream(input) << R"({"export":"MonitorStatements"})"
                          "\n"
                       << R"({"export":"MonitorStatements_Save"})"
                          "\n"
                       << "\n"
                       << R"({"export":"MonitorStatements","params":{"Serial":"x"}})"
                          "\n"
                       << R"({"export":"MonitorStatements_Restore","body":{}})"
                          "\n"
                       << R"({"export":"Config","method":"delete"})"
                          "\n"
                       << R"({"export":"Config","raw":true,"info":"{\"method\":","body":"}"})"
                          "\n"
                       << R"({"export":"NoSuchCommand"})"
                          "\n"
                       << "not json\n";
  const CallResult run = vlm2Call(root.path(), "--session < '" + input + "'");
  EXPECT_EQ(run.exitCode, 2) << "malformed lines are reported in the exit code";
  std::vector<std::string> lines;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u) << run.out;
  const char* expected[] = {
      R"({"reply":{"data":{"error":null,"value":{"result":true,"statements":null}},"statuscode":200},"events":[]})",
      "\"numberOfDetected\":2",
      "\"statements\":[{",
      R"({"reply":{"data":{"error":null,"value":{"result":true}},"statuscode":200},"events":[]})",
      R"(DELETE method is not allowed.","name":"MethodError"},"value":null},"statuscode":405})",
      R"({"reply":{"data":{"error":null,"value":null},"statuscode":200},"events":[]})",
      R"({"error":"unknown command NoSuchCommand","events":[],"reply":null})",
      R"("reply":null)",
  };
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << i << ": " << lines[i];
}

// An account without a home and no root variable: vlm2-call says so and creates nothing, in the
// folder it was started in or anywhere else.
TEST(Vlm2CallTest, WithoutADataRootRefusesAndCreatesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to switch to an account without a home";
  vlm::testing::TempDataRoot root;
  ASSERT_EQ(chmod(root.path().c_str(), 0777), 0);
  const std::string command = "cd '" + root.path() +
                              "' && setpriv --reuid=54321 --regid=54321 --clear-groups env -i '" +
                              VLM_STAGE_DIR "/vlm2-call' Version 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << out;
  EXPECT_NE(out.find("no data root"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST(Vlm2CallTest, HelpListsEveryCommandWithItsMethod) {
  vlm::testing::TempDataRoot root;
  const CallResult help = vlm2Call(root.path(), "--help");
  EXPECT_EQ(help.exitCode, 0);
  int rows = 0;
#define VLM_COMMAND(exportName, method, className)                                      \
  EXPECT_NE(help.out.find(std::string(#exportName)), std::string::npos) << #exportName; \
  ++rows;
#include "bridge/commands.def"
#undef VLM_COMMAND
  EXPECT_EQ(rows, 57);
  EXPECT_NE(help.out.find("MonitorStatements_Save"), std::string::npos);
}

}  // namespace
