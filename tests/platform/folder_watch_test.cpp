// The folder change notification of the system layer: which changes of a folder a watch
// reports, that asking drains them without blocking, that lost events still report a change,
// and the file stamps that tell a file's state without reading it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/system.h"
#include "support/temp_root.h"

namespace vlm::sys {
namespace {

namespace fs = std::filesystem;

// Rewrites in place: an existing file is truncated, not replaced by a new one. The temporary
// stream is closed when the statement ends, so the events of the write have happened before the
// caller asks the watch.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The members are public because the case functions below get the fixture as a plain reference and
// reach file(), root_ and folder_ through it.
class FolderWatchTest : public ::testing::Test {
 public:
  // Runs before each test and is called again by hand between cases, so it must work on what is
  // already there: existing folders are accepted and the two files are written anew.
  void SetUp() override {
    folder_ = root_.path() + "/color";
    fs::create_directories(folder_);
    writeText(file("a.icc"), "a");
    fs::create_directories(root_.path() + "/elsewhere");
    writeText(root_.path() + "/elsewhere/b.icc", "b");
  }
  std::string file(const std::string& name) const { return folder_ + "/" + name; }

  testing::TempDataRoot root_;
  std::string folder_;
};

TEST_F(FolderWatchTest, ReportsEachKindOfChangeOnce) {
  const struct {
    const char* name;
    std::function<void(FolderWatchTest&)> act;
    FolderChange expected;
  } cases[] = {
      {"nothing", [](FolderWatchTest&) {}, FolderChange::Unchanged},
      {"a file read", [](FolderWatchTest& t) { std::ifstream(t.file("a.icc")).get(); },
       FolderChange::Unchanged},
      {"a file created", [](FolderWatchTest& t) { writeText(t.file("new.icc"), "n"); },
       FolderChange::Changed},
      {"a file deleted", [](FolderWatchTest& t) { fs::remove(t.file("a.icc")); },
       FolderChange::Changed},
      {"a file rewritten", [](FolderWatchTest& t) { writeText(t.file("a.icc"), "changed"); },
       FolderChange::Changed},
      {"a file renamed", [](FolderWatchTest& t) { fs::rename(t.file("a.icc"), t.file("c.icc")); },
       FolderChange::Changed},
      {"a file moved in",
       [](FolderWatchTest& t) { fs::rename(t.root_.path() + "/elsewhere/b.icc", t.file("b.icc")); },
       FolderChange::Changed},
      {"a file moved out",
       [](FolderWatchTest& t) { fs::rename(t.file("a.icc"), t.root_.path() + "/elsewhere/a.icc"); },
       FolderChange::Changed},
      {"a time set back",
       [](FolderWatchTest& t) {
         // Access and modification time, in seconds since 1970. The contents stay as they are, so
         // a watch that looked only at writes would miss this case.
         const utimbuf times{1000, 1000};
         utime(t.file("a.icc").c_str(), &times);
       },
       FolderChange::Changed},
      {"permissions changed", [](FolderWatchTest& t) { chmod(t.file("a.icc").c_str(), 0400); },
       FolderChange::Changed},
      {"the folder deleted", [](FolderWatchTest& t) { fs::remove_all(t.folder_); },
       FolderChange::Closed},
      {"the folder moved",
       [](FolderWatchTest& t) { fs::rename(t.folder_, t.root_.path() + "/moved"); },
       FolderChange::Closed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: clear what the last case left, build the folder again, and only then open
    // the watch, so that none of the preparation is counted as a change.
    fs::remove_all(folder_);
    fs::remove_all(root_.path() + "/moved");
    SetUp();
    const FolderWatch watch = watchFolder(folder_);
    ASSERT_NE(watch, kNoFolderWatch);
    c.act(*this);
    EXPECT_EQ(folderChanges(watch), c.expected);
    // A change may raise several events, such as created and closed after writing, yet one ask
    // must take them all. Closed is left out, since that folder is gone and has nothing to drain.
    if (c.expected != FolderChange::Closed) {
      EXPECT_EQ(folderChanges(watch), FolderChange::Unchanged) << "drained by the first ask";
    }
    closeFolderWatch(watch);
  }
}

TEST_F(FolderWatchTest, LostEventsStillReportAChange) {
  const FolderWatch watch = watchFolder(folder_);
  ASSERT_NE(watch, kNoFolderWatch);
  // More events than the kernel queues (two for each file: created, closed after writing).
  int limit = 16384;
  // If this file cannot be opened, the extraction leaves limit alone and 16384 stands.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  // With a limit of 16384 this makes 8201 files, hence 16402 events at two each, a few more than
  // the queue holds.
  for (int i = 0; i <= limit / 2 + 8; ++i) {
    // Opened for writing though nothing is written: closing such a descriptor is what counts as
    // closed after writing.
    const int fd = open(file("f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  EXPECT_EQ(folderChanges(watch), FolderChange::Changed);
  EXPECT_EQ(folderChanges(watch), FolderChange::Unchanged);
  writeText(file("after.icc"), "x");
  EXPECT_EQ(folderChanges(watch), FolderChange::Changed) << "the watch goes on after a loss";
  closeFolderWatch(watch);
}

TEST_F(FolderWatchTest, NoWatchWithoutAFolder) {
  for (const std::string& path : {root_.path() + "/missing", file("a.icc"), std::string()}) {
    EXPECT_EQ(watchFolder(path), kNoFolderWatch) << path;
  }
  // The value for no watch may be asked and closed like a real one, so callers need no check of
  // their own.
  EXPECT_EQ(folderChanges(kNoFolderWatch), FolderChange::Closed);
  closeFolderWatch(kNoFolderWatch);
}

TEST_F(FolderWatchTest, StampsTellChangedFilesApart) {
  const std::string path = file("a.icc");
  const FileStamp before = fileStamp(path);
  EXPECT_TRUE(before.exists);
  EXPECT_EQ(fileStamp(path), before);
  EXPECT_FALSE(fileStamp(file("missing")).exists);
  // An absent file has the default stamp, so a file that appears or vanishes compares as
  // different.
  EXPECT_EQ(fileStamp(file("missing")), FileStamp{});

  writeText(path, "longer");  // in place: same file, other size
  EXPECT_NE(fileStamp(path), before);
  const FileStamp rewritten = fileStamp(path);
  // Both texts have six bytes, so size cannot tell the two files apart here.
  writeText(file("other"), "longer");
  fs::rename(file("other"), path);  // replaced by another file of the same size
  EXPECT_NE(fileStamp(path), rewritten);
  const FileStamp replaced = fileStamp(path);
  fs::remove(path);
  // Nothing named "gone" exists, so a stamp that followed the link would report no file.
  fs::create_symlink(file("gone"), path);  // the link itself, not what it names
  EXPECT_TRUE(fileStamp(path).exists);
  EXPECT_TRUE(fileStamp(path).link);
  EXPECT_FALSE(replaced.link);
  EXPECT_NE(fileStamp(path), replaced);
}

}  // namespace
}  // namespace vlm::sys
