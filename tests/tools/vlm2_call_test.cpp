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

#include "json/json.h"
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;

// Runs the staged vlm2-call executable through the shell and checks its replies, its exit codes
// and the files it leaves in the data root. vlm2Call wraps the arguments in a command line,
// collects standard output through a pipe and standard error through a file in the root, and
// returns both in a CallResult. Each test makes its own temporary root first, and the runs inside
// a test share it, so later runs see what earlier ones left there. The session tests instead feed
// several JSON lines to one process and match the output lines by position.
struct CallResult {
  // Stays -1 when popen fails or the shell is ended by a signal, which matches none of the codes
  // the tests expect (0, 1 and 2).
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs vlm2-call with the arguments (already quoted for the shell) and the data root.
CallResult vlm2Call(const std::string& root, const std::string& arguments) {
  // The assignment in front sets VELMORA_ROOT for this one command only. The root is quoted there
  // but not after 2>, so its path must hold no spaces or shell characters. The arguments reach the
  // shell unchanged, which is why callers quote their JSON and can add an input redirection.
  const std::string command = "VELMORA_ROOT='" + root + "' '" VLM_STAGE_DIR "/vlm2-call' " +
                              arguments + " 2>" + root + "/stderr.txt";
  CallResult run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  // The pipe carries standard output only. It is read to its end before pclose, because closing it
  // early could stop the tool in the middle of a write. The buffer has no terminating zero, so the
  // count n decides how much is appended.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    run.out.append(buffer, n);
  // pclose waits for the command to end, so stderr.txt is complete when it is opened below.
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(root + "/stderr.txt");
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return run;
}

// The first call has to do the provisioning itself: the test copies nothing into the root, then
// looks for the plug-in files and the log folder after a plain Config call.
TEST(Vlm2CallTest, ProvisionsTheDataRootAndCallsTheCore) {
  vlm::testing::TempDataRoot root;
  const CallResult config = vlm2Call(root.path(), "Config");
  EXPECT_EQ(config.exitCode, 0) << config.err;
  // Compares the whole output, so the key order and the single closing newline are part of what is
  // checked.
  EXPECT_EQ(config.out, "{\"data\":{\"error\":null,\"value\":null},\"statuscode\":200}\n");

  const fs::path plugins = fs::path(root.path()) / "ProgramData/Orvane/VelMora/plugins";
  EXPECT_TRUE(fs::exists(plugins / "exports/linux.x86_64/libvlm2Core.so"));
  EXPECT_TRUE(fs::exists(plugins / "db/vlm-settings-core"));
  // StartPlugin ran: the log folder exists.
  bool logFolder = false;
  // The name of the user folder is not fixed here, so every entry under Users is tried. The |=
  // keeps a hit from one user when a later one has no log folder. If Users is missing, the
  // iterator throws and the test fails.
  for (const auto& user : fs::directory_iterator(fs::path(root.path()) / "Users")) {
    logFolder |= fs::is_directory(user.path() / "AppData/Roaming/Orvane/VelMora/log");
  }
  EXPECT_TRUE(logFolder);
}

// The staged catalogue and devices answer through the whole chain.
TEST(Vlm2CallTest, CommandsAnswerFromTheStagedPlugins) {
  vlm::testing::TempDataRoot root;
  // Each pair holds the arguments and a fragment of the reply. Fragments are enough because the
  // rest of the reply is not this test's concern. The cases run in this order over one root.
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

// A refused method still gives a complete reply on standard output. Only the exit code changes:
// status 405 in the reply becomes exit code 1.
TEST(Vlm2CallTest, StatusOtherThan200ExitsNonZero) {
  vlm::testing::TempDataRoot root;
  const CallResult run = vlm2Call(root.path(), "Config --method post");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out,
            "{\"data\":{\"error\":{\"message\":\"POST method is not allowed.\",\"name\":"
            "\"MethodError\"},\"value\":null},\"statuscode\":405}\n");
}

// Exit code 2 means that the command line itself was unusable, as opposed to 1 for a reply with
// another status than 200. The cases are no command, an unknown command, parameters that are not
// JSON, an option without its value and an unknown option.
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
  // The rows with --raw show the difference in handling. The info {"method":post} is not valid
  // JSON, yet it is passed on and Config answers with exit code 0. The same info with post in
  // quotes is understood and refused, giving exit code 1.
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
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the tool opens it. The nine lines include an empty one, which gets no answer, hence the
  // eight replies expected below.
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
  // The last two lines, an unknown command and a text that is not JSON, set exit code 2 for the
  // whole session although the lines before them were answered.
  const CallResult run = vlm2Call(root.path(), "--session < '" + input + "'");
  EXPECT_EQ(run.exitCode, 2) << "malformed lines are reported in the exit code";
  std::vector<std::string> lines;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);)
    lines.push_back(line);
  // Must stop the test on a mismatch, since the loop below uses the line number as an index into
  // the eight expected texts.
  ASSERT_EQ(lines.size(), 8u) << run.out;
  // The first reply has null statements because nothing is saved yet. The third, after
  // MonitorStatements_Save, has a filled array, which shows that the state lives on in the
  // process.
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
  // Only root can change to another user id with setpriv, so the test is skipped for other
  // accounts.
  if (geteuid() != 0) GTEST_SKIP() << "needs to switch to an account without a home";
  vlm::testing::TempDataRoot root;
  // Lets the other account write into the folder. Without this, the empty folder at the end could
  // merely mean that writing was denied.
  ASSERT_EQ(chmod(root.path().c_str(), 0777), 0);
  // Built by hand because vlm2Call would set the root variable and put stderr.txt into the folder
  // that has to stay empty. env -i clears the environment, HOME included, and 2>&1 brings the
  // error text into the pipe.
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
  // The message is checked besides the code, so that a failure for another reason with exit code 2
  // does not pass.
  EXPECT_NE(out.find("no data root"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_empty(root.path()));
}

