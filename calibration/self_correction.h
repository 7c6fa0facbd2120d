// The monitor's built-in self-correction: a run started and polled until the monitor locks its
// result, and in-memory backups of the standard-mode self-correction gains to put them back.
#pragma once

#include <optional>
#include <string>

#include "bridge/framework.h"
#include "monitor/monitor_id.h"

namespace vlm {

// One backup, the gains as the monitor reported them.
struct SelfCorrectionBackup {
  std::string product;
  std::string serial;
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
};

// Gains match when each, times 10000 plus 0.5 and truncated, is the same whole number (values
// beyond the signed 32-bit range or no numbers never match).
bool gainsMatch(const SelfCorrectionBackup& a, const SelfCorrectionBackup& b);

// Starts the run and polls its lock every 3000 ms (through sys::pause), at most 2001 times.
// Sends "SelfCorrectionComplete" "Done" when it ends (also without a lock), or
// "SelfCorrectionConnectError" "80010001" as soon as the monitor stops answering.
void selfCorrection(const MonitorId& monitor);
// Appends the monitor's present gains to the backups; true also for a monitor without them
// (nothing kept). False when the gains cannot be read.
bool backUpSelfCorrection(const MonitorId& monitor);
// Restores the last backup of this monitor (serial and product exact). With isCheck, gains that
// already match are not written. False when there is no backup (nothing reaches the monitor)
// or the gains cannot be written.
bool rollbackSelfCorrection(const MonitorId& monitor, bool isCheck);
// Forgets every backup.
void clearSelfCorrection();
// The last backup of the monitor, or nothing. The list is guarded, so any thread may ask.
std::optional<SelfCorrectionBackup> lastSelfCorrectionBackup(const MonitorId& monitor);

namespace bridge {

// GET params: "Serial", "Product". Null; the outcome goes out as events.
class SelfCorrection : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// GET params: "Serial", "Product". Boolean.
class BackUpSelfCorrection : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// GET params: "Serial", "Product", "isCheck". Boolean.
class RollbackSelfCorrection : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// GET. Forgets every backup; true.
class ClearSelfCorrection : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge

}  // namespace vlm
