// The image editor's automation: one runner that starts a script of the scripts folder through
// the process starter and the console script host, and the five commands built on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/framework.h"
#include "platform/system.h"

namespace vlm {

// The script result for every failure: Windows' 0x80000000 read as a signed number.
inline constexpr int32_t kScriptFailure = INT32_MIN;

// How long one script run may take. The scripts wait on the image editor, which may be starting
// or busy with a large file, so the limit is generous; past it the run's whole process tree
// (starter, script host and what it started) is ended and the run answers kScriptFailure, so a
// script that never ends cannot hold the command, and the host's thread, for ever.
inline constexpr std::chrono::milliseconds kScriptCeiling = std::chrono::minutes(10);

// File names in the scripts folder.
inline constexpr const char* kStarter32 = "Runvela_x86";
inline constexpr const char* kStarter64 = "Runvela_x64";
inline constexpr const char* kScriptHostProgram = "runPhotoshop.vbs";

// The script host's exit code as a script result: 0 gives 0, 1 gives 3, 2 gives 2, every other
// code (the starter's own kStarterFailureCode among them) kScriptFailure.
int32_t scriptResultOf(int exitCode);

// The plug-in library's registry path followed by "/com.orvane.vlm2.core/scripts/".
std::string scriptsFolder();

// Whether the first process whose program name contains "Photoshop" (case-sensitive) is a 32-bit
// one; false when none does.
bool isPhotoshopWow64(const std::vector<sys::ProcessEntry>& processes);
// The starter for a run: the 64-bit one when the system is not a 32-bit one and the probe says
// no 32-bit image editor runs; the 32-bit one otherwise.
const char* starterFor(int32_t osArchitecture, const std::vector<sys::ProcessEntry>& processes);

// The starter's command line: the starter's path in quotation marks, a blank, and the script
// host's command line quoted as one argument. That line is "cscript //nologo", the script host
// program's path and the script name, each quoted, and the argument text as it is (after a blank,
// also when empty). False when the folder holds a quotation mark, which no program name carries.
bool scriptCommandLine(const std::string& folder, const char* starter, const std::string& script,
                       const std::string& arguments, std::string& line);

// Whether text converts to the system's wide texts: not empty, valid UTF-8 (no overlong forms,
// surrogates or code points past U+10FFFF) and without NUL, which would cut it short on the way.
bool convertibleText(std::string_view text);

// Runs the script of the scripts folder with the argument text (written unchanged onto the
// script host's command line) and answers the script result. With output, the run's standard
// output is appended to it. The folder and the starter are worked out on every run; with no
// registry path yet (before Setup) nothing runs.
int32_t runPhotoshopScript(const std::string& script, const std::string& arguments,
                           std::string* output = nullptr,
                           std::chrono::milliseconds ceiling = kScriptCeiling);

namespace bridge {

// PUT, body: a region code as text. Chooses the colour settings for the region; {"result": n}.
class Photoshop_ColorSettings : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT, body: "profileDescription", "blackPointCompensation", "blackInkSimulation",
// "renderingIntent". Sets up soft-proofing, up to 5 attempts 500 ms apart; {"result": n}.
class Photoshop_ProofSettings : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT, body: an image file path as text. Opens it, up to 5 attempts 5 s apart; {"result": n}.
class Photoshop_OpenImageFile : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT. The image editor's system information: {"result": n, "value": text}.
class Photoshop_GetSystemInfo : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT, body: "canonPSP", "canonPPL" or "epsonEPL". Opens that print plug-in; {"result": n}.
class Photoshop_LaunchPrintPlugIn : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge
}  // namespace vlm
