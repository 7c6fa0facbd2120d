// The cost of replacing a data file atomically (temporary file, flush to disk, rename) beside
// rewriting it in place, for a description cache of 300 profiles, and of the checked, bounded
// read. Prints the ratio of the two writes. Run it on the disk the data root lives on: the flush
// is what costs, and a tmpfs hides it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/ratio_reporter.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;

// About what IccProfileCache.json holds for 300 installed profiles.
std::string cacheText() {
  std::string text = "{";
  for (int i = 0; i < 300; ++i) {
    if (i) text += ',';
    text += "\"/root/Windows/System32/spool/drivers/color/Profile " + std::to_string(i) +
            ".icc\":{\"description\":\"Monitor profile " + std::to_string(i) +
            "\",\"updateTime\":1766275200}";
  }
  return text + "}";
}

// A folder beside the working folder (so on its disk), removed at exit.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::current_path() / "velmora-files-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

const Folder& folder() {
  static Folder instance;
  return instance;
}

void BM_AtomicWrite(benchmark::State& state) {
  const std::string text = cacheText();
  const std::string path = folder().file("atomic.json");
  for (auto _ : state) {
    if (!vlm::sys::writeFile(path, text)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AtomicWrite)->Unit(benchmark::kMicrosecond);

// What the core did before: truncate and rewrite the same file.
void BM_InPlaceWrite(benchmark::State& state) {
  const std::string text = cacheText();
  const std::string path = folder().file("in-place.json");
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) state.SkipWithError("open failed");
    if (!file) break;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_InPlaceWrite)->Unit(benchmark::kMicrosecond);

void BM_CheckedRead(benchmark::State& state) {
  const std::string path = folder().file("read.json");
  vlm::sys::writeFile(path, cacheText());
  std::string content;
  for (auto _ : state) {
    if (!vlm::sys::readFile(path, content, size_t{16} << 20)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(content.data());
  }
}
BENCHMARK(BM_CheckedRead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return vlm::bench::runWithRatio(argc, argv, "BM_AtomicWrite", "BM_InPlaceWrite",
                                  [](double atomic, double inPlace) {
                                    std::printf(
                                        "cache of 300 profiles (%zu bytes): atomic %.1f us, in "
                                        "place %.1f us, %.1f times the cost\n",
                                        cacheText().size(), atomic, inPlace, atomic / inPlace);
                                  });
}
