// Version and Config calls through the web-UI host over loopback HTTP, with keep-alive
// connections that carry the page secret, beside the host's own server with nothing but a
// fixed small reply behind it: the ceiling for the host's round trip. Each run makes kCalls calls
// spread over 1, 8, 64 or 256 connections (one client thread each) and reports calls a second and
// the p50 and p99 latency of a call; the end of the output sets host beside bare at each level
// with its goal. Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// on a shared machine: the ratio takes the medians and shows the spread.
// VLM_BENCH_SQLITE_MEMSTATUS=0 turns SQLite's memory statistics off first. The host's resident
// memory over a few hundred catalogue calls, each on a new connection, is measured first, before
// the other runs have grown the process. Handing a 10 MB envelope over as the host does is set
// beside parsing it and writing it again, as it once did.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "platform/Pontel.h"
#include "platform/PontelHelper.h"
#include "platform/libModra_x64.h"
#include "substitutes/Pontel/host.h"
#include "substitutes/Pontel/serve.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 20000;
constexpr int kLevels[] = {1, 8, 64, 256};

// One keep-alive connection that sends a fixed request and reads each whole answer. A server
// that ends the connection after an answer (it does when other connections wait) is connected
// to again, as a browser does.
class Connection {
 public:
  Connection(int port, std::string request) : port_(port), request_(std::move(request)) { open(); }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One call; false when the connection failed or the status was not 200. A connection that
  // served calls may be closed as the next one goes out; that one goes again on a new one.
  bool call() {
    if (closing_ && !open()) return false;
    if (attempt()) return true;
    return served_ && open() && attempt();
  }

 private:
  bool attempt() {
    if (fd_ < 0 || ::send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) !=
                       static_cast<ssize_t>(request_.size()))
      return false;
    size_t headerEnd;
    while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive()) return false;
    }
    const bool ok = buffer_.compare(0, 12, "HTTP/1.1 200") == 0;
    const size_t field = buffer_.find("Content-Length: ");
    const size_t length = field < headerEnd ? std::stoul(buffer_.substr(field + 16)) : 0;
    closing_ = buffer_.substr(0, headerEnd).find("Connection: close") != std::string::npos;
    while (buffer_.size() < headerEnd + 4 + length) {
      if (!receive()) return false;
    }
    buffer_.erase(0, headerEnd + 4 + length);
    served_ = true;
    return ok;
  }
  bool open() {
    if (fd_ >= 0) ::close(fd_);
    buffer_.clear();
    closing_ = false;
    served_ = false;
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  bool receive() {
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int port_;
  int fd_ = -1;
  bool closing_ = false;
  bool served_ = false;
  std::string request_;
  std::string buffer_;
};

std::string bridgeRequest(const char* name, int port, const std::string& secret) {
  return std::string("POST /bridge/") + name +
         " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nX-Velmora-Session: " + secret +
         "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
}

double processSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// kCalls calls over the connections, one thread each; reports rate and latency percentiles.
void runCalls(benchmark::State& state, const char* name, int port, const std::string& secret) {
  const int connections = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Connection>> pool;
  for (int i = 0; i < connections; ++i)
    pool.push_back(std::make_unique<Connection>(port, bridgeRequest(name, port, secret)));
  std::vector<double> latencies;
  size_t failures = 0;
  // The process's processor time, clients' and server's together: steadier than the rate on a
  // shared machine, and what a call costs when the processors are the limit.
  const double cpuStart = processSeconds();
  for (auto _ : state) {
    std::vector<std::future<std::vector<double>>> clients;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < connections; ++i) {
      clients.push_back(std::async(std::launch::async, [&pool, i, connections] {
        std::vector<double> own;
        const int calls = kCalls / connections;
        own.reserve(calls);
        for (int n = 0; n < calls; ++n) {
          const Clock::time_point sent = Clock::now();
          if (!pool[i]->call()) return std::vector<double>{};
          own.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        }
        return own;
      }));
    }
    for (auto& client : clients) {
      const std::vector<double> own = client.get();
      if (own.empty()) ++failures;
      latencies.insert(latencies.end(), own.begin(), own.end());
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (failures != 0) state.SkipWithError("a connection failed");
  std::sort(latencies.begin(), latencies.end());
  const auto percentile = [&latencies](double p) {
    return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(p * (latencies.size() - 1))];
  };
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(latencies.size()), benchmark::Counter::kIsRate);
  state.counters["cpu_us_per_call"] =
      latencies.empty() ? 0.0 : (processSeconds() - cpuStart) * 1e6 / latencies.size();
  state.counters["p50_us"] = percentile(0.50);
  state.counters["p99_us"] = percentile(0.99);
}

