// Parsing and writing generated documents with kestrajson beside widely used JSON libraries
// (simdjson parses only), and the cost of copying a shared Object. Four documents are the
// commands' own shapes, three the shapes JSON parsers are commonly compared on (short texts with
// Unicode, small objects of integers, nested arrays of full-precision reals). Every library reads
// the same text; MB/s are of that text for parse and write alike, so the figures compare time per
// document. RapidJSON parses twice: as it does by default, and with full-precision reals, which
// is what kestrajson gives (the correctly rounded double); the run ends with kestrajson's parse
// time against the latter for every document. On a shared machine run it with
// --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true, so that every library
// is measured across the same stretch of time.
#include "json/json.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"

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

// The original benchmark document: 5,000 records of a dozen members (~2.3 MB).
std::string makeRecords() {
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

// A catalogue as the commands answer it, ~20 MB: printers holding 40 media of nested objects.
std::string makeCatalogue() {
  Lcg random;
  std::string text = "{\"printers\":[";
  char buffer[512];
  for (int p = 0; text.size() < 20'000'000; ++p) {
    if (p) text += ',';
    std::snprintf(buffer, sizeof buffer,
                  "{\"id\":%d,\"name\":\"Printer %d\",\"officialPluginID\":%u,\"media\":[", p, p,
                  random.below(4));
    text += buffer;
    for (int m = 0; m < 40; ++m) {
      if (m) text += ',';
      std::snprintf(
          buffer, sizeof buffer,
          "{\"mediaID\":%d,\"names\":{\"de_DE\":\"Papier %s %d\",\"en_US\":\"%s paper %d\","
          "\"ja_JP\":\"\\u7528\\u7d19 %d\"},\"thickness\":%u.%u,\"profiles\":[{\"description\":"
          "\"%s %s %d\",\"exists\":%s,\"file\":\"vlm_%d_%d.icc\",\"intent\":%u}],"
          "\"whitePoint\":{\"x\":0.%04u,\"y\":0.%04u},\"requirements\":[\"%s\",\"%s\"]}",
          p * 100 + m, kWords[random.below(kWordCount)], m, kWords[random.below(kWordCount)], m, m,
          random.below(500), random.below(10), kWords[random.below(kWordCount)],
          kWords[random.below(kWordCount)], m, random.below(2) ? "true" : "false", p, m,
          random.below(4), 3000 + random.below(500), 3000 + random.below(500),
          kWords[random.below(kWordCount)], kWords[random.below(kWordCount)]);
      text += buffer;
    }
    text += "]}";
  }
  text += "]}";
  return text;
}

// ~10 MB of small numbers: integers and short reals.
std::string makeNumbers() {
  Lcg random;
  std::string text = "[";
  char buffer[64];
  for (int i = 0; text.size() < 10'000'000; ++i) {
    if (i) text += ',';
    if (i % 2) {
      std::snprintf(buffer, sizeof buffer, "%u", random.below(100000));
    } else {
      std::snprintf(buffer, sizeof buffer, "%u.%03u", random.below(1000), random.below(1000));
    }
    text += buffer;
  }
  text += "]";
  return text;
}

// ~10 MB of short texts, a third of them with escapes.
std::string makeStrings() {
  Lcg random;
  std::string text = "[";
  for (int i = 0; text.size() < 10'000'000; ++i) {
    if (i) text += ',';
    text += '"';
    text += kWords[random.below(kWordCount)];
    if (i % 3 == 0) text += i % 2 ? "\\n\\\"x\\\"" : "\\t\\u00e9";
    text += ' ';
    text += kWords[random.below(kWordCount)];
    text += '"';
  }
  text += "]";
  return text;
}

// ~4 MB of short texts as messages hold them: words in several scripts, as UTF-8 bytes and as
// \u escapes (some of them surrogate pairs), a few plain ASCII.
std::string makeUnicodeTexts() {
  static const char* const kPieces[] = {"caf\\u00e9",
                                        "\\u6f22\\u5b57",
                                        "\\ud83d\\udcf7",
                                        "na\\u00efve",
                                        "\\u0440\\u0443\\u0441",
                                        "\xe5\x86\x99\xe7\x9c\x9f",
                                        "\xd0\xbf\xd0\xb5\xd1\x87\xd0\xb0\xd1\x82\xd1\x8c",
                                        "print",
                                        "\xce\xb1\xce\xb2\xce\xb3",
                                        "\xf0\x9f\x96\xa8",
                                        "matte",
                                        "\xe3\x81\x8b\xe3\x81\xaa"};
  constexpr size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];
  Lcg random;
  std::string text = "[";
  for (int i = 0; text.size() < 4'000'000; ++i) {
    if (i) text += ',';
    text += '"';
    for (uint32_t w = 1 + random.below(4); w > 0; --w) {
      text += kPieces[random.below(kPieceCount)];
      if (w > 1) text += ' ';
    }
    text += '"';
  }
  text += "]";
  return text;
}

