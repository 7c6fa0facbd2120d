// Monitor statements: each connected monitor's colour mode and screen profile, recorded before
// soft-proofing changes them, compared with the present state, and put back afterwards.
// Statements live in memory only and are lost when the library unloads.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/framework.h"
#include "monitor/monitor_id.h"

namespace vlm {

// One accepted monitor as recorded. Texts are kept as the libraries gave them, since they are
// handed back to the libraries on restore.
struct MonitorStatement {
  uint32_t colorMode = 0;      // colour mode, or fine-contrast mode, at recording time
  std::string colorModeName;   // its display name (UTF-8)
  std::string iccProfilePath;  // the screen's associated profile; empty when none was found
  MonitorId monitor;
  bool hasIccProfile = false;  // whether iccProfilePath was obtained
};

// The process-wide list of statements, in enumeration order. The host calls exports on several
// threads, so every access goes through the list's own lock; readers get a copy and no lock is
// held while monitors are asked.
class MonitorStatementList {
 public:
  std::vector<MonitorStatement> snapshot() const;
  void replace(std::vector<MonitorStatement> statements);

 private:
  mutable std::mutex mutex_;
  std::vector<MonitorStatement> statements_;
};

// The one list of the process; empty when the library loads.
MonitorStatementList& monitorStatements();

// The model-series rule: with flavor support the product name holds "KV", "KW" or "KT"
// anywhere; without it the name is exactly "KV481".
bool qualifiesModelSeries(const std::string& product, bool flavorSupported);

// The present colour mode: the mode when the monitor supports modes, else its fine-contrast
// mode when it supports that; nothing when neither is supported or the call fails.
std::optional<uint32_t> getColorMode(const MonitorId& monitor);
// The display name of a mode (fine-contrast name when modes are unsupported), with each byte
// 0x01 replaced by the registered sign in UTF-8; nothing when the call fails.
std::optional<std::string> getColorModeName(const MonitorId& monitor, uint32_t mode);

// Replaces the list by the qualifying monitors that could be read now.
// Answers {"numberOfDetected": <statements recorded>, "result": true}.
Value saveVlmMonitor();
// Each statement against the monitor's present mode:
// {"result": <every monitor read>, "statements": [ {"colorMode", "colorModeName",
// "iccProfilePath", "product", "serial", "willberestore"?, "currentColorMode"?}, ... ] or null}.
Value compareVlmMonitor();
// Puts each monitor's recorded mode (then 500 ms pause) and profile back where they differ;
// the list stays, so a restore may be repeated. Answers {"result": <nothing failed>}.
Value restoreVlmMonitor();

namespace bridge {

// POST; reads nothing from the request; answers saveVlmMonitor.
class MonitorStatements_Save : public BridgeTemplate {
 public:
  void handlePost(BridgeResult& result, const BridgeRequest& request) override;
};

// GET; reads nothing from the request; answers compareVlmMonitor.
class MonitorStatements : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT; reads nothing from the request; answers restoreVlmMonitor.
class MonitorStatements_Restore : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge

}  // namespace vlm
