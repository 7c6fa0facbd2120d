// A pause clock for tests: while one is alive, vlm::sys::pause records the pauses asked for
// instead of sleeping, so a test can assert every wait and never waits itself.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

#include "platform/system.h"

namespace vlm::testing {

// Installs itself as the process's pause clock on construction and puts the previous clock (or
// real sleeping) back on destruction; clocks nest. Pauses from any thread are recorded, in the
// order they arrive. The record outlives the object for a pause still running on another thread.
class RecordingClock {
 public:
  RecordingClock() : record_(std::make_shared<Record>()) {
    previous_ = sys::exchangePauseClock([record = record_](uint32_t milliseconds) {
      std::lock_guard<std::mutex> lock(record->mutex);
      record->pauses.push_back(milliseconds);
    });
  }
  ~RecordingClock() { sys::setPauseClock(std::move(previous_)); }
  RecordingClock(const RecordingClock&) = delete;
  RecordingClock& operator=(const RecordingClock&) = delete;

  // Every pause so far, in milliseconds, oldest first.
  std::vector<uint32_t> pauses() const {
    std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->pauses;
  }
  // The sum of all pauses so far, in milliseconds.
  uint64_t totalMilliseconds() const {
    std::lock_guard<std::mutex> lock(record_->mutex);
    return std::accumulate(record_->pauses.begin(), record_->pauses.end(), uint64_t{0});
  }
  // Forgets the pauses so far (between the steps of one test).
  void clear() {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->pauses.clear();
  }

 private:
  struct Record {
    std::mutex mutex;
    std::vector<uint32_t> pauses;
  };
  std::shared_ptr<Record> record_;
  sys::PauseClock previous_;
};

}  // namespace vlm::testing
