// What the user interface runs on: the Version and SystemInformation commands, the combined
// version text and the locale identifier that selects localised profile descriptions.
#pragma once

#include <string>

#include "bridge/framework.h"

namespace vlm {

// The application version, the settings databases' "version" property and the correction data
// version, joined by " - "; the empty text when the settings databases cannot be opened.
std::string currentVersionText();

// The first preferred language followed by the locale name's country part (the locale name's
// characters from the third on, at most five): language "de" with locale "en-US" gives "de-US".
// Without a preferred language, the locale name itself; with a locale name shorter than two
// characters, the language alone.
std::string localeIdentifier();

namespace bridge {

// GET: {"applicationName": ..., "currentVersion": currentVersionText()}.
class Version : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// GET: OSKind ("win", "mac", "lin"; absent for other kinds), OSName, OSNameShort, OSEdition and
// OSSPVersion (Windows only), OSArchitecture, Lang, Locale, DecimalPoint.
class SystemInformation : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge
}  // namespace vlm
