// Runs the benchmarks of one program and prints the ratio of two of them, measured in the same
// run, beside Google Benchmark's own table. A median aggregate is preferred when repetitions ran.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vlm::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedRealTime();
        for (const auto& [counter, value] : run.counters)
          counters_[name + "#" + counter] = value.value;
      } else if (run.run_type == Run::RT_Iteration) {
        times_[name] = run.GetAdjustedRealTime();
        for (const auto& [counter, value] : run.counters)
          counters_.try_emplace(name + "#" + counter, value.value);
      }
    }
  }
  // A counter of a benchmark by its function name (the median's when repetitions ran, else the
  // first run's); 0 when it did not run.
  double counter(const std::string& name, const std::string& counter) const {
    const auto found = counters_.find(name + "#" + counter);
    return found == counters_.end() ? 0.0 : found->second;
  }
  // The time of a benchmark by its function name, in its own unit; 0 when it did not run.
  double time(const std::string& name) const {
    if (const auto median = medians_.find(name); median != medians_.end()) return median->second;
    const auto found = times_.find(name);
    return found == times_.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
  std::map<std::string, double> counters_;
};

// Runs every benchmark named on the command line and, when both ran, calls
// report(numeratorTime, denominatorTime). The exit code for main.
template <typename Report>
int runWithRatio(int argc, char** argv, const char* numerator, const char* denominator,
                 Report report) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double top = reporter.time(numerator);
  const double bottom = reporter.time(denominator);
  if (top > 0 && bottom > 0) report(top, bottom);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vlm::bench
