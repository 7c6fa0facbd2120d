// Where the core keeps its files: the path helpers, the folder names and every data location
// built from them. The core, vlm2-call and the launcher link these, so all agree on one layout.
#pragma once

#include <string>

namespace vlm {

// The product's folders below the user and machine data folders. Both spellings are the
// product's own: settings and cache under the first, plug-ins, log and local storage under the
// second.
inline constexpr const char* kUserProductFolder = "Orvane/Vel Mora";
inline constexpr const char* kMachineProductFolder = "Orvane/VelMora";

// Path helpers. The separator is sys::kSeparator; sys::kForeignSeparator is converted into it.
// normalizePath: drops one trailing separator (of either kind), then converts separators.
std::string normalizePath(const std::string& path);
// first, a separator, second without a leading separator; then normalised. An empty first
// gives second alone, so a location without a data root stays relative instead of pointing at
// the file-system root.
std::string joinPath(const std::string& first, const std::string& second);
std::string userDataFolder();     // CSIDL_APPDATA, normalised; empty when unknown
std::string machineDataFolder();  // CSIDL_COMMON_APPDATA, normalised; empty when unknown
std::string programFolder();      // folder of the running program
// Creates every missing folder of path up to its last separator (a trailing separator creates
// the last folder too).
bool ensureFolder(const std::string& path);
bool fileExists(const std::string& path);
// Texts are UTF-8 throughout on this platform, so this returns a UTF-8 text unchanged; a byte
// that starts no well-formed UTF-8 sequence (a file name may hold any bytes) becomes U+FFFD.
std::string toUtf8(const std::string& text);
// Full path of a library file in folder: name + the platform's library suffix.
std::string libraryPath(const std::string& folder, const std::string& name);

// Data locations. Without a data root they are relative paths (never below "/").
std::string pluginsFolder();       // machine data folder + "Orvane/VelMora/plugins"
std::string cacheFolder();         // user data folder + "Orvane/Vel Mora/cache"
std::string configFile();          // user data folder + "Orvane/Vel Mora/config.json"
std::string logFolder();           // user data folder + "Orvane/VelMora/log"
std::string localStorageFolder();  // user data folder + "Orvane/VelMora/localStorage"
// machine data folder + "/Orvane/VelMora/iccprof-rotation-count.txt".
std::string rotationCountFile();

}  // namespace vlm
