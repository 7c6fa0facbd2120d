// The logger with and without the logging library. The logger is created once per process, so
// each case that depends on what the plug-ins folder holds runs in a child process of its own.
#include "bridge/logging.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge/exports.h"
#include "bridge/setup.h"
#include "platform/system.h"
#include "support/command_fixture.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

// Built from userDataFolder() on each call, so it follows the data root in force at that moment.
// Call it only after the TempDataRoot exists.
fs::path logFolder() {
  return fs::path(userDataFolder()) / "Orvane/VelMora/log";
}

// Joins the contents of every file in the folder, so a test can search for a line without knowing
// the log file's name. The error_code overload turns a missing folder into an empty string instead
// of an exception.
std::string readAll(const fs::path& folder) {
  std::string all;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    all += content.str();
  }
  return all;
}

class LoggingTest : public ::testing::Test {
 protected:
  // "threadsafe" starts the test binary afresh for each child instead of only forking, so no
  // logger made earlier in the parent is carried into the case.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LoggingTest, WithoutTheLibraryStartCreatesTheFolderAndLinesAreSilent) {
  EXPECT_EXIT(
      {
        testing::TempDataRoot root;
        ::StartPlugin();
        if (!fs::is_directory(logFolder())) std::exit(1);
        if (VlmLogger::instance().active()) std::exit(2);
        VLM_LOG_INFO("START  %s", "nothing");
        VLM_LOG_ERROR("%s\t%s(%s)", "op", "err", "path");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LoggingTest, WithTheLibraryLinesReachTheLogFileWhole) {
  // The library must be in place before StartPlugin, because the logger is created once per
  // process. The files are read while the process still runs, so the lines must be there by the
  // time the macros return. The 100000 characters show that no fixed-size buffer cuts a line
  // short.
  EXPECT_EXIT(
      {
        testing::TempDataRoot root;
        const fs::path exports = fs::path(pluginsFolder()) / "exports" / sys::kPlatformFolder;
        fs::create_directories(exports);
        fs::copy_file(fs::path(VLM_STAGE_DIR) / "plugins/exports/linux.x86_64/libquillet2_x64.so",
                      exports / "libquillet2_x64.so");
        ::StartPlugin();
        if (!VlmLogger::instance().active()) std::exit(1);
        const std::string longText(100000, 'x');
        VLM_LOG_INFO("START  getColorMode[ %s : %s ]", "KV272W", "12345678");
        VLM_LOG_ERROR("long %s end", longText.c_str());
        const std::string all = readAll(logFolder());
        if (all.find("START  getColorMode[ KV272W : 12345678 ]") == std::string::npos) std::exit(2);
        if (all.find("long " + longText + " end") == std::string::npos) std::exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Whether the library at path is loaded in this process, without loading it.
bool isLoaded(const fs::path& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD still takes a reference when the library is found. Without this dlclose the check
  // itself would keep the library loaded.
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// The host may unload the core and load it again; each load takes the logging library once and
// its unload frees it.
TEST_F(LoggingTest, TheLibraryIsFreedWhenTheCoreUnloads) {
  EXPECT_EXIT(
      {
        testing::TempDataRoot root;
        const fs::path exports = fs::path(pluginsFolder()) / "exports" / sys::kPlatformFolder;
        fs::create_directories(exports);
        const fs::path quillet = exports / "libquillet2_x64.so";
        fs::copy_file(fs::path(VLM_STAGE_DIR) / "plugins/exports/linux.x86_64/libquillet2_x64.so",
                      quillet);
        const std::string core = VLM_STAGE_DIR "/plugins/exports/linux.x86_64/libvlm2Core.so";
        for (int load = 0; load < 2; ++load) {
          void* library = dlopen(core.c_str(), RTLD_NOW | RTLD_LOCAL);
          if (!library) std::exit(1);
          // Looked up in the library just loaded, not the ::StartPlugin that the other cases call
          // directly.
          auto start = reinterpret_cast<void (*)()>(dlsym(library, "StartPlugin"));
          if (!start) std::exit(2);
          start();
          // Without this check, a library that was never loaded would pass the test after dlclose.
          if (!isLoaded(quillet)) std::exit(3);
          dlclose(library);
          // Exit code 4 means the first unload left the library behind, 5 the second.
          if (isLoaded(quillet)) std::exit(4 + load);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LogCaptureTest, SeesFormattedLinesAndLevels) {
  testing::LogCapture capture;
  VLM_LOG_INFO("START  setColorMode[ %s : %s : %d]", "KV", "1", 3);
  VLM_LOG_ERROR("GetMediaPluginSupportedPrinters\t%s(%s)", "db open err", "a : b");
  // ASSERT, since the checks below index both lines.
  ASSERT_EQ(capture.lines().size(), 2u);
  // Level 2 is what VLM_LOG_INFO records and 3 what VLM_LOG_ERROR does; the text is captured after
  // formatting.
  EXPECT_EQ(capture.lines()[0], std::make_pair(2, std::string("START  setColorMode[ KV : 1 : 3]")));
  EXPECT_EQ(capture.lines()[1],
            std::make_pair(3, std::string("GetMediaPluginSupportedPrinters\tdb open err(a : b)")));
}

}  // namespace
}  // namespace vlm