// ~4 MB of small objects of integers, as coordinates and counters are logged.
std::string makeIntegerObjects() {
  Lcg random;
  std::string text = "[";
  char buffer[160];
  for (int i = 0; text.size() < 4'000'000; ++i) {
    if (i) text += ',';
    std::snprintf(buffer, sizeof buffer, "{\"id\":%d,\"x\":%u,\"y\":-%u,\"width\":%u,\"count\":%u}",
                  i, random.below(100000), random.below(100000), random.below(5000),
                  random.below(1u << 31));
    text += buffer;
  }
  text += "]";
  return text;
}

// ~4 MB of polygons: arrays of rings of [longitude, latitude] pairs written with all 17
// significant digits, as map data is.
std::string makeFloatArrays() {
  Lcg random;
  std::string text = "[";
  char buffer[96];
  for (int polygon = 0; text.size() < 4'000'000; ++polygon) {
    if (polygon) text += ',';
    text += "[[";
    double longitude = -180.0 + random.below(360000) / 1000.0;
    double latitude = -90.0 + random.below(180000) / 1000.0;
    for (int point = 0; point < 200; ++point) {
      if (point) text += ',';
      longitude += (static_cast<double>(random.below(2001)) - 1000.0) / 1e5;
      latitude += (static_cast<double>(random.below(2001)) - 1000.0) / 1e5;
      std::snprintf(buffer, sizeof buffer, "[%.17g,%.17g]", longitude, latitude);
      text += buffer;
    }
    text += "]]";
  }
  text += "]";
  return text;
}

struct Document {
  const char* name;
  std::string (*make)();
};
const Document kDocuments[] = {
    {"records", makeRecords},    {"catalogue", makeCatalogue},  {"numbers", makeNumbers},
    {"strings", makeStrings},    {"unicode", makeUnicodeTexts}, {"objects", makeIntegerObjects},
    {"floats", makeFloatArrays},
};
constexpr size_t kDocumentCount = sizeof kDocuments / sizeof kDocuments[0];

const std::string& document(size_t which) {
  static std::string texts[kDocumentCount];
  if (texts[which].empty()) texts[which] = kDocuments[which].make();
  return texts[which];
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

// The parsed document, checked once against the reference writer before any timing.
const kestrajson::Value& kestraDocument(size_t which) {
  static kestrajson::Value values[kDocumentCount];
  static bool checked[kDocumentCount] = {};
  if (!checked[which]) {
    std::string error;
    if (!kestrajson::parse(document(which), values[which], error)) fail(error.c_str());
    std::string reference;
    referenceWrite(values[which], reference);
    if (kestrajson::toText(values[which]) != reference) {
      fail("output differs from the reference writer");
    }
    checked[which] = true;
  }
  return values[which];
}

void setThroughput(benchmark::State& state, size_t which) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document(which).size()));
  state.counters["doc_MB"] = static_cast<double>(document(which).size()) / 1e6;
}

void parseKestrajson(benchmark::State& state, size_t which) {
  kestraDocument(which);
  const std::string& text = document(which);
  std::string error;
  for (auto _ : state) {
    kestrajson::Value value;
    if (!kestrajson::parse(text, value, error)) fail(error.c_str());
    benchmark::DoNotOptimize(value);
  }
  setThroughput(state, which);
}

void parseNlohmann(benchmark::State& state, size_t which) {
  const std::string& text = document(which);
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  setThroughput(state, which);
}

