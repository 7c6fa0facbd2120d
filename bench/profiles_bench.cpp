// GetSystemIccProfileDescriptions over 300 installed profiles, with an empty description cache
// (every profile read) and with a warm one (every description from the cache). Prints both
// times and their ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bridge/framework.h"
#include "bridge/setup.h"
#include "monitor/profiles.h"
#include "platform/Praviel_x64.h"
#include "platform/libTarnis_x64.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;

constexpr int kInstalledProfiles = 300;

// A data root whose colour folder holds the profiles, made by the profile library from the
// default simulated monitor's data. Removed at exit.
class InstalledProfiles {
 public:
  InstalledProfiles() {
    char pattern[] = "/tmp/velmora-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    setenv("VELMORA_ROOT", root_.c_str(), 1);
    fs::create_directories(vlm::colourFolder());
    fs::create_directories(vlm::cacheFolder());

    std::vector<uint8_t> data(kTarnProfileDataSize);
    if (TarnProfGetData("12345678", "KV272W", data.data()) < 0) {
      throw std::runtime_error("no profile data from the simulated monitor");
    }
    for (int i = 0; i < kInstalledProfiles; ++i) {
      const std::string description = "Installed profile " + std::to_string(i);
      const uint32_t handle = PravExtCreateDisplayProfile(
          vlm::kDisplayProfileVersion, description.c_str(), "Bench", data.data(), 0, 0);
      const std::string path = vlm::colourFolder() + description + ".icc";
      const int32_t saved = PravSave(handle, path.c_str());
      PravClose(handle);
      if (saved != 0) throw std::runtime_error("cannot save " + path);
    }
  }
  ~InstalledProfiles() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  std::string root_;
};

const InstalledProfiles& installed() {
  static const InstalledProfiles made;
  return made;
}

size_t describe() {
  vlm::bridge::GetSystemIccProfileDescriptions command;
  vlm::BridgeResult result;
  command.handleGet(result, vlm::BridgeRequest{});
  return result.value.size();
}

void checkCount(benchmark::State& state, size_t count) {
  if (count != kInstalledProfiles) state.SkipWithError("not every profile was described");
}

void BM_ColdCache(benchmark::State& state) {
  installed();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(vlm::profileCachePath());
    state.ResumeTiming();
    checkCount(state, describe());
  }
  state.SetItemsProcessed(state.iterations() * kInstalledProfiles);
}
BENCHMARK(BM_ColdCache)->Unit(benchmark::kMillisecond);

void BM_WarmCache(benchmark::State& state) {
  installed();
  describe();
  for (auto _ : state)
    checkCount(state, describe());
  state.SetItemsProcessed(state.iterations() * kInstalledProfiles);
}
BENCHMARK(BM_WarmCache)->Unit(benchmark::kMillisecond);

// What every call pays whatever the cache holds: the enumeration library's listing and one
// modification time per profile.
void BM_EnumerationFloor(benchmark::State& state) {
  installed();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& path : vlm::installedProfilePaths()) {
      sum += vlm::sys::modificationTime(path);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_EnumerationFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vlm::bench::runWithRatio(argc, argv, "BM_ColdCache", "BM_WarmCache",
                                  [](double cold, double warm) {
                                    std::printf(
                                        "%d profiles: cold %.3f ms, warm %.3f ms, warm %.1f times "
                                        "faster (goal: 20)\n",
                                        kInstalledProfiles, cold, warm, cold / warm);
                                  });
}
