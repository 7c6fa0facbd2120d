// The screen list of the monitor-information library, held for the length of one call.
#pragma once

#include <cstdint>

#include "monitor/monitor_id.h"
#include "platform/libScrava2_x64.h"

namespace vlm {

// Starts a use of the screen list (ScvFindScreens) and ends it (ScvReleaseScreens) on every way
// out of the call that holds it; screen handles are valid only while it lives.
class ScreenListUse {
 public:
  ScreenListUse() : count_(ScvFindScreens()) {}
  ~ScreenListUse() { ScvReleaseScreens(); }
  ScreenListUse(const ScreenListUse&) = delete;
  ScreenListUse& operator=(const ScreenListUse&) = delete;
  // The number of screens ScvFindScreens reported.
  int32_t count() const { return count_; }
  // The screen the monitor is shown on (ScvGetScreenForMonitor); null when there is none.
  ScvScreenHandle screenFor(const MonitorId& monitor) const {
    return ScvGetScreenForMonitor(monitor.serial.c_str(), monitor.product.c_str());
  }

 private:
  int32_t count_;
};

}  // namespace vlm
