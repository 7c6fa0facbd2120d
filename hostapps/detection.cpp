// Detection of the outside applications. The routines keep the log lines the support staff
// read in the field, misspellings included, so old and new logs compare line by line.
#include "hostapps/detection.h"

#include <cstdio>
#include <filesystem>

#include "bridge/logging.h"
#include "platform/libVosk_x64.h"

namespace vlm {
namespace {

// Finds installed outside applications and whether they are running, and turns the result into
// JSON for the bridge. Three kinds of search feed the same list type: known file paths for Halvix,
// registry texts matched against patterns for Photoshop, and one fixed registry key for each print
// application. RegistryKey wraps opening and reading, and a key that did not open simply
// contributes nothing. The process checks fill in isRunning, and applicationsValue converts the
// list for the handlers, which search afresh on each request.
constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";
constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kAppPathsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Photoshop.exe";
constexpr int32_t kBits64 = 64;

// The views a search walks: the 64-bit one first on a 64-bit system, the 32-bit one always.
std::vector<sys::RegistryView> searchedViews() {
  if (VoskGetOSArchitecture() == kBits64)
    return {sys::RegistryView::Bits64, sys::RegistryView::Bits32};
  return {sys::RegistryView::Bits32};
}

// Appends one entry per pattern that text contains, logging each hit's position.
void appendHits(const std::string& text, const std::vector<std::string>& patterns,
                InstalledApplications& found, const RegistryKey* versionKey) {
  // The search is case-sensitive and goes on after a hit, so a text that contains two of the
  // patterns gives two entries.
  for (const std::string& pattern : patterns) {
    const size_t at = text.find(pattern);
    if (at == std::string::npos) continue;
    VLM_LOG_INFO("      -- HIT! --(%d)", static_cast<int>(at));
    // The entry is named after the whole text, not the pattern. isRunning is a placeholder that
    // the caller has to set afterwards.
    InstalledApplication entry{false, text, ""};
    // Without a key, as in the App Paths search, or when DisplayVersion cannot be read, the
    // version stays empty.
    if (versionKey != nullptr) {
      std::string version;
      const int32_t rc = versionKey->readText("DisplayVersion", version);
      VLM_LOG_INFO("          RegQueryValueEx(Version)(%s) ret=%d", version.c_str(), rc);
      if (rc == sys::kErrorSuccess) entry.version = version;
    }
    found.push_back(entry);
  }
}

void searchUninstallView(sys::RegistryView view, const std::vector<std::string>& patterns,
                         InstalledApplications& found) {
  const RegistryKey uninstall(kLocalMachine, kUninstallKey, view);
  if (!uninstall.opened()) return;
  // The loop has no upper bound of its own; it ends when the enumeration returns anything but
  // success, be it the end of the list or an error.
  for (uint32_t index = 0;; ++index) {
    std::string name;
    const int32_t rc = sys::regEnumKey(uninstall.handle(), index, kRegistryTextBuffer, name);
    VLM_LOG_INFO("  RegEnumKeyEx ret=%d", rc);
    if (rc != sys::kErrorSuccess) {
      VLM_LOG_INFO(rc == sys::kErrorNoMoreItems ? " end ERROR_NO_MORE_ITEMS" : " end OTHER");
      return;
    }
    const RegistryKey entry(uninstall, name);
    // One subkey that cannot be opened is passed over and does not end the search.
    if (!entry.opened()) continue;
    std::string displayName;
    const int32_t read = entry.readText("DisplayName", displayName);
    VLM_LOG_INFO("      RegQueryValueEx(%s) ret=%d", displayName.c_str(), read);
    // Entries without a readable DisplayName are left out, since there is nothing to match.
    if (read == sys::kErrorSuccess) appendHits(displayName, patterns, found, &entry);
  }
}

// The print applications' shared procedure: their key in the 32-bit view, its Version, and
// whether a process of the image name runs.
InstalledApplications printApplication(const char* startLine, const char* key, const char* name,
                                       const char* baseName) {
  VLM_LOG_INFO("%s", startLine);
  InstalledApplications found;
  const RegistryKey application(kLocalMachine, key, sys::RegistryView::Bits32);
  // The key alone decides whether the application counts as installed; the list holds one entry or
  // none.
  if (!application.opened()) return found;
  InstalledApplication entry{false, name, "0.0.0.0"};
  std::string version;
  if (application.readText("Version", version) == sys::kErrorSuccess) entry.version = version;
  char imageName[kRegistryTextBuffer];
  // The image name can differ from the display name: Print Studio Pro is looked for as
  // "CNPSPAPP.exe".
  std::snprintf(imageName, sizeof imageName, "%s.exe", baseName);
  entry.isRunning = isRunningAppWMI(imageName);
  found.push_back(entry);
  return found;
}

}  // namespace

// ---- RegistryKey ----

RegistryKey::RegistryKey(const std::string& parent, const std::string& subKey,
                         sys::RegistryView view) {
  open(parent, subKey, view);
}

RegistryKey::RegistryKey(const RegistryKey& parent, const std::string& subKey) {
  // Below a parent that did not open, the registry is not asked; the log still gets a line with
  // the file-not-found code.
  if (!parent.opened_) {
    VLM_LOG_INFO("RegOpenKsyEx ret=%d", sys::kErrorFileNotFound);
    return;
  }
  // The parent's view is passed on, so a subkey found in the 32-bit view is also opened there.
  open(parent.handle_.path, subKey, parent.handle_.view);
}

void RegistryKey::open(const std::string& parent, const std::string& subKey,
                       sys::RegistryView view) {
  const int32_t rc = sys::regOpenKey(parent, subKey, view, handle_);
  VLM_LOG_INFO("RegOpenKsyEx ret=%d", rc);
  opened_ = rc == sys::kErrorSuccess;
}

int32_t RegistryKey::readText(const std::string& name, std::string& text) const {
  // Cleared before anything can fail, so after an error the caller sees an empty text and never an
  // old one.
  text.clear();
  if (!opened_) return sys::kErrorInvalidParameter;
  std::string data;
  const int32_t rc = sys::regQueryValue(handle_, name, kRegistryTextBuffer, data);
  // Registry data may carry its terminating NUL and more behind it; the text ends before the first
  // one. Without a NUL, find gives npos and substr takes everything.
  if (rc == sys::kErrorSuccess) text = data.substr(0, data.find('\0'));
  return rc;
}

// ---- Searches and process checks ----

InstalledApplications findUninstallEntries(const std::vector<std::string>& patterns) {
  InstalledApplications found;
  // Hits from both views go into one list without removing duplicates: an application registered
  // in both appears twice, the 64-bit hit first.
  for (const sys::RegistryView view : searchedViews())
    searchUninstallView(view, patterns, found);
  return found;
}

InstalledApplications findAppPathsEntries(const std::vector<std::string>& patterns) {
  InstalledApplications found;
  for (const sys::RegistryView view : searchedViews()) {
    const RegistryKey appPaths(kLocalMachine, kAppPathsKey, view);
    if (!appPaths.opened()) continue;
    std::string path;
    const int32_t rc = appPaths.readText("Path", path);
    VLM_LOG_INFO("      RegQueryValueEx(%s) ret=%d", path.c_str(), rc);
    // Here the patterns are looked for in the installation folder, so the entry's name is that
    // path and no version is known.
    if (rc == sys::kErrorSuccess) appendHits(path, patterns, found, nullptr);
  }
  return found;
}

bool isRunningApp(const std::string& name) {
  VLM_LOG_INFO("START  isRunningApp  AppName=(%s)", name.c_str());
  // A part of the process name is enough: "Photoshop.exe" would also be found in
  // "MyPhotoshop.exe". Case matters, and the first hit ends the search.
  for (const sys::ProcessEntry& process : sys::runningProcesses())
    if (process.baseName.find(name) != std::string::npos) return true;
  return false;
}

bool isRunningAppWMI(const std::string& imageName) {
  VLM_LOG_INFO("START  isRunningAppWMI");
  bool running = false;
  // Reads the same process list as isRunningApp but wants the whole name to be equal. It does not
  // stop at a hit, so the log shows one line for each matching process.
  for (const sys::ProcessEntry& process : sys::runningProcesses()) {
    if (process.baseName != imageName) continue;
    VLM_LOG_INFO("        HIT!");
    running = true;
  }
  return running;
}

// ---- Detection routines ----

InstalledApplications GetInstallHalvix() {
  VLM_LOG_INFO("START  GetInstallHalvix");
  struct Candidate {
    const char* pattern;
    const char* name;
  };
  // Each pattern takes the Program Files folder once and climbs out of it with "..", so both
  // folders are reached whichever one the system reports: "C:/Program Files (x86)/../Program
  // Files/Orvane" becomes "C:/Program Files/Orvane". Halvix 7 is listed for both and can therefore
  // be found twice.
  static constexpr Candidate kCandidates[] = {
      {"%s/../Program Files/Orvane/Halvix/Halvix.exe", "Halvix"},
      {"%s/../Program Files/Orvane/Halvix 6/Halvix 6.exe", "Halvix 6"},
      {"%s/../Program Files (x86)/Orvane/Halvix ZR/Halvix ZR.exe", "Halvix ZR"},
      {"%s/../Program Files/Orvane/Halvix 7/Halvix 7.exe", "Halvix 7"},
      {"%s/../Program Files (x86)/Orvane/Halvix 7/Halvix 7.exe", "Halvix 7"},
  };
  InstalledApplications found;
  const std::string programFiles = sys::specialFolder(sys::Folder::ProgramFiles);
  // An empty folder name would turn the candidates into paths from the root, so the search ends
  // with nothing found.
  if (programFiles.empty() || programFiles.size() >= kRegistryTextBuffer) return found;
  for (const Candidate& candidate : kCandidates) {
    char path[kCandidatePathBuffer];
    const int length = std::snprintf(path, sizeof path, candidate.pattern, programFiles.c_str());
    // snprintf returns the length it needed, so a value at or above the buffer size means the path
    // was cut off. Such a path would name some other file and is skipped, as is a formatting
    // error.
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) continue;
    // Windows resolves the ".." by the text, whether the folder before it exists or not.
    if (!sys::fileExists(std::filesystem::path(path).lexically_normal().string())) continue;
    char program[kRegistryTextBuffer];
    std::snprintf(program, sizeof program, "%s.exe", candidate.name);
    // Only the process name is compared, not its folder, so two installations of Halvix 7 get the
    // same running state. The version stays empty because the file is not opened.
    found.push_back({isRunningApp(program), candidate.name, ""});
  }
  return found;
}

