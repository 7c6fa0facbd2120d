// PrintersMediaRels on generated catalogues (5 x 8, 50 x 80 and 200 x 300 printers x media, in
// two settings files) beside the floor: the same rows read with one query per table and the
// same answer built in memory. Prints both times and their ratio for each size, and the peak
// memory of one call through the export against the size of its reply.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bridge/exports.h"
#include "bridge/information.h"
#include "bridge/setup.h"
#include "mediadb/database.h"
#include "mediadb/printers_media.h"
#include "monitor/profiles.h"
#include "platform/PontelHelper.h"

namespace {

namespace fs = std::filesystem;
using kestrajson::Value;

// One catalogue: each printer supports three quarters of its media from the first file and a
// quarter from the second, each file holding twice the media a printer takes from it.
struct Size {
  const char* name;
  int printers;
  int mediaPerPrinter;
  int corePerPrinter() const { return mediaPerPrinter * 3 / 4; }
  int extraPerPrinter() const { return mediaPerPrinter - corePerPrinter(); }
};
constexpr Size kSizes[] = {{"5x8", 5, 8}, {"50x80", 50, 80}, {"200x300", 200, 300}};
constexpr size_t kSizeCount = sizeof kSizes / sizeof kSizes[0];
constexpr int kExtraMediaBase = 100000;
constexpr int kInstalledProfiles = 20;
constexpr const char* kLocales[] = {"en_US", "ja_JP", "de_DE"};  // t_Locale ids 1..3
constexpr const char* kRequirementTypes[] = {"MediaType", "PaperFeed", "PlatenGap", "Quality"};

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void execute(sqlite3* database, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string error = message ? message : "failed";
    sqlite3_free(message);
    throw std::runtime_error("SQL: " + error);
  }
}

void buildDatabase(const std::string& path, const std::string& sql) {
  sqlite3* database = nullptr;
  if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(database);
    throw std::runtime_error("cannot create " + path);
  }
  try {
    execute(database, "BEGIN;\n" + sql + "\nCOMMIT;");
  } catch (...) {
    sqlite3_close(database);
    throw;
  }
  sqlite3_close(database);
}

std::string profileDescription(int printer, int medium, const char* locale) {
  return "P" + std::to_string(printer) + " M" + std::to_string(medium) + " " + locale;
}

// The content of one settings file (loaded after the product's schema): its own media, the
// printers' support of them with profiles, names, requirements and alternatives. Rows go in in
// the order of the index each statement searches, as the catalogue's own files do.
std::string content(const Size& size, bool core) {
  const int perPrinter = core ? size.corePerPrinter() : size.extraPerPrinter();
  const int mediaCount = 2 * perPrinter;
  const int base = core ? 0 : kExtraMediaBase;
  std::string sql;
  int profileId = 0;
  if (core) {
    sql += "INSERT INTO t_Vendor VALUES (1, 'Canon', 1), (2, 'Epson', 1), (3, 'Mill', 2);\n";
    for (int p = 1; p <= size.printers; ++p) {
      sql += "INSERT INTO t_Printer VALUES (" + std::to_string(p) + ", 'Printer " +
             std::to_string(p) + "', " + std::to_string(p % 2 + 1) +
             ", 'Model', 432, 'pigment', 12, 1);\n";
    }
  }
  for (int m = 1; m <= mediaCount; ++m) {
    const std::string id = std::to_string(base + m);
    sql += "INSERT INTO t_Media VALUES (" + id + ", 'Medium " + id + "', " +
           std::to_string(m % 3 + 1) + ", 300, 310, 'matte', 'cotton', 0, " +
           std::to_string(m % 2) + ", 1, 1);\n";
    for (int l = 1; l <= 3; ++l) {
      sql += "INSERT INTO t_LocalizedMediaName (MediaID, LocaleID, LocalizedString) VALUES (" + id +
             ", " + std::to_string(l) + ", 'Medium " + id + " " + kLocales[l - 1] + "');\n";
    }
  }
  for (int p = 1; p <= size.printers; ++p) {
    // perPrinter consecutive media (wrapping), in ascending id order.
    std::vector<int> media;
    for (int k = 0; k < perPrinter; ++k)
      media.push_back((p + k) % mediaCount + 1 + base);
    std::sort(media.begin(), media.end());
    const std::string printer = std::to_string(p);
    for (const int m : media) {
      const std::string medium = std::to_string(m);
      const std::string plugin = m % 4 == 0 ? "NULL" : std::to_string(m % 3 + 1);
      sql += "INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES (" +
             printer + ", " + medium + ", 3, " + plugin + ");\n";
      if (m % 2 == 0) {
        sql += "INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES (" +
               printer + ", " + medium + ", " + std::to_string(m + 1) + ");\n";
      }
      for (const char* type : kRequirementTypes) {
        sql +=
            "INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) "
            "VALUES (" +
            printer + ", " + medium + ", 3, '" + type + "', '" + type + " " + medium + "');\n";
      }
      const std::string profile = std::to_string(++profileId);
      sql += "INSERT INTO t_ICCProfile VALUES (" + profile + ", " + printer + ", " + medium +
             ", 3, 'p.icc', '', 1, 1);\n";
      for (int l = 1; l <= 3; ++l) {
        sql +=
            "INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) "
            "VALUES (" +
            profile + ", " + std::to_string(l) + ", '" + profileDescription(p, m, kLocales[l - 1]) +
            "');\n";
      }
    }
  }
  return sql;
}

