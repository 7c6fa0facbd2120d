// Preparing a data root for the core: the plug-ins folder that a build stages, or an install
// places, beside the programs is copied into the data root when the root lacks it or holds an
// older build. vlm2-call and the launcher both call this before they load the core.
#pragma once

#include <string>

namespace vlm {

// The staged plug-ins folder for a program in programFolder: "plugins" beside it (the build's
// stage), else "../lib/velmora/plugins" (an install); empty when neither holds the core.
std::string stagedPluginsFolder(const std::string& programFolder);

// Copies staged into installed unless installed already holds a core at least as new as the
// staged one. The core file is copied last, so an interrupted copy is redone on the next start.
// Refuses a relative installed path: that means no data root could be found, and files would
// land wherever the program was started. On failure, error says why.
bool provisionPlugins(const std::string& staged, const std::string& installed, std::string& error);

}  // namespace vlm
