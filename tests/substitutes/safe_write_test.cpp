// Tests of the substitutes' one way of replacing a file: whole or not at all, flushed before the
// rename, a link never written through, permissions kept, and the cleanup of what a crashed
// writer left. The file system calls that order matters for are recorded by wrappers of fsync
// and rename in this program, which every substitute loaded into it calls too.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "platform/Praviel_x64.h"
#include "substitutes/common/files.h"
#include "substitutes/devices/devices.h"
#include "substitutes/devices_fixture.h"
#include "support/special_files.h"

namespace {

// What the wrappers saw while recording: "fsync <path>" and "rename <from> <to>".
std::mutex gJournalMutex;
// Guarded by gJournalMutex, as is the list below. While it is false the wrappers still forward
// their calls but list nothing, so file work outside a recording stays out of the journal.
bool gRecording = false;
std::vector<std::string> gJournal;

// The flag is tested under the same lock that changes it, so once Recording::stop() has returned
// no later call can add an entry.
void record(const std::string& entry) {
  std::lock_guard lock(gJournalMutex);
  if (gRecording) gJournal.push_back(entry);
}

// fsync is given only a descriptor, so the path is read from the link Linux keeps for it under
// /proc/self/fd. It is the name at the time of the call: a temporary flushed before its rename
// shows up under its temporary name.
std::string descriptorPath(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminating zero, so the string is built from the returned length. A failed
  // call becomes "?".
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length < 0 ? "?" : std::string(target, static_cast<size_t>(length));
}

}  // namespace

extern "C" int fsync(int fd) {
  using Call = int (*)(int);
  // RTLD_NEXT finds the definition after this program's own, the C library's. Calling fsync by
  // name here would enter this wrapper again without end.
  static const auto next = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "fsync"));
  // Recorded before the real call, so a failing call is listed too and errno reaches the caller as
  // the real call left it.
  record("fsync " + descriptorPath(fd));
  return next(fd);
}

// glibc declares rename as non-throwing and fsync not, and a definition has to match its
// declaration; hence noexcept only here.
extern "C" int rename(const char* from, const char* to) noexcept {
  using Call = int (*)(const char*, const char*);
  static const auto next = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "rename"));
  record(std::string("rename ") + from + " " + to);
  return next(from, to);
}