// The host on the staged plug-ins folder and the real core, in a data root of its own.
struct HostUnderTest {
  int port = 0;
  std::string secret;
  std::future<int> exec;
  std::string root;

  HostUnderTest() {
    // SQLite keeps memory statistics under one process-wide lock by default; Version opens
    // the settings database on every call, so concurrent calls queue on that lock.
    if (const char* stats = std::getenv("VLM_BENCH_SQLITE_MEMSTATUS"); stats && *stats == '0')
      sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    ::setenv("VELMORA_ROOT", root.c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const std::string plugins = VLM_STAGE_DIR "/plugins";
    Mdr_SetRegistryPath(plugins.c_str());
    char name[] = "VelMora";
    char* argv[] = {name, nullptr};
    Pontel_CreateApplication(1, argv);
    Pontel_SetLocalStoragePath((root + "/localStorage").c_str());
    if (Pontel_InitApplication((plugins + "/html/index.html").c_str(),
                               (plugins + "/exports/linux.x86_64").c_str()) != 0) {
      std::fprintf(stderr, "host: %s\n", Pontel_GetLastError());
      return;
    }
    std::smatch match;
    const std::string address = Pontel_GetLaunchAddress();
    std::regex_search(address, match, std::regex(R"(:(\d+)/\?token=(\w+))"));
    port = std::stoi(match[1]);
    exec = std::async(std::launch::async, [] { return Pontel_ExecApplication(); });
    httplib::Client client("127.0.0.1", port);
    const auto reply = client.Get("/?token=" + match[2].str());
    // The page secret, which the host hands over in the address it moves on to.
    const std::string page = reply ? reply->body : "";
    if (std::regex_search(page, match, std::regex(R"(#session=([0-9a-f]+))"))) secret = match[1];
  }
  ~HostUnderTest() {
    if (exec.valid()) {
      httplib::Client("127.0.0.1", port)
          .Post("/quit", {{"X-Velmora-Session", secret}}, "", "text/plain");
      exec.get();
    }
    fs::remove_all(root);
  }
};

// Started once for the whole run, on first use, and stopped by main at the end.
std::unique_ptr<HostUnderTest> runningHost;
HostUnderTest* sharedHost() {
  if (!runningHost) runningHost = std::make_unique<HostUnderTest>();
  return runningHost.get();
}

// The host's own server (its pool, connection loop and keep-alive, sized for this machine)
// answering a fixed small reply with nothing else around it: the ceiling for the host's round
// trip, so host ÷ bare is what the host's checks and routes and the core add to a call.
struct BareServer {
  pontel::Server server{pontel::machineLimits(std::thread::hardware_concurrency())};
  int port = 0;
  std::thread thread;

