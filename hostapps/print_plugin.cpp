// Favourite settings for the print applications. The Canon files are edited copies of the
// applications' own templates (only the structure named below is relied on); the Epson file is
// written from scratch. Outputs go only to the fixed favourites folders, whatever the request
// holds, and every write replaces the file in one step.
#include "hostapps/print_plugin.h"

#include <tinyxml2.h>

#include <cstdio>
#include <iterator>
#include <string_view>

#include "bridge/logging.h"
#include "bridge/setup.h"
#include "hostapps/detection.h"
#include "hostapps/xml_files.h"
#include "mediadb/database.h"
#include "monitor/profiles.h"
#include "platform/libVosk_x64.h"
#include "platform/system.h"

namespace vlm {
namespace {

// The value VoskGetOSKind() is compared with. It decides three things below: which body field
// names the print queue, whether getOfficialMediaId is asked with 1 or 2, and which image name
// PrintPlugIn_Terminate looks for.
constexpr int32_t kWindows = 1;
// Sub-keys that favoriteTemplatesFolder opens under HKEY_LOCAL_MACHINE in the 32-bit view, so they
// carry neither a root name nor a leading backslash.
constexpr const char* kPrintStudioProKey = "SOFTWARE\\CANON\\Print Studio Pro";
constexpr const char* kProfessionalPrintLayoutKey = "SOFTWARE\\CANON\\Professional Print & Layout";

// The two parts are joined as they are, with no separator added. The text passed in therefore
// brings its own leading slash, and its trailing slash too, because the file name is later
// appended directly to the result.
std::string favouritesFolder(std::string_view below) {
  return userDataFolder() + std::string(below);
}

bool loadTemplate(const std::string& path, tinyxml2::XMLDocument& document) {
  std::string text;
  // Parsing is reached only after a successful read, so a missing template and a malformed one
  // both come back as false.
  return sys::readFile(path, text) && parseXml(text, document);
}

bool saveDocument(const tinyxml2::XMLDocument& document, const std::string& path) {
  return sys::writeFile(path, xmlText(document));
}

// A property list's true value: an empty element named true, whatever the element held.
void makeTrue(tinyxml2::XMLElement* value) {
  // A property list holds a boolean in the element's name, not in its text, so setting the text to
  // "true" would not do. Children and attributes are removed because they belonged to the former
  // value.
  value->SetName("true");
  value->DeleteChildren();
  // The first attribute is fetched anew on each round, since the one just deleted can no longer be
  // used to step on.
  while (const tinyxml2::XMLAttribute* attribute = value->FirstAttribute())
    value->DeleteAttribute(attribute->Name());
}

std::string decimal(int32_t number) {
  return std::to_string(number);
}

// The element after a key element: its value in a property list.
tinyxml2::XMLElement* valueOf(tinyxml2::XMLElement* key) {
  // Null when the key is the last element. The element is not checked to be a value: in a list
  // where two keys follow each other it is the next key.
  return key->NextSiblingElement();
}

bool isText(const tinyxml2::XMLElement* element, const char* text) {
  // GetText() gives null for an element that doesn't begin with text, and a string_view must not
  // be built from null.
  const char* own = element->GetText();
  return own != nullptr && std::string_view(own) == text;
}

// The favourite of a Print Studio Pro property list: the first "dict" of the first "array"
// after the first "FavoriteInfo" key of the top-level "dict".
tinyxml2::XMLElement* pspFavorite(tinyxml2::XMLDocument& document) {
  // Only the document's own children are searched, so the "dict" has to be the root element
  // itself.
  tinyxml2::XMLElement* top = document.FirstChildElement("dict");
  if (top == nullptr) return nullptr;
  for (tinyxml2::XMLElement* key = top->FirstChildElement("key"); key != nullptr;
       key = key->NextSiblingElement("key")) {
    if (!isText(key, "FavoriteInfo")) continue;
    // The array need not follow the key directly; elements with other names in between are
    // skipped. The first "FavoriteInfo" key decides: if no array comes after it, the answer is
    // null and no later key is tried.
    tinyxml2::XMLElement* array = key->NextSiblingElement("array");
    return array == nullptr ? nullptr : array->FirstChildElement("dict");
  }
  return nullptr;
}

// Media number of plug-ins 1 and 2: std::stoi's rules; a text without a number (or outside the
// 32-bit range) throws, which the frame answers as an unknown error.
int32_t mediaNumberOf(const std::string& officialMediaId) {
  // Leading blanks are skipped and reading stops at the first character that is no digit, so "12a"
  // gives 12, while "" and "a12" throw.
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

// The key is not tested for being open, because readText then answers 87 and takes the same way as
// an absent value. An InstallPath that exists but is empty also leads to the drive root's folder.
std::string favoriteTemplatesFolder(const std::string& applicationKey) {
  const RegistryKey key("HKEY_LOCAL_MACHINE", applicationKey, sys::RegistryView::Bits32);
  std::string installPath;
  if (key.readText("InstallPath", installPath) != sys::kErrorSuccess) installPath.clear();
  if (installPath.empty())
    return sys::specialFolder(sys::Folder::DriveRoot) + "/Favorite Templates/";
  return normalizePath(installPath) + "/Favorite Templates/";
}

// Rewrites the values of the template's favourite in place and saves the document under
// outputPath. Keys not named here keep what the template holds. False when the template does not
// load, has no favourite or cannot be saved; in the first two cases outputPath is not touched.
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
    // Fetched before anything changes, because the PROFILEPATH branch may delete this key, and a
    // deleted element has no sibling to ask for.
    tinyxml2::XMLElement* next = key->NextSiblingElement("key");
    tinyxml2::XMLElement* value = valueOf(key);
    const char* text = key->GetText();
    // A key without text becomes "", which matches none of the names below, so its value stays as
    // it is.
    const std::string name = text == nullptr ? "" : text;
    // A last key with nothing after it has no value to set; it is left alone.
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
    if (name == "USEPROOFMODE") makeTrue(value);
    if (name == "PROFILEPATH") {
      hasProfilePath = true;
      // Without a profile the key and its value are both removed, since a key left alone would
      // take the following element as its value. An empty path is the usual case for media of the
      // printer's own vendor, as PrintPlugIn_Settings looks up a profile only when the vendors
      // differ.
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
  // The template had no PROFILEPATH, so the pair is added at the end of the favourite. The key
  // goes in first, because a value belongs to the key directly before it.
  if (!hasProfilePath && !profilePath.empty()) {
    favorite->InsertNewChildElement("key")->SetText("PROFILEPATH");
    favorite->InsertNewChildElement("string")->SetText(profilePath.c_str());
  }
  return saveDocument(document, outputPath);
}

// Unlike writePspSettings, this takes the media id as text and never adds or removes an element: a
// setting missing from the template stays missing, and an empty profilePath leaves ProfilePath in
// place with empty text.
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
  // Holds pointers to strings, not copies, so the fixed texts are named locals that live as long
  // as the table; a pointer to a temporary would dangle.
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
    // Only direct children of FavoriteSetting are compared, and if a name occurs more than once,
    // each such child gets the text.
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
  // For any other media id only queueName and mediaID are written; label, profilePath,
  // profileLabel, baseId and thickness are then ignored.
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
  // PrintPlugIn_Terminate passes "" for a number it does not know; that must not be compared with
  // the process names.
  if (imageName.empty()) return false;
  bool found = false;
  for (const sys::ProcessEntry& process : sys::runningProcesses()) {
    if (process.baseName != imageName) continue;
    sys::closeProcessWindows(process.pid);
    // The answer tells that a matching process was found, not that it has ended. The loop goes on,
    // so several running copies are all reached.
    found = true;
  }
  return found;
}

namespace {

// What PrintPlugIn_Settings knows once the request is read and the catalogue consulted.
struct FavoriteRequest {
  // A reference to the body of the request being handled, so a FavoriteRequest must not outlive
  // the handler's call.
  const Value& body;
  std::string queueName;  // "pqn" on Windows, else "pi"
  std::string officialMediaId;
  bool otherVendor;
  // 0 unless otherVendor is set; profilePath is likewise empty then.
  int32_t thickness;
  std::string profileLabel;  // "pd"
  std::string profilePath;
  int32_t renderingIntent;
};

// One print application: its plug-in number, the image names its running program has, and
// where and how its favourite is written.
struct PrintPlugin {
  int32_t number;
  const char* windowsImage;
  const char* otherImage;
  std::string (*favoritesFolder)();
  const char* fileName;
  // Each writer picks from the request what its file format needs, so PrintPlugIn_Settings can
  // treat the applications alike.
  bool (*write)(const FavoriteRequest& request, const std::string& path);
};

bool writePspFavorite(const FavoriteRequest& r, const std::string& path) {
  // mediaNumberOf runs while the arguments are evaluated, so an id without a number throws before
  // the template is read or a file written.
  return writePspSettings(r.body.get("pqn").asText(), r.body.get("pdn").asText(),
                          mediaNumberOf(r.officialMediaId), path, r.profilePath, r.renderingIntent);
}

bool writePplFavorite(const FavoriteRequest& r, const std::string& path) {
  // The official media id is passed on as text, so one that is no number does not throw here.
  return writePplSettings(r.body.get("printerNameFromPrinterInfo").asText(),
                          r.body.get("serialNo").asText(), r.officialMediaId, path, r.profilePath,
                          r.renderingIntent);
}

bool writeEplFavorite(const FavoriteRequest& r, const std::string& path) {
  const int32_t mediaNumber = mediaNumberOf(r.officialMediaId);
  // The official number always goes in as baseId, but as mediaID only when the vendors agree. With
  // the official id "12", agreeing vendors give mediaID 12 and no baseId in the file; differing
  // ones give mediaID kOtherVendorMediaId and baseId 12.
  return writeEplSettings(r.queueName, r.otherVendor ? kOtherVendorMediaId : mediaNumber,
                          r.body.get("mdn").asText(), r.profilePath, r.profileLabel, mediaNumber,
                          r.thickness, path);
}

// The last row also serves every number that names no other application.
// clang-format off
const PrintPlugin kPrintPlugins[] = {
    {kPrintStudioProPlugin,          "CNPSPAPP.exe",           "CNPSPMAIN",          printStudioProFavoritesFolder,          "PSPSettings.xml",  writePspFavorite},
    {kProfessionalPrintLayoutPlugin, "CNPPLAPP.exe",           "CNPPLAPP",           professionalPrintLayoutFavoritesFolder, "PPLSettings.xml",  writePplFavorite},
    {kPrintLayoutPlugin,             "Epson Print Layout.exe", "Epson Print Layout", coreSettingsFolder,                     "EPLSettings.json", writeEplFavorite},
};
// clang-format on

const PrintPlugin& pluginFor(int32_t number) {
  for (const PrintPlugin& plugin : kPrintPlugins) {
    if (plugin.number == number) return plugin;
  }
  // Indexing back from the end gives the last row, so the order of the table matters: a row added
  // at the bottom would become the fallback.
  return std::end(kPrintPlugins)[-1];
}

}  // namespace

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
  // When the settings do not open, the answer holds only "result": false, without the other two
  // fields.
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

// Collects everything the catalogue knows about the medium, closes it, and only then lets the
// chosen application's writer produce the file. An exception from mediaNumberOf leaves this
// handler before "path" and "result" are set.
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
  // Asked with the plug-in number as it was sent, even when pluginFor below falls back to the last
  // row for it.
  const std::string officialMediaId =
      database.getOfficialMediaId(pid, mid, osKind == kWindows ? 1 : 2, pluginId);
  const bool otherVendor = database.vendorsDiffer(pid, mid);
  const int32_t thickness = otherVendor ? database.getMediaThickness(mid) : 0;
  database.close();
  const std::string description = body.get("pd").asText();
  // The profile is searched for by its description only when the vendors differ; otherwise the
  // path stays empty, and writePspSettings drops PROFILEPATH.
  const std::string profilePath =
      otherVendor ? findSystemProfileByDescription(profileCachePath(), description) : "";
  // The initialisers must follow the order of the struct's members: several are strings, so two of
  // them swapped would still compile.
  const FavoriteRequest favorite{
      body,      queueName,   officialMediaId, otherVendor,
      thickness, description, profilePath,     body.get("renderingIntent").asInt()};
  const PrintPlugin& plugin = pluginFor(pluginId);
  const std::string folder = plugin.favoritesFolder();
  // Called before the writer, which is given a full path inside this folder. The result is not
  // looked at here; "result" reports only what the writer answers.
  ensureFolder(folder);
  const std::string path = folder + plugin.fileName;
  const bool written = plugin.write(favorite, path);
  // The path is answered even when writing failed, so a caller has to look at "result" before
  // using the file.
  result.value["path"] = path;
  result.value["result"] = written;
}

void PrintPlugIn_Terminate::handlePut(BridgeResult& result, const BridgeRequest& request) {
  const int32_t number = request.body.asInt();
  const bool windows = VoskGetOSKind() == kWindows;
  const char* imageName = "";
  // The table is searched directly rather than through pluginFor, whose fallback row would make an
  // unknown number close the last application's windows. Here such a number leaves the name empty
  // and the answer is false.
  for (const PrintPlugin& plugin : kPrintPlugins) {
    if (plugin.number == number) imageName = windows ? plugin.windowsImage : plugin.otherImage;
  }
  result.value["result"] = closeApplicationWindows(imageName);
}

}  // namespace bridge

}  // namespace vlm
