// Eight threads calling the core DLL's exports at once, as the host does, many rounds: every call
// answers its own envelope, and the program ends. Each thread ends after its calls, which is
// where the DLLs' thread_local objects are destroyed: before platform/win32/thread_exit their
// storage was freed first, and the heap broke (a crash in RtlAllocateHeap, or a hang on the
// heap's lock at the next allocation or at exit). The DLL is the staged one, set up as the host
// sets it up.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

using Command = uint32_t (*)(const char*, const char*, const char*, const char*);
using TakeResponse = int32_t (*)(uint32_t, char*, uint64_t*);

constexpr const char* kExports = VLM_STAGE_DIR "/plugins/exports/windows.x86_64";

struct Call {
  const char* name;
  const char* method;
  const char* params;
  const char* body;
};

const Call kCalls[] = {
    {"Version", "get", "", ""},
    {"Config", "get", "", ""},
    {"Vendors", "get", "", ""},
    {"SupportedPrinters", "get", R"({"VendorId":1})", ""},
    {"SupportedLights", "get", "", ""},
    {"PrintersMediaRels", "get", "", ""},
    {"UpdateDBFilesList", "put", "", ""},
    {"GetSystemIccProfileDescriptions", "get", "", ""},
    {"MonitorStatements_Save", "post", "", ""},
    {"MonitorStatements", "get", "", ""},
    {"MonitorStatements_Restore", "put", "", "{}"},
    {"Lab_xy", "put", "", R"({"x":0.3457,"y":0.3585,"base_x":0.3127,"base_y":0.329})"},
};

TEST(Threads, EightThreadsCallTheExportsOfTheDll) {
  testing::TempDataRoot root;
  void* core = sys::loadLibrary(std::string(kExports) + "/libvlm2Core.dll");
  ASSERT_NE(core, nullptr);
  void* helper = sys::loadLibrary(std::string(kExports) + "/libPontelHelper.dll");
  ASSERT_NE(helper, nullptr);
  auto take = reinterpret_cast<TakeResponse>(sys::findSymbol(helper, "PontelHelperGetResponse"));
  ASSERT_NE(take, nullptr);
  using Entry = void (*)();
  auto setup = reinterpret_cast<Entry>(sys::findSymbol(core, "Setup"));
  auto start = reinterpret_cast<Entry>(sys::findSymbol(core, "StartPlugin"));
  ASSERT_NE(setup, nullptr);
  ASSERT_NE(start, nullptr);
  setup();
  start();
  std::vector<Command> commands;
  for (const Call& call : kCalls) {
    commands.push_back(reinterpret_cast<Command>(sys::findSymbol(core, call.name)));
    ASSERT_NE(commands.back(), nullptr) << call.name;
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        const size_t which = static_cast<size_t>(t + round) % std::size(kCalls);
        const Call& call = kCalls[which];
        const std::string info = std::string(R"({"method":")") + call.method + "\"}";
        const uint32_t id = commands[which](info.c_str(), "", call.params, call.body);
        std::vector<char> text(1 << 20);
        uint64_t length = text.size();
        take(id, text.data(), &length);
        const std::string answer = length > 0 ? text.data() : "";
        if (answer.find("\"error\":null") == std::string::npos) ++failures;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vlm
