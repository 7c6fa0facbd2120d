// Tests of vlm2-reg: `reg`'s arguments, messages and exit codes over the data root's registry
// file, and that what it writes is what detection reads.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "hostapps/detection.h"
#include "platform/system.h"
#include "support/temp_root.h"

// Starts the staged vlm2-reg executable and checks its messages, its exit codes and the registry
// it leaves behind. run spawns the tool with pipes on its standard streams, feeds it the answers
// to its prompts and returns the joined output. The tests then read the same data root from this
// process, through the sys functions or the detection functions, so that the tool and the library
// have to agree on the stored form. Steps within a test build on each other, as the root keeps
// what earlier runs wrote. The variable declared here passes this process's environment on to the
// tool.
extern char** environ;

namespace vlm {
namespace {

const std::string kTool = std::string(VLM_STAGE_DIR) + "/vlm2-reg";

struct ToolRun {
  // Stays -1 when the pipes or the process could not be made, or when the tool was ended by a
  // signal.
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs the tool with the arguments and the given standard input.
ToolRun run(const std::vector<std::string>& arguments, const std::string& input = "") {
  int out[2];
  int in[2];
  ToolRun result;
  if (pipe(out) != 0 || pipe(in) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads from the first pipe and writes both output streams to the second, so errors
  // and prompts arrive in the order in which they were written.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // The child must not keep a copy of the writing end of its own input, or it would never see the
  // end of that input.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // posix_spawn wants pointers to non-const characters but does not change the texts. The pointers
  // borrow from kTool and arguments, which both outlive the call, and the list has to end with a
  // null pointer.
  std::vector<char*> argv = {const_cast<char*>(kTool.c_str())};
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The result is an error number, zero for success. It is looked at only after the pipes are
  // closed, so a failed start leaks no descriptors.
  const int spawned = posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // The parent's copy of the writing end has to go before the read loop, since read reports the
  // end only when no writer is left.
  close(out[1]);
  // The input is written in full before any output is read. That works because the answers are a
  // few bytes long and fit into the pipe's buffer.
  if (write(in[1], input.data(), input.size()) < 0) result.output = "(input not written)";
  // Gives the tool the end of its input, so a prompt without an answer cannot wait forever.
  close(in[1]);
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0)
    result.output.append(buffer, static_cast<size_t>(got));
  close(out[0]);
  if (spawned != 0) return result;
  int status = 0;
  // Collects the exit status and leaves no zombie process behind. The output has already been read
  // to its end, so the tool cannot be blocked on a full pipe here.
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

constexpr const char* kDone = "The operation completed successfully.\n";
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";
// Names no view. With /reg:32 the key lands under WOW6432Node, as the query output below shows.
const std::string kPsp = "HKLM\\SOFTWARE\\CANON\\Print Studio Pro";

TEST(Vlm2Reg, SetsUpDetectionWithRegsArguments) {
  testing::TempDataRoot root;
  struct Step {
    std::vector<std::string> arguments;
    std::string input;
    int exitCode;
    std::string output;
  };
  // The steps share one registry and depend on their order. Version 9 is declined with "no", so
  // the later query still shows 2.2.3, and "twelve" is refused, so Count stays 0x1f. Options work
  // in either case and with a dash, as in -reg:32. A query for "version" finds the value and
  // prints the name as typed, not as stored.
  const std::vector<Step> steps = {
      {{"query", kPsp, "/reg:32"}, "", 1, kNotFound},
      {{"ADD", kPsp, "/v", "Version", "/d", "2.2.3", "/reg:32"}, "", 0, kDone},
      {{"add", kPsp, "/v", "Version", "/d", "9", "/reg:32"},
       "no\n",
       0,
       "Value Version exists, overwrite (Yes/No)? The operation was cancelled by the user.\n"},
      {{"add", kPsp, "/V", "Count", "/T", "REG_DWORD", "/D", "0x1f", "/F", "-reg:32"},
       "",
       0,
       kDone},
      {{"add", kPsp, "/v", "Count", "/t", "REG_DWORD", "/d", "twelve", "/reg:32"},
       "",
       1,
       "ERROR: Invalid syntax.\n"},
      {{"query", kPsp, "/reg:32"},
       "",
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\CANON\\Print Studio Pro\n"
       "    Version    REG_SZ    2.2.3\n    Count    REG_DWORD    0x1f\n"},
      {{"query", kPsp, "/v", "version", "/reg:32"},
       "",
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\CANON\\Print Studio Pro\n"
       "    version    REG_SZ    2.2.3\n"},
      {{"query", kPsp}, "", 1, kNotFound},  // the 64-bit view has no such key
      {{"delete", kPsp, "/v", "Count", "/reg:32"},
       "y\n",
       0,
       std::string("Permanently delete the registry value Count (Yes/No)? ") + kDone},
      {{"frobnicate", kPsp},
       "",
       1,
       "ERROR: Invalid syntax.\nType \"REG FROBNICATE /?\" for usage.\n"},
      {{"add", "HKXX\\Nowhere", "/v", "A", "/d", "b", "/f"},
       "",
       1,
       "ERROR: Invalid syntax.\nType \"REG ADD /?\" for usage.\n"},
  };
  for (const Step& step : steps) {
    std::string line;
    for (const std::string& argument : step.arguments)
      line += argument + " ";
    // Names the command in a failure message, as the checks below are the same for all steps.
    SCOPED_TRACE(line);
    const ToolRun result = run(step.arguments, step.input);
    EXPECT_EQ(result.exitCode, step.exitCode);
    EXPECT_EQ(result.output, step.output);
  }
  // Detection runs in this process on the data the tool wrote to the 32-bit view, and must find
  // the one version that survived the steps.
  const InstalledApplications found = GetInstallPrintStudioPro();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].version, "2.2.3");
}

TEST(Vlm2Reg, ExportsAndDeletesKeys) {
  testing::TempDataRoot root;
  const std::string file = root.path() + "/exported.reg";
  // Only B and C are added, yet the export below also lists A, because adding a key creates its
  // parents. The /ve value is the key's default one, which the export writes as @ with its inner
  // quotes escaped.
  run({"add", "HKLM\\SOFTWARE\\A\\B", "/ve", "/d", "default \"text\"", "/f"});
  run({"add", "HKLM\\SOFTWARE\\A\\C", "/f"});
  EXPECT_EQ(run({"export", "HKLM\\SOFTWARE\\A", file}).output, kDone);
  std::string text;
  ASSERT_TRUE(sys::readFile(file, text));
  EXPECT_EQ(text,
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B]\n@=\"default \\\"text\\\"\"\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\C]\n\n");
  // The file exists from the first export, so the tool asks before it overwrites, and "n" leaves
  // the file as it was.
  EXPECT_EQ(run({"export", "HKLM\\SOFTWARE\\A", file}, "n\n").output,
            "File " + file +
                " already exists. Overwrite (Yes/No)? The operation was cancelled by the user.\n");
  EXPECT_EQ(run({"query", "HKLM\\SOFTWARE\\A"}).output,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\A\nHKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\C\n");
  EXPECT_EQ(run({"delete", "HKLM\\SOFTWARE\\A", "/f"}).output, kDone);
  // B was never deleted by name. It has to be gone because deleting A takes its subkeys along.
  EXPECT_EQ(run({"query", "HKLM\\SOFTWARE\\A\\B"}).exitCode, 1);
  // The /y answers the overwrite question in advance, so the missing key is the only reason left
  // to fail.
  EXPECT_EQ(run({"export", "HKLM\\SOFTWARE\\A", file, "/y"}).output, kNotFound);
}

TEST(Vlm2Reg, WritesExpandableAndMultiTextsAsRegExportDoes) {
  testing::TempDataRoot root;
  const std::string uninstall =
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PHSP_24_0";
  EXPECT_EQ(run({"add", uninstall, "/v", "DisplayName", "/t", "REG_EXPAND_SZ", "/d",
                 "Adobe Photoshop 2023", "/f"})
                .output,
            kDone);
  // In C++ the doubled backslashes give the text C:\a\0D:\b, in which the characters \0 separate
  // the two items C:\a and D:\b.
  EXPECT_EQ(
      run({"add", uninstall, "/v", "Paths", "/t", "REG_MULTI_SZ", "/d", "C:\\a\\0D:\\b", "/f"})
          .output,
      kDone);
  std::string file;
  ASSERT_TRUE(sys::readFile(sys::registryFile(), file));
  // Wrapped at 80 columns, as `reg export` wraps.
  EXPECT_NE(file.find("\"DisplayName\"=hex(2):41,00,64,00,6f,00,62,00,65,00,20,00,50,00,68,00,6f,"
                      "00,74,\\\n  00,6f,00,73,00,68,00,6f,00,70,00,20,00,32,00,30,00,32,00,33,"
                      "00,00,00\n"),
            std::string::npos)
      << file;
  // A pair of zero bytes ends each item, and one more pair ends the list, which is why the data
  // closes with two pairs after the last item.
  EXPECT_NE(file.find("\"Paths\"=hex(7):43,00,3a,00,5c,00,61,00,00,00,44,00,3a,00,5c,00,62,00,"
                      "00,00,00,\\\n  00\n"),
            std::string::npos)
      << file;
  // A separator of one's own, as `reg add /s` takes it; only one character, only for REG_MULTI_SZ.
  EXPECT_EQ(
      run({"add", uninstall, "/v", "Split", "/t", "REG_MULTI_SZ", "/s", ";", "/d", "x;y", "/f"})
          .output,
      kDone);
  // The first list has a separator of two characters, the second a separator for a type that holds
  // a single text. Both must give the usage error.
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"/t", "REG_MULTI_SZ", "/s", ";;"},
        std::vector<std::string>{"/t", "REG_SZ", "/s", ";"}}) {
    std::vector<std::string> arguments = {"add", uninstall, "/v", "Refused", "/d", "a;b", "/f"};
    arguments.insert(arguments.end(), refused.begin(), refused.end());
    EXPECT_EQ(run(arguments).output, "ERROR: Invalid syntax.\nType \"REG ADD /?\" for usage.\n");
  }
  // The custom separator serves only to split the input: x;y is stored as two items and printed
  // with \0 between them.
  EXPECT_EQ(run({"query", uninstall, "/v", "Split"}).output,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
            "PHSP_24_0\n    Split    REG_MULTI_SZ    x\\0y\n");
  // Removes the value again, so that the exact listing below has two entries.
  EXPECT_EQ(run({"delete", uninstall, "/v", "Split", "/f"}).output, kDone);
  EXPECT_EQ(run({"query", uninstall}).output,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
            "PHSP_24_0\n    DisplayName    REG_EXPAND_SZ    Adobe Photoshop 2023\n"
            "    Paths    REG_MULTI_SZ    C:\\a\\0D:\\b\n");
  // The display name was written as an expandable text, so detection has to accept that type as
  // well as a plain one.
  const InstalledApplications found = GetInstallPhotoshop();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Adobe Photoshop 2023");
}

