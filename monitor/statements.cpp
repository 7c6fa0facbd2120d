// Recording, comparing and restoring the monitors' colour modes and screen profiles around
// soft-proofing, through the monitor-control and monitor-information libraries.
#include "monitor/statements.h"

#include <cstring>
#include <utility>

#include "bridge/logging.h"
#include "bridge/setup.h"
#include "monitor/screens.h"
#include "platform/libScrava2_x64.h"
#include "platform/libTarnis_x64.h"
#include "platform/system.h"

namespace vlm {

namespace {

// The monitor needs this long after a mode change before it takes the next call.
constexpr uint32_t kModeChangePauseMilliseconds = 500;

// A text a library wrote into a fixed buffer, even when it left out the terminating zero.
std::string bufferText(const char* buffer, size_t size) {
  // strnlen stops at size, so a buffer of 9 bytes with no zero in it gives a text of 9 characters
  // instead of reading on past its end.
  return std::string(buffer, strnlen(buffer, size));
}

// The byte 0x01 stands for the registered sign in the monitor's names.
std::string withRegisteredSign(const std::string& name) {
  std::string result;
  result.reserve(name.size());
  for (const char c : name) {
    if (c == '\x01') {
      // These two bytes are the sign in UTF-8, so the result grows by one byte for each 0x01:
      // "A\x01B" (3 bytes) becomes 41 C2 AE 42.
      result += "\xC2\xAE";
      continue;
    }
    result += c;
  }
  return result;
}

// The profile path associated with the monitor's screen, when one can be read.
std::optional<std::string> getIccProfilePath(const MonitorId& monitor) {
  VLM_LOG_INFO("START  getIccProfilePath[ %s : %s ]", monitor.product.c_str(),
               monitor.serial.c_str());
  std::optional<std::string> path;
  {
    // The inner block ends the use of the screen list early. The path is copied into a std::string
    // before that, so nothing from the list is needed afterwards.
    const ScreenListUse screens;
    ScvScreenHandle screen = screens.screenFor(monitor);
    char buffer[kScvProfilePathSize] = {};
    uint32_t length = kScvProfilePathSize;
    if (screen != nullptr && ScvGetScreenProfile(screen, buffer, &length)) {
      path = bufferText(buffer, sizeof buffer);
    }
  }
  // Logged once the screen list is released.
  if (path) VLM_LOG_INFO("END    getIccProfilePath[ %s ]", path->c_str());
  return path;
}

// Sets the recorded mode; false when the library refused it.
bool setColorMode(const MonitorStatement& statement) {
  const char* s = statement.monitor.serial.c_str();
  const char* p = statement.monitor.product.c_str();
  VLM_LOG_INFO("START  setColorMode[ %s : %s : %d]", p, s, static_cast<int>(statement.colorMode));
  int32_t status = 0;
  // Chooses between mode and fine contrast in the same order as getColorMode, so a recorded number
  // goes back through the same interface it was read from.
  if (TarnSupportedMode(s, p)) {
    VLM_LOG_INFO("    - SupportedMode -");
    status = TarnSetMode(s, p, statement.colorMode);
  } else {
    VLM_LOG_INFO("    - Non SupportedMode -");
    if (TarnSupportedFineContrast(s, p)) status = TarnSetFineContrast(s, p, statement.colorMode);
  }
  // A refused change returns at once. Only the other way out waits, and as the wait is in here,
  // restoreVlmMonitor makes its next call for the monitor after it.
  if (status != 0) return false;
  sys::pause(kModeChangePauseMilliseconds);
  return true;
}

// Associates the recorded profile with the monitor's screen again.
bool setIccProfilePath(const MonitorStatement& statement) {
  VLM_LOG_INFO("START  checkSupported[ %s : %s : %s ]", statement.monitor.product.c_str(),
               statement.monitor.serial.c_str(), statement.iccProfilePath.c_str());
  // Must stay alive until ScvSetScreenProfile has returned, because the screen handle belongs to
  // this use of the list.
  const ScreenListUse screens;
  ScvScreenHandle screen = screens.screenFor(statement.monitor);
  return screen != nullptr && ScvSetScreenProfile(screen, statement.iccProfilePath.c_str());
}

Value elementOf(const MonitorStatement& statement) {
  Value element;
  element["colorMode"] = Value(statement.colorMode);
  // Goes in without toUtf8, unlike the texts below: withRegisteredSign has already put UTF-8 bytes
  // into it.
  element["colorModeName"] = statement.colorModeName;
  element["iccProfilePath"] = toUtf8(statement.iccProfilePath);
  element["product"] = toUtf8(statement.monitor.product);
  element["serial"] = toUtf8(statement.monitor.serial);
  return element;
}

}  // namespace

// Returns a copy, so callers can loop over it through slow monitor calls without holding the
// mutex, and a replace() meanwhile does not disturb their loop.
std::vector<MonitorStatement> MonitorStatementList::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statements_;
}