void parseRapidJSON(benchmark::State& state, size_t which) {
  const std::string& text = document(which);
  for (auto _ : state) {
    rapidjson::Document value;
    value.Parse(text.data(), text.size());
    if (value.HasParseError()) fail("RapidJSON could not parse the document");
    benchmark::DoNotOptimize(value);
  }
  setThroughput(state, which);
}

void parseRapidJSONFullPrecision(benchmark::State& state, size_t which) {
  const std::string& text = document(which);
  for (auto _ : state) {
    rapidjson::Document value;
    value.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    if (value.HasParseError()) fail("RapidJSON could not parse the document");
    benchmark::DoNotOptimize(value);
  }
  setThroughput(state, which);
}

// simdjson's DOM parser, which materialises the whole document as kestrajson does; the parser
// object (and its buffers) is reused, as its documentation advises.
void parseSimdjson(benchmark::State& state, size_t which) {
  const simdjson::padded_string text(document(which));
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element value;
    if (parser.parse(text).get(value)) fail("simdjson could not parse the document");
    benchmark::DoNotOptimize(value);
  }
  setThroughput(state, which);
}

void writeKestrajson(benchmark::State& state, size_t which) {
  const kestrajson::Value& value = kestraDocument(which);
  std::string error;
  for (auto _ : state) {
    std::string out;
    if (!kestrajson::serialize(value, out, error)) fail(error.c_str());
    benchmark::DoNotOptimize(out);
  }
  setThroughput(state, which);
}

void writeNlohmann(benchmark::State& state, size_t which) {
  const nlohmann::json value = nlohmann::json::parse(document(which));
  for (auto _ : state) {
    std::string out = value.dump();
    benchmark::DoNotOptimize(out);
  }
  setThroughput(state, which);
}

void writeRapidJSON(benchmark::State& state, size_t which) {
  rapidjson::Document value;
  value.Parse(document(which).data(), document(which).size());
  for (auto _ : state) {
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    value.Accept(writer);
    benchmark::DoNotOptimize(out.GetString());
  }
  setThroughput(state, which);
}

// A copy of a shared Object is one count increment, whatever its size.
void BM_CopySharedObject_Kestrajson(benchmark::State& state) {
  kestrajson::Value object;
  char key[32];
  for (int64_t i = 0; i < state.range(0); ++i) {
    std::snprintf(key, sizeof key, "member%08lld", static_cast<long long>(i));  // in key order
    object[key] = i;
  }
  for (auto _ : state) {
    kestrajson::Value copy = object;
    benchmark::DoNotOptimize(copy);
  }
  state.counters["members"] = static_cast<double>(object.size());
}
BENCHMARK(BM_CopySharedObject_Kestrajson)->Arg(10)->Arg(100000);

// Every library on every document, named <Parse|Write>_<library>/<document>.
const bool kRegistered = [] {
  struct Runner {
    const char* name;
    void (*run)(benchmark::State&, size_t);
  };
  const Runner runners[] = {
      {"Parse_Kestrajson", parseKestrajson}, {"Parse_Nlohmann", parseNlohmann},
      {"Parse_RapidJSON", parseRapidJSON},   {"Parse_RapidJSONFull", parseRapidJSONFullPrecision},
      {"Parse_Simdjson", parseSimdjson},     {"Write_Kestrajson", writeKestrajson},
      {"Write_Nlohmann", writeNlohmann},     {"Write_RapidJSON", writeRapidJSON},
  };
  for (size_t which = 0; which < kDocumentCount; ++which) {
    for (const Runner& runner : runners) {
      std::string name = std::string(runner.name) + "/" + kDocuments[which].name;
      benchmark::RegisterBenchmark(name.c_str(), runner.run, which)->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vlm::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Document& made : kDocuments) {
    const std::string suffix = std::string("/") + made.name;
    const double ours = reporter.time("Parse_Kestrajson" + suffix);
    const double theirs = reporter.time("Parse_RapidJSONFull" + suffix);
    if (ours > 0 && theirs > 0) {
      std::printf(
          "Parse %s: %.2f ms, RapidJSON with full-precision reals %.2f ms, ratio %.2f "
          "(goal: at most 1.5)\n",
          made.name, ours, theirs, ours / theirs);
    }
  }
  benchmark::Shutdown();
  return 0;
}
