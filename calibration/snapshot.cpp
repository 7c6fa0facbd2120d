// Snapshots of the monitor before a refresh and the analytics record built from them. The list
// is reached from the user interface's commands and from the analytics command, which the host
// may run on different threads, so one mutex guards it; monitor calls run outside the lock.
#include "calibration/snapshot.h"

#include <mutex>
#include <vector>

#include "bridge/logging.h"
#include "calibration/events.h"
#include "platform/libTarnis_x64.h"

namespace vlm {

namespace {

// Keeps one snapshot per monitor of its state before a refresh and builds the analytics event from
// it. saveCurrentSettings reads the monitor into a local snapshot and adds it to the shared list
// unless one is there already. sendRefreshWizardEvent later looks that snapshot up, writes it
// under "Old" names and, for a finished refresh, reads the monitor again and adds the new state
// beside it. The save has to come before the refresh, and the list has to be cleared before a
// later save can take a newer state.
struct SnapshotList {
  std::mutex mutex;
  std::vector<CurrentSettings> snapshots;
};

// Created on first use and never destroyed, so it remains usable while the process shuts down.
SnapshotList& currentSettingsList() {
  static SnapshotList* list = new SnapshotList;
  return *list;
}

// Lock held.
const CurrentSettings* findLocked(const std::string& serial, const std::string& product) {
  for (const CurrentSettings& s : currentSettingsList().snapshots) {
    // The pointer leads into the vector, and adding or removing snapshots can invalidate it.
    // Callers therefore use it or copy from it before they release the lock.
    if (s.serial == serial && s.product == product) return &s;
  }
  return nullptr;
}

// Rebuilds the snapshot from its two names, which resets the other fields. The result is false in
// every case, so a failing read can clear and return in one statement.
bool zeroAndFail(CurrentSettings& snapshot) {
  snapshot = CurrentSettings{snapshot.product, snapshot.serial};
  return false;
}

// The members of one snapshot under the names "<prefix>ChromaRx" ... "<prefix>StandardR".
void addState(Value& record, const std::string& prefix, const CurrentSettings& s) {
  const struct {
    const char* name;
    const ColorRecord& record;
  } primaries[] = {{"R", s.chromaticities.red},
                   {"G", s.chromaticities.green},
                   {"B", s.chromaticities.blue},
                   {"W", s.chromaticities.white}};
  // With the prefix "Old" the first pass writes "OldChromaRx" and "OldChromaRy"; with an empty
  // prefix the names are "ChromaRx" and "ChromaRy". Four primaries with two members each and the
  // four values below make twelve.
  for (const auto& p : primaries) {
    record[prefix + "Chroma" + p.name + "x"] = p.record.x;
    record[prefix + "Chroma" + p.name + "y"] = p.record.y;
  }
  record[prefix + "MaxCandela"] = s.maxCandela;
  record[prefix + "StandardP"] = s.factoryTarget.p;
  record[prefix + "StandardQ"] = s.factoryTarget.q;
  record[prefix + "StandardR"] = s.factoryTarget.r;
}

}  // namespace

bool readCurrentSettings(CurrentSettings& snapshot) {
  // Called for the clearing alone, so that values from an earlier use of the same object cannot
  // survive; the false is ignored.
  zeroAndFail(snapshot);
  if (snapshot.product == kNoMonitorProduct) return false;
  const char* serial = snapshot.serial.c_str();
  const char* product = snapshot.product.c_str();
  if (TarnGetRGBWChromaticities(serial, product, &snapshot.chromaticities) != 0) {
    return zeroAndFail(snapshot);
  }
  snapshot.maxCandelaSupported = TarnSupportedMaxCandela(serial, product) != 0;
  // A monitor that does not support the value keeps 0.0 and the read goes on; only a failing call
  // on a supporting one ends it.
  if (snapshot.maxCandelaSupported && TarnGetMaxCandela(serial, product, &snapshot.maxCandela)) {
    return zeroAndFail(snapshot);
  }
  snapshot.pqrSupported = TarnSupportedStandardModeSelfCorrectionTargetFactory(serial, product);
  // Missing support for the factory target is a success as well, with the target left at zero.
  if (!snapshot.pqrSupported) return true;
  if (TarnGetStandardModeSelfCorrectionTargetFactory(serial, product, &snapshot.factoryTarget)) {
    // Throws away the chromaticities and luminance already read, so a snapshot is never half
    // filled.
    return zeroAndFail(snapshot);
  }
  return true;
}

std::optional<CurrentSettings> findCurrentSettings(const MonitorId& monitor) {
  if (monitor.product == kNoMonitorProduct) return std::nullopt;
  std::lock_guard lock(currentSettingsList().mutex);
  const CurrentSettings* found = findLocked(monitor.serial, monitor.product);
  if (!found) return std::nullopt;
  // The copy is made before the lock is released.
  return *found;
}

bool saveCurrentSettings(const MonitorId& monitor) {
  if (monitor.product == kNoMonitorProduct) return false;
  // Saves the monitor calls when a snapshot is kept. The lock is released again on return, which
  // is why the list is searched once more before the new snapshot is added.
  if (findCurrentSettings(monitor)) return true;
  CurrentSettings snapshot{monitor.product, monitor.serial};
  if (!readCurrentSettings(snapshot)) return false;
  std::lock_guard lock(currentSettingsList().mutex);
  // A save on another thread may have kept one meanwhile; the first stays.
  if (!findLocked(monitor.serial, monitor.product)) {
    currentSettingsList().snapshots.push_back(std::move(snapshot));
  }
  return true;
}

void clearCurrentSettings() {
  std::lock_guard lock(currentSettingsList().mutex);
  auto& snapshots = currentSettingsList().snapshots;
  while (!snapshots.empty())
    snapshots.pop_back();
}

bool sendRefreshWizardEvent(const MonitorId& monitor, const std::string& action,
                            int32_t sensorKind) {
  const std::string& serial = monitor.serial;
  const std::string& product = monitor.product;
  const CurrentSettings before =
      findCurrentSettings(monitor).value_or(CurrentSettings{product, serial});
  // Signed and 64 bits wide, so -1 can stand for an unread time while each 32-bit hour count still
  // fits.
  int64_t usageTime = -1;
  uint32_t hours = 0;
  // The product is tested first, so no call goes out for the "Unknown" monitor.
  if (product != kNoMonitorProduct &&
      TarnGetUsageTime(serial.c_str(), product.c_str(), &hours) == 0) {
    usageTime = hours;
  }

  Value record;
  record["Action"] = action;
  record["MonitorName"] = product;
  record["UsageTime"] = usageTime;
  record["SensorID"] = sensorKind;
  addState(record, "Old", before);
  // Both flags describe the old snapshot, also when the new state is added below.
  record["MaxCandelaSupported"] = before.maxCandelaSupported;
  record["StandardModePQRSupported"] = before.pqrSupported;
  if (action == "RefreshComplete") {
    CurrentSettings after{product, serial};
    // A monitor that cannot be read leaves zeros, which is what the record then says.
    readCurrentSettings(after);
    // The empty prefix keeps these names apart from the "Old" ones in the same record.
    addState(record, "", after);
  }
  const std::string text = kestrajson::toText(record);
  VLM_LOG_INFO("EVENT  - SendGARefreshWizard - %s", text.c_str());
  sendEvent("SendGARefreshWizard", text);
  return true;
}

namespace bridge {

void SaveCurrentSettings::handlePut(BridgeResult& result, const BridgeRequest& request) {
  result.value = saveCurrentSettings(monitorFromParams(request.params));
}

void ClearCurrentSettings::handleDelete(BridgeResult& result, const BridgeRequest&) {
  clearCurrentSettings();
  result.value = true;
}

}  // namespace bridge

}  // namespace vlm
