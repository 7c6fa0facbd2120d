// Parsing and writing one generated document (~2 MB: 5,000 records of a dozen members) with
// kestrajson and two widely used JSON libraries side by side, and the cost of copying a shared
// Object. Every library reads the same text; MB/s are of that text for parse and write alike,
// so the figures compare time per document. On a shared machine run it with
// --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true, so that every library
// is measured across the same stretch of time.
#include "bridge/json.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A small deterministic generator, so every run measures the same document.
class Lcg {
 public:
  uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }
  uint32_t below(uint32_t bound) { return next() % bound; }

 private:
  uint64_t state_ = 0x5eed;
};

const char* const kWords[] = {"matte", "gloss", "baryta", "cotton",  "rag",    "fine art",
                              "satin", "pearl", "canvas", "photo",   "luster", "metallic",
                              "warm",  "cool",  "bright", "natural", "heavy",  "light"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

std::string makeDocument() {
  Lcg random;
  std::string text = "[";
  char buffer[256];
  for (int i = 0; i < 5000; ++i) {
    if (i) text += ',';
    std::string description;
    for (int w = 0; w < 14; ++w) {
      if (w) description += ' ';
      description += kWords[random.below(kWordCount)];
    }
    if (i % 7 == 0) description += " \\\"proofed\\\"\\n";
    if (i % 11 == 0) description += " \\u00e9t\\u00e9";
    std::snprintf(buffer, sizeof buffer, "{\"id\":%d,\"name\":\"Paper %d\",\"description\":\"", i,
                  i);
    text += buffer;
    text += description;
    std::snprintf(buffer, sizeof buffer,
                  "\",\"price\":%u.%02u,\"weight\":0.%06u,\"quantity\":%u,\"inStock\":%s,",
                  random.below(5000), random.below(100), random.below(1000000), random.below(1000),
                  random.below(2) ? "true" : "false");
    text += buffer;
    text += i % 3 ? "\"supplier\":null," : "\"supplier\":\"Orvane Media\",";
    std::snprintf(buffer, sizeof buffer, "\"tags\":[\"%s\",\"%s\",\"%s\"],",
                  kWords[random.below(kWordCount)], kWords[random.below(kWordCount)],
                  kWords[random.below(kWordCount)]);
    text += buffer;
    std::snprintf(buffer, sizeof buffer, "\"dimensions\":[%u.%u,%u.%02u,%u],\"thickness\":%u,",
                  random.below(100), random.below(10), random.below(100), random.below(100),
                  random.below(100), random.below(1000));
    text += buffer;
    std::snprintf(buffer, sizeof buffer,
                  "\"meta\":{\"created\":%llu,\"author\":\"user%u\",\"rating\":%u.%u,"
                  "\"history\":[%u,%u,%u,%u],\"flags\":{\"reviewed\":%s,\"archived\":false}},",
                  1700000000000ull + random.below(1000000000), random.below(100), random.below(5),
                  random.below(10), random.below(100), random.below(100), random.below(100),
                  random.below(100), random.below(2) ? "true" : "false");
    text += buffer;
    std::snprintf(buffer, sizeof buffer, "\"ratio\":%u.%04ue-%u}", random.below(10),
                  random.below(10000), random.below(5));
    text += buffer;
  }
  text += "]";
  return text;
}

const std::string& document() {
  static const std::string text = makeDocument();
  return text;
}

// The writer's rules spelled out with the C library, for the one check before timing.
void referenceWrite(const kestrajson::Value& value, std::string& out) {
  char buffer[64];
  switch (value.kind()) {
    case kestrajson::Kind::Null:
      out += "null";
      return;
    case kestrajson::Kind::Boolean:
      out += value.flagValue() ? "true" : "false";
      return;
    case kestrajson::Kind::Integer:
      std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value.intValue()));
      out += buffer;
      return;
    case kestrajson::Kind::Real:
      if (value.realValue() == 0) {
        out += "0.0";
        return;
      }
      std::snprintf(buffer, sizeof buffer, "%.17g", value.realValue());
      out += buffer;
      return;
    case kestrajson::Kind::String:
      out += '"';
      for (unsigned char c : value.textValue()) {
        switch (c) {
          case '\b':
            out += "\\b";
            break;
          case '\t':
            out += "\\t";
            break;
          case '\n':
            out += "\\n";
            break;
          case '\f':
            out += "\\f";
            break;
          case '\r':
            out += "\\r";
            break;
          case '"':
            out += "\\\"";
            break;
          case '\\':
            out += "\\\\";
            break;
          default:
            if (c < 0x20 || c == 0x7F) {
              std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
              out += buffer;
            } else {
              out += static_cast<char>(c);
            }
        }
      }
      out += '"';
      return;
    case kestrajson::Kind::Array: {
      out += '[';
      bool first = true;
      for (const kestrajson::Value& element : value.elements()) {
        if (!first) out += ',';
        first = false;
        referenceWrite(element, out);
      }
      out += ']';
      return;
    }
    case kestrajson::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.members()) {
        if (!first) out += ',';
        first = false;
        referenceWrite(kestrajson::Value(key), out);
        out += ':';
        referenceWrite(member, out);
      }
      out += '}';
      return;
    }
  }
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bench_json: %s\n", what);
  std::abort();
}

