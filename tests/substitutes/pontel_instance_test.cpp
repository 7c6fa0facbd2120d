// The single host's record and lock through the platform's own parts, on Linux and on Windows:
// the record is readable by the user alone however the file stood before, only a live process
// counts, and the lock keeps a second holder waiting until the first lets go.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
// winsock2.h first: windows.h would otherwise bring the old winsock.h.
#include <windows.h>
// windows.h before the security header, which needs its types.
#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "substitutes/Pontel/instance.h"
#include "substitutes/Pontel/platform.h"

namespace {

namespace fs = std::filesystem;

class InstanceRecordTest : public ::testing::Test {
 protected:
  InstanceRecordTest() {
    std::random_device random;
    do {
      folder_ = fs::temp_directory_path() / ("pontel-instance-" + std::to_string(random()));
    } while (!fs::create_directory(folder_));
  }
  ~InstanceRecordTest() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string record() const { return (folder_ / "host.instance").string(); }
  fs::path folder_;
};

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The file can be read by its user alone: mode 0600, or one access entry in a protected list.
void expectUserOnly(const std::string& path) {
#ifdef _WIN32
  // The emulator keeps no access lists on files: it makes one up from the Linux mode.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
    std::printf("the emulator keeps no access lists on files: %s is not checked\n", path.c_str());
    return;
  }
  ACL* list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &list, nullptr, &descriptor),
            ERROR_SUCCESS);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  ASSERT_NE(list, nullptr) << path;
  EXPECT_EQ(list->AceCount, 1) << path;
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << path;
  LocalFree(descriptor);
#else
  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
  EXPECT_TRUE(S_ISREG(status.st_mode)) << path;
  EXPECT_EQ(status.st_mode & 07777, 0600u) << path;
#endif
}

const pontel::InstanceRecord kOwn{4321, pontel::platform::processId(),
                                  "0123456789abcdef0123456789abcdef"};

// Written fresh, over a file anyone could read, and over a link (which is replaced, its target
// left alone): each time the user's alone, and read back whole.
TEST_F(InstanceRecordTest, RecordIsTheUsersAloneHoweverTheFileStood) {
  const fs::path outside = folder_ / "outside.txt";
  writeText(outside, "not the record");
  enum class Before { Absent, Open, Link };
  for (const Before before : {Before::Absent, Before::Open, Before::Link}) {
    SCOPED_TRACE(static_cast<int>(before));
    std::error_code code;
    fs::remove(record(), code);
    if (before == Before::Open) {
      writeText(record(), "old");
      fs::permissions(record(), fs::perms::all, code);
    } else if (before == Before::Link) {
      fs::create_symlink(outside, record(), code);
      if (code) {
        std::printf("links could not be made here: the link case is left out\n");
        continue;
      }
    }
    std::string error;
    ASSERT_TRUE(pontel::writeInstanceRecord(record(), kOwn, error)) << error;
    expectUserOnly(record());
    EXPECT_EQ(readText(record()), pontel::formatInstanceRecord(kOwn));
    EXPECT_EQ(readText(outside), "not the record");
  }
}

// A record counts only while its process runs, and a host takes away only its own record.
TEST_F(InstanceRecordTest, OnlyALiveProcessCountsAndOnlyItsOwnRecordGoes) {
  struct Case {
    long pid;
    bool live;
  };
  // The largest id a record may hold is one no system hands out.
  for (const Case& row : {Case{pontel::platform::processId(), true}, Case{0x7fffffff, false}}) {
    SCOPED_TRACE(row.pid);
    pontel::InstanceRecord written = kOwn;
    written.pid = row.pid;
    std::string error;
    ASSERT_TRUE(pontel::writeInstanceRecord(record(), written, error)) << error;
    EXPECT_EQ(pontel::platform::processRuns(row.pid), row.live);
    const auto found = pontel::liveInstance(record());
    ASSERT_EQ(found.has_value(), row.live);
    if (found) {
      EXPECT_EQ(pontel::formatInstanceRecord(*found), pontel::formatInstanceRecord(kOwn));
    }
  }
  pontel::InstanceRecord other = kOwn;
  other.secret = std::string(32, 'f');
  pontel::removeInstanceRecord(record(), other);
  EXPECT_TRUE(fs::exists(record())) << "another host's record stays";
  pontel::removeInstanceRecord(record(), kOwn);
  EXPECT_TRUE(fs::exists(record())) << "the last one written named another process";
  std::string error;
  ASSERT_TRUE(pontel::writeInstanceRecord(record(), kOwn, error)) << error;
  pontel::removeInstanceRecord(record(), kOwn);
  EXPECT_FALSE(fs::exists(record()));
}

// A second holder gets the lock only after the first let it go; a lock whose folder cannot be
// made is not held, and the start goes on alone.
TEST_F(InstanceRecordTest, TheLockKeepsASecondHolderWaiting) {
  std::atomic<bool> released{false};
  std::atomic<bool> sawReleased{false};
  std::thread second;
  {
    const pontel::InstanceLock first(record());
    ASSERT_TRUE(first.held());
    second = std::thread([&] {
      const pontel::InstanceLock lock(record());
      sawReleased = lock.held() && released.load();
    });
    released = true;
  }
  second.join();
  EXPECT_TRUE(sawReleased);
  writeText(folder_ / "file", "");
  EXPECT_FALSE(pontel::InstanceLock((folder_ / "file" / "host.instance").string()).held());
  EXPECT_FALSE(pontel::InstanceLock("").held());
}

}  // namespace
