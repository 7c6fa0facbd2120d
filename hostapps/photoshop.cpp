// The image editor is never talked to directly: a script of the scripts folder runs inside it,
// started by the console script host through the process starter whose word size fits the
// running editor, and only the script host's exit code comes back (plus, for the system
// information, its standard output).
#include "hostapps/photoshop.h"

#include <cstdio>
#include <string>

#include "bridge/logging.h"
#include "bridge/setup.h"
#include "platform/libModra_x64.h"
#include "platform/libVosk_x64.h"

namespace vlm {

namespace {

constexpr const char* kScriptsSubfolder = "/com.orvane.vlm2.core/scripts/";
constexpr const char* kScriptHostCommand = "cscript //nologo";

// The attempts of the commands that retry, and the pause after every unsuccessful one.
constexpr int kAttempts = 5;
constexpr uint32_t kProofPauseMs = 500;
constexpr uint32_t kOpenPauseMs = 5000;

// The byte length of the UTF-8 sequence that starts with lead, with the bounds its second byte
// must keep so that no overlong form, surrogate or code point past U+10FFFF passes; 0 for a byte
// that starts none.
struct SequenceRule {
  size_t length;
  unsigned char low, high;
};

SequenceRule sequenceRule(unsigned char lead) {
  if (lead >= 0x01 && lead <= 0x7F) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// A path as the system writes it: every foreign separator turned into this platform's.
std::string withOwnSeparators(std::string path) {
  for (char& c : path) {
    if (c == sys::kForeignSeparator) c = sys::kSeparator;
  }
  return path;
}

const char* flagText(bool flag) {
  return flag ? "true" : "false";
}

// The colour settings of a region: exact, case-sensitive comparison of the whole code.
const char* colorSettingsFor(const std::string& code) {
  struct Row {
    const char* code;
    const char* settings;
  };
  static constexpr Row kRows[] = {
      {"JP", "Japan General Purpose 2"},         {"US", "North America General Purpose 2"},
      {"CA", "North America General Purpose 2"}, {"MX", "North America General Purpose 2"},
      {"PR", "North America General Purpose 2"},
  };
  for (const Row& row : kRows) {
    if (code == row.code) return row.settings;
  }
  return "Europe General Purpose 3";
}

// One run of a script whose single argument is a text from the request: refused with the
// failure, and without a run, when the text does not convert.
int32_t runWithText(const char* script, const std::string& text) {
  if (!convertibleText(text)) return kScriptFailure;
  return runPhotoshopScript(script, sys::quoteArgument(text));
}

}  // namespace

int32_t scriptResultOf(int exitCode) {
  switch (exitCode) {
    case 0:
      return 0;
    case 1:
      return 3;
    case 2:
      return 2;
    default:
      return kScriptFailure;
  }
}

std::string scriptsFolder() {
  return std::string(Mdr_GetRegistryPath()) + kScriptsSubfolder;
}

bool isPhotoshopWow64(const std::vector<sys::ProcessEntry>& processes) {
  for (const sys::ProcessEntry& process : processes) {
    if (process.baseName.find("Photoshop") != std::string::npos) return process.is32Bit;
  }
  return false;
}

const char* starterFor(int32_t osArchitecture, const std::vector<sys::ProcessEntry>& processes) {
  if (osArchitecture != 32 && !isPhotoshopWow64(processes)) return kStarter64;
  return kStarter32;
}

bool scriptCommandLine(const std::string& folder, const char* starter, const std::string& script,
                       const std::string& arguments, std::string& line) {
  std::string starterPath;
  if (!sys::quoteProgramName(folder + starter, starterPath)) return false;
  // The script host's own program path and the script name go through the argument rule too:
  // for the usual texts that is just the quotation marks around them.
  const std::string hostLine = std::string(kScriptHostCommand) + ' ' +
                               sys::quoteArgument(folder + kScriptHostProgram) + ' ' +
                               sys::quoteArgument(script) + ' ' + arguments;
  line = starterPath + ' ' + sys::quoteArgument(hostLine);
  return true;
}

bool convertibleText(std::string_view text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size();) {
    const SequenceRule rule = sequenceRule(static_cast<unsigned char>(text[i]));
    if (rule.length == 0 || i + rule.length > text.size()) return false;
    for (size_t k = 1; k < rule.length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      const unsigned char low = k == 1 ? rule.low : 0x80;
      const unsigned char high = k == 1 ? rule.high : 0xBF;
      if (byte < low || byte > high) return false;
    }
    i += rule.length;
  }
  return true;
}

int32_t runPhotoshopScript(const std::string& script, const std::string& arguments,
                           std::string* output, std::chrono::milliseconds ceiling) {
  // Before Setup there is no plug-ins folder, and the scripts folder would name one at the
  // file-system root, where nothing of ours lies.
  if (*Mdr_GetRegistryPath() == '\0') return kScriptFailure;
  const std::string folder = scriptsFolder();
  if (!convertibleText(folder)) return kScriptFailure;
  const int32_t architecture = VoskGetOSArchitecture();
  // The process walk matters only where the 64-bit starter could be chosen.
  const char* starter =
      architecture == 32 ? kStarter32 : starterFor(architecture, sys::runningProcesses());

  sys::ProcessRequest request;
  if (!scriptCommandLine(folder, starter, script, arguments, request.commandLine))
    return kScriptFailure;
  request.output = output;
  request.ceiling = ceiling;
  const sys::ProcessOutcome outcome = sys::runProcess(request);
  if (outcome.end != sys::ProcessEnd::Exited) return kScriptFailure;
  return scriptResultOf(outcome.exitCode);
}

namespace bridge {

void Photoshop_ColorSettings::handlePut(BridgeResult& result, const BridgeRequest& request) {
  const char* settings = colorSettingsFor(request.body.asText(""));
  const int32_t ret = runWithText("VLMColorSettings.jsx", settings);
  VLM_LOG_ERROR("ConfigurePhotoshopColorSettings\t%s:%s\t%s:%d", "description", settings, "ret",
                ret);
  result.value["result"] = ret;
}

void Photoshop_ProofSettings::handlePut(BridgeResult& result, const BridgeRequest& request) {
  const Value& body = request.body;
  const std::string description = body.get("profileDescription").asText("");
  const bool bpc = body.get("blackPointCompensation").asFlag(false);
  const bool bis = body.get("blackInkSimulation").asFlag(false);
  const int32_t intent = body.get("renderingIntent").asInt(0);

  char logText[256];
  std::snprintf(logText, sizeof logText, "%s:%.160s\t%s:%s\t%s:%s\t%s:%d", "profileDescription",
                description.c_str(), "blackPointCompensation", flagText(bpc), "blackInkSimulation",
                flagText(bis), "renderingIntent", intent);
  const std::string arguments =
      sys::quoteArgument(description) + ' ' + sys::quoteArgument(flagText(bpc)) + ' ' +
      sys::quoteArgument(flagText(bis)) + ' ' + sys::quoteArgument(std::to_string(intent));

  int32_t ret = kScriptFailure;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    ret = convertibleText(description) ? runPhotoshopScript("VLMProofSettings.jsx", arguments)
                                       : kScriptFailure;
    VLM_LOG_ERROR("CongigurePhotoshopProofSettings\t%s\t%s:%d", logText, "ret", ret);
    if (ret == 0) break;
    sys::pause(kProofPauseMs);
  }
  result.value["result"] = ret;
}

void Photoshop_OpenImageFile::handlePut(BridgeResult& result, const BridgeRequest& request) {
  const std::string path = request.body.asText("");
  int32_t ret = kScriptFailure;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    ret = runWithText("VLMOpenPicture.jsx", withOwnSeparators(path));
    VLM_LOG_ERROR("OpenImageFileOnPhotoshop\t%s:%s\t%s:%d", "imagefilename", path.c_str(), "ret",
                  ret);
    if (ret == 0) break;
    sys::pause(kOpenPauseMs);
  }
  result.value["result"] = ret;
}

