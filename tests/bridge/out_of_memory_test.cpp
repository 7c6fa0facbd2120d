// Exports when memory runs out: an allocation made to fail at each step of a call, and a body
// larger than what a limited address space leaves. No exception may leave an export, and every
// command call still sets a valid envelope as its response.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "bridge/exports.h"
#include "bridge/framework.h"
#include "bridge/setup.h"
#include "platform/PontelHelper.h"
#include "substitutes/devices/devices.h"
#include "support/command_fixture.h"
#include "support/sanitizers.h"
#include "support/temp_root.h"

// The allocation hook: while armed, the countdown-th allocation from arming throws.
namespace {
std::atomic<bool> armed{false};
std::atomic<long> countdown{0};
std::atomic<long> counted{0};
}  // namespace

#ifndef VLM_THREAD_SANITIZER
constexpr bool kHooked = true;
namespace {
void* allocate(std::size_t size) {
  if (armed.load(std::memory_order_relaxed)) {
    counted.fetch_add(1, std::memory_order_relaxed);
    if (countdown.fetch_sub(1, std::memory_order_relaxed) == 1) throw std::bad_alloc();
  }
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}
}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
#else
constexpr bool kHooked = false;
#endif

namespace vlm {
namespace {

#if defined(VLM_THREAD_SANITIZER) || defined(VLM_ADDRESS_SANITIZER)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using kestrajson::Value;
using Export = uint32_t (*)(const char*, const char*, const char*, const char*);
using testing::takeResponse;

// Runs call with the hook armed to fail the failAt-th allocation (0: none fails); answers how
// many allocations the call made.
template <typename Call>
long withFailingAllocation(long failAt, Call call) {
  counted = 0;
  countdown = failAt;
  armed = true;
  call();
  armed = false;
  return counted;
}

struct CallCase {
  const char* name;
  Export command;
  const char* info;
  const char* params;
  const char* body;
};

class OutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VlmDevicesReset(), 0);
    const std::filesystem::path config =
        std::filesystem::path(userDataFolder()) / "Orvane/Vel Mora/config.json";
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << R"({"theme":"dark","recent":[1,2,3],"big":1e400})";
  }
  void TearDown() override { VlmDevicesReset(); }

  testing::TempDataRoot root_;
};

// Every allocation of each call in turn fails once: the export returns, and the response is
// the call's own envelope or the fixed 500 one, never missing and never cut off.
TEST_F(OutOfMemoryTest, AFailedAllocationAtEachStepStillAnswers) {
  if (!kHooked) GTEST_SKIP() << "no allocation hook under ThreadSanitizer";
  const CallCase cases[] = {
      {"Version", ::Version, "", "", ""},
      {"Config", ::Config, R"({"method":"get"})", "", ""},
      {"Version with texts", ::Version, R"({"method":"GET"})", R"({"Serial":"1","x":[1,2]})",
       "not json"},
      {"405", ::Version, R"({"method":"post"})", "", ""},
      {"MonitorStatements_Save", ::MonitorStatements_Save, R"({"method":"post"})", "", ""},
      {"Lab_xy", ::Lab_xy, R"({"method":"put"})", "",
       R"({"x":0.3457,"y":0.3585,"base_x":0.3127,"base_y":0.329})"},
  };
  for (const CallCase& c : cases) {
    uint32_t id = 0;
    const long steps =
        withFailingAllocation(0, [&] { id = c.command(c.info, "", c.params, c.body); });
    const testing::TakenResponse clean = takeResponse(id);
    ASSERT_TRUE(clean.set) << c.name;
    ASSERT_GT(steps, 0) << c.name;
    int failures = 0;
    for (long step = 1; step <= steps; ++step) {
      withFailingAllocation(step, [&] {
        EXPECT_NO_THROW(id = c.command(c.info, "", c.params, c.body)) << c.name << step;
      });
      const testing::TakenResponse response = takeResponse(id);
      ASSERT_TRUE(response.set) << c.name << " step " << step;
      Value envelope;
      std::string error;
      ASSERT_TRUE(kestrajson::parse(response.text, envelope, error))
          << c.name << " step " << step << ": " << response.text;
      EXPECT_TRUE(envelope.has("error") && envelope.has("value")) << response.text;
      if (response.status == 500) {
        ++failures;
        EXPECT_EQ(envelope.get("error").get("name").asText(), "UnknownError") << response.text;
      } else {
        EXPECT_EQ(response.status, clean.status) << c.name << " step " << step;
      }
    }
    EXPECT_GT(failures, 0) << c.name << ": no injected failure reached the frame";
  }
}

TEST_F(OutOfMemoryTest, SetupAndStartPluginLetNothingOut) {
  if (!kHooked) GTEST_SKIP() << "no allocation hook under ThreadSanitizer";
  struct Entry {
    const char* name;
    void (*entry)();
  };
  for (const Entry& e : {Entry{"Setup", ::Setup}, Entry{"StartPlugin", ::StartPlugin}}) {
    const long steps = withFailingAllocation(0, e.entry);
    for (long step = 1; step <= steps; ++step)
      withFailingAllocation(step,
                            [&] { EXPECT_NO_THROW(e.entry()) << e.name << " step " << step; });
  }
}

// The fault as reported: a 100 MB body under an address space that cannot hold it. Runs in the
// death test's child, which answers through its exit code.
[[noreturn]] void callWithABodyBeyondTheLimit() {
  const std::string body = "\"" + std::string(100u << 20, 'a') + "\"";
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (48u << 20);
  const rlimit bound{limit, limit};
  if (pages == 0 || setrlimit(RLIMIT_AS, &bound) != 0) std::_Exit(3);
  const testing::TakenResponse response = takeResponse(::Version("", "", "", body.c_str()));
  std::fprintf(stderr, "%d %s\n", response.status, response.text.c_str());
  std::_Exit(response.status == 500 && response.text == failureEnvelope() ? 0 : 1);
}

TEST_F(OutOfMemoryTest, ABodyBeyondTheAddressSpaceAnswers500) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
  EXPECT_EXIT(callWithABodyBeyondTheLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vlm