// The generated data root: two settings files, an empty user data folder, installed profiles
// whose descriptions only the cache knows (half of them in the catalogue). Removed at exit.
class Catalogue {
 public:
  explicit Catalogue(const Size& size) : size_(size) {
    char pattern[] = "/tmp/velmora-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    setenv("VELMORA_ROOT", root_.c_str(), 1);
    const std::string schema = readText(std::string(VLM_SOURCE_DIR) + "/data/schema.sql");
    fs::create_directories(folder());
    buildDatabase(folder() + "/vlm-settings-core", schema + content(size, true));
    buildDatabase(folder() + "/vlm-settings-extra", schema + content(size, false));
    activate();
    installProfiles();
  }
  // Points the core at this catalogue's data root and settings files.
  void activate() const {
    setenv("VELMORA_ROOT", root_.c_str(), 1);
    vlm::buildSettingsDatabaseList(folder());
  }
  const Size& size() const { return size_; }
  const std::string& root() const { return root_; }
  ~Catalogue() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  void installProfiles() const {
    const std::string colour = vlm::colourFolder();
    fs::create_directories(colour);
    Value cache;
    for (int i = 0; i < kInstalledProfiles; ++i) {
      const std::string path = colour + "Installed " + std::to_string(i) + ".icc";
      std::ofstream(path, std::ios::binary) << "profile " << i;
      struct stat status {};
      stat(path.c_str(), &status);
      cache[path]["description"] =
          i % 2 == 0 ? profileDescription(i + 1, i + 1, "en_US") : "Not in the catalogue " + path;
      cache[path]["updateTime"] = static_cast<int64_t>(status.st_mtime);
    }
    fs::create_directories(fs::path(vlm::profileCachePath()).parent_path());
    std::ofstream(vlm::profileCachePath(), std::ios::binary) << kestrajson::toText(cache);
  }

  std::string folder() const { return root_ + "/db"; }

  Size size_;
  std::string root_;
};

// Made on first use and kept for the run, so every benchmark of a size shares one.
const Catalogue& catalogue(size_t which) {
  static std::unique_ptr<Catalogue> made[kSizeCount];
  if (!made[which]) made[which] = std::make_unique<Catalogue>(kSizes[which]);
  made[which]->activate();
  return *made[which];
}

// The floor: every table read once per file, rows grouped in memory, the same answer built.
struct Text {
  std::string first, second, third;
};
using Pair = std::pair<int32_t, int32_t>;

template <typename Visit>
void eachRow(sqlite3* database, const char* sql, Visit visit) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(database));
  }
  int status = SQLITE_ROW;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW)
    visit(statement);
  sqlite3_finalize(statement);
  if (status != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(database));
}

