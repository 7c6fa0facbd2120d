// The Windows folders below a data root, the same on both platforms (on Windows only tests
// have a data root).
#pragma once

#include <string>

#include "platform/system.h"

namespace vlm::sys {

// The folder's path below root (R/ProgramData, R/Users/<login>/AppData/Roaming, ...); empty for
// an empty root.
std::string folderBelowRoot(const std::string& root, Folder folder);

}  // namespace vlm::sys
