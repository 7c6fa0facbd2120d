// The monitor's state before a refresh (chromaticities, maximum luminance, factory
// self-correction target) kept per monitor, and the analytics event that compares it with the
// state after the refresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/framework.h"
#include "monitor/monitor_id.h"
#include "platform/color_record.h"

namespace vlm {

// One snapshot. A new one has every field but product and serial zero (flags false).
struct CurrentSettings {
  std::string product;
  std::string serial;
  ChromaticitySet chromaticities{};
  bool maxCandelaSupported = false;
  double maxCandela = 0.0;
  bool pqrSupported = false;
  SelfCorrectionTarget factoryTarget{};
};

// The product name that stands for no monitor: nothing is taken, found or queried for it.
inline constexpr const char* kNoMonitorProduct = "Unknown";

// Fills the snapshot from the monitor its product and serial name. On failure (no monitor, or a
// monitor call failed) every field but product and serial is zero again and false comes back.
bool readCurrentSettings(CurrentSettings& snapshot);

// A copy of the first kept snapshot whose serial and product equal these exactly; nothing when
// there is none or the product is "Unknown". The list is guarded, so any thread may ask.
std::optional<CurrentSettings> findCurrentSettings(const MonitorId& monitor);

// Keeps a snapshot of the monitor unless one is kept already (that one stays unchanged).
// False for "Unknown" and when the monitor cannot be read (nothing is kept then).
bool saveCurrentSettings(const MonitorId& monitor);
// Discards every snapshot, last first.
void clearCurrentSettings();

// Sends "SendGARefreshWizard" with the compact record of the snapshot (zeros when none is
// kept), the usage time (-1 when it cannot be read, always for "Unknown") and the sensor kind;
// the action "RefreshComplete" (exactly) adds the twelve members read afresh from the monitor.
// Never fails: answers true after sending.
bool sendRefreshWizardEvent(const MonitorId& monitor, const std::string& action,
                            int32_t sensorKind);

namespace bridge {

// PUT params: "Product", "Serial". Boolean: whether a snapshot of the monitor is kept now.
class SaveCurrentSettings : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

// DELETE. Discards every snapshot; true.
class ClearCurrentSettings : public BridgeTemplate {
 public:
  void handleDelete(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge

}  // namespace vlm