std::string column(sqlite3_stmt* statement, int index) {
  const unsigned char* text = sqlite3_column_text(statement, index);
  return text ? reinterpret_cast<const char*>(text) : "";
}

Value floorAnswer() {
  const std::vector<std::string> paths = vlm::settingsDatabaseList();
  std::vector<sqlite3*> connections;
  for (const std::string& path : paths) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot open " + path);
    }
    connections.push_back(handle);
  }

  struct Medium {
    int32_t id;
    std::string name, vendor, simulate, plugin;
  };
  std::vector<std::pair<int32_t, int32_t>> printers;  // id, vendor
  std::map<int32_t, std::vector<Medium>> supported;
  std::map<int32_t, std::vector<Text>> names;
  std::map<Pair, int32_t> alternatives;
  std::map<Pair, std::vector<Text>> descriptions;
  std::map<Pair, std::vector<Text>> requirements;
  eachRow(connections.front(), "SELECT id, PrinterVendorID FROM t_Printer", [&](sqlite3_stmt* s) {
    printers.emplace_back(vlm::readInt(column(s, 0)), vlm::readInt(column(s, 1)));
  });
  for (sqlite3* connection : connections) {
    eachRow(
        connection,
        "SELECT PrinterID, MediaID, MediaName, MediaVendorID, SimulateBlackInk, "
        "OfficialPluginID FROM v_app_SupportedMedia WHERE OsID=1 OR OsID=3",
        [&](sqlite3_stmt* s) {
          supported[vlm::readInt(column(s, 0))].push_back(
              {vlm::readInt(column(s, 1)), column(s, 2), column(s, 3), column(s, 4), column(s, 5)});
        });
    eachRow(
        connection,
        "SELECT MediaID, LanguageName, LocaleName, LocalizedString FROM "
        "v_app_LocalizedMediaName",
        [&](sqlite3_stmt* s) {
          names[vlm::readInt(column(s, 0))].push_back({column(s, 1), column(s, 2), column(s, 3)});
        });
    eachRow(connection, "SELECT PrinterID, MediaID, AlternativeMediaID FROM t_AlternativeMedia",
            [&](sqlite3_stmt* s) {
              alternatives.emplace(Pair{vlm::readInt(column(s, 0)), vlm::readInt(column(s, 1))},
                                   vlm::readInt(column(s, 2)));
            });
    eachRow(connection,
            "SELECT PrinterID, MediaID, LocaleName, LocalizedString FROM "
            "v_app_LocalizedICCProfile WHERE OsID=1 OR OsID=3",
            [&](sqlite3_stmt* s) {
              descriptions[{vlm::readInt(column(s, 0)), vlm::readInt(column(s, 1))}].push_back(
                  {column(s, 2), column(s, 3), {}});
            });
    eachRow(connection,
            "SELECT PrinterID, MediaID, Type, Value FROM t_PrinterMediaRequirement "
            "WHERE OsID=1 OR OsID=3",
            [&](sqlite3_stmt* s) {
              requirements[{vlm::readInt(column(s, 0)), vlm::readInt(column(s, 1))}].push_back(
                  {column(s, 2), column(s, 3), {}});
            });
  }
  const std::vector<std::string> installed =
      vlm::GetSystemICCProfiles(vlm::profileCachePath(), vlm::localeIdentifier());
  for (sqlite3* connection : connections)
    sqlite3_close(connection);

  Value answer;
  for (const auto& [printerId, vendorId] : printers) {
    Value media;
    for (const Medium& row : supported[printerId]) {
      const Pair key{printerId, row.id};
      Value entry;
      Value& medium = entry["medium"];
      medium["id"] = Value(row.id);
      medium["name"] = row.name;
      medium["vendorID"] = row.vendor;
      medium["simulateBlackInk"] = Value(row.simulate != "0");
      Value localized;
      for (const Text& name : names[row.id]) {
        Value element;
        element["language"] = name.first;
        element["locale"] = name.second;
        element["string"] = name.third;
        localized.append(std::move(element));
      }
      medium["LocalizedName"] = std::move(localized);
      medium["officialPluginID"] =
          Value(!row.plugin.empty() ? vlm::readInt(row.plugin) : (vendorId == 1 ? 1 : 2));
      if (const auto found = alternatives.find(key); found != alternatives.end()) {
        entry["alternativeMediaID"] = Value(found->second);
      }
      Value profiles;
      for (const Text& description : descriptions[key]) {
        Value element;
        element["locale"] = description.first;
        element["description"] = description.second;
        profiles.append(std::move(element));
      }
      entry["profileDescriptions"] = std::move(profiles);
      Value required;
      for (const Text& requirement : requirements[key])
        required[requirement.first] = requirement.second;
      entry["requirements"] = std::move(required);
      media.append(std::move(entry));
    }
    Value printer;
    printer["printerID"] = Value(printerId);
    printer["supportedMedia"] = std::move(media);
    answer.append(std::move(printer));
  }
  vlm::markInstalledProfiles(answer, installed);
  return answer;
}

