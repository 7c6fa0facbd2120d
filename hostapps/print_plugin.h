// The print applications' favourites: the settings file each vendor's print application reads
// so that a print uses the chosen paper and profile, the media-specific settings shown beside
// them, closing a running print application, and the fixed list of supported plug-ins.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/framework.h"

namespace vlm {

// Plug-in numbers ("officialPluginID").
inline constexpr int32_t kPrintStudioProPlugin = 1;
inline constexpr int32_t kPrintLayoutPlugin = 2;
inline constexpr int32_t kProfessionalPrintLayoutPlugin = 3;
// The media id that marks a medium of another vendor than the printer's.
inline constexpr int32_t kOtherVendorMediaId = 99998;

// Favourites folders (with their trailing separator) below the user data folder, and the
// template folder of a Canon application from its InstallPath ("/Favorite Templates/" on the
// drive root when the key or value cannot be read).
std::string printStudioProFavoritesFolder();
std::string professionalPrintLayoutFavoritesFolder();
std::string coreSettingsFolder();
std::string favoriteTemplatesFolder(const std::string& applicationKey);

// The writers. Each produces the whole text first and puts it in place with one atomic write,
// so the print application never reads a half-written favourite. True when it was written.
bool writePspSettings(const std::string& queueName, const std::string& driverName,
                      int32_t mediaNumber, const std::string& outputPath,
                      const std::string& profilePath, int32_t renderingIntent);
bool writePplSettings(const std::string& printerName, const std::string& serialNo,
                      const std::string& mediaId, const std::string& outputPath,
                      const std::string& profilePath, int32_t renderingIntent);
bool writeEplSettings(const std::string& queueName, int32_t mediaId, const std::string& label,
                      const std::string& profilePath, const std::string& profileLabel,
                      int32_t baseId, int32_t thickness, const std::string& outputPath);

// Asks every running program whose base name is exactly imageName to close its top-level
// windows; true when at least one such program runs. An empty name matches none.
bool closeApplicationWindows(const std::string& imageName);

namespace bridge {

// GET: {"isRunning": false, "name": "PrintPlugin i", "version": "Version i"} for i = 0, 1.
class SupportedPrintPlugins : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// GET body {"pid", "mid"}: {"additionalInfo", "renderingIntent", "result": true}, or
// {"result": false} when the databases do not open.
class PrintPlugIn_MediaSpecificSettings : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT body {"pid", "mid", "pqn", "pi", "mdn", "pd", "pdn", "renderingIntent",
// "printerNameFromPrinterInfo", "serialNo", "officialPluginID"}: writes the favourite of the
// plug-in's application; {"path", "result"}, or {"result": false} when the databases do not
// open.
class PrintPlugIn_Settings : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT body: the plug-in number; {"result"} of closeApplicationWindows for its application.
class PrintPlugIn_Terminate : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge

}  // namespace vlm
