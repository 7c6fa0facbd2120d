// Favourite settings for the print applications. The Canon files are edited copies of the
// applications' own templates (only the structure named below is relied on); the Epson file is
// written from scratch. Outputs go only to the fixed favourites folders, whatever the request
// holds, and every write replaces the file in one step.
#include "hostapps/print_plugin.h"

#include <tinyxml2.h>

#include <cstdio>
#include <string_view>

#include "bridge/logging.h"
#include "bridge/setup.h"
#include "hostapps/detection.h"
#include "mediadb/database.h"
#include "monitor/profiles.h"
#include "platform/libVosk_x64.h"
#include "platform/system.h"

namespace vlm {
namespace {

constexpr int32_t kWindows = 1;
constexpr const char* kPrintStudioProKey = "SOFTWARE\\CANON\\Print Studio Pro";
constexpr const char* kProfessionalPrintLayoutKey = "SOFTWARE\\CANON\\Professional Print & Layout";
// Templates are a few kilobytes; anything far larger is not a template.
constexpr size_t kLargestTemplate = 16u << 20;

std::string favouritesFolder(std::string_view below) {
  return userDataFolder() + std::string(below);
}

// Loads a template with tinyxml2's defaults (entities processed, white space preserved).
bool loadTemplate(const std::string& path, tinyxml2::XMLDocument& document) {
  std::string text;
  if (!sys::readFile(path, text) || text.size() > kLargestTemplate) return false;
  return document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
}

// The document as SaveFile would write it (not compact), put in place atomically.
bool saveDocument(const tinyxml2::XMLDocument& document, const std::string& path) {
  tinyxml2::XMLPrinter printer(nullptr, false);
  document.Print(&printer);
  return sys::writeFile(path,
                        std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1)));
}

std::string decimal(int32_t number) {
  return std::to_string(number);
}

// The element after a key element: its value in a property list.
tinyxml2::XMLElement* valueOf(tinyxml2::XMLElement* key) {
  return key->NextSiblingElement();
}

bool isText(const tinyxml2::XMLElement* element, const char* text) {
  const char* own = element->GetText();
  return own != nullptr && std::string_view(own) == text;
}

// The favourite of a Print Studio Pro property list: the first "dict" of the first "array"
// after the first "FavoriteInfo" key of the top-level "dict".
tinyxml2::XMLElement* pspFavorite(tinyxml2::XMLDocument& document) {
  tinyxml2::XMLElement* top = document.FirstChildElement("dict");
  if (top == nullptr) return nullptr;
  for (tinyxml2::XMLElement* key = top->FirstChildElement("key"); key != nullptr;
       key = key->NextSiblingElement("key")) {
    if (!isText(key, "FavoriteInfo")) continue;
    tinyxml2::XMLElement* array = key->NextSiblingElement("array");
    return array == nullptr ? nullptr : array->FirstChildElement("dict");
  }
  return nullptr;
}

// Media number of plug-ins 1 and 2: std::stoi's rules; a text without a number (or outside the
// 32-bit range) throws, which the frame answers as an unknown error.
int32_t mediaNumberOf(const std::string& officialMediaId) {
  return std::stoi(officialMediaId);
}

}  // namespace

std::string printStudioProFavoritesFolder() {
  return favouritesFolder("/Canon/Print Studio Pro/V2/UserData/Favorite/other/");
}

std::string professionalPrintLayoutFavoritesFolder() {
  return favouritesFolder("/Canon/Professional Print & Layout/UserData/Favorite/other/");
}

std::string coreSettingsFolder() {
  return favouritesFolder("/Orvane/Vel Mora/");
}

std::string favoriteTemplatesFolder(const std::string& applicationKey) {
  const RegistryKey key("HKEY_LOCAL_MACHINE", applicationKey, sys::RegistryView::Bits32);
  std::string installPath;
  if (key.readText("InstallPath", installPath) != sys::kErrorSuccess) installPath.clear();
  if (installPath.empty())
    return sys::specialFolder(sys::Folder::DriveRoot) + "/Favorite Templates/";
  return normalizePath(installPath) + "/Favorite Templates/";
}