void MonitorStatementList::replace(std::vector<MonitorStatement> statements) {
  std::lock_guard<std::mutex> lock(mutex_);
  statements_ = std::move(statements);
}

// One list for the whole process, built on first use; the language makes that first use
// thread-safe. Save fills it, compare and restore read it.
MonitorStatementList& monitorStatements() {
  static MonitorStatementList list;
  return list;
}

// Without flavor support only the exact name counts; with it, one of the three letter pairs
// anywhere in the name is enough. "KV4810" therefore qualifies with flavor support and not
// without. Upper and lower case matter.
bool qualifiesModelSeries(const std::string& product, bool flavorSupported) {
  if (!flavorSupported) return product == "KV481";
  return product.find("KV") != std::string::npos || product.find("KW") != std::string::npos ||
         product.find("KT") != std::string::npos;
}

// Empty when the monitor supports neither interface or the library answers with a status other
// than 0. Mode support is asked first, and fine contrast is used only without it.
std::optional<uint32_t> getColorMode(const MonitorId& monitor) {
  const char* s = monitor.serial.c_str();
  const char* p = monitor.product.c_str();
  VLM_LOG_INFO("START  getColorMode[ %s : %s ]", p, s);
  uint32_t mode = 0;
  if (TarnSupportedMode(s, p)) {
    VLM_LOG_INFO("    - SupportedMode -");
    if (TarnGetMode(s, p, &mode) != 0) return std::nullopt;
    return mode;
  }
  VLM_LOG_INFO("    - Non SupportedMode -");
  if (!TarnSupportedFineContrast(s, p)) return std::nullopt;
  VLM_LOG_INFO("        - SupportedFineContrast -");
  if (TarnGetFineContrast(s, p, &mode) != 0) {
    VLM_LOG_INFO("          GetFineContras Error");  // spelled so: the product's own line
    return std::nullopt;
  }
  return mode;
}

std::optional<std::string> getColorModeName(const MonitorId& monitor, uint32_t mode) {
  const char* s = monitor.serial.c_str();
  const char* p = monitor.product.c_str();
  char buffer[kTarnModeNameSize] = {};
  // Fine contrast is taken here without asking for its support. Callers pass a mode that
  // getColorMode has just returned, and that function gives none for a monitor with neither
  // interface.
  const int32_t status = TarnSupportedMode(s, p)
                             ? TarnGetModeName(s, p, mode, buffer, kTarnModeNameSize)
                             : TarnGetFineContrastName(s, p, mode, buffer, kTarnModeNameSize);
  if (status != 0) return std::nullopt;
  return withRegisteredSign(bufferText(buffer, sizeof buffer));
}

