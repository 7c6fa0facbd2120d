// InstalledPrinters against a private CUPS scheduler holding 4, 40 and 80 queues: the time of one
// call and the scheduler requests it makes (IPP listings and PPD fetches), which should grow
// with the queues' drivers, not with the square of the queues.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bridge/framework.h"
#include "hostapps/printers.h"
#include "support/cups_server.h"

namespace {

namespace fs = std::filesystem;

// The scheduler's sample drivers, taken in turn, so the queues have fourteen drivers between them.
constexpr const char* kDrivers[] = {"dymo",     "epson24",  "epson9",   "generpcl", "generic",
                                    "deskjet",  "laserjet", "intelbar", "okidat24", "okidata9",
                                    "zebracpl", "zebraep1", "zebraep2", "zebra"};

// A data root with a scheduler of `count` queues; removed at exit.
class Scheduler {
 public:
  explicit Scheduler(int count) {
    char pattern[] = "/tmp/velmora-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    fs::create_directories(root_ + "/cups");
    cups_ = std::make_unique<vlm::testing::CupsServer>(root_ + "/cups");
    if (!cups_->running()) throw std::runtime_error("the scheduler did not start");
    for (int i = 0; i < count; ++i) {
      const std::string driver = kDrivers[i % std::size(kDrivers)];
      if (!cups_->addQueue("Queue_" + std::to_string(i), "drv:///sample.drv/" + driver + ".ppd"))
        throw std::runtime_error("lpadmin failed");
    }
  }
  ~Scheduler() {
    cups_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void use() const {
    setenv("VELMORA_ROOT", root_.c_str(), 1);
    setenv("CUPS_SERVER", cups_->socket().c_str(), 1);
  }
  size_t requests() const { return cups_->requests("POST / ") + cups_->requests("GET /printers/"); }

 private:
  std::string root_;
  std::unique_ptr<vlm::testing::CupsServer> cups_;
};

void BM_InstalledPrinters(benchmark::State& state) {
  if (!vlm::testing::CupsServer::available()) {
    state.SkipWithError("cupsd or lpadmin is not installed");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  // One scheduler at a time: each holds its own queues.
  static std::map<int, std::unique_ptr<Scheduler>> made;
  made.clear();
  std::unique_ptr<Scheduler>& scheduler = made[count];
  scheduler = std::make_unique<Scheduler>(count);
  scheduler->use();
  const size_t before = scheduler->requests();
  for (auto _ : state) {
    vlm::bridge::InstalledPrinters command;
    vlm::BridgeResult result;
    command.handleGet(result, vlm::BridgeRequest{});
    if (result.value.size() != static_cast<size_t>(count))
      state.SkipWithError("not every queue was listed");
  }
  state.counters["requests/call"] =
      double(scheduler->requests() - before) / double(state.iterations());
  made.clear();
}
BENCHMARK(BM_InstalledPrinters)->Arg(4)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
