// Data root resolution for the substitute libraries.
#include "substitutes/common/data_root.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vlm::substitute {

std::string dataRoot() {
  if (const char* root = std::getenv("VELMORA_ROOT"); root && *root) return root;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::string(xdg) + "/velmora";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* entry = getpwuid(getuid());
    home = entry ? entry->pw_dir : "";
  }
  return std::string(home) + "/.local/share/velmora";
}

std::string colorFolder() {
  return dataRoot() + "/Windows/System32/spool/drivers/color";
}

}  // namespace vlm::substitute