InstalledApplications GetInstallPhotoshop() {
  VLM_LOG_INFO("START  GetInstallPhotoshop");
  // "Adobe Photoshop 2021" is caught by the third pattern. "Adobe Photoshop CC 2019" is caught by
  // the second alone, because "CC" stands between the name and the year.
  const std::vector<std::string> patterns = {"Photoshop CS6", "Photoshop CC", "Photoshop 20"};
  InstalledApplications found = findUninstallEntries(patterns);
  VLM_LOG_INFO("    111 cnt=%d", static_cast<int>(found.size()));
  // App Paths is asked only when the uninstall entries gave nothing, so the two sources never mix
  // in one result.
  if (found.empty()) {
    found = findAppPathsEntries(patterns);
    VLM_LOG_INFO("    222 cnt=%d", static_cast<int>(found.size()));
  }
  // One running Photoshop.exe marks each entry as running, whichever version it belongs to.
  for (InstalledApplication& entry : found)
    entry.isRunning = isRunningApp("Photoshop.exe");
  return found;
}

InstalledApplications GetInstallPrintLayout() {
  return printApplication("START  GetInstallPrintLayout",
                          "SOFTWARE\\EPSON SOFTWARE\\Epson Print Layout", "Epson Print Layout",
                          "Epson Print Layout");
}

