// Which outside applications are installed and running: the maker's calibration application,
// the image editor and the three print applications, found from the file system, the registry
// and the running processes. Nothing is cached: every call detects afresh.
#pragma once

#include <string>
#include <vector>

#include "bridge/framework.h"
#include "platform/system.h"

namespace vlm {

// One found installation.
struct InstalledApplication {
  bool isRunning = false;
  std::string name;
  std::string version;  // "" when the routine has none
};
using InstalledApplications = std::vector<InstalledApplication>;

// Buffer sizes of the registry reads and the path probes, as the routines use them.
inline constexpr size_t kRegistryTextBuffer = 260;  // MAX_PATH
inline constexpr size_t kCandidatePathBuffer = 324;

// A registry key opened for reading in one view, closed when the object ends. Every open
// attempt logs "RegOpenKsyEx ret=%d" (spelled so) at level 2.
class RegistryKey {
 public:
  // parent: a root name such as "HKEY_LOCAL_MACHINE".
  RegistryKey(const std::string& parent, const std::string& subKey, sys::RegistryView view);
  // A sub-key of an open key, in that key's view.
  RegistryKey(const RegistryKey& parent, const std::string& subKey);
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool opened() const { return opened_; }
  const sys::RegistryKeyHandle& handle() const { return handle_; }
  // The value's text as a 260-byte buffer would hold it (cut at the first NUL); the system's
  // result code (2 absent, 234 too long; 87 when the key is not open).
  int32_t readText(const std::string& name, std::string& text) const;

 private:
  void open(const std::string& parent, const std::string& subKey, sys::RegistryView view);
  sys::RegistryKeyHandle handle_;
  bool opened_ = false;
};

// Uninstall entries whose DisplayName contains one of the patterns (case-sensitive), one entry
// per pattern hit; the 64-bit view first on a 64-bit system, then the 32-bit view.
InstalledApplications findUninstallEntries(const std::vector<std::string>& patterns);
// The Path of the image editor's App Paths key, once per pattern it contains, in view order.
InstalledApplications findAppPathsEntries(const std::vector<std::string>& patterns);

// Whether a running program's base name contains name (case-sensitive).
bool isRunningApp(const std::string& name);
// Whether a running program's base name equals imageName exactly.
bool isRunningAppWMI(const std::string& imageName);

InstalledApplications GetInstallHalvix();
InstalledApplications GetInstallPhotoshop();
InstalledApplications GetInstallPrintLayout();
InstalledApplications GetInstallPrintStudioPro();
InstalledApplications GetInstallProfessionalPrintLayout();

// The commands' answer: null for no entry, else an Array of {"isRunning", "name", "version"}.
Value applicationsValue(const InstalledApplications& applications);

namespace bridge {

// GET, reading nothing: the answer of the detection routine of the same name.
class HalvixApplications : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};
class PhotoshopApplications : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};
class PrintLayoutApplications : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};
class PrintStudioProApplications : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};
class ProfessionalPrintLayoutApplications : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge

}  // namespace vlm
