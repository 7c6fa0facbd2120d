// Process creation: exit codes and the ways a run fails, the standard streams, the pipe drained
// while the process runs (large and slow output), no shell and no inherited descriptors, the
// PATH search, and the ceiling that ends a process tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system.h"
#include "support/idle_process.h"
#include "support/temp_root.h"

namespace vlm::sys {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Without an output string the request carries a null pointer and the process's output is not
// collected. A test that wants the text passes its own string.
ProcessOutcome run(const std::string& line, std::string* output = nullptr,
                   std::chrono::milliseconds ceiling = kNoCeiling) {
  ProcessRequest request;
  request.commandLine = line;
  request.output = output;
  request.ceiling = ceiling;
  return runProcess(request);
}

// Checks only that the process ended by itself, not its exit code. After a failed expectation it
// still returns whatever was collected.
std::string outputOf(const std::string& line) {
  std::string output;
  const ProcessOutcome outcome = run(line, &output);
  EXPECT_EQ(outcome.end, ProcessEnd::Exited) << line;
  return output;
}

// The stream is a temporary, so the file is written and closed at the end of its statement. That
// has to happen before the program is run, because Linux refuses to execute a file that is still
// open for writing.
void writeProgram(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all);
}

TEST(RunProcessTest, ExitCodesAndFailures) {
  testing::TempDataRoot root;
  const std::string notExecutable = root.path() + "/plain.txt";
  std::ofstream(notExecutable) << "exit 0\n";
  struct Case {
    std::string line;
    ProcessEnd end;
    int exitCode;
  };
  // An exit code counts only for a process that exited; a signalled or unstarted one reports 0, so
  // callers must look at the end first. A line that begins with spaces is refused and not trimmed.
  // The lines with a NUL give their length because a plain literal would stop at it.
  const Case cases[] = {
      {"sh -c \"exit 0\"", ProcessEnd::Exited, 0},
      {"sh -c \"exit 1\"", ProcessEnd::Exited, 1},
      {"sh -c \"exit 3\"", ProcessEnd::Exited, 3},
      {"sh -c \"exit 255\"", ProcessEnd::Exited, 255},
      {"\"/bin/sh\" -c \"exit 2\"", ProcessEnd::Exited, 2},
      {"sh -c \"kill -9 $$\"", ProcessEnd::Signalled, 0},
      {"", ProcessEnd::NotStarted, 0},
      {"   sh -c true", ProcessEnd::NotStarted, 0},
      {"velmora-no-such-program a b", ProcessEnd::NotStarted, 0},
      {"/nonexistent/folder/sh", ProcessEnd::NotStarted, 0},
      {"\"" + notExecutable + "\"", ProcessEnd::NotStarted, 0},
      {"\"" + root.path() + "\"", ProcessEnd::NotStarted, 0},
      // A NUL would cut a word short: the line is refused rather than run shortened.
      {std::string("sh -c \"exit 0\0x\"", 15), ProcessEnd::NotStarted, 0},
      {std::string("sh\0 -c true", 11), ProcessEnd::NotStarted, 0},
  };
  for (const Case& c : cases) {
    const ProcessOutcome outcome = run(c.line);
    EXPECT_EQ(outcome.end, c.end) << c.line;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.line;
  }
}

TEST(RunProcessTest, WordsReachTheProgramWithoutAShell) {
  // printf repeats its format for each further argument, so every word appears in its own
  // brackets. Variables, backticks, semicolons and ampersands must arrive as plain text, and an
  // escaped quote inside quotes becomes a quote.
  EXPECT_EQ(outputOf("printf \"[%s]\" \"$HOME\" a;b `id` \"a\\\"b\" \"%PATH%\" x&y \"\xc3\xa9\""),
            "[$HOME][a;b][`id`][a\"b][%PATH%][x&y][\xc3\xa9]");
}

TEST(RunProcessTest, StandardStreams) {
  // Input is empty and errors go nowhere unless the caller's own streams are inherited.
  EXPECT_EQ(outputOf("sh -c \"cat; echo done\""), "done\n");
  EXPECT_EQ(outputOf("sh -c \"echo lost >&2; echo kept\""), "kept\n");
  // Without a pipe the output goes nowhere and the run still ends.
  EXPECT_EQ(run("sh -c \"yes | head -c 300000\"").end, ProcessEnd::Exited);
}

TEST(RunProcessTest, NoDescriptorOfTheCallerReachesTheProcess) {
  const int fd = open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(fd, 3);
  // /proc/self means the process that looks at it, so the probe asks about the started process's
  // own descriptors and not those of the test.
  const std::string probe = "/proc/self/fd/" + std::to_string(fd);
  EXPECT_EQ(outputOf("sh -c \"test -e " + probe + " && echo leaked || echo closed\""), "closed\n");
  close(fd);
}

