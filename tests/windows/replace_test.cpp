// The substitutes' file replacement in its Windows form (substitutes/common/files_win32.cpp),
// under wine: whole or not at all, over an existing file (which msvcrt's rename refuses), with
// UTF-8 names, the target's attributes kept, and the cleanup of what a crashed writer left,
// which must spare a temporary a live writer still holds.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system.h"
#include "substitutes/common/files.h"
#include "support/temp_root.h"

namespace vlm::substitute {
namespace {

namespace fs = std::filesystem;

std::string content(const std::string& path) {
  std::string text;
  sys::readFile(path, text);
  return text;
}

std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(sys::utf8Path(folder)))
    found.push_back(sys::pathUtf8(entry.path().filename()));
  std::sort(found.begin(), found.end());
  return found;
}

// Moves the file's last write by hours from now. Only its attributes are opened, which no share
// mode refuses, so this reaches a temporary a writer holds as well.
bool setWriteTime(const std::string& path, int hours) {
  HANDLE file = CreateFileW(sys::utf8Path(path).wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER time{};
  time.LowPart = now.dwLowDateTime;
  time.HighPart = now.dwHighDateTime;
  time.QuadPart += static_cast<uint64_t>(static_cast<int64_t>(hours) * 3600 * 10000000);
  const FILETIME old{time.LowPart, time.HighPart};
  const bool set = SetFileTime(file, nullptr, nullptr, &old);
  CloseHandle(file);
  return set;
}

TEST(SubstituteReplaceFile, ReplacesAnExistingFileWholeAndLeavesNoTemporary) {
  vlm::testing::TempDataRoot root;
  for (const char* name : {"state.json", "profil é.icc"}) {
    SCOPED_TRACE(name);
    const std::string target = root.path() + "/" + name;
    std::string error;
    ASSERT_TRUE(replaceFile(target, "old", error)) << error;
    ASSERT_TRUE(replaceFile(target, "new\ncontent\n", error)) << error;
    EXPECT_EQ(content(target), "new\ncontent\n") << "binary, no CR added";
    EXPECT_EQ(names(root.path()), std::vector<std::string>{name});
    std::string read;
    EXPECT_EQ(readRegularFile(target, 64, read), FileRead::Read);
    EXPECT_EQ(read, "new\ncontent\n");
    fs::remove(sys::utf8Path(target));
  }
}

TEST(SubstituteReplaceFile, AFailureKeepsTheOldFileAndLeavesNoTemporary) {
  vlm::testing::TempDataRoot root;
  const std::string target = root.path() + "/cache.json";
  std::string error;
  ASSERT_TRUE(replaceFile(target, "old", error));
  const FileContent halfThenFail = [](const FileAppend& append) {
    return append("half", 4) && false;
  };
  EXPECT_FALSE(replaceFile(target, halfThenFail, error));
  EXPECT_EQ(errno, ECANCELED);
  EXPECT_NE(error.find("cache.json"), std::string::npos) << error;
  EXPECT_EQ(content(target), "old");
  EXPECT_EQ(names(root.path()), std::vector<std::string>{"cache.json"});

  // A folder, a name ending in a separator and a missing folder: refused, nothing made.
  fs::create_directory(sys::utf8Path(root.path() + "/folder"));
  struct Case {
    std::string path;
    int cause;
  };
  for (const Case& refused :
       {Case{root.path() + "/folder", EISDIR}, Case{root.path() + "/folder\\", EISDIR},
        Case{root.path() + "/absent/x.json", ENOENT}}) {
    SCOPED_TRACE(refused.path);
    EXPECT_FALSE(replaceFile(refused.path, "x", error));
    EXPECT_EQ(errno, refused.cause);
  }
  EXPECT_TRUE(fs::is_empty(sys::utf8Path(root.path() + "/folder")));
}

TEST(SubstituteReplaceFile, KeepsTheHiddenAttribute) {
  vlm::testing::TempDataRoot root;
  const std::string target = root.path() + "/devices.json";
  std::string error;
  ASSERT_TRUE(replaceFile(target, "old", error));
  const std::wstring wide = sys::utf8Path(target).wstring();
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(replaceFile(target, "new", error)) << error;
  EXPECT_TRUE(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(content(target), "new");
}

TEST(SubstituteReplaceFile, OnlyStaleTemporariesOfOurOwnNamingAreRemoved) {
  vlm::testing::TempDataRoot root;
  const std::string target = root.path() + "/config.json";
  struct Entry {
    const char* name;
    bool removed;
  };
  // clang-format off
  const Entry entries[] = {
      {"config.json.Ab3dE9", true},    // a writer's leftover
      {"config.json.zzzzzz", true},
      {"config.json.Ab3dE",  false},   // five characters
      {"config.json.Ab3dE9x", false},  // seven
      {"config.json.Ab-dE9", false},   // a character no temporary has
      {"config.json.tmp",    false},
      {"other.json.Ab3dE9",  false},   // another file's
      {"xconfig.json.Ab3dE9", false},
  };
  // clang-format on
  std::string error;
  ASSERT_TRUE(replaceFile(target, "kept", error));
  for (const Entry& entry : entries) {
    ASSERT_TRUE(sys::writeFile(root.path() + "/" + entry.name, "left"));
    ASSERT_TRUE(setWriteTime(root.path() + "/" + entry.name, -1)) << entry.name;
  }
  ASSERT_TRUE(sys::writeFile(root.path() + "/config.json.Newer1", "started after the cleanup"));
  ASSERT_TRUE(setWriteTime(root.path() + "/config.json.Newer1", 1));
  fs::create_directory(sys::utf8Path(root.path() + "/config.json.Folder"));

  EXPECT_EQ(removeStaleTemporaries(target), 2u);
  for (const Entry& entry : entries)
    EXPECT_EQ(sys::fileExists(root.path() + "/" + entry.name), !entry.removed) << entry.name;
  EXPECT_TRUE(sys::fileExists(root.path() + "/config.json.Newer1")) << "newer than the call";
  EXPECT_TRUE(sys::isDirectory(root.path() + "/config.json.Folder"));
  EXPECT_EQ(content(target), "kept");
  EXPECT_EQ(removeStaleTemporaries(root.path() + "/missing/config.json"), 0u);
}

// A cleanup running while a write is under way (here from inside the content, after the
// temporary was made to look old) must leave the writer's temporary alone: the write completes.
TEST(SubstituteReplaceFile, ATemporaryAWriterHoldsIsNotRemoved) {
  vlm::testing::TempDataRoot root;
  const std::string target = root.path() + "/store.json";
  std::string error;
  ASSERT_TRUE(replaceFile(target, "old", error));
  size_t removedMeanwhile = 99;
  size_t temporaries = 0;
  const FileContent writeWithCleanup = [&](const FileAppend& append) {
    if (!append("new ", 4)) return false;
    for (const std::string& name : names(root.path())) {
      if (name == "store.json") continue;
      ++temporaries;
      EXPECT_TRUE(setWriteTime(root.path() + "/" + name, -1)) << name;
      // What the cleanup asks for, an open shared with nobody, is refused while it is held.
      HANDLE exclusive = CreateFileW(sys::utf8Path(root.path() + "/" + name).wstring().c_str(),
                                     DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      const DWORD why = GetLastError();
      EXPECT_EQ(exclusive, INVALID_HANDLE_VALUE);
      EXPECT_EQ(why, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);
    }
    removedMeanwhile = removeStaleTemporaries(target);
    return append("whole", 5);
  };
  EXPECT_TRUE(replaceFile(target, writeWithCleanup, error)) << error;
  EXPECT_EQ(temporaries, 1u);
  EXPECT_EQ(removedMeanwhile, 0u);
  EXPECT_EQ(content(target), "new whole");
  EXPECT_EQ(names(root.path()), std::vector<std::string>{"store.json"});
}

}  // namespace
}  // namespace vlm::substitute