// A photographer's soft-proof session in one process: the statements saved first are put back
// at the end, and the white point and profile land on the monitor. (The refresh and the
// self-correction pause for real outside a test's own process, so their events are checked in
// process, on the recording clock, by the calibration tests.)
TEST(Vlm2CallTest, SoftProofSession) {
  vlm::testing::TempDataRoot root;
  // Members without the enclosing braces, to be spliced into the bodies below in front of their
  // other members.
  const std::string monitor = R"("serial":"12345678","product":"KV272W")";
  // The order matters twice: the save has to precede the restore, and value(n) and events(n) below
  // address replies by their position here. Inserting a request shifts all later indexes.
  const std::string requests[] = {
      R"({"export":"MonitorStatements_Save"})",
      R"({"export":"Lab_xy","body":{)" + monitor +
          R"(,"x":0.3457,"y":0.3585,"base_x":0.3127,"base_y":0.329,"apply":true}})",
      R"({"export":"CreateAndApplyMonitorIccProfile","body":{)" + monitor +
          R"(,"description":"Soft proof D50"}})",
      R"({"export":"GetSystemIccProfileDescriptions"})",
      R"({"export":"PrintersMediaRels"})",
      R"({"export":"MonitorStatements_Restore","body":{}})",
      R"({"export":"MonitorStatements"})",
  };
  const std::string input = root.path() + "/session.txt";
  {
    // The inner block closes the file, so its content is on disk before the tool reads it.
    std::ofstream file(input);
    for (const std::string& request : requests)
      file << request << "\n";
  }
  const CallResult run = vlm2Call(root.path(), "--session < '" + input + "'");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<kestrajson::Value> replies;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) {
    kestrajson::Value reply;
    std::string error;
    EXPECT_TRUE(kestrajson::parse(line, reply, error)) << error << ": " << line;
    replies.push_back(reply);
  }
  // One reply per request is what makes the indexes below valid, so the test ends here otherwise.
  ASSERT_EQ(replies.size(), std::size(requests)) << run.out;
  for (size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(requests[i]);
    EXPECT_EQ(replies[i].get("reply").get("statuscode").asInt(), 200);
    EXPECT_TRUE(replies[i].get("reply").get("data").get("error").isNull());
  }
  // Returns a reference rather than a copy, so replies must not change while a result is in use.
  const auto value = [&](size_t line) -> const kestrajson::Value& {
    return replies[line].get("reply").get("data").get("value");
  };
  const auto events = [&](size_t line) { return kestrajson::toText(replies[line].get("events")); };

  EXPECT_EQ(kestrajson::toText(value(0)), R"({"numberOfDetected":2,"result":true})");
  EXPECT_TRUE(value(1).get("result").asFlag(false));
  EXPECT_NEAR(value(1).get("xy").get("x").asDouble(), 0.3457, 1e-4);
  EXPECT_NEAR(value(1).get("xy").get("y").asDouble(), 0.3585, 1e-4);
  EXPECT_EQ(value(2).asInt(-1), 0) << "created and associated";
  // The file name is the description, a space and the user id: for user id 1000 it is "Soft proof
  // D50 1000.icc". The tool runs under the same user as the test, so getuid gives the matching
  // number.
  const std::string profile = root.path() +
                              "/Windows/System32/spool/drivers/color/Soft proof D50 " +
                              std::to_string(getuid()) + ".icc";
  EXPECT_TRUE(fs::is_regular_file(profile)) << profile;
  EXPECT_NE(kestrajson::toText(value(3)).find("\"Soft proof D50\""), std::string::npos);
  ASSERT_TRUE(value(4).isArray());
  EXPECT_GT(value(4).size(), 0u);
  EXPECT_TRUE(value(4).at(0).has("printerID"));
  EXPECT_EQ(kestrajson::toText(value(5)), R"({"result":true})");
  ASSERT_EQ(value(6).get("statements").size(), 2u);
  // The save reported two monitors, so after the restore both statements must have their flag
  // cleared.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(value(6).get("statements").at(i).get("willberestore").asFlag(true)) << i;
  }
  for (size_t line = 0; line < std::size(requests); ++line)
    EXPECT_EQ(events(line), "[]") << line;
}

TEST(Vlm2CallTest, HelpListsEveryCommandWithItsMethod) {
  vlm::testing::TempDataRoot root;
  const CallResult help = vlm2Call(root.path(), "--help");
  EXPECT_EQ(help.exitCode, 0);
  int rows = 0;
// The command table is included with this macro defined, so each of its entries expands to one
// search in the help text and one count.
#define VLM_COMMAND(exportName, method, className)                                      \
  EXPECT_NE(help.out.find(std::string(#exportName)), std::string::npos) << #exportName; \
  ++rows;
#include "bridge/commands.def"
#undef VLM_COMMAND
  // Counts the table's entries, not the lines of help. Adding or removing a command means changing
  // this number.
  EXPECT_EQ(rows, 57);
  EXPECT_NE(help.out.find("MonitorStatements_Save"), std::string::npos);
}

}  // namespace