Value commandAnswer() {
  vlm::bridge::PrintersMediaRels command;
  vlm::BridgeResult result;
  command.handleGet(result, vlm::BridgeRequest{});
  if (result.valueTexts.empty()) return result.value;
  std::string text;
  for (const std::string& piece : result.valueTexts)
    text += piece;
  Value answer;
  std::string error;
  if (!kestrajson::parse(text, answer, error)) throw std::runtime_error("unreadable answer");
  return answer;
}

// The command as the export runs it, short of the envelope: its answer as a tree or as text.
void runCommand() {
  vlm::bridge::PrintersMediaRels command;
  vlm::BridgeResult result;
  command.handleGet(result, vlm::BridgeRequest{});
  benchmark::DoNotOptimize(result);
}

// 1 + 5·C statements: the printer statement once, then per file one for each kind of row
// (where the single statements would be 1 + P·C + 4·M·C).
double statementsPerCall() {
  return static_cast<double>(1 + 5 * vlm::settingsDatabaseList().size());
}

void checkSameAnswer(const Catalogue& made) {
  const Value command = commandAnswer();
  if (command != floorAnswer()) throw std::runtime_error("the floor's answer differs");
  if (command.size() != static_cast<size_t>(made.size().printers)) {
    throw std::runtime_error("unexpected printer count");
  }
}

void BM_PrintersMediaRels(benchmark::State& state) {
  const Catalogue& made = catalogue(static_cast<size_t>(state.range(0)));
  checkSameAnswer(made);
  for (auto _ : state)
    runCommand();
  state.counters["statements"] = statementsPerCall();
  state.SetLabel(made.size().name);
}

void BM_Floor(benchmark::State& state) {
  const Catalogue& made = catalogue(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Value answer = floorAnswer();
    benchmark::DoNotOptimize(answer);
  }
  state.SetLabel(made.size().name);
}

// A host's response sink that keeps only the reply's length.
void keepLength(uint32_t, int32_t, const char* text, void* context) {
  *static_cast<size_t*>(context) = text ? std::strlen(text) : 0;
}

// What the user waits for short of the host: the call through the export, the answer written
// as the envelope's text and handed to the host's sink.
void BM_PrintersMediaRelsExport(benchmark::State& state) {
  const Catalogue& made = catalogue(static_cast<size_t>(state.range(0)));
  size_t length = 0;
  PontelHelperSetResponseSink(keepLength, &length);
  for (auto _ : state) {
    PrintersMediaRels("{\"method\":\"GET\"}", "", "", "");
    benchmark::DoNotOptimize(length);
  }
  state.counters["reply_MB"] = static_cast<double>(length) / 1e6;
  state.SetLabel(made.size().name);
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when absent.
long statusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return 0;
}

// The measuring child: a fresh process (this program again) that points the core at a
// catalogue, makes one call through the export as the host does, and prints what the call
// added to its resident size at the peak and the reply's length. A fresh process, so that no
// memory freed by earlier calls is there to be reused unseen.
constexpr const char* kPeakChildFlag = "--peak-memory-child";

