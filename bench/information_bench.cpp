// Version through its export on the product's own settings files, beside what the call cost
// when every call opened the files and read their property list, which SQLite can only do after
// reading each file's schema. Prints the ratio of the two.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "bench/ratio_reporter.h"
#include "bridge/exports.h"
#include "bridge/information.h"
#include "bridge/setup.h"
#include "mediadb/database.h"
#include "platform/PontelHelper.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void buildDatabase(const std::string& path, const std::string& sql) {
  sqlite3* database = nullptr;
  if (sqlite3_open(path.c_str(), &database) != SQLITE_OK ||
      sqlite3_exec(database, ("BEGIN;\n" + sql + "\nCOMMIT;").c_str(), nullptr, nullptr, nullptr) !=
          SQLITE_OK) {
    sqlite3_close(database);
    throw std::runtime_error("cannot build " + path);
  }
  sqlite3_close(database);
}

// A data root holding the two settings files built from the project's catalogue sources.
class Settings {
 public:
  Settings() {
    char pattern[] = "/tmp/velmora-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    setenv("VELMORA_ROOT", root_.c_str(), 1);
    const std::string source = std::string(VLM_SOURCE_DIR) + "/data/";
    const std::string schema = readText(source + "schema.sql");
    fs::create_directories(root_ + "/db");
    buildDatabase(root_ + "/db/vlm-settings-core", schema + readText(source + "settings-core.sql"));
    buildDatabase(root_ + "/db/vlm-settings-extra",
                  schema + readText(source + "settings-extra.sql"));
    vlm::buildSettingsDatabaseList(root_ + "/db");
  }
  ~Settings() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  std::string root_;
};

const Settings& settings() {
  static const Settings made;
  return made;
}

void ignoreReply(uint32_t, int32_t, const char*, void*) {}

void BM_Version(benchmark::State& state) {
  settings();
  PontelHelperSetResponseSink(ignoreReply, nullptr);
  for (auto _ : state)
    Version("{\"method\":\"GET\"}", "", "", "");
}
BENCHMARK(BM_Version);

// The settings files opened and their property list read on every call.
void BM_VersionReadingTheFiles(benchmark::State& state) {
  settings();
  for (auto _ : state) {
    vlm::MediaDatabase database;
    if (!database.openSettings()) throw std::runtime_error("the settings files do not open");
    benchmark::DoNotOptimize(database.getPropertyList());
    database.close();
    benchmark::DoNotOptimize(vlm::currentVersionText());
  }
}
BENCHMARK(BM_VersionReadingTheFiles);

}  // namespace

int main(int argc, char** argv) {
  return vlm::bench::runWithRatio(
      argc, argv, "BM_Version", "BM_VersionReadingTheFiles", [](double kept, double reading) {
        std::printf(
            "Version: %.2f us a call, %.2f us reading the files each time (%.1f x faster)\n",
            kept / 1000, reading / 1000, reading / kept);
      });
}
