// A crafted template of one element with many attributes: what tinyxml2 alone pays for it (its
// cost grows with the square of the attributes) beside the bounded read that refuses it, and the
// bounded read of an ordinary template.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <string>

#include "hostapps/xml_files.h"

namespace {

std::string crowded(int64_t attributes) {
  std::string text = "<dict";
  for (int64_t i = 0; i < attributes; ++i)
    text += " a" + std::to_string(i) + "=\"x\"";
  return text + "><key>FavoriteInfo</key><array><dict/></array></dict>";
}

void BM_ParserAlone(benchmark::State& state) {
  const std::string text = crowded(state.range(0));
  for (auto _ : state) {
    tinyxml2::XMLDocument document;
    benchmark::DoNotOptimize(document.Parse(text.data(), text.size()));
  }
}
BENCHMARK(BM_ParserAlone)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_BoundedRead(benchmark::State& state) {
  const std::string text = crowded(state.range(0));
  for (auto _ : state) {
    tinyxml2::XMLDocument document;
    benchmark::DoNotOptimize(vlm::parseXml(text, document));
  }
}
BENCHMARK(BM_BoundedRead)
    ->Arg(vlm::kMostXmlAttributes)
    ->Arg(1000)
    ->Arg(40000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
