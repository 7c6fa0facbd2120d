// Tests of the Linux system layer: wildcard enumeration, the data root and the folders below
// it, file services, run-time libraries, the pause clock and the test helpers built on them.
#include "platform/system.h"
#include "substitutes/common/data_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_clock.h"
#include "support/special_files.h"
#include "support/temp_root.h"

namespace vlm::sys {
namespace {

using Names = std::vector<std::string>;

// Sets or unsets environment variables for one test and puts every one back afterwards.
class ScopedEnvironment {
 public:
  // Restores in reverse order, so that when one name was set twice the oldest value is applied
  // last. With X=a, set to b and then to c, the list holds a and b; b is applied first, then a.
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      apply(it->first, it->second);
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    // The current value is copied into a string before apply runs, because setenv and unsetenv may
    // invalidate the pointer that getenv returned.
    const char* current = std::getenv(name.c_str());
    saved_.emplace_back(name, current ? std::optional<std::string>(current) : std::nullopt);
    apply(name, value);
  }

 private:
  // An empty optional removes the variable, while an empty string sets it to nothing. The data
  // root tests need both states.
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
      return;
    }
    unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Reads the home folder from the account database, not from HOME, so the result holds even while a
// test has changed or unset HOME. Gives an empty string when the account has no entry or no
// folder.
std::string accountHome() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

// ---------------------------------------------------------------------------------------------
// Wildcards

TEST(WildcardMatch, Table) {
  // Each row must match the whole name, so "abc" fails on "abcd" and "abcd" fails on "abc". A star
  // may stand for nothing, which is why "a**b" matches "ab", while a question mark needs exactly
  // one byte, so "*?" fails on an empty name.
  struct Case {
    const char* pattern;
    std::string name;
    bool matches;
  };
  const Case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"?", "", false},
      {"abc", "ABC", true},
      {"ABC", "abc", true},
      {"abc", "abd", false},
      {"vlm-settings-*", "VLM-SETTINGS-CORE", true},
      {"vlm-settings-*", "vlm-settings-", true},
      {"vlm-settings-*", "vlm-settings", false},
      {"vlm-settings-*", "my-vlm-settings-core", false},
      {"?", "a", true},
      {"??", "a", false},
      {"abcd", "abc", false},
      {"abc", "abcd", false},
      {"a*c", "abbbc", true},
      {"a*c", "abcb", false},
      {"*.txt", "notes.TXT", true},
      {"*.txt", "notes.txt.bak", false},
      {"*a*b*c*", "xxAxxBxxCxx", true},
      {"*a*b*c*", "cba", false},
      {"a**b", "ab", true},
      {"*?", "", false},
      {"*?", "x", true},
      {"?*?", "ab", true},
      {"*x", "xxxy", false},
      {"*xy", "xxxy", true},
      // Bytes above 0x7F compare as they are: no case folding, no trouble with signed chars.
      {"*\xC3\xBC", "gr\xC3\xBC", true},
      {"\xC3\xA9", "\xC3\x89", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

// A backtracking match takes exponential time on these; the iterative one answers at once.
TEST(WildcardMatch, ManyStarsOnALongName) {
  // The name holds no b, so the first pattern can only fail. A matcher that retries each star at
  // each position would go through the ways to place thirty a's among 20,000 before giving up. The
  // other two patterns make sure that the long name can still match, with and without a closing
  // star.
  const std::string name(20000, 'a');
  std::string pattern;
  for (int i = 0; i < 30; ++i)
    pattern += "*a";
  EXPECT_FALSE(wildcardMatch(pattern + "*b", name));
  EXPECT_TRUE(wildcardMatch(pattern + "*", name));
  EXPECT_TRUE(wildcardMatch(pattern, name));
}

// ---------------------------------------------------------------------------------------------
// Enumeration

class FindFilesTest : public ::testing::Test {
 protected:
  // The folder mixes upper case, lower case, a dot file, a subfolder and a name that starts with
  // byte 0xC3, so the tests can see both case folding in the match and the order of the results.
  void SetUp() override {
    folder_ = root_.path() + "/db";
    ASSERT_TRUE(createDirectories(folder_ + "/sub"));
    for (const char* name : {"vlm-settings-core", "VLM-SETTINGS-EXTRA", "vlm-settings-b",
                             "other.txt", ".hidden", "zeta", "\xC3\xA9t\xC3\xA9"}) {
      ASSERT_TRUE(writeFile(folder_ + "/" + name, "x"));
    }
  }
  testing::TempDataRoot root_;
  std::string folder_;
};

TEST_F(FindFilesTest, MatchesInByteOrder) {
  // Matching ignores case but sorting does not: 'V' (0x56) comes before 'o' (0x6F), and 0xC3 comes
  // after 'z' (0x7A), which holds only if bytes compare as unsigned. The entries "." and ".." are
  // matched like other names, so "?" finds just ".", the one name of a single byte. An empty
  // pattern finds nothing.
  struct Case {
    const char* pattern;
    Names expected;
  };
  const Case cases[] = {
      {"*",
       {".", "..", ".hidden", "VLM-SETTINGS-EXTRA", "other.txt", "sub", "vlm-settings-b",
        "vlm-settings-core", "zeta", "\xC3\xA9t\xC3\xA9"}},
      {"vlm-settings-*", {"VLM-SETTINGS-EXTRA", "vlm-settings-b", "vlm-settings-core"}},
      {"VLM-settings-CORE", {"vlm-settings-core"}},
      {"*.TXT", {"other.txt"}},
      {"SUB", {"sub"}},
      {".", {"."}},
      {"..", {".."}},
      {"?", {"."}},
      {".*", {".", "..", ".hidden"}},
      {"nothing*", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findFiles(folder_, c.pattern), c.expected) << "pattern \"" << c.pattern << "\"";
  }
}

// A missing folder, a regular file in place of a folder and an empty path all give an empty list,
// the same result as a folder in which nothing matches.
TEST_F(FindFilesTest, NoFolderGivesNothing) {
  for (const std::string& folder : {folder_ + "/missing", folder_ + "/other.txt", std::string()}) {
    EXPECT_EQ(findFiles(folder, "*"), Names{}) << folder;
  }
}

// ---------------------------------------------------------------------------------------------
// Data root and special folders

TEST(DataRoot, ResolutionOrder) {
  // An unset variable and an empty one are separate inputs here, but both must count as not given:
  // an empty VELMORA_ROOT falls through to XDG_DATA_HOME, and an empty HOME to the account's home.
  struct Case {
    std::optional<std::string> velmoraRoot;
    std::optional<std::string> xdgDataHome;
    std::optional<std::string> home;
    std::string expected;  // "~" stands for the account's home folder
  };
  // VELMORA_ROOT is used as it stands, while XDG_DATA_HOME gains "/velmora" and a home folder
  // gains "/.local/share/velmora". A trailing separator is dropped, except where the root is "/"
  // itself.
  const Case cases[] = {
      {"/v/root", "/x/data", "/h/me", "/v/root"},
      {"/v/root/", std::nullopt, std::nullopt, "/v/root"},
      {"/", std::nullopt, std::nullopt, "/"},
      {std::nullopt, "/x/data", "/h/me", "/x/data/velmora"},
      {"", "/x/data/", "/h/me", "/x/data/velmora"},
      {std::nullopt, std::nullopt, "/h/me", "/h/me/.local/share/velmora"},
      {std::nullopt, "", "/h/me/", "/h/me/.local/share/velmora"},
      {std::nullopt, std::nullopt, std::nullopt, "~/.local/share/velmora"},
      {"", "", "", "~/.local/share/velmora"},
  };
  const std::string home = accountHome();
  ASSERT_FALSE(home.empty());
  for (const Case& c : cases) {
    // Declared inside the loop, so the three variables return to their former values before the
    // next row saves and changes them again.
    ScopedEnvironment scoped;
    scoped.set("VELMORA_ROOT", c.velmoraRoot);
    scoped.set("XDG_DATA_HOME", c.xdgDataHome);
    scoped.set("HOME", c.home);
    std::string expected = c.expected;
    // Replaces only the leading tilde: with an account home of /h, "~/.local/share/velmora"
    // becomes "/h/.local/share/velmora".
    if (expected[0] == '~') expected = home + expected.substr(1);
    EXPECT_EQ(dataRoot(), expected) << "VELMORA_ROOT=" << c.velmoraRoot.value_or("(unset)")
                                    << " XDG_DATA_HOME=" << c.xdgDataHome.value_or("(unset)")
                                    << " HOME=" << c.home.value_or("(unset)");
    // The substitutes resolve the root by the same rule, so both sides name the same files.
    EXPECT_EQ(vlm::substitute::dataRoot(), expected);
  }
}

TEST(SpecialFolder, LiesUnderTheRootAndIsNotCreated) {
  testing::TempDataRoot root;
  const std::string login = loginName();
  struct Case {
    Folder folder;
    std::string relative;
  };
  const Case cases[] = {
      {Folder::UserAppData, "/Users/" + login + "/AppData/Roaming"},
      {Folder::CommonAppData, "/ProgramData"},
      {Folder::ProgramFiles, "/Program Files"},
      {Folder::ProgramFilesX86, "/Program Files (x86)"},
      {Folder::SystemRoot, "/Windows"},
      {Folder::DriveRoot, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(specialFolder(c.folder), root.path() + c.relative);
  }
  // After all six folders have been asked for, the root still holds nothing but its own dot
  // entries. Callers that want to write into a special folder must create it first.
  EXPECT_EQ(findFiles(root.path(), "*"), (Names{".", ".."}));
}

// Trailing separators are removed before the folder name is joined on, so "/r//" gives
// "/r/ProgramData". A root of "/" must survive that trimming as the drive root, yet not produce a
// double slash in "/Windows".
TEST(SpecialFolder, RootWithSeparators) {
  struct Case {
    const char* root;
    Folder folder;
    const char* expected;
  };
  const Case cases[] = {
      {"/r/", Folder::DriveRoot, "/r"},
      {"/r//", Folder::CommonAppData, "/r/ProgramData"},
      {"/", Folder::DriveRoot, "/"},
      {"/", Folder::SystemRoot, "/Windows"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment scoped;
    scoped.set("VELMORA_ROOT", c.root);
    EXPECT_EQ(specialFolder(c.folder), c.expected) << c.root;
  }
}

// The expected values come from the real user id, not the effective one, so the two would differ
// in a process that runs with another account's rights.
TEST(Account, NameAndNumberAreTheProcessUser) {
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(loginName(), entry->pw_name);
  EXPECT_EQ(userNumber(), static_cast<uint32_t>(getuid()));
}

TEST(ExecutablePath, IsTheRunningTestProgram) {
  const std::string path = executablePath();
  EXPECT_EQ(path, std::filesystem::read_symlink("/proc/self/exe").string());
  // Ties the test to the name of its binary: renaming the build target makes this line fail even
  // though executablePath still works.
  EXPECT_TRUE(path.ends_with("/test_platform_system")) << path;
}

// ---------------------------------------------------------------------------------------------
// Files

class FilesTest : public ::testing::Test {
 protected:
  // Each test starts with a regular file named "blocker". Paths that use it as a folder, such as
  // "blocker/inside", fail for a different reason than paths that are merely missing.
  void SetUp() override { ASSERT_TRUE(writeFile(at("blocker"), "in the way")); }
  std::string at(const std::string& relative) const { return root_.path() + "/" + relative; }
  testing::TempDataRoot root_;
};

TEST_F(FilesTest, ExistsAndIsDirectory) {
  struct Case {
    std::string path;
    bool exists;
    bool directory;
  };
  const Case cases[] = {
      {at("blocker"), true, false},         {root_.path(), true, true},
      {root_.path() + "/", true, true},     {at("missing"), false, false},
      {at("blocker/inside"), false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileExists(c.path), c.exists) << c.path;
    EXPECT_EQ(isDirectory(c.path), c.directory) << c.path;
  }
}

TEST_F(FilesTest, CreateDirectories) {
  // Rows run in order and share one root. The second "a/b/c" and the "a/b" after it rely on the
  // first row having made them, and show that an existing folder counts as success.
  struct Case {
    std::string path;
    bool created;
  };
  const Case cases[] = {
      {at("a/b/c"), true},    {at("a/b/c"), true},  // already there
      {at("a/b"), true},      {at("d/e/"), true},         {at("Program Files (x86)/Orvane"), true},
      {at("blocker"), false}, {at("blocker/x/y"), false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(createDirectories(c.path), c.created) << c.path;
    EXPECT_EQ(isDirectory(c.path), c.created) << c.path;
  }
  // The two failing rows that went through "blocker" must not have replaced or emptied the file
  // that stood in their way.
  std::string content;
  ASSERT_TRUE(readFile(at("blocker"), content));
  EXPECT_EQ(content, "in the way");
}

TEST_F(FilesTest, WriteThenReadIsExact) {
  const char kBinary[] = "a\0b\r\n\xFF\x1A end";
  // The length is passed explicitly because the text holds a zero byte; built from the pointer
  // alone, the string would end after "a". Subtracting one leaves out the terminator, so 11 of the
  // array's 12 bytes are kept.
  const std::string binary(kBinary, sizeof kBinary - 1);
  const std::string large(300000, 'q');  // more than one read buffer
  // The lengths fall from 300,000 to 5 to 0 after the binary sample, so bytes left over from a
  // longer predecessor would show up in the next comparison.
  for (const std::string& written : {binary, large, std::string("short"), std::string()}) {
    ASSERT_TRUE(writeFile(at("data.bin"), written));  // each one truncates the one before
    std::string read = "stale";
    ASSERT_TRUE(readFile(at("data.bin"), read));
    EXPECT_EQ(read, written);
  }
}

TEST_F(FilesTest, ReadReadsToTheEndOfFilesWithoutASize) {
  std::string status;
  // Files under /proc report a size of zero although they have content, so a reader that trusted
  // the reported size would return an empty string here.
  ASSERT_TRUE(readFile("/proc/self/status", status));
  EXPECT_NE(status.find("Name:"), std::string::npos);
}

TEST_F(FilesTest, FailuresAreReportedAndLeaveNoTrace) {
  ASSERT_TRUE(createDirectories(at("folder")));
  for (const std::string& path :
       {at("missing/file"), at("blocker/file"), at("folder"), root_.path() + "/", std::string()}) {
    EXPECT_FALSE(writeFile(path, "text")) << path;
    // The string starts out filled to show that a failed read clears it; a caller that ignores the
    // result is left with no old content.
    std::string read = "stale";
    EXPECT_FALSE(readFile(path, read)) << path;
    EXPECT_EQ(read, "") << path;
  }
  // Writing to "missing/file" must not create the parent folder on the way; that is left to
  // createDirectories.
  EXPECT_FALSE(fileExists(at("missing")));
  EXPECT_TRUE(isDirectory(at("folder")));
  std::string content;
  ASSERT_TRUE(readFile(at("blocker"), content));
  EXPECT_EQ(content, "in the way");
}

TEST_F(FilesTest, ReadTakesOnlyRegularFilesWithinTheLimit) {
  for (const testing::SpecialFile kind : testing::kSpecialFiles) {
    testing::placeSpecialFile(at("special"), kind);
    // Opening or reading something that is not a regular file can block without end, so each
    // refusal must also come promptly. The string lives inside the lambda, fresh for each kind.
    testing::finishesQuickly(testing::describe(kind), [&] {
      std::string read = "stale";
      EXPECT_FALSE(readFile(at("special"), read)) << testing::describe(kind);
      EXPECT_EQ(read, "");
    });
  }
  ASSERT_TRUE(writeFile(at("sized"), std::string(1000, 'x')));
  // The limit is inclusive: 1000 bytes pass at 1000 and are refused at 999. A refusal returns no
  // shortened content, and a limit of zero means zero bytes, not unlimited.
  const struct {
    size_t limit;
    bool read;
  } limits[] = {{999, false}, {1000, true}, {0, false}};
  for (const auto& c : limits) {
    std::string read = "stale";
    EXPECT_EQ(readFile(at("sized"), read, c.limit), c.read) << c.limit;
    EXPECT_EQ(read.size(), c.read ? 1000u : 0u) << c.limit;
  }
  // A file that reports no size is held to the limit while it is read.
  std::string status;
  EXPECT_FALSE(readFile("/proc/self/status", status, 10));
}

TEST_F(FilesTest, WriteReplacesASymlinkAndKeepsPermissions) {
  ASSERT_TRUE(writeFile(at("outside"), "outside the root"));
  ASSERT_EQ(symlink(at("outside").c_str(), at("link").c_str()), 0);
  // Writing through the link name must put a new regular file in the link's place. Following the
  // link instead would change "outside", whose content is checked next.
  ASSERT_TRUE(writeFile(at("link"), "new"));
  std::string content;
  ASSERT_TRUE(readFile(at("outside"), content));
  EXPECT_EQ(content, "outside the root");
  struct stat info {};
  // lstat looks at the entry itself. stat would follow a surviving link to "outside" and report a
  // regular file in either case.
  ASSERT_EQ(lstat(at("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  ASSERT_TRUE(readFile(at("link"), content));
  EXPECT_EQ(content, "new");

  ASSERT_EQ(chmod(at("outside").c_str(), 0640), 0);
  ASSERT_TRUE(writeFile(at("outside"), "again"));
  ASSERT_EQ(stat(at("outside").c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permission bits, so the comparison is with the
  // mode set by chmod above.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A file-size limit stands in for a full disk: the write fails part way, as it would there.
TEST_F(FilesTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  ASSERT_TRUE(writeFile(at("cache.json"), "{\"kept\":true}"));
  // Starts as true so that the check below passes only if the lambda ran and writeFile reported
  // the failure.
  bool written = true;
  testing::withFileSizeLimit(
      4096, [&] { written = writeFile(at("cache.json"), std::string(100000, 'x')); });

  EXPECT_FALSE(written);
  std::string content;
  ASSERT_TRUE(readFile(at("cache.json"), content));
  EXPECT_EQ(content, "{\"kept\":true}");
  // The old content alone does not prove a clean failure; a partly written temporary file could
  // still lie beside it, so the folder is searched for that ending too.
  EXPECT_EQ(findFiles(root_.path(), "*.tmp"), Names{});
}

// Permissions do not stop root, so this runs only for an ordinary account.
TEST_F(FilesTest, WriteIntoAFolderWithoutWritePermissionFails) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  ASSERT_TRUE(createDirectories(at("locked")));
  // Mode 0500 lets the owner list and enter the folder but not add entries, so both the new file
  // and the new subfolder must be refused.
  ASSERT_EQ(chmod(at("locked").c_str(), 0500), 0);
  EXPECT_FALSE(writeFile(at("locked/file"), "text"));
  EXPECT_FALSE(createDirectories(at("locked/sub")));
  ASSERT_EQ(chmod(at("locked").c_str(), 0700), 0);
}

TEST_F(FilesTest, RemoveFile) {
  ASSERT_TRUE(createDirectories(at("folder")));
  struct Case {
    std::string path;
    bool removed;
    bool existsAfter;
  };
  // The result tells whether the path is free of a file afterwards, not whether something was
  // deleted. The second "blocker" row depends on the first having removed it, and a missing parent
  // folder counts as success too.
  const Case cases[] = {
      {at("blocker"), true, false},
      {at("blocker"), true, false},  // gone already: no error
      {at("missing/file"), true, false},
      {at("folder"), false, true},  // a folder is not a file
  };
  for (const Case& c : cases) {
    EXPECT_EQ(removeFile(c.path), c.removed) << c.path;
    EXPECT_EQ(fileExists(c.path), c.existsAfter) << c.path;
  }
}

TEST_F(FilesTest, ModificationTime) {
  ASSERT_TRUE(createDirectories(at("folder")));
  constexpr int64_t kSeconds = 1234567890;
  const timespec times[2] = {{kSeconds, 0}, {kSeconds, 0}};
  for (const char* name : {"blocker", "folder"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, at(name).c_str(), times, 0), 0);
    EXPECT_EQ(modificationTime(at(name)), kSeconds) << name;
  }
  // Zero stands for "no time available", so a caller cannot tell a missing path from a file dated
  // exactly at the epoch.
  EXPECT_EQ(modificationTime(at("missing")), 0);
  EXPECT_EQ(modificationTime(""), 0);
}

// ---------------------------------------------------------------------------------------------
// Run-time libraries

TEST(Library, LoadFindFree) {
  void* library = loadLibrary("libm.so.6");
  ASSERT_NE(library, nullptr);
  EXPECT_NE(findSymbol(library, "cos"), nullptr);
  EXPECT_EQ(findSymbol(library, "noSuchSymbolAnywhere"), nullptr);
  // A null symbol name is answered with null, just like an unknown one, and so is a null library
  // in the next test.
  EXPECT_EQ(findSymbol(library, nullptr), nullptr);
  freeLibrary(library);
}

TEST(Library, WhatIsNoLibraryGivesNull) {
  testing::TempDataRoot root;
  const std::string notALibrary = root.path() + "/libfake.so";
  ASSERT_TRUE(writeFile(notALibrary, "this is text, not a shared object"));
  // An empty name must not hand out the program itself, as dlopen(NULL) would.
  for (const std::string& path : {std::string(), root.path() + "/libmissing.so", notALibrary}) {
    EXPECT_EQ(loadLibrary(path), nullptr) << path;
  }
  EXPECT_EQ(findSymbol(nullptr, "cos"), nullptr);
  // Freeing a null handle must simply return, so a caller may pass on the result of a failed load
  // unchecked.
  freeLibrary(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Pause

// An hour-long pause would stop the suite if it slept; the recorder takes it at once.
TEST(Pause, RecordingClockRecordsInsteadOfSleeping) {
  testing::RecordingClock clock;
  for (uint32_t milliseconds : {5u, 0u, 3000u, 3600000u})
    pause(milliseconds);
  // The zero-length pause is recorded as well, so the list shows each call and not just those that
  // would have waited. The total is 5 + 0 + 3000 + 3,600,000 = 3,603,005.
  EXPECT_EQ(clock.pauses(), (std::vector<uint32_t>{5, 0, 3000, 3600000}));
  EXPECT_EQ(clock.totalMilliseconds(), 3603005u);
  clock.clear();
  pause(7);
  EXPECT_EQ(clock.pauses(), (std::vector<uint32_t>{7}));
}

TEST(Pause, ClocksNestAndRestoreThePreviousState) {
  {
    testing::RecordingClock outer;
    {
      testing::RecordingClock inner;
      pause(1);
      EXPECT_EQ(inner.pauses(), (std::vector<uint32_t>{1}));
    }
    pause(2);
    EXPECT_EQ(outer.pauses(), (std::vector<uint32_t>{2}));
  }
  // Back to no clock at all, which is real sleeping.
  EXPECT_FALSE(exchangePauseClock(PauseClock{}));
}

// The clock runs outside the lock, so a clock may replace itself while it is being called.
TEST(Pause, ClockMayInstallAnotherClock) {
  testing::RecordingClock recorder;
  std::vector<uint32_t> seenByFirst;
  // Declared before the exchange because the lambda refers to it. The lambda does not run until
  // the first pause, and by then the assignment has stored the recorder's clock here.
  PauseClock recording;
  recording = exchangePauseClock([&](uint32_t milliseconds) {
    seenByFirst.push_back(milliseconds);
    // Hands over during the call: 7 reaches this lambda, which puts the recorder's clock back, so
    // 8 goes to the recorder. It also takes the lambda out of use before the locals it refers to
    // are destroyed.
    setPauseClock(recording);
  });
  pause(7);
  pause(8);
  EXPECT_EQ(seenByFirst, (std::vector<uint32_t>{7}));
  EXPECT_EQ(recorder.pauses(), (std::vector<uint32_t>{8}));
}

TEST(Pause, PausesFromManyThreadsAreAllRecorded) {
  testing::RecordingClock clock;
  constexpr uint32_t kThreads = 8;
  constexpr int kPausesEach = 200;
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    // The number is captured by value, since the loop changes its variable while earlier threads
    // are still running. Each thread pauses for its own number, which later identifies its
    // entries.
    threads.emplace_back([t] {
      for (int i = 0; i < kPausesEach; ++i)
        pause(t);
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  const std::vector<uint32_t> pauses = clock.pauses();
  // Eight threads with 200 pauses each must leave 1600 entries. The counts per number then show
  // that no thread's entry was lost or overwritten by another's.
  ASSERT_EQ(pauses.size(), kThreads * kPausesEach);
  for (uint32_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), t), kPausesEach) << t;
  }
}

// ---------------------------------------------------------------------------------------------
// The temporary data root other tests build on

TEST(TempDataRoot, PointsTheRootAtAFreshFolderAndCleansUp) {
  // Runs once with the variable unset and once with a value, because the cleanup has to bring back
  // either state and must not turn "unset" into an empty string.
  for (const std::optional<std::string>& previous :
       {std::optional<std::string>(), std::optional<std::string>("/outer/root")}) {
    ScopedEnvironment scoped;
    scoped.set("VELMORA_ROOT", previous);
    // Lives outside the inner block, so the path is still known once the root is destroyed and its
    // removal can be checked.
    std::string folder;
    {
      testing::TempDataRoot root;
      folder = root.path();
      EXPECT_TRUE(folder.starts_with("/")) << folder;
      EXPECT_EQ(findFiles(folder, "*"), (Names{".", ".."}));
      EXPECT_EQ(dataRoot(), folder);
      {
        // Roots nest like a stack: while the inner one lives it is the data root, and its end
        // brings back the outer one, not the value from before both.
        testing::TempDataRoot nested;
        EXPECT_NE(nested.path(), folder);
        EXPECT_EQ(dataRoot(), nested.path());
      }
      EXPECT_EQ(dataRoot(), folder);
      // The folder is filled before the root goes away, so the cleanup has to remove a whole tree;
      // deleting just an empty folder would fail here.
      ASSERT_TRUE(createDirectories(folder + "/ProgramData/Orvane"));
      ASSERT_TRUE(writeFile(folder + "/ProgramData/Orvane/file", "x"));
    }
    EXPECT_FALSE(fileExists(folder));
    const char* now = std::getenv("VELMORA_ROOT");
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, previous);
  }
}

}  // namespace
}  // namespace vlm::sys