namespace vlm::substitute {
namespace {

namespace fs = std::filesystem;

// One recording at a time, since the journal is shared. The destructor stops it, so a failed
// ASSERT that leaves a test early cannot keep recording into the next one.
class Recording {
 public:
  Recording() {
    std::lock_guard lock(gJournalMutex);
    gJournal.clear();
    gRecording = true;
  }
  ~Recording() { stop(); }
  std::vector<std::string> stop() {
    std::lock_guard lock(gJournalMutex);
    gRecording = false;
    return gJournal;
  }
};

// A file that cannot be opened reads as an empty string, so equality with empty content does not
// prove that the file exists; the tests list the folder as well.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so the text is flushed and the file closed when the statement ends.
// Unlike replaceFile this writes in place and follows a link.
void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

// The journal of one replacement of target: its temporary flushed, then renamed over it.
void expectFlushedThenRenamed(const std::vector<std::string>& journal, const std::string& target) {
  // One fsync and one rename, no more. ASSERT leaves only this helper, not the calling test, and
  // guards the two index accesses below.
  ASSERT_EQ(journal.size(), 2u) << ::testing::PrintToString(journal);
  // The target is escaped first, because a dot in a path would otherwise match any character:
  // display.icc becomes display\.icc. What follows is a dot and six letters or digits, the form
  // the cleanup test expects to be recognised.
  const std::regex flushed(
      "fsync " + std::regex_replace(target, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
      R"(\.[A-Za-z0-9]{6})");
  EXPECT_TRUE(std::regex_match(journal[0], flushed)) << journal[0];
  // Six is the length of "fsync " with its space. The temporary's suffix is known only from this
  // entry, so the expected rename is built from it.
  const std::string temporary = journal[0].substr(6);
  EXPECT_EQ(journal[1], "rename " + temporary + " " + target);
}

class SafeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vlm-safe-write-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Write permission is put back first, in case a test took it away, because entries cannot be
    // removed from a folder without it.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }
  std::string at(const std::string& name) const { return (folder_ / name).string(); }
  fs::path folder_;
};

TEST_F(SafeWrite, ReplacesWholeFlushedBeforeTheRename) {
  std::string binary;
  for (int i = 0; i < 256; ++i)
    binary += static_cast<char>(i);
  // The second and third rounds replace the file of the round before, so the contents also grow
  // and shrink: 256 bytes, then 300000, then none.
  for (const std::string& content : {binary, std::string(300000, 'q'), std::string()}) {
    Recording recording;
    std::string error = "stale";
    ASSERT_TRUE(replaceFile(at("data.json"), content, error));
    EXPECT_EQ(error, "");
    expectFlushedThenRenamed(recording.stop(), at("data.json"));
    EXPECT_EQ(read(at("data.json")), content);
    EXPECT_EQ(names(folder_), std::vector<std::string>{"data.json"}) << "no temporary stays";
  }
}

TEST_F(SafeWrite, ReplacesASymlinkAndKeepsPermissions) {
  write(at("outside"), "outside");
  fs::create_symlink(at("outside"), at("link"));
  std::string error;
  ASSERT_TRUE(replaceFile(at("link"), "new", error));
  EXPECT_EQ(read(at("outside")), "outside");
  // symlink_status looks at the entry itself. A check that follows links would pass even if the
  // link were still there.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at("link"))));
  EXPECT_EQ(read(at("link")), "new");

  // 0640 differs from the 0644 a new file gets below, so kept permissions can be told from fresh
  // ones.
  ASSERT_EQ(chmod(at("outside").c_str(), 0640), 0);
  ASSERT_TRUE(replaceFile(at("outside"), "again", error));
  struct stat info {};
  ASSERT_EQ(stat(at("outside").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // A new file gets the account's usual permissions, as one made by open would.
  const mode_t mask = umask(022);
  ASSERT_TRUE(replaceFile(at("fresh"), "x", error));
  umask(mask);
  ASSERT_EQ(stat(at("fresh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// A file-size limit stands in for a full disk: the write fails part way, as it would there.
TEST_F(SafeWrite, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  std::string error;
  ASSERT_TRUE(replaceFile(at("cache.json"), "{\"kept\":true}", error));
  // Starts as true, so the check below holds only if the lambda ran and replaceFile answered
  // false.
  bool written = true;
  vlm::testing::withFileSizeLimit(
      4096, [&] { written = replaceFile(at("cache.json"), std::string(100000, 'x'), error); });
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "cannot write " + at("cache.json") + ": " + std::strerror(EFBIG));

  // Content that gives up part way (a download that fails its check) changes nothing either.
  const FileContent halfThenNo = [](const FileAppend& append) {
    // append runs before the && is decided, so four bytes are handed over before the content
    // answers false.
    return append("half", 4) && false;
  };
  EXPECT_FALSE(replaceFile(at("cache.json"), halfThenNo, error));
  EXPECT_EQ(read(at("cache.json")), "{\"kept\":true}");
  EXPECT_EQ(names(folder_), std::vector<std::string>{"cache.json"});

  struct Case {
    std::string path;
    int cause;
  };
  fs::create_directories(at("folder"));
  // In turn: the parent is missing, a plain file stands where a folder is needed, and the target
  // is itself a folder, with and without a slash. An empty path is answered like a folder.
  const std::vector<Case> cases = {
      {at("missing/file"), ENOENT},
      {at("cache.json/file"), ENOTDIR},
      {at("folder"), EISDIR},
      {at("folder") + "/", EISDIR},
      {"", EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared so that the value left by the previous case cannot satisfy the check.
    errno = 0;
    EXPECT_FALSE(replaceFile(c.path, "text", error));
    EXPECT_EQ(errno, c.cause);
    EXPECT_NE(error, "");
  }
  EXPECT_TRUE(fs::is_directory(at("folder")));
  EXPECT_TRUE(fs::is_empty(at("folder")));
}

TEST_F(SafeWrite, OnlyStaleTemporariesOfOurOwnNamingAreRemoved) {
  // One age for all the listed entries, so that among them the name alone decides.
  const fs::file_time_type old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Entry {
    const char* name;
    bool removed;
  };
  // clang-format off
  const std::vector<Entry> entries = {
      {"config.json",         false},  // the file itself
      {"config.json.AbC123",  true},
      {"config.json.000000",  true},
      {"config.json.AbC1234", false},  // seven characters
      {"config.json.AbC12",   false},
      {"config.json.AbC-12",  false},
      {"config.json.tmp",     false},
      {"other.json.AbC123",   false},  // another file's
      {"xconfig.json.AbC123", false},
  };
  // clang-format on
  for (const Entry& entry : entries) {
    write(at(entry.name), "x");
    fs::last_write_time(at(entry.name), old);
  }
  write(at("config.json.Held01"), "being written");  // a live writer holds it
  fs::last_write_time(at("config.json.Held01"), old);
  const int held = open(at("config.json.Held01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // flock belongs to the open file, not to the process, so a second open of the same file
  // conflicts with it even here. That lets the test play the live writer itself.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  write(at("config.json.Newer1"), "started after the cleanup");
  fs::last_write_time(at("config.json.Newer1"),
                      fs::file_time_type::clock::now() + std::chrono::hours(1));
  write(at("outside"), "kept");
  fs::create_symlink(at("outside"), at("config.json.Link01"));
  fs::create_directories(at("config.json.Dir001"));

  EXPECT_EQ(removeStaleTemporaries(at("config.json")), 2u);
  close(held);
  for (const Entry& entry : entries)
    EXPECT_EQ(fs::exists(at(entry.name)), !entry.removed) << entry.name;
  for (const char* kept :
       {"config.json.Held01", "config.json.Newer1", "config.json.Dir001", "outside"})
    EXPECT_TRUE(fs::exists(at(kept))) << kept;
  EXPECT_TRUE(fs::is_symlink(at("config.json.Link01")));
  EXPECT_EQ(removeStaleTemporaries(at("missing/config.json")), 0u);
}

// The devices store wrote through a fixed name beside its file, so a link planted there sent
// the description wherever it pointed.
class DevicesSafeWrite : public vlm::testing::DevicesFixture {};

TEST_F(DevicesSafeWrite, ALinkPlantedAtTheOldTemporaryNameIsNotWrittenThrough) {
  const std::string file = root_ + "/devices.json";
  const std::string victim = root_ + "/victim";
  write(victim, "mine");
  fs::create_symlink(victim, file + ".tmp." + std::to_string(getpid()));
  Recording recording;
  {
    // The block ends the Access before the journal is read, so the save is covered whether
    // changed() or the destructor makes it.
    vlm::devices::Access access;
    access.state().monitors.at(0).gains = {900, 900, 900};
    access.changed();
  }
  expectFlushedThenRenamed(recording.stop(), file);
  EXPECT_EQ(read(victim), "mine");
  EXPECT_NE(read(file).find("\"red\":900"), std::string::npos);
}

TEST_F(DevicesSafeWrite, LoadingRemovesWhatAKilledWriterLeft) {
  const std::string file = root_ + "/devices.json";
  write(file + ".AbC123", "half a description");
  fs::last_write_time(file + ".AbC123", fs::file_time_type::clock::now() - std::chrono::hours(1));
  // After a reset the next Access loads the description again, and the leftover, aged past the
  // start of that load, has to be gone afterwards.
  ASSERT_EQ(VlmDevicesReset(), 0);
  { vlm::devices::Access access; }
  EXPECT_FALSE(fs::exists(file + ".AbC123"));
}

// A display block of the monitor's profile data: sRGB primaries, gamma 2.2 on every channel.
std::vector<uint8_t> displayBlock() {
  // Eight doubles start at 16, the two luminances at 80 and 88, and three curves of 1024 two-byte
  // entries at 752: 752 + 3 × 1024 × 2 = 6896. Bytes not set below stay zero.
  std::vector<uint8_t> block(6896, 0);
  // Stores the lowest byte first whatever the machine's byte order: put(8, 1024, 4) writes 00 04
  // 00 00.
  auto put = [&block](size_t at, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
      block[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  auto putDouble = [&put](size_t at, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put(at, bits, 8);
  };
  std::memcpy(block.data(), "VMPD", 4);
  put(4, 1, 4);
  put(8, 1024, 4);
  const double primaries[] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.31271, 0.32902};
  for (int i = 0; i < 8; ++i)
    putDouble(16 + 8 * static_cast<size_t>(i), primaries[i]);
  putDouble(80, 160.0);
  putDouble(88, 0.25);
  // One index runs through all three curves, and i % 1024 restarts the ramp for each: entry 0 is
  // 0, entry 1023 is 65535, and entry 1024 is 0 again.
  for (size_t i = 0; i < 3 * 1024; ++i)
    put(752 + 2 * i,
        static_cast<uint64_t>(std::lround(65535.0 * std::pow((i % 1024) / 1023.0, 2.2))), 2);
  return block;
}

TEST_F(SafeWrite, APravielProfileIsFlushedBeforeItIsRenamed) {
  const std::vector<uint8_t> block = displayBlock();
  const uint32_t handle = PravExtCreateDisplayProfile(0x02020000, "Paper", "", block.data(), 0, 0);
  ASSERT_NE(handle, 0u);
  Recording recording;
  EXPECT_EQ(PravSave(handle, at("display.icc").c_str()), 0);
  expectFlushedThenRenamed(recording.stop(), at("display.icc"));
  PravClose(handle);
  EXPECT_EQ(names(folder_), std::vector<std::string>{"display.icc"});
}

}  // namespace
}  // namespace vlm::substitute
