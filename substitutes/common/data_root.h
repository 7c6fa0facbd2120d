// What every substitute library needs of this machine: where the data root lies.
// Substitutes never include core code, so they resolve the data root here, by the same rule.
#pragma once

#include <string>

namespace vlm::substitute {

// $VELMORA_ROOT, else $XDG_DATA_HOME/velmora, else ~/.local/share/velmora; read on every call.
std::string dataRoot();
// The Windows colour folder below the data root: R/Windows/System32/spool/drivers/color.
std::string colorFolder();

}  // namespace vlm::substitute
