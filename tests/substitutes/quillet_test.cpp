// The logging library: loaded from the staged exports folder as the core loads it; lines reach
// the file whole, from many threads, and the files rotate by size.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/libquillet2_x64.h"

namespace fs = std::filesystem;

namespace {

// VLM_STAGE_DIR has to be a string literal, as it is joined to the rest at compile time. The
// library must be staged there before the tests run.
constexpr const char* kStagedLibrary =
    VLM_STAGE_DIR "/plugins/exports/linux.x86_64/libquillet2_x64.so";

// The entry points, looked up by name in the staged library as the core does.
struct Quillet {
  // The function pointers below point into this library and are valid only until TearDown closes
  // it.
  void* library = nullptr;
  quillet_get_logger_fn getLogger = nullptr;
  quillet_set_output_dir_fn setOutputDir = nullptr;
  quillet_log_fn log = nullptr;
  quillet_set_output_level_fn setOutputLevel = nullptr;
  quillet_set_pool_size_fn setPoolSize = nullptr;
  quillet_set_rotation_fn setRotation = nullptr;
  quillet_sync_fn sync = nullptr;
};

// A file that cannot be opened gives an empty text, so the callers fail on their line counts.
std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The line end closing the last line adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> readLines(const fs::path& path) {
  std::istringstream text(readText(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);)
    lines.push_back(line);
  return lines;
}

bool endsWith(const std::string& text, const std::string& tail) {
  // The length is compared first because the subtraction is unsigned: with a longer tail it would
  // wrap round and compare would throw.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class QuilletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the library's functions at once, so an unresolved one fails here with a
    // dlerror text and not in the middle of a test. RTLD_LOCAL keeps its symbols out of the
    // lookups of libraries loaded later.
    q_.library = dlopen(kStagedLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(q_.library, nullptr) << dlerror();
    q_.getLogger = reinterpret_cast<quillet_get_logger_fn>(dlsym(q_.library, "quillet_get_logger"));
    q_.setOutputDir =
        reinterpret_cast<quillet_set_output_dir_fn>(dlsym(q_.library, "quillet_set_output_dir"));
    q_.log = reinterpret_cast<quillet_log_fn>(dlsym(q_.library, "quillet_log"));
    q_.setOutputLevel = reinterpret_cast<quillet_set_output_level_fn>(
        dlsym(q_.library, "quillet_set_output_level"));
    q_.setPoolSize =
        reinterpret_cast<quillet_set_pool_size_fn>(dlsym(q_.library, "quillet_set_pool_size"));
    q_.setRotation =
        reinterpret_cast<quillet_set_rotation_fn>(dlsym(q_.library, "quillet_set_rotation"));
    q_.sync = reinterpret_cast<quillet_sync_fn>(dlsym(q_.library, "quillet_sync"));
    // dlsym gives null for a missing name; stopping here keeps the tests from calling through it.
    ASSERT_TRUE(q_.getLogger && q_.setOutputDir && q_.log && q_.setOutputLevel && q_.setPoolSize &&
                q_.setRotation && q_.sync);

    folder_ = fs::temp_directory_path() /
              ("vlm-quillet-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left. The folder is not created
    // again, because tests rely on the library to do so and on its absence before that.
    fs::remove_all(folder_);
    handle_ = q_.getLogger();
    ASSERT_NE(handle_, 0u);
  }
  // Also runs when SetUp stopped early, so the library may still be null.
  void TearDown() override {
    fs::remove_all(folder_);
    if (q_.library) dlclose(q_.library);
  }

  // Points the logger at the fixture's folder (created by the library) with the prefix "vlm".
  void start() { q_.setOutputDir(handle_, (folder_ / "log").c_str(), "vlm"); }
  fs::path file(const char* name = "vlm.log") const { return folder_ / "log" / name; }

  Quillet q_;
  fs::path folder_;
  uint64_t handle_ = 0;
};

TEST_F(QuilletTest, LinesReachTheFileWithNameAndLevel) {
  struct LevelCase {
    int32_t level;
    const char* shown;
  };
  // Levels outside 0 to 4 are clamped to the nearest end: -5 is shown as trace and 99 as critical.
  // The trace row also shows that a fresh logger holds back no level.
  const LevelCase rows[] = {{2, "info"},     {3, "error"},  {0, "trace"},    {1, "debug"},
                            {4, "critical"}, {-5, "trace"}, {99, "critical"}};
  start();
  for (const LevelCase& row : rows) {
    q_.log(handle_, "vlm2Core", row.level, ("line at " + std::to_string(row.level)).c_str());
  }
  q_.log(handle_, nullptr, 2, nullptr);

  // Read without a sync before it: the lines have to be in the file once the log calls have
  // returned.
  const std::vector<std::string> lines = readLines(file());
  ASSERT_EQ(lines.size(), std::size(rows) + 1) << readText(file());
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string tail = "line at " + std::to_string(rows[i].level);
    EXPECT_TRUE(endsWith(lines[i], tail)) << lines[i];
    EXPECT_NE(lines[i].find("[vlm2Core]"), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find(std::string("[") + rows[i].shown + "]"), std::string::npos) << lines[i];
  }
  EXPECT_NE(lines.back().find("[] [info]"), std::string::npos) << "null texts: " << lines.back();
}

TEST_F(QuilletTest, LinesBeforeTheOutputFolderAndBelowTheLevelAreDropped) {
  q_.log(handle_, "vlm2Core", 2, "too early");
  q_.log(0, "vlm2Core", 2, "no logger");
  // Neither early call may create anything: the first came before an output folder was set, the
  // second names logger 0.
  EXPECT_FALSE(fs::exists(folder_));
  start();
  // The threshold is inclusive: with 3 set, level 2 is dropped and level 3 is written.
  q_.setOutputLevel(handle_, 3);
  q_.setPoolSize(handle_, 4);
  q_.log(handle_, "vlm2Core", 2, "below the level");
  q_.log(handle_, "vlm2Core", 3, "kept");
  q_.sync(handle_);
  q_.setOutputDir(handle_, nullptr, "vlm");  // ignored: keeps writing where it did
  q_.log(handle_, "vlm2Core", 3, "still kept");

  const std::vector<std::string> lines = readLines(file());
  ASSERT_EQ(lines.size(), 2u);
  // The bracket is part of the tail so that "still kept" cannot pass for "kept".
  EXPECT_TRUE(endsWith(lines[0], "] kept"));
  EXPECT_TRUE(endsWith(lines[1], "] still kept"));
}

TEST_F(QuilletTest, EightThreadsLoseNoLine) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 400;
  start();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop goes on changing t while the threads
    // run. The shared members are only read.
    threads.emplace_back([this, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string message = "thread " + std::to_string(t) + " line " + std::to_string(i);
        q_.log(handle_, "vlm2Core", 2, message.c_str());
      }
    });
  }
  for (auto& thread : threads)
    thread.join();

  std::map<std::string, int> seen;
  for (const std::string& line : readLines(file())) {
    const size_t at = line.find("] thread ");
    ASSERT_NE(at, std::string::npos) << "a torn line: " << line;
    ++seen[line.substr(at + 2)];
  }
  // 8 times 400 makes 3200 different messages. The size shows that none is lost, the counts of 1
  // that none is written twice. Lines this short stay well below the default rotation size, so one
  // file holds them all.
  EXPECT_EQ(seen.size(), size_t{kThreads * kPerThread});
  for (const auto& [message, count] : seen)
    EXPECT_EQ(count, 1) << message;
}