InstalledApplications GetInstallPrintStudioPro() {
  return printApplication("START  GetInstallPrintStudioPro", "SOFTWARE\\CANON\\Print Studio Pro",
                          "Print Studio Pro", "CNPSPAPP");
}

InstalledApplications GetInstallProfessionalPrintLayout() {
  return printApplication("START  GetInstallProfessionalPrintLayout",
                          "SOFTWARE\\CANON\\Professional Print & Layout",
                          "Professional Print & Layout", "CNPPLAPP");
}

Value applicationsValue(const InstalledApplications& applications) {
  // Nothing found is answered with a default Value and not with an empty array, so the receiver
  // has to handle both forms.
  if (applications.empty()) return Value();
  Value list;
  list.setKind(kestrajson::Kind::Array);
  for (const InstalledApplication& application : applications) {
    Value entry;
    entry["isRunning"] = application.isRunning;
    entry["name"] = application.name;
    entry["version"] = application.version;
    list.append(entry);
  }
  return list;
}

namespace bridge {

void HalvixApplications::handleGet(BridgeResult& result, const BridgeRequest&) {
  result.value = applicationsValue(GetInstallHalvix());
}

void PhotoshopApplications::handleGet(BridgeResult& result, const BridgeRequest&) {
  result.value = applicationsValue(GetInstallPhotoshop());
}

void PrintLayoutApplications::handleGet(BridgeResult& result, const BridgeRequest&) {
  result.value = applicationsValue(GetInstallPrintLayout());
}

void PrintStudioProApplications::handleGet(BridgeResult& result, const BridgeRequest&) {
  result.value = applicationsValue(GetInstallPrintStudioPro());
}

void ProfessionalPrintLayoutApplications::handleGet(BridgeResult& result, const BridgeRequest&) {
  result.value = applicationsValue(GetInstallProfessionalPrintLayout());
}

}  // namespace bridge

}  // namespace vlm