bool writePspSettings(const std::string& queueName, const std::string& driverName,
                      int32_t mediaNumber, const std::string& outputPath,
                      const std::string& profilePath, int32_t renderingIntent) {
  tinyxml2::XMLDocument document;
  if (!loadTemplate(favoriteTemplatesFolder(kPrintStudioProKey) + "PSPSettings.xml", document))
    return false;
  tinyxml2::XMLElement* favorite = pspFavorite(document);
  if (favorite == nullptr) return false;
  bool hasProfilePath = false;
  tinyxml2::XMLElement* key = favorite->FirstChildElement("key");
  while (key != nullptr) {
    tinyxml2::XMLElement* next = key->NextSiblingElement("key");
    tinyxml2::XMLElement* value = valueOf(key);
    const char* text = key->GetText();
    const std::string name = text == nullptr ? "" : text;
    if (value == nullptr) {
      key = next;
      continue;
    }
    if (name == "FAVORITE_NAME") value->SetText("Vel Mora");
    if (name == "PRINTERNAME") value->SetText(queueName.c_str());
    if (name == "DRIVERNAME") value->SetText(driverName.c_str());
    if (name == "MEDIAID") value->SetText(decimal(mediaNumber).c_str());
    if (name == "COLORMODEID") value->SetText("1");
    if (name == "RENDERINGINTENT") value->SetText(decimal(renderingIntent).c_str());
    if (name == "QUALITY") value->SetText("1");
    if (name == "USEPROOFMODE") value->SetName("true");
    if (name == "PROFILEPATH") {
      hasProfilePath = true;
      if (profilePath.empty()) {
        // The next key may have been the value just deleted.
        if (next == value) next = value->NextSiblingElement("key");
        favorite->DeleteChild(value);
        favorite->DeleteChild(key);
      } else {
        value->SetText(profilePath.c_str());
      }
    }
    key = next;
  }
  if (!hasProfilePath && !profilePath.empty()) {
    favorite->InsertNewChildElement("key")->SetText("PROFILEPATH");
    favorite->InsertNewChildElement("string")->SetText(profilePath.c_str());
  }
  return saveDocument(document, outputPath);
}

bool writePplSettings(const std::string& printerName, const std::string& serialNo,
                      const std::string& mediaId, const std::string& outputPath,
                      const std::string& profilePath, int32_t renderingIntent) {
  tinyxml2::XMLDocument document;
  if (!loadTemplate(favoriteTemplatesFolder(kProfessionalPrintLayoutKey) + "PPLSettings.xml",
                    document))
    return false;
  tinyxml2::XMLElement* setting = document.FirstChildElement("FavoriteSetting");
  if (setting == nullptr) return false;
  const std::string intent = decimal(renderingIntent);
  struct Change {
    const char* element;
    const std::string* text;
  };
  const std::string version = "1.0.0";
  const std::string favoriteName = "VLM Settings";
  const std::string quality = "2";
  const std::string colorMode = "1";
  const std::string proofMode = "TRUE";
  const Change changes[] = {
      {"Version", &version},         {"FavoriteName", &favoriteName}, {"PrinterName", &printerName},
      {"SerialNo", &serialNo},       {"MediaID", &mediaId},           {"Quality", &quality},
      {"ColorMode", &colorMode},     {"RenderingIntent", &intent},    {"UseProofMode", &proofMode},
      {"ProfilePath", &profilePath},
  };
  for (tinyxml2::XMLElement* child = setting->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    for (const Change& change : changes) {
      if (std::string_view(child->Name()) == change.element) child->SetText(change.text->c_str());
    }
  }
  return saveDocument(document, outputPath);
}

bool writeEplSettings(const std::string& queueName, int32_t mediaId, const std::string& label,
                      const std::string& profilePath, const std::string& profileLabel,
                      int32_t baseId, int32_t thickness, const std::string& outputPath) {
  Value printer;
  printer["queueName"] = queueName;
  printer["mediaID"] = mediaId;
  if (mediaId == kOtherVendorMediaId) {
    printer["label"] = label;
    printer["profile"]["filePath"] = profilePath;
    printer["profile"]["label"] = profileLabel;
    printer["baseId"] = baseId;
    printer["thickness"] = thickness;
    printer["platenGap"] = 3;
    printer["dryTime"] = 0;
    printer["inkDuty"] = 0;
    printer["feed"] = 0;
  }
  Value root;
  root["printer"] = printer;
  // Success only when the whole text reached the file: a favourite cut short must not be
  // reported as written.
  return sys::writeFile(outputPath, kestrajson::toText(root));
}

bool closeApplicationWindows(const std::string& imageName) {
  if (imageName.empty()) return false;
  bool found = false;
  for (const sys::ProcessEntry& process : sys::runningProcesses()) {
    if (process.baseName != imageName) continue;
    sys::closeProcessWindows(process.pid);
    found = true;
  }
  return found;
}

