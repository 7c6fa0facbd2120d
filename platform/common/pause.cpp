// The core's one pause and the clock tests put in its place, the same on every platform.
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/system.h"

namespace vlm::sys {
namespace {

struct PauseState {
  std::mutex mutex;
  PauseClock clock;
};

PauseState& pauseState() {
  static PauseState state;
  return state;
}

}  // namespace

// The clock is copied out under the lock and called outside it, so a clock may itself install
// another one, and a long pause on one thread does not hold up the others.
void pause(uint32_t milliseconds) {
  PauseClock clock;
  {
    std::lock_guard<std::mutex> lock(pauseState().mutex);
    clock = pauseState().clock;
  }
  if (clock) {
    clock(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void setPauseClock(PauseClock clock) {
  exchangePauseClock(std::move(clock));
}

// The replaced clock leaves the lock before it is destroyed, so whatever it owns is released
// without the lock held.
PauseClock exchangePauseClock(PauseClock clock) {
  std::lock_guard<std::mutex> lock(pauseState().mutex);
  std::swap(pauseState().clock, clock);
  return clock;
}

}  // namespace vlm::sys