  BareServer() {
    const auto fixed = [](const httplib::Request&, httplib::Response& response) {
      response.set_content(
          R"({"data":{"error":null,"value":{"applicationName":"Vel Mora"}},"statuscode":200})",
          "application/json");
    };
    server.Post("/bridge/Version", fixed);
    server.Post("/bridge/Config", fixed);
    port = server.bind_to_any_port("127.0.0.1");
    server.widenBacklog();
    thread = std::thread([this] { server.serve(); });
    server.awaitRunning(std::chrono::seconds(10));
  }
  ~BareServer() {
    server.stop();
    thread.join();
  }
};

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

// One call on a connection of its own, read to its end; false unless the status is 200.
bool callOnNewConnection(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char chunk[65536];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
      reply.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return reply.compare(0, 12, "HTTP/1.1 200") == 0;
}

// The catalogue's printers and media (the page's largest reply), kCatalogueCalls times, each on
// a new connection, from four clients at once as the page makes them. Resident memory must
// stay within three times the peak of the first call; the counters are in MB.
constexpr int kCatalogueCalls = 300;
void BM_HostMemoryNewConnections(benchmark::State& state) {
  HostUnderTest* host = sharedHost();
  if (host->secret.empty()) return state.SkipWithError("the host did not start");
  const std::string body = R"({"info":"{\"method\":\"GET\"}"})";
  const std::string request =
      "POST /bridge/PrintersMediaRels HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port) +
      "\r\nX-Velmora-Session: " + host->secret +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  const long start = statusKilobytes("VmRSS");
  bool failed = !callOnNewConnection(host->port, request);
  const long onePeak = statusKilobytes("VmHWM");
  for (auto _ : state) {
    std::vector<std::future<bool>> clients;
    for (int client = 0; client < 4; ++client) {
      clients.push_back(std::async(std::launch::async, [&host, &request] {
        bool ok = true;
        for (int n = 0; n < kCatalogueCalls / 4; ++n)
          ok = callOnNewConnection(host->port, request) && ok;
        return ok;
      }));
    }
    for (auto& client : clients)
      failed = !client.get() || failed;
  }
  const long after = statusKilobytes("VmRSS");
  state.counters["rss_start_MB"] = static_cast<double>(start) / 1024;
  state.counters["one_call_peak_MB"] = static_cast<double>(onePeak) / 1024;
  state.counters["rss_after_MB"] = static_cast<double>(after) / 1024;
  state.counters["peak_after_MB"] = static_cast<double>(statusKilobytes("VmHWM")) / 1024;
  state.counters["after_per_one_peak"] = static_cast<double>(after) / static_cast<double>(onePeak);
  std::printf("resident MB: %.1f at start, %.1f at one call's peak, %.1f after %d calls\n",
              static_cast<double>(start) / 1024, static_cast<double>(onePeak) / 1024,
              static_cast<double>(after) / 1024, kCatalogueCalls + 1);
  if (failed) return state.SkipWithError("a call failed");
  if (after > 3 * onePeak)
    state.SkipWithError("resident memory passed three times one call's peak");
}
BENCHMARK(BM_HostMemoryNewConnections)->Iterations(1)->Unit(benchmark::kMillisecond);

// An envelope of about 10 MB, shaped like the catalogue's reply.
std::string largeEnvelope() {
  std::string text = R"({"error":null,"value":[)";
  for (int i = 0; text.size() < (10u << 20); ++i) {
    if (i) text += ',';
    text += R"({"printerId":)" + std::to_string(i) + R"(,"name":"Printer )" + std::to_string(i) +
            R"(","media":[1,2,3,4,5,6,7,8],"gamma":2.2,"enabled":true})";
  }
  return text + "]}";
}

void BM_ReplyPassThrough(benchmark::State& state) {
  const std::string envelope = largeEnvelope();
  for (auto _ : state) {
    const uint32_t id = PontelHelperCreatePromiseID();
    PontelHelperSetResponse(id, 200, envelope.c_str());
    const std::string reply = pontel::bridgeReply(id);
    benchmark::DoNotOptimize(reply.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * envelope.size()));
}
BENCHMARK(BM_ReplyPassThrough)->Unit(benchmark::kMillisecond);

void BM_ReplyRewrite(benchmark::State& state) {
  const std::string envelope = largeEnvelope();
  for (auto _ : state) {
    const uint32_t id = PontelHelperCreatePromiseID();
    PontelHelperSetResponse(id, 200, envelope.c_str());
    uint64_t length = 0;
    kestrajson::Value reply;
    reply["statuscode"] = PontelHelperGetResponse(id, nullptr, &length);
    std::string text(length, '\0');
    PontelHelperGetResponse(id, text.data(), &length);
    kestrajson::Value data;
    std::string error;
    kestrajson::parse(text.c_str(), data, error);
    reply["data"] = std::move(data);
    const std::string written = kestrajson::toText(reply);
    benchmark::DoNotOptimize(written.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * envelope.size()));
}
BENCHMARK(BM_ReplyRewrite)->Unit(benchmark::kMillisecond);