const kestrajson::Value& kestraDocument() {
  static const kestrajson::Value value = [] {
    kestrajson::Value parsed;
    std::string error;
    if (!kestrajson::parse(document(), parsed, error)) fail(error.c_str());
    std::string reference;
    referenceWrite(parsed, reference);
    if (kestrajson::toText(parsed) != reference) fail("output differs from the reference writer");
    return parsed;
  }();
  return value;
}

void setThroughput(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
  state.counters["doc_MB"] = static_cast<double>(document().size()) / 1e6;
}

void BM_Parse_Kestrajson(benchmark::State& state) {
  kestraDocument();  // the output check, once, before any timing
  const std::string& text = document();
  std::string error;
  for (auto _ : state) {
    kestrajson::Value value;
    if (!kestrajson::parse(text, value, error)) fail(error.c_str());
    benchmark::DoNotOptimize(value);
  }
  setThroughput(state);
}

void BM_Parse_Nlohmann(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  setThroughput(state);
}

void BM_Parse_RapidJSON(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    rapidjson::Document value;
    value.Parse(text.data(), text.size());
    if (value.HasParseError()) fail("RapidJSON could not parse the document");
    benchmark::DoNotOptimize(value);
  }
  setThroughput(state);
}

void BM_Write_Kestrajson(benchmark::State& state) {
  const kestrajson::Value& value = kestraDocument();
  std::string error;
  for (auto _ : state) {
    std::string out;
    if (!kestrajson::serialize(value, out, error)) fail(error.c_str());
    benchmark::DoNotOptimize(out);
  }
  setThroughput(state);
}

void BM_Write_Nlohmann(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(document());
  for (auto _ : state) {
    std::string out = value.dump();
    benchmark::DoNotOptimize(out);
  }
  setThroughput(state);
}

void BM_Write_RapidJSON(benchmark::State& state) {
  rapidjson::Document value;
  value.Parse(document().data(), document().size());
  for (auto _ : state) {
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    value.Accept(writer);
    benchmark::DoNotOptimize(out.GetString());
  }
  setThroughput(state);
}

// A copy of a shared Object is one count increment, whatever its size.
void BM_CopySharedObject_Kestrajson(benchmark::State& state) {
  kestrajson::Value object;
  for (int64_t i = 0; i < state.range(0); ++i)
    object["member" + std::to_string(i)] = i;
  for (auto _ : state) {
    kestrajson::Value copy = object;
    benchmark::DoNotOptimize(copy);
  }
  state.counters["members"] = static_cast<double>(object.size());
}

BENCHMARK(BM_Parse_Kestrajson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Kestrajson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySharedObject_Kestrajson)->Arg(10)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