namespace bridge {

void SupportedPrintPlugins::handleGet(BridgeResult& result, const BridgeRequest&) {
  result.value.setKind(kestrajson::Kind::Array);
  for (int32_t i = 0; i < 2; ++i) {
    Value entry;
    entry["isRunning"] = false;
    entry["name"] = "PrintPlugin " + decimal(i);
    entry["version"] = "Version " + decimal(i);
    result.value.append(entry);
  }
}

void PrintPlugIn_MediaSpecificSettings::handleGet(BridgeResult& result,
                                                  const BridgeRequest& request) {
  const int32_t pid = request.body.get("pid").asInt();
  const int32_t mid = request.body.get("mid").asInt();
  MediaDatabase database;
  if (!database.openSettings()) {
    result.value["result"] = false;
    return;
  }
  const int32_t renderingIntent = database.getRenderingIntent(pid, mid);
  const std::string additionalInfo = database.getProfileAdditionalInfo(pid, mid);
  database.close();
  result.value["additionalInfo"] = additionalInfo;
  result.value["renderingIntent"] = renderingIntent;
  result.value["result"] = true;
}

void PrintPlugIn_Settings::handlePut(BridgeResult& result, const BridgeRequest& request) {
  const Value& body = request.body;
  const int32_t pid = body.get("pid").asInt();
  const int32_t mid = body.get("mid").asInt();
  const int32_t pluginId = body.get("officialPluginID").asInt();
  const int32_t osKind = VoskGetOSKind();
  const std::string queueName =
      osKind == kWindows ? body.get("pqn").asText() : body.get("pi").asText();
  MediaDatabase database;
  if (!database.openSettings()) {
    result.value["result"] = false;
    return;
  }
  const std::string officialMediaId =
      database.getOfficialMediaId(pid, mid, osKind == kWindows ? 1 : 2, pluginId);
  const bool otherVendor = database.vendorsDiffer(pid, mid);
  const int32_t thickness = otherVendor ? database.getMediaThickness(mid) : 0;
  database.close();
  const std::string description = body.get("pd").asText();
  const std::string profilePath =
      otherVendor ? findSystemProfileByDescription(profileCachePath(), description) : "";
  const int32_t renderingIntent = body.get("renderingIntent").asInt();
  std::string path;
  bool written = false;
  if (pluginId == kPrintStudioProPlugin) {
    const std::string folder = printStudioProFavoritesFolder();
    ensureFolder(folder);
    path = folder + "PSPSettings.xml";
    written = writePspSettings(body.get("pqn").asText(), body.get("pdn").asText(),
                               mediaNumberOf(officialMediaId), path, profilePath, renderingIntent);
  } else if (pluginId == kProfessionalPrintLayoutPlugin) {
    const std::string folder = professionalPrintLayoutFavoritesFolder();
    ensureFolder(folder);
    path = folder + "PPLSettings.xml";
    written = writePplSettings(body.get("printerNameFromPrinterInfo").asText(),
                               body.get("serialNo").asText(), officialMediaId, path, profilePath,
                               renderingIntent);
  } else {
    const std::string folder = coreSettingsFolder();
    ensureFolder(folder);
    path = folder + "EPLSettings.json";
    const int32_t mediaNumber = mediaNumberOf(officialMediaId);
    written = writeEplSettings(queueName, otherVendor ? kOtherVendorMediaId : mediaNumber,
                               body.get("mdn").asText(), profilePath, description, mediaNumber,
                               thickness, path);
  }
  result.value["path"] = path;
  result.value["result"] = written;
}

void PrintPlugIn_Terminate::handlePut(BridgeResult& result, const BridgeRequest& request) {
  const int32_t number = request.body.asInt();
  const bool windows = VoskGetOSKind() == kWindows;
  const char* imageName = "";
  if (number == kPrintStudioProPlugin) imageName = windows ? "CNPSPAPP.exe" : "CNPSPMAIN";
  if (number == kPrintLayoutPlugin)
    imageName = windows ? "Epson Print Layout.exe" : "Epson Print Layout";
  if (number == kProfessionalPrintLayoutPlugin) imageName = windows ? "CNPPLAPP.exe" : "CNPPLAPP";
  result.value["result"] = closeApplicationWindows(imageName);
}

}  // namespace bridge

}  // namespace vlm
