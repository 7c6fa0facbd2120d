// The manual commands: the file is chosen by the preferred language and opened by the shell.
#include "update/manuals.h"

#include "bridge/paths.h"
#include "bridge/setup.h"
#include "platform/system.h"

namespace vlm {

const char* manualFileName(const std::string& language) {
  if (language == "ja") return "Manual-JA.pdf";
  if (language == "de") return "Manual-DE.pdf";
  return "Manual-EN.pdf";
}

namespace bridge {

std::string Manual_Base::manualPath() const {
  return joinPath(joinPath(programFolder(), "Manual"), manualFileName(preferredLanguage()));
}

void Manual_Existence::handleGet(BridgeResult& result, const BridgeRequest&) {
  result.value["result"] = fileExists(manualPath());
}

void Manual_Open::handlePut(BridgeResult& result, const BridgeRequest&) {
  result.value["result"] = sys::shellOpen(manualPath()) > 32;
}

}  // namespace bridge
}  // namespace vlm