int peakMemoryChild(const char* root) {
  setenv("VELMORA_ROOT", root, 1);
  vlm::buildSettingsDatabaseList(std::string(root) + "/db");
  size_t length = 0;
  PontelHelperSetResponseSink(keepLength, &length);
  const long before = statusKilobytes("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
  PrintersMediaRels("{\"method\":\"GET\"}", "", "", "");
  std::printf("%ld %zu\n", (statusKilobytes("VmHWM") - before) * 1024, length);
  return 0;
}

void BM_PeakMemory(benchmark::State& state) {
  const Catalogue& made = catalogue(static_cast<size_t>(state.range(0)));
  double peakBytes = 0;
  double replyBytes = 0;
  for (auto _ : state) {
    // The roots are our own mkdtemp names: quoting them for the shell is enough.
    const std::string command = "'" + fs::read_symlink("/proc/self/exe").string() + "' " +
                                kPeakChildFlag + " '" + made.root() + "'";
    FILE* child = popen(command.c_str(), "r");
    if (!child) throw std::runtime_error("the measuring child did not start");
    long peak = 0;
    size_t length = 0;
    const int read = std::fscanf(child, "%ld %zu", &peak, &length);
    if (pclose(child) != 0 || read != 2) throw std::runtime_error("the measuring child failed");
    peakBytes = static_cast<double>(peak);
    replyBytes = static_cast<double>(length);
  }
  state.counters["peak_MB"] = peakBytes / 1e6;
  state.counters["reply_MB"] = replyBytes / 1e6;
  state.counters["peak_per_reply"] = replyBytes > 0 ? peakBytes / replyBytes : 0;
  state.SetLabel(made.size().name);
}

const bool kRegistered = [] {
  for (size_t which = 0; which < kSizeCount; ++which) {
    const auto size = static_cast<int64_t>(which);
    const std::string suffix = std::string("/") + kSizes[which].name;
    // The large catalogue takes seconds a call: a few iterations are enough.
    const int64_t iterations = kSizes[which].printers >= 200 ? 3 : 0;
    auto* command = benchmark::RegisterBenchmark(("BM_PrintersMediaRels" + suffix).c_str(),
                                                 BM_PrintersMediaRels)
                        ->Arg(size)
                        ->Unit(benchmark::kMillisecond);
    auto* floor = benchmark::RegisterBenchmark(("BM_Floor" + suffix).c_str(), BM_Floor)
                      ->Arg(size)
                      ->Unit(benchmark::kMillisecond);
    auto* exported = benchmark::RegisterBenchmark(("BM_PrintersMediaRelsExport" + suffix).c_str(),
                                                  BM_PrintersMediaRelsExport)
                         ->Arg(size)
                         ->Unit(benchmark::kMillisecond);
    if (iterations) {
      command->Iterations(iterations);
      floor->Iterations(iterations);
      exported->Iterations(iterations);
    }
  }
  benchmark::RegisterBenchmark("BM_PeakMemory/200x300", BM_PeakMemory)
      ->Arg(2)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kPeakChildFlag) == 0) return peakMemoryChild(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vlm::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Size& size : kSizes) {
    const std::string suffix = std::string("/") + size.name;
    const double command = reporter.time("BM_PrintersMediaRels" + suffix);
    const double floor = reporter.time("BM_Floor" + suffix);
    const double exported = reporter.time("BM_PrintersMediaRelsExport" + suffix);
    if (command > 0 && floor > 0) {
      std::printf(
          "PrintersMediaRels %s: %.2f ms, floor %.2f ms, ratio %.2f (goal: at most 2.5); "
          "through the export with the envelope text %.2f ms\n",
          size.name, command, floor, command / floor, exported);
    }
  }
  const double peak = reporter.counter("BM_PeakMemory/200x300", "peak_per_reply");
  if (peak > 0)
    std::printf("Peak memory of one 200x300 call: %.2f x the reply (goal: at most 3)\n", peak);
  benchmark::Shutdown();
  return 0;
}