// The connection counts each round trip runs at, host and bare alike.
void connectionLevels(benchmark::internal::Benchmark* bench) {
  for (const int connections : kLevels)
    bench->Arg(connections);
  bench->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_HostVersion(benchmark::State& state) {
  HostUnderTest* host = sharedHost();
  if (host->secret.empty()) return state.SkipWithError("the host did not start");
  runCalls(state, "Version", host->port, host->secret);
}
BENCHMARK(BM_HostVersion)->Apply(connectionLevels);

// Config reads one small file and touches no database: close to the host's own cost.
void BM_HostConfig(benchmark::State& state) {
  HostUnderTest* host = sharedHost();
  if (host->secret.empty()) return state.SkipWithError("the host did not start");
  runCalls(state, "Config", host->port, host->secret);
}
BENCHMARK(BM_HostConfig)->Apply(connectionLevels);

void BM_BareServer(benchmark::State& state) {
  static BareServer* bare = new BareServer();
  runCalls(state, "Version", bare->port, "none=1");
}
BENCHMARK(BM_BareServer)->Apply(connectionLevels);

// The Version export called directly, as the host calls it, without HTTP: the core's own share
// of a call (it opens the settings database each time).
void BM_CoreVersionDirect(benchmark::State& state) {
  HostUnderTest* host = sharedHost();
  using Export = uint32_t (*)(const char*, const char*, const char*, const char*);
  void* core = ::dlopen(VLM_STAGE_DIR "/plugins/exports/linux.x86_64/libvlm2Core.so", RTLD_NOW);
  const auto version = core ? reinterpret_cast<Export>(::dlsym(core, "Version")) : nullptr;
  if (!version || host->secret.empty()) return state.SkipWithError("no core");
  std::string text;
  for (auto _ : state) {
    const uint32_t id = version("", "", "", "");
    uint64_t length = 0;
    PontelHelperGetResponse(id, nullptr, &length);
    text.resize(length);
    PontelHelperGetResponse(id, text.data(), &length);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoreVersionDirect)
    ->Unit(benchmark::kMicrosecond)
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime();

// Keeps each round trip's rate per repetition, by benchmark and connection count, to set the
// host beside the bare server at each level when the run ends.
class RoundTripReporter : public benchmark::ConsoleReporter {
 public:
  // Plain columns: the table is for pasting beside the ratios.
  RoundTripReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With only aggregates reported, the median stands for the repetitions.
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred) continue;
      const auto rate = run.counters.find("calls_per_s");
      const auto cpu = run.counters.find("cpu_us_per_call");
      if (rate == run.counters.end() || cpu == run.counters.end()) continue;
      Samples& samples =
          (median ? medians_ : repetitions_)[run.run_name.function_name + "/" + run.run_name.args];
      samples.rates.push_back(rate->second.value);
      samples.cpu.push_back(cpu->second.value);
    }
  }

  // Host ÷ bare at every level, from the medians of the repetitions; the spread runs from the
  // slowest host repetition over the fastest bare one to the other way round. Beside it, bare ÷
  // host in processor time per call, which the other load on a shared machine moves less. The
  // goals hold at 1, 8 and 64 connections; 256 shows how far past the threads it holds.
  void printRatios() const {
    struct Goal {
      const char* benchmark;
      double least;
    };
    static constexpr Goal kGoals[] = {{"BM_HostVersion", 0.5}, {"BM_HostConfig", 0.8}};
    if (repetitions_.empty() && medians_.empty()) return;
    std::printf("\n%-12s %5s %12s %12s %7s %15s %8s %6s\n", "host / bare", "conns", "host calls/s",
                "bare calls/s", "ratio", "spread", "cpu", "goal");
    for (const Goal& goal : kGoals) {
      for (const int connections : kLevels) {
        const std::string level = "/" + std::to_string(connections);
        const Samples* host = samples(goal.benchmark + level);
        const Samples* bare = samples("BM_BareServer" + level);
        if (host == nullptr || bare == nullptr) continue;
        const double ratio = median(host->rates) / median(bare->rates);
        const auto [hostLow, hostHigh] =
            std::minmax_element(host->rates.begin(), host->rates.end());
        const auto [bareLow, bareHigh] =
            std::minmax_element(bare->rates.begin(), bare->rates.end());
        const bool goalHolds = connections <= 64;
        std::printf("%-12s %5d %12.0f %12.0f %6.3fx %6.3f-%6.3fx %7.3fx >=%.1fx %s\n",
                    goal.benchmark + 3, connections, median(host->rates), median(bare->rates),
                    ratio, *hostLow / *bareHigh, *hostHigh / *bareLow,
                    median(bare->cpu) / median(host->cpu), goal.least,
                    !goalHolds            ? "(no goal)"
                    : ratio >= goal.least ? "met"
                                          : "SHORT");
      }
    }
  }

 private:
  struct Samples {
    std::vector<double> rates;
    std::vector<double> cpu;
  };

  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }

  const Samples* samples(const std::string& name) const {
    for (const auto* kept : {&repetitions_, &medians_}) {
      if (const auto found = kept->find(name); found != kept->end()) return &found->second;
    }
    return nullptr;
  }

  std::map<std::string, Samples> repetitions_;
  std::map<std::string, Samples> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RoundTripReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  runningHost.reset();
  return 0;
}
