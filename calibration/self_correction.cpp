// Self-correction runs and the backups of their gains. The backups are process-wide and the
// host may run commands on several threads, so one mutex guards the list; monitor calls run
// outside it.
#include "calibration/self_correction.h"

#include <climits>
#include <cmath>
#include <mutex>
#include <vector>

#include "bridge/logging.h"
#include "calibration/events.h"
#include "platform/libTarnis_x64.h"
#include "platform/system.h"

namespace vlm {

namespace {

// Runs a monitor's self-correction and looks after copies of its gains. selfCorrection switches
// the run on, polls until the result is locked or the tries run out, and reports the outcome as an
// event. backUpSelfCorrection reads the gains and appends them to the list; rollbackSelfCorrection
// takes the newest entry for the same product and serial and writes it back, so a backup has to
// come before a rollback. The bridge handlers at the end turn request parameters into a MonitorId
// and pass the outcome on.
constexpr uint32_t kPollMilliseconds = 3000;
constexpr int32_t kMaximumAttempts = 2000;  // polling stops once the counter exceeds it
constexpr uint32_t kConnectError = 0x80010001;

// Entries are kept in the order they were made, newest at the back; the lookup relies on that
// order.
struct BackupList {
  std::mutex mutex;
  std::vector<SelfCorrectionBackup> backups;
};

// The list is created on first use, which C++ makes thread-safe, and is never destroyed, so a
// command still running while the process exits can use it.
BackupList& selfCorrectionBackups() {
  static BackupList* list = new BackupList;
  return *list;
}

std::optional<int32_t> matchKey(double gain) {
  const double scaled = gain * 10000.0 + 0.5;
  // The range is tested before the cast because converting a double that does not fit is undefined
  // behaviour. The test is negated so that a NaN, which fails both comparisons, is turned away
  // too. The bounds lie one beyond the integer range since the cast drops the fraction:
  // 2147483647.9 still becomes 2147483647.
  if (!(scaled > double(INT32_MIN) - 1.0 && scaled < double(INT32_MAX) + 1.0)) return std::nullopt;
  return static_cast<int32_t>(scaled);
}

bool gainMatches(double a, double b) {
  const std::optional<int32_t> left = matchKey(a);
  // Two empty optionals compare equal, so left has to be tested first; otherwise two NaN gains
  // would count as a match.
  return left && left == matchKey(b);
}

}  // namespace

// Compares the gains only; that both belong to the same monitor is up to the caller.
bool gainsMatch(const SelfCorrectionBackup& a, const SelfCorrectionBackup& b) {
  return gainMatches(a.red, b.red) && gainMatches(a.green, b.green) && gainMatches(a.blue, b.blue);
}

// Blocks the calling thread until the run ends: with 2001 pauses of 3 seconds that can be 6003
// seconds, about 100 minutes, plus the time of the monitor calls.
void selfCorrection(const MonitorId& monitor) {
  VLM_LOG_INFO("START  SelfCorrection");
  const char* s = monitor.serial.c_str();
  const char* p = monitor.product.c_str();
  // A monitor without this mode skips the flags, but its run is started all the same.
  if (TarnSupportedMode(s, p)) {
    int32_t flags[kTarnSelfCalibrationFlags] = {};
    flags[kTarnSelfCalibrationFlags - 1] = 1;
    TarnSetEnableSelfCalibrationMode(s, p, flags, kTarnSelfCalibrationFlags);
  }
  TarnSetSelfCalibrationState(s, p, 1);
  int32_t attempt = 0;
  int32_t locked = -1;
  while (true) {
    // The pause comes before the first try, so even a run that is done at once takes 3 seconds
    // here.
    sys::pause(kPollMilliseconds);
    locked = TarnLockSelfCalibration(s, p, 0, true);
    VLM_LOG_INFO("TarnLockSelfCalibration  - %d : %d", attempt, locked);
    ++attempt;
    // Tested after the increment: attempt reaches 2001 on the 2001st pass and the loop ends there.
    // The result of that last lock call still counts below.
    if (attempt > kMaximumAttempts) break;
    uint32_t hours = 0;
    // The hours are not used; the call shows whether the monitor still answers.
    if (TarnGetUsageTime(s, p, &hours) != 0) {
      VLM_LOG_INFO("EVENT  - SelfCorrectionConnectError - ");
      sendEvent("SelfCorrectionConnectError", hexCode(kConnectError));
      return;
    }
    if (locked == 0) break;
  }
  // Zero means the lock was obtained, and only then is there one to release.
  if (locked == 0) TarnUnlockSelfCalibration(s, p, 0);
  VLM_LOG_INFO("EVENT  - SelfCorrectionComplete - ");
  sendEvent("SelfCorrectionComplete", "Done");
}

bool backUpSelfCorrection(const MonitorId& monitor) {
  VLM_LOG_INFO("START  BackUpSelfCorrection");
  const char* s = monitor.serial.c_str();
  const char* p = monitor.product.c_str();
  if (!TarnSupportedStandardModeSelfCorrectionGain(s, p)) return true;
  SelfCorrectionBackup backup{monitor.product, monitor.serial};
  // The gains go into a local entry first, so a failed read leaves the list as it was.
  if (const int32_t code =
          TarnGetStandardModeSelfCorrectionGain(s, p, &backup.red, &backup.green, &backup.blue)) {
    VLM_LOG_ERROR("EVENT  - SelfCorrectionError - gainErr - get - %d", code);
    return false;
  }
  std::lock_guard lock(selfCorrectionBackups().mutex);
  // A second backup of the same monitor is added, not swapped in; the older one stays in the list
  // until it is cleared.
  selfCorrectionBackups().backups.push_back(std::move(backup));
  return true;
}

std::optional<SelfCorrectionBackup> lastSelfCorrectionBackup(const MonitorId& monitor) {
  std::lock_guard lock(selfCorrectionBackups().mutex);
  const auto& backups = selfCorrectionBackups().backups;
  // Walks from the back, so of several backups of one monitor the latest is found.
  for (auto b = backups.rbegin(); b != backups.rend(); ++b) {
    // Returns a copy, made while the lock is held; the caller can go on using it after another
    // thread clears the list.
    if (b->product == monitor.product && b->serial == monitor.serial) return *b;
  }
  return std::nullopt;
}

bool rollbackSelfCorrection(const MonitorId& monitor, bool isCheck) {
  VLM_LOG_INFO("START  RollbackSelfCorrection");
  const char* s = monitor.serial.c_str();
  const char* p = monitor.product.c_str();
  // A monitor without the gains never had a backup: there is nothing to put back, and that is
  // a success, not the missing backup of a monitor that has them.
  if (!TarnSupportedStandardModeSelfCorrectionGain(s, p)) {
    if (isCheck) VLM_LOG_INFO("CheckSelfCorrectionRear  match");
    return true;
  }
  const std::optional<SelfCorrectionBackup> backup = lastSelfCorrectionBackup(monitor);
  if (!backup) {
    // No gains are known for this monitor, and none may be made up.
    VLM_LOG_ERROR("RollbackSelfCorrection Error - no backup");
    return false;
  }
  if (isCheck) {
    SelfCorrectionBackup present{monitor.product, monitor.serial};
    const int32_t code =
        TarnGetStandardModeSelfCorrectionGain(s, p, &present.red, &present.green, &present.blue);
    // A failed read does not end the rollback: without a comparison the backup is simply written.
    if (code != 0) {
      VLM_LOG_ERROR("TarnGetStandardModeSelfCorrectionGain Error - gainErr - get - %d", code);
    }
    if (code == 0 && gainsMatch(present, *backup)) {
      VLM_LOG_INFO("CheckSelfCorrectionRear  match");
      return true;
    }
  }
  // The backup stays in the list afterwards, so the same rollback can be repeated.
  if (const int32_t code =
          TarnSetStandardModeSelfCorrectionGain(s, p, backup->red, backup->green, backup->blue)) {
    VLM_LOG_ERROR("RollbackSelfCorrection Error - gainErr - get - %d", code);
    return false;
  }
  return true;
}

// From here on a rollback fails for a monitor that has the gains, until a new backup is made.
void clearSelfCorrection() {
  VLM_LOG_INFO("START  ClearSelfCorrection");
  std::lock_guard lock(selfCorrectionBackups().mutex);
  selfCorrectionBackups().backups.clear();
}

namespace bridge {

void SelfCorrection::handleGet(BridgeResult& result, const BridgeRequest& request) {
  // Returns only when the run has ended, so the request is answered that late.
  selfCorrection(monitorFromParams(request.params));
  result.value = Value();
}

void BackUpSelfCorrection::handleGet(BridgeResult& result, const BridgeRequest& request) {
  result.value = backUpSelfCorrection(monitorFromParams(request.params));
}

void RollbackSelfCorrection::handleGet(BridgeResult& result, const BridgeRequest& request) {
  const Value& params = request.params;
  result.value =
      rollbackSelfCorrection(monitorFromParams(params), params.get("isCheck").asFlag(false));
}

void ClearSelfCorrection::handleGet(BridgeResult& result, const BridgeRequest&) {
  clearSelfCorrection();
  result.value = true;
}

}  // namespace bridge

}  // namespace vlm