TEST(Vlm2Reg, RefusesToChangeARegistryItCannotRead) {
  testing::TempDataRoot root;
  const std::string keep = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KeepMe]\n";
  ASSERT_TRUE(sys::writeFile(sys::registryFile(), keep));
  // Past the read limit without writing its bytes: the rest is a hole.
  ASSERT_EQ(truncate(sys::registryFile().c_str(), sys::kDefaultReadLimit + 1), 0);
  // The tool cannot load the whole file, so it has to give up. Writing back a partly read registry
  // would lose the keys it did not see.
  const ToolRun result = run({"add", "HKLM\\SOFTWARE\\NewKey", "/v", "X", "/d", "1", "/f"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "ERROR: The configuration registry database is corrupt.\n");
  std::string start(keep.size(), '\0');
  // Opened directly because the file is now one byte larger than the default read limit. Only the
  // first bytes are needed to see that the old key is still there.
  FILE* in = std::fopen(sys::registryFile().c_str(), "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(std::fread(start.data(), 1, start.size(), in), start.size());
  std::fclose(in);
  EXPECT_EQ(start, keep);
}

TEST(Vlm2Reg, ParallelRunsKeepEveryChange) {
  testing::TempDataRoot root;
  constexpr int kRuns = 30;
  std::vector<std::thread> runs;
  // Sized in advance, so each thread writes its own element without a lock. The vector must not
  // grow while the threads run.
  std::vector<int> codes(kRuns, -1);
  for (int i = 0; i < kRuns; ++i)
    runs.emplace_back([i, &codes] {
      codes[static_cast<size_t>(i)] = run({"add", "HKLM\\SOFTWARE\\Parallel\\K" + std::to_string(i),
                                           "/v", "N", "/d", std::to_string(i), "/f"})
                                          .exitCode;
    });
  // All threads must have ended before codes is read and before the vectors are destroyed.
  for (std::thread& thread : runs)
    thread.join();
  // Every run changes the same registry file. If two runs started from the same state, the later
  // write would drop the other's key, so each of the 30 keys is looked up, not just the exit
  // codes.
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(codes[static_cast<size_t>(i)], 0);
    sys::RegistryKeyHandle key;
    std::string data;
    // The tool was called without /reg:32, so the keys are in the 64-bit view.
    ASSERT_EQ(sys::regOpenKey("HKLM", "SOFTWARE\\Parallel\\K" + std::to_string(i),
                              sys::RegistryView::Bits64, key),
              sys::kErrorSuccess);
    EXPECT_EQ(sys::regQueryValue(key, "N", 260, data), sys::kErrorSuccess);
    EXPECT_EQ(data, std::to_string(i));
  }
}

}  // namespace
}  // namespace vlm