TEST(RunProcessTest, CollectsOutputLargerThanAPipeAndAReadChunk) {
  // The sizes lie just around 4096 and well above the 65536 bytes a Linux pipe holds by default,
  // so the output has to be read while the process still runs.
  const struct { size_t size; } cases[] = {{1}, {4095}, {4096}, {4097}, {65536 * 3 + 17}};
  for (const auto& c : cases) {
    const std::string output =
        outputOf("sh -c \"yes 0123456789abcdef | head -c " + std::to_string(c.size) + "\"");
    ASSERT_EQ(output.size(), c.size);
    // The text repeats every 17 bytes, 16 digits and a line end. The loop visits the start of each
    // line, so a byte lost or doubled between two reads shifts the later ones and shows up.
    for (size_t i = 0; i < output.size(); i += 17)
      ASSERT_EQ(output[i], "0123456789abcdef\n"[i % 17]) << "at " << i;
  }
}

TEST(RunProcessTest, CollectsOutputArrivingSlowly) {
  // The pauses leave the pipe empty while the process still runs. An empty pipe must not be taken
  // for the end of the output.
  EXPECT_EQ(outputOf("sh -c \"printf a; sleep 0.25; printf b; sleep 0.25; printf c\""), "abc");
}

TEST(RunProcessTest, AppendsToTheGivenOutput) {
  std::string output = "before|";
  ASSERT_EQ(run("printf after", &output).end, ProcessEnd::Exited);
  EXPECT_EQ(output, "before|after");
}

TEST(RunProcessTest, ADescendantHoldingThePipeDoesNotHoldTheCall) {
  std::string output;
  // The sleep inherits the writing end of the pipe, so the pipe does not close for ten minutes.
  // The call has to return when the shell ends and not wait for the end of the output.
  ASSERT_EQ(run("sh -c \"sleep 600 & echo $!\"", &output).end, ProcessEnd::Exited);
  const pid_t descendant = std::atoi(output.c_str());
  // Guards the kill below: a text without a number gives 0, and kill with 0 would signal the
  // test's own process group.
  ASSERT_GT(descendant, 0) << output;
  kill(descendant, SIGKILL);
}

TEST(RunProcessTest, SearchesThePath) {
  testing::TempDataRoot root;
  writeProgram(root.path() + "/velmora-hello", "#!/bin/sh\nexit 7\n");
  const std::string previous = environment("PATH");
  setenv("PATH", (root.path() + ":" + previous).c_str(), 1);
  const ProcessOutcome found = run("velmora-hello");
  // The path is restored before the expectations. The same name is then no longer found, which
  // proves that the first run came from the added folder.
  setenv("PATH", previous.c_str(), 1);
  EXPECT_EQ(found.end, ProcessEnd::Exited);
  EXPECT_EQ(found.exitCode, 7);
  EXPECT_EQ(run("velmora-hello").end, ProcessEnd::NotStarted);
}

TEST(RunProcessTest, TheCeilingEndsTheWholeTree) {
  // Run both with and without a pipe, since the ceiling has to hold whether or not output is being
  // collected.
  for (const bool collect : {false, true}) {
    testing::TempDataRoot root;
    std::string output;
    const std::string pidFile = root.path() + "/descendant";
    // The process id goes into a file because one of the two passes collects no output. The wait
    // keeps the shell alive past the 200 ms, so the ceiling has to end both it and the sleep.
    const ProcessOutcome outcome = run("sh -c \"sleep 600 & echo $! > '" + pidFile + "'; wait\"",
                                       collect ? &output : nullptr, 200ms);
    EXPECT_EQ(outcome.end, ProcessEnd::TimedOut);
    std::string text;
    ASSERT_TRUE(readFile(pidFile, text));
    const pid_t descendant = std::atoi(text.c_str());
    ASSERT_GT(descendant, 0);
    EXPECT_TRUE(testing::waitForEnd(descendant, 10000)) << "pid " << descendant;
  }
}

// Output without pause neither keeps the call from its ceiling nor, from a descendant after the
// process ended, from returning.
TEST(RunProcessTest, EndlessOutputDoesNotHoldTheCall) {
  std::string output;
  // There is always more to read here, so the clock has to be checked between reads and not only
  // when the pipe runs empty.
  EXPECT_EQ(run("yes", &output, 200ms).end, ProcessEnd::TimedOut);
  EXPECT_FALSE(output.empty());

  testing::TempDataRoot root;
  const std::string pidFile = root.path() + "/writer";
  output.clear();
  EXPECT_EQ(run("sh -c \"yes & echo $! > '" + pidFile + "'\"", &output).end, ProcessEnd::Exited);
  std::string text;
  ASSERT_TRUE(readFile(pidFile, text));
  const pid_t writer = std::atoi(text.c_str());
  ASSERT_GT(writer, 0);
  kill(writer, SIGKILL);
}

TEST(RunProcessTest, AProcessWithinTheCeilingIsNotDisturbed) {
  std::string output;
  // The second ceiling is one below the greatest value. Adding it to the current time would
  // overflow, and a deadline wrapped into the past would end the process at once.
  for (const std::chrono::milliseconds ceiling :
       {10000ms, std::chrono::milliseconds::max() - 1ms}) {
    const ProcessOutcome outcome = run("sh -c \"echo $$; exit 4\"", &output, ceiling);
    EXPECT_EQ(outcome.end, ProcessEnd::Exited);
    EXPECT_EQ(outcome.exitCode, 4);
  }
}

}  // namespace
}  // namespace vlm::sys
