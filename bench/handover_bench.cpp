// A large answer handed over to the host: the memory a command call holds at its peak, beside
// the size of the reply text, for the frame's own dispatch (the answer's tree freed before the
// text is handed over) and for a dispatch that keeps the tree until the hand-off. Also the cost
// a client saves by printing the reply text as received instead of parsing and writing it again.
// The counter sees the global allocator only: JSON containers come from a pool of chunks
// allocated aside, so neither they nor their freeing show here. bench_printers_media's
// BM_PeakMemory measures the resident peak of a real call in a fresh process.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/ratio_reporter.h"
#include "bridge/framework.h"
#include "platform/PontelHelper.h"

// Live and peak bytes of every allocation made through operator new.
namespace {
std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

void* allocate(std::size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  const size_t live = liveBytes += malloc_usable_size(block);
  size_t peak = peakBytes.load(std::memory_order_relaxed);
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
  }
  return block;
}

void release(void* block) noexcept {
  if (!block) return;
  liveBytes -= malloc_usable_size(block);
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void operator delete(void* block) noexcept {
  release(block);
}
void operator delete[](void* block) noexcept {
  release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  release(block);
}

namespace {

using kestrajson::Value;

// A catalogue-like answer: 200 printers of 300 media each, every medium a small object.
Value largeAnswer() {
  Value answer;
  for (int p = 0; p < 200; ++p) {
    Value media;
    for (int m = 0; m < 300; ++m) {
      Value medium;
      medium["mediaID"] = Value(p * 1000 + m);
      medium["name"] = "Glossy Photo Paper " + std::to_string(m);
      medium["officialMediaID"] = "GL-" + std::to_string(m);
      medium["thickness"] = Value(0.25 + m * 0.001);
      medium["profileDescriptions"].append("Printer " + std::to_string(p) + " glossy");
      medium["exists"] = false;
      media.append(std::move(medium));
    }
    Value printer;
    printer["printerID"] = Value(p);
    printer["supportedMedia"] = std::move(media);
    answer.append(std::move(printer));
  }
  return answer;
}

// A command that builds its answer on each call, as the catalogue commands do.
class Large : public vlm::BridgeTemplate {
 public:
  void handleGet(vlm::BridgeResult& result, const vlm::BridgeRequest&) override {
    result.value = largeAnswer();
  }
};

// A dispatch that keeps the answer's tree alive until its text is handed over.
uint32_t dispatchKeepingTheTree(vlm::BridgeTemplate& command) {
  const uint32_t id = PontelHelperCreatePromiseID();
  vlm::BridgeResult result;
  command.invoke(result, "", "", "", "");
  int32_t status = 200;
  const std::string text = vlm::writeEnvelope(result, status);
  PontelHelperSetResponse(id, status, text.c_str());
  return id;
}

size_t takeAndMeasure(uint32_t id) {
  uint64_t length = 0;
  PontelHelperGetResponse(id, nullptr, &length);
  std::string text(length, '\0');
  PontelHelperGetResponse(id, text.data(), &length);
  return length - 1;
}

template <typename Dispatch>
void measurePeak(benchmark::State& state, Dispatch dispatch) {
  Large command;
  size_t replyBytes = 0;
  size_t peakAbove = 0;
  for (auto _ : state) {
    const size_t base = liveBytes.load();
    peakBytes = base;
    const uint32_t id = dispatch(command);
    peakAbove = peakBytes.load() - base;
    replyBytes = takeAndMeasure(id);
  }
  state.counters["reply_MB"] = static_cast<double>(replyBytes) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peakAbove) / 1e6;
  state.counters["peak_per_reply"] = static_cast<double>(peakAbove) / replyBytes;
}

void BM_DispatchFreeingTheTree(benchmark::State& state) {
  measurePeak(state, [](vlm::BridgeTemplate& command) {
    return vlm::dispatchCommand(command, "", "", "", "");
  });
}
BENCHMARK(BM_DispatchFreeingTheTree)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DispatchKeepingTheTree(benchmark::State& state) {
  measurePeak(state, dispatchKeepingTheTree);
}
BENCHMARK(BM_DispatchKeepingTheTree)->Unit(benchmark::kMillisecond)->Iterations(3);

const std::string& replyText() {
  static const std::string text = [] {
    vlm::BridgeResult result;
    result.value = largeAnswer();
    int32_t status = 0;
    return vlm::writeEnvelope(std::move(result), status);
  }();
  return text;
}

// What a client prints: the reply object around the envelope text as received...
void BM_ReplyAsReceived(benchmark::State& state) {
  const std::string& text = replyText();
  for (auto _ : state) {
    std::string reply;
    reply.reserve(text.size() + 32);
    reply.append("{\"data\":").append(text).append(",\"statuscode\":200}");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ReplyAsReceived)->Unit(benchmark::kMillisecond);

// ...or the envelope parsed into a tree and written again.
void BM_ReplyParsedAndWritten(benchmark::State& state) {
  const std::string& text = replyText();
  for (auto _ : state) {
    Value reply;
    std::string error;
    kestrajson::parse(text, reply["data"], error);
    reply["statuscode"] = 200;
    std::string out = kestrajson::toText(reply);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ReplyParsedAndWritten)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vlm::bench::runWithRatio(argc, argv, "BM_ReplyParsedAndWritten", "BM_ReplyAsReceived",
                                  [](double parsed, double received) {
                                    std::printf(
                                        "reply parsed and written %.2f ms, as received %.2f ms, "
                                        "ratio %.1f\n",
                                        parsed, received, parsed / received);
                                  });
}
