// Exports called from several threads at once, as the host calls them: catalogue reads, the
// settings file, installed profiles and the monitor commands. Run under ThreadSanitizer this is
// where a race in process-wide state shows first; everywhere it checks that every call still
// answers its own valid envelope.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bridge/exports.h"
#include "json/json.h"
#include "platform/PontelHelper.h"
#include "platform/libModra_x64.h"
#include "substitutes/devices/devices.h"
#include "support/command_fixture.h"
#include "support/recording_clock.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

using Export = uint32_t (*)(const char*, const char*, const char*, const char*);

struct Call {
  const char* name;
  Export command;
  const char* method;
  const char* params;
  const char* body;
};

const Call kCalls[] = {
    {"Version", ::Version, "get", "", ""},
    {"Config", ::Config, "get", "", ""},
    {"Vendors", ::Vendors, "get", "", ""},
    {"SupportedPrinters", ::SupportedPrinters, "get", R"({"VendorId":1})", ""},
    {"SupportedLights", ::SupportedLights, "get", "", ""},
    {"PrintersMediaRels", ::PrintersMediaRels, "get", "", ""},
    {"UpdateDBFilesList", ::UpdateDBFilesList, "put", "", ""},
    {"GetSystemIccProfileDescriptions", ::GetSystemIccProfileDescriptions, "get", "", ""},
    {"MonitorStatements_Save", ::MonitorStatements_Save, "post", "", ""},
    {"MonitorStatements", ::MonitorStatements, "get", "", ""},
    {"MonitorStatements_Restore", ::MonitorStatements_Restore, "put", "", "{}"},
    {"Lab_xy", ::Lab_xy, "put", "", R"({"x":0.3457,"y":0.3585,"base_x":0.3127,"base_y":0.329})"},
};

// One call on the calling thread; the response is taken by its own id, so threads never see
// each other's answers. Returns a failure description, or empty.
std::string callOnce(const Call& call) {
  const std::string info = std::string(R"({"method":")") + call.method + "\"}";
  const uint32_t id = call.command(info.c_str(), "", call.params, call.body);
  const testing::TakenResponse response = testing::takeResponse(id);
  if (!response.set) return std::string(call.name) + ": no response";
  const std::string& text = response.text;
  const int32_t status = response.status;
  kestrajson::Value envelope;
  std::string error;
  if (!kestrajson::parse(text, envelope, error)) return std::string(call.name) + ": " + error;
  if (status != 200) return std::string(call.name) + ": status " + std::to_string(status);
  if (!envelope.get("error").isNull()) return std::string(call.name) + ": " + text;
  return {};
}

TEST(ThreadsTest, EightThreadsCallReadAndMonitorCommands) {
  testing::TempDataRoot root;
  testing::RecordingClock clock;
  ASSERT_EQ(VlmDevicesReset(), 0);
  Mdr_SetRegistryPath(VLM_STAGE_DIR "/plugins");
  ::Setup();

  constexpr int kThreads = 8;
  constexpr int kRounds = 6;
  std::atomic<int> calls{0};
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread starts at another row, so different commands overlap.
      constexpr size_t kCount = std::size(kCalls);
      for (int round = 0; round < kRounds; ++round) {
        for (size_t i = 0; i < kCount; ++i) {
          const std::string failure = callOnce(kCalls[(i + static_cast<size_t>(t)) % kCount]);
          if (!failure.empty()) failures[t].push_back(failure);
          ++calls;
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();

  EXPECT_EQ(calls, kThreads * kRounds * static_cast<int>(std::size(kCalls)));
  for (int t = 0; t < kThreads; ++t) {
    for (const std::string& failure : failures[t])
      ADD_FAILURE() << "thread " << t << ": " << failure;
  }
  VlmDevicesReset();
}

}  // namespace
}  // namespace vlm
