// The process starter in both word sizes, run as the core runs it: its exit code is the
// program's, its failures one fixed code, its one argument split by the Windows rules, and what
// the program writes reaches the starter's own output.
#include <elf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/system.h"

namespace vlm::sys {
namespace {

const std::string kScripts = std::string(VLM_STAGE_DIR) + "/plugins/com.orvane.vlm2.core/scripts/";

struct Starter {
  const char* name;
  unsigned char elfClass;
};
const Starter kStarters[] = {{"Runvela_x64", ELFCLASS64}, {"Runvela_x86", ELFCLASS32}};

// The arguments are appended as they stand right after the quoted path, so each caller supplies
// the leading space and its own quoting.
ProcessOutcome runStarter(const Starter& starter, const std::string& arguments,
                          std::string* output = nullptr) {
  ProcessRequest request;
  request.commandLine = "\"" + kScripts + starter.name + "\"" + arguments;
  request.output = output;
  return runProcess(request);
}

TEST(RunvelaTest, IsBuiltForItsWordSize) {
  for (const Starter& starter : kStarters) {
    std::ifstream file(kScripts + starter.name, std::ios::binary);
    unsigned char ident[EI_NIDENT] = {};
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(ident), sizeof ident)) << starter.name;
    EXPECT_EQ(ident[EI_CLASS], starter.elfClass) << starter.name;
  }
}

TEST(RunvelaTest, ExitCodes) {
  struct Case {
    const char* arguments;
    int exitCode;
  };
  // Two layers of quoting: in the command line \" stays a literal quote inside the starter's one
  // argument. The exit 5 case thus hands over sh -c "exit 5", which the starter splits into sh, -c
  // and exit 5. A missing argument, an empty one, an unknown program and a program killed by a
  // signal all end in the failure code.
  const Case cases[] = {
      {"", kStarterFailureCode},
      {" \"\"", kStarterFailureCode},
      {" velmora-no-such-program", kStarterFailureCode},
      {" \"velmora-no-such-program --flag\"", kStarterFailureCode},
      {" \"sh -c \\\"kill -9 $$\\\"\"", kStarterFailureCode},
      {" \"sh -c \\\"exit 0\\\"\"", 0},
      {" \"sh -c \\\"exit 1\\\"\"", 1},
      {" \"sh -c \\\"exit 2\\\"\"", 2},
      {" \"sh -c \\\"exit 3\\\"\"", 3},
      {" \"sh -c \\\"exit 77\\\"\"", 77},
      // Only the first argument counts.
      {" \"sh -c \\\"exit 5\\\"\" \"sh -c \\\"exit 6\\\"\"", 5},
  };
  for (const Starter& starter : kStarters) {
    for (const Case& c : cases) {
      const ProcessOutcome outcome = runStarter(starter, c.arguments);
      // Even when the program is killed, the starter itself must exit normally, so the end is
      // Exited in each case.
      EXPECT_EQ(outcome.end, ProcessEnd::Exited) << starter.name << c.arguments;
      EXPECT_EQ(outcome.exitCode, c.exitCode) << starter.name << c.arguments;
    }
  }
  // The failure code has to stay distinct from the program codes 0 to 3, or a caller could not
  // tell them apart.
  EXPECT_NE(kStarterFailureCode, 0);
  EXPECT_GT(kStarterFailureCode, 3);
}

TEST(RunvelaTest, SplitsItsArgumentAndPassesTheOutputOn) {
  // printf repeats its format for each further argument, so every split argument shows up in its
  // own brackets. Inside quotes a doubled quote gives one literal quote ("d""e" becomes d"e), and
  // two backslashes before the closing quote give one. &f and %g% must arrive unchanged, as no
  // shell or variable expansion may touch them.
  const std::string programLine =
      "printf [%s] \"a b\" a\\\"b \"c\\\\\" \"d\"\"e\" &f %g% \"line\nbreak\"";
  for (const Starter& starter : kStarters) {
    std::string output;
    const ProcessOutcome outcome = runStarter(starter, " " + quoteArgument(programLine), &output);
    EXPECT_EQ(outcome.end, ProcessEnd::Exited) << starter.name;
    EXPECT_EQ(outcome.exitCode, 0) << starter.name;
    EXPECT_EQ(output, "[a b][a\"b][c\\][d\"e][&f][%g%][line\nbreak]") << starter.name;
  }
}

}  // namespace
}  // namespace vlm::sys