void Photoshop_GetSystemInfo::handlePut(BridgeResult& result, const BridgeRequest&) {
  std::string output;
  const int32_t ret = runPhotoshopScript("VLMGetPhotoshopSystemInfo.jsx", "", &output);
  VLM_LOG_ERROR("GetPhotoshopSystemInfo\t%s:%d", "ret", ret);
  result.value["result"] = ret;
  result.value["value"] = toUtf8(output);
}

void Photoshop_LaunchPrintPlugIn::handlePut(BridgeResult& result, const BridgeRequest& request) {
  const std::string name = request.body.asText("");
  int32_t ret = kScriptFailure;
  if (name == "canonPSP") ret = runWithText("VLMLaunchPlugIn.jsx", "Canon Print Studio Pro");
  if (name == "canonPPL")
    ret = runWithText("VLMLaunchPlugIn.jsx", "Canon Professional Print & Layout");
  if (name == "epsonEPL") {
    // The pre-launch script takes no arguments; the words only fill its place on the line.
    ret = runPhotoshopScript("VLMPreLaunchPlugIn.jsx", "dummy never used");
    if (ret == 0) ret = runWithText("VLMLaunchPlugIn.jsx", "064673B6-44E9-4285-90ED-21EFCACC379E");
  }
  result.value["result"] = ret;
}

}  // namespace bridge
}  // namespace vlm
