// GetSystemIccProfileDescriptions over 30, 300 and 3000 installed profiles, in one process:
// cold (an empty description cache, every profile read), with a valid cache file but nothing
// kept in memory (what a one-shot process pays), and warm (a repeated call of a long-lived
// host). Prints the times and the warm ratio per size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/framework.h"
#include "bridge/setup.h"
#include "monitor/profiles.h"
#include "platform/Praviel_x64.h"
#include "platform/libTarnis_x64.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSizes[] = {30, 300, 3000};

// A data root whose colour folder holds `count` profiles, made by the profile library from the
// default simulated monitor's data. Removed at exit.
class InstalledProfiles {
 public:
  explicit InstalledProfiles(int count) {
    char pattern[] = "/tmp/velmora-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    use();
    fs::create_directories(vlm::colourFolder());
    fs::create_directories(vlm::cacheFolder());

    std::vector<uint8_t> data(kTarnProfileDataSize);
    if (TarnProfGetData("12345678", "KV272W", data.data()) < 0) {
      throw std::runtime_error("no profile data from the simulated monitor");
    }
    for (int i = 0; i < count; ++i) {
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
  // Points the data root here.
  void use() const { setenv("VELMORA_ROOT", root_.c_str(), 1); }

 private:
  std::string root_;
};

// The profiles of one size, made on first use and selected as the data root.
void useInstalled(int count) {
  static std::map<int, std::unique_ptr<InstalledProfiles>> made;
  std::unique_ptr<InstalledProfiles>& profiles = made[count];
  if (!profiles) profiles = std::make_unique<InstalledProfiles>(count);
  profiles->use();
}

size_t describe() {
  vlm::bridge::GetSystemIccProfileDescriptions command;
  vlm::BridgeResult result;
  command.handleGet(result, vlm::BridgeRequest{});
  return result.value.size();
}

void checkCount(benchmark::State& state, size_t count) {
  if (count != static_cast<size_t>(state.range(0))) {
    state.SkipWithError("not every profile was described");
  }
}

void BM_Cold(benchmark::State& state) {
  useInstalled(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(vlm::profileCachePath());
    state.ResumeTiming();
    checkCount(state, describe());
  }
}
BENCHMARK(BM_Cold)->Arg(30)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// The cache file is rewritten with its own text before each call: every description is valid
// in it, but the kept answer no longer matches the file, so the call lists and stats again.
void BM_CacheFile(benchmark::State& state) {
  useInstalled(static_cast<int>(state.range(0)));
  describe();
  std::string text;
  vlm::sys::readFile(vlm::profileCachePath(), text);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(vlm::profileCachePath());
    vlm::sys::writeFile(vlm::profileCachePath(), text);
    state.ResumeTiming();
    checkCount(state, describe());
  }
}
BENCHMARK(BM_CacheFile)->Arg(30)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_Warm(benchmark::State& state) {
  useInstalled(static_cast<int>(state.range(0)));
  describe();
  for (auto _ : state)
    checkCount(state, describe());
}
BENCHMARK(BM_Warm)->Arg(30)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// Google Benchmark's table, then the times by size side by side (medians when repeated).
class SizeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string key = run.run_name.function_name + "/" + run.run_name.args;
      if (median || medians_.count(key) == 0) times_[key] = run.GetAdjustedRealTime();
      if (median) medians_[key] = true;
    }
  }
  void printTable() const {
    std::printf("\n| profiles | cold ms | cache file ms | warm ms | cold / warm |\n");
    std::printf("|---:|---:|---:|---:|---:|\n");
    for (const int size : kSizes) {
      const std::string arg = std::to_string(size);
      const double cold = time("BM_Cold/" + arg);
      const double file = time("BM_CacheFile/" + arg);
      const double warm = time("BM_Warm/" + arg);
      if (cold <= 0 || warm <= 0) continue;
      std::printf("| %d | %.3f | %.3f | %.4f | %.0f |\n", size, cold, file, warm, cold / warm);
    }
    std::printf("(goal: warm at least 20 times faster than cold at 300)\n");
  }

 private:
  double time(const std::string& key) const {
    const auto found = times_.find(key);
    return found == times_.end() ? 0.0 : found->second;
  }
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SizeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printTable();
  benchmark::Shutdown();
  return 0;
}