Value saveVlmMonitor() {
  VLM_LOG_INFO("START  saveVlmMonitor");
  int32_t found = 0;
  TarnFind(&found, 4);
  // The old statements are gone whatever this enumeration finds.
  monitorStatements().replace({});
  std::vector<MonitorStatement> statements;
  for (int32_t index = 0;; ++index) {
    char serialBuffer[9] = {};
    char productBuffer[17] = {};
    // The first index with a status other than 0 ends the enumeration; the number in found does
    // not limit it.
    if (TarnGetSerialProduct(index, serialBuffer, productBuffer) != 0) break;
    MonitorStatement statement;
    statement.monitor = MonitorId{.serial = bufferText(serialBuffer, sizeof serialBuffer),
                                  .product = bufferText(productBuffer, sizeof productBuffer)};
    // Both pointers lead into statement's own strings, so they must not be used once statement is
    // moved into the vector.
    const char* s = statement.monitor.serial.c_str();
    const char* p = statement.monitor.product.c_str();

    VLM_LOG_INFO("START  checkSupported[ %s : %s ]", p, s);
    const bool flavor = TarnSupportedFlavor(s, p) != 0;
    if (flavor) {
      VLM_LOG_INFO("    - SupportedFlavor -");
    } else {
      VLM_LOG_INFO("    - Non SupportedFlavor -");
    }
    // A monitor passed over here, or below for want of a mode or a mode name, is neither recorded
    // nor counted in "numberOfDetected".
    if (!qualifiesModelSeries(statement.monitor.product, flavor)) continue;

    const std::optional<uint32_t> mode = getColorMode(statement.monitor);
    if (!mode) continue;
    statement.colorMode = *mode;
    const std::optional<std::string> name = getColorModeName(statement.monitor, *mode);
    if (!name) continue;
    statement.colorModeName = *name;

    const std::optional<std::string> path = getIccProfilePath(statement.monitor);
    // A missing profile does not drop the monitor. The flag tells restoreVlmMonitor to leave the
    // profile alone.
    statement.hasIccProfile = path.has_value();
    if (path) statement.iccProfilePath = *path;
    statements.push_back(std::move(statement));
  }
  // Taken before the move below, after which the vector's size can no longer be relied on.
  const int64_t count = static_cast<int64_t>(statements.size());
  // The list is filled in one step, so other threads see it either empty or complete, not half
  // enumerated.
  monitorStatements().replace(std::move(statements));

  Value answer;
  answer["numberOfDetected"] = Value(count);
  answer["result"] = true;
  return answer;
}

// Compares modes only and changes nothing on the monitors. With nothing recorded, the result is
// true and "statements" is null.
Value compareVlmMonitor() {
  bool result = true;
  Value elements;  // stays null without statements
  for (const MonitorStatement& statement : monitorStatements().snapshot()) {
    Value element = elementOf(statement);
    const std::optional<uint32_t> present = getColorMode(statement.monitor);
    if (!present) {
      // One unreadable monitor makes the whole result false, yet it stays in the answer with its
      // recorded values and without "willberestore".
      result = false;
      elements.append(std::move(element));
      continue;
    }
    const bool changed = *present != statement.colorMode;
    element["willberestore"] = changed;
    if (changed) {
      // With mode 3 recorded and 5 present, "willberestore" is true and "currentColorMode" holds
      // 5. The reference points into element, so it must be finished with before element is moved.
      Value& current = element["currentColorMode"];
      current["colorMode"] = Value(*present);
      const std::optional<std::string> name = getColorModeName(statement.monitor, *present);
      if (name) current["colorModeName"] = *name;
      result = result && name.has_value();
    }
    elements.append(std::move(element));
  }
  Value answer;
  answer["result"] = result;
  answer["statements"] = std::move(elements);
  return answer;
}

// Goes on to the next monitor after a failure, so one that does not answer keeps no other from
// being restored; the result is true only when nothing failed.
Value restoreVlmMonitor() {
  VLM_LOG_INFO("START  restoreVlmMonitor");
  bool failed = false;
  for (const MonitorStatement& statement : monitorStatements().snapshot()) {
    const std::optional<uint32_t> present = getColorMode(statement.monitor);
    if (!present) {
      failed = true;
      continue;
    }
    // A monitor still in its recorded mode is skipped entirely, its profile included.
    if (*present == statement.colorMode) continue;
    if (!setColorMode(statement)) failed = true;
    // The profile goes back even when the mode could not be set.
    if (statement.hasIccProfile && !setIccProfilePath(statement)) failed = true;
  }
  Value answer;
  answer["result"] = !failed;
  return answer;
}

namespace bridge {

// Has to run before the other two handlers have anything to work on. Each save replaces the
// earlier statements.
void MonitorStatements_Save::handlePost(BridgeResult& result, const BridgeRequest&) {
  result.value = saveVlmMonitor();
}

void MonitorStatements::handleGet(BridgeResult& result, const BridgeRequest&) {
  result.value = compareVlmMonitor();
}

// The statements stay recorded afterwards, so a repeated call tries again those monitors whose
// mode still differs.
void MonitorStatements_Restore::handlePut(BridgeResult& result, const BridgeRequest&) {
  result.value = restoreVlmMonitor();
}

}  // namespace bridge

}  // namespace vlm
