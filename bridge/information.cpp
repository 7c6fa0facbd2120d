// The Version and SystemInformation commands and the texts they share with other subsystems.
#include "bridge/information.h"

#include "bridge/setup.h"
#include "mediadb/database.h"
#include "platform/libModra_x64.h"
#include "platform/libQuintFix_x64.h"
#include "platform/libVosk_x64.h"

namespace vlm {

namespace {

constexpr int32_t kWindows = 1;

std::string text(const char* reported) {
  return reported ? reported : "";
}

const char* osKindName(int32_t kind) {
  switch (kind) {
    case 1:
      return "win";
    case 2:
      return "mac";
    case 3:
      return "lin";
    default:
      return nullptr;
  }
}

}  // namespace

std::string currentVersionText() {
  MediaDatabase database;
  if (!database.openSettings()) return {};
  const kestrajson::Value properties = database.getPropertyList();
  database.close();
  return toUtf8(text(Mdr_GetApplicationVersion())) + " - " + properties.get("version").asText("") +
         " - " + toUtf8(text(QntGetCorrectionDataVersionStr()));
}

std::string localeIdentifier() {
  const std::string language = toUtf8(text(VoskEnumLocaleLanguage(0)));
  const std::string locale = toUtf8(text(VoskGetLocaleName()));
  if (language.empty()) return locale;
  // A locale name too short to have a country part leaves the language alone, instead of
  // failing the command.
  if (locale.size() < 2) return language;
  return language + locale.substr(2, 5);
}

namespace bridge {

void Version::handleGet(BridgeResult& result, const BridgeRequest&) {
  result.value["applicationName"] = text(Mdr_GetApplicationName());
  result.value["currentVersion"] = currentVersionText();
}

void SystemInformation::handleGet(BridgeResult& result, const BridgeRequest&) {
  kestrajson::Value information;
  const int32_t kind = VoskGetOSKind();
  if (const char* name = osKindName(kind)) information["OSKind"] = name;
  information["OSName"] = toUtf8(text(VoskGetOSName()));
  information["OSNameShort"] = toUtf8(text(VoskGetOSNameShort()));
  if (kind == kWindows) {
    information["OSEdition"] = toUtf8(text(VoskGetOSEdition()));
    information["OSSPVersion"] = toUtf8(text(VoskGetOSSPVersion()));
  }
  information["OSArchitecture"] = kestrajson::Value(VoskGetOSArchitecture());
  information["Lang"] = toUtf8(preferredLanguage());
  information["Locale"] = localeIdentifier();
  information["DecimalPoint"] = toUtf8(text(VoskGetLocaleDecimalSeparator()));
  result.value = std::move(information);
}

}  // namespace bridge
}  // namespace vlm