TEST_F(QuilletTest, AVeryLongMessageIsWrittenWhole) {
  std::string message(100 * 1024, 'x');
  // Every thousandth character is a changing letter, because in a plain run of x swapped chunks
  // would go unnoticed.
  for (size_t i = 0; i < message.size(); i += 1000)
    message[i] = char('a' + (i / 1000) % 26);
  start();
  q_.log(handle_, "vlm2Core", 2, message.c_str());
  const std::vector<std::string> lines = readLines(file());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(endsWith(lines[0], "] " + message));
}

TEST_F(QuilletTest, FilesRotateBySize) {
  // Set before the output folder, so the limits also have to hold for a file opened later.
  q_.setRotation(handle_, 2000, 2);
  q_.setRotation(handle_, 0, 5);    // ignored
  q_.setRotation(handle_, 10, -1);  // ignored
  start();
  const std::string message(100, 'r');
  // 200 messages of 100 characters make over 20000 bytes, far more than three files of 2000 can
  // hold, so the oldest files have to be dropped.
  for (int i = 0; i < 200; ++i)
    q_.log(handle_, "vlm2Core", 2, message.c_str());

  for (const char* name : {"vlm.log", "vlm.1.log", "vlm.2.log"}) {
    ASSERT_TRUE(fs::exists(file(name))) << name;
    // The limit is never exceeded, so the rotation has to come before the line that would not fit.
    EXPECT_LE(fs::file_size(file(name)), 2000u) << name;
    EXPECT_GT(fs::file_size(file(name)), 0u) << name;
  }
  EXPECT_FALSE(fs::exists(file("vlm.3.log"))) << "more than two rotated files kept";
}

TEST_F(QuilletTest, DefaultRotationIsFiveMegabytes) {
  // Relies on the built-in limits: a size set by another test in the same process must not carry
  // over.
  start();
  const std::string message(100 * 1024, 'd');
  // 51 messages are 5222400 bytes and fit below the limit of 5242880; the 52nd would reach 5324800
  // and forces the rotation.
  for (int i = 0; i < 52; ++i)
    q_.log(handle_, "vlm2Core", 2, message.c_str());
  ASSERT_TRUE(fs::exists(file("vlm.1.log")));
  EXPECT_LE(fs::file_size(file("vlm.1.log")), 5u * 1024 * 1024);
  // The lower bound, two messages under the limit, shows that the first file was nearly full and
  // not rotated early.
  EXPECT_GT(fs::file_size(file("vlm.1.log")), 5u * 1024 * 1024 - 2 * message.size());
}

}  // namespace
