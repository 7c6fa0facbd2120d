// The user manual in the user's language: whether it is installed, and opening it.
#pragma once

#include <string>

#include "bridge/framework.h"

namespace vlm {

// "Manual-JA.pdf" for the language text "ja", "Manual-DE.pdf" for "de", "Manual-EN.pdf" for any
// other text (the comparison is exact: "JA" or "de-AT" give the English manual).
const char* manualFileName(const std::string& language);

namespace bridge {

// Holds the choice of the manual file for the two manual commands.
class Manual_Base : public BridgeTemplate {
 public:
  // The program folder's "Manual" folder joined with manualFileName(preferredLanguage()).
  std::string manualPath() const;
};

// GET: {"result": whether a file or folder exists at manualPath()}.
class Manual_Existence : public Manual_Base {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT: opens manualPath() with the shell's default action; {"result": whether it started}
// (false for a missing file).
class Manual_Open : public Manual_Base {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge
}  // namespace vlm
