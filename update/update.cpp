// The update commands over the plug-in library. The deletion is confined to the library's
// download folder: the path comes from the page, and deleting whatever it names would let
// outside input decide what is removed.
#include "update/update.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "bridge/information.h"
#include "bridge/logging.h"
#include "bridge/paths.h"
#include "platform/PontelHelper.h"
#include "platform/libModra_x64.h"
#include "platform/system.h"

namespace vlm {
namespace {

constexpr const char* kProgressEvent = "UpdateDownloadingProgress";

std::string text(const char* reported) {
  return reported ? reported : "";
}

void sendProgress(const Value& payload) {
  const std::string written = kestrajson::toText(payload);
  VLM_LOG_INFO("EVENT  - %s - %s", kProgressEvent, written.c_str());
  PontelHelperDispatchEvent(kProgressEvent, written.c_str());
}

// Truncated toward zero; a value that is no number, or out of range, cannot come from a sane
// fraction and reads as the nearest bound (0 for no number).
int64_t percentOf(double progress) {
  const double scaled = std::trunc(progress * 100.0);
  if (std::isnan(scaled)) return 0;
  constexpr double kLargest = static_cast<double>(std::numeric_limits<int32_t>::max());
  if (scaled > kLargest) return std::numeric_limits<int32_t>::max();
  if (scaled < -kLargest) return -std::numeric_limits<int32_t>::max();
  return static_cast<int64_t>(scaled);
}

Value resultAnswer(bool ok) {
  Value answer;
  answer["result"] = ok;
  return answer;
}

}  // namespace

void reportDownloadProgress(const char* key, intptr_t, double progress) {
  const std::string report = text(key);
  Value payload;
  if (report == "Downloader.download" || report == "Downloader.downloading") {
    payload["rate"] = percentOf(progress);
    payload["status"] = "Progress";
  } else if (report == "Downloader.download.size") {
    payload["status"] = "FileClosing";
  } else {
    return;
  }
  sendProgress(payload);
}

bool isInsideFolder(const std::string& path, const std::string& folder) {
  const std::string entry = sys::finalPath(path);
  const std::string base = sys::finalPath(folder);
  if (entry.empty() || base.empty()) return false;
  return entry.size() > base.size() && entry.compare(0, base.size(), base) == 0 &&
         (base.back() == sys::kSeparator || entry[base.size()] == sys::kSeparator);
}

namespace bridge {

void UpdateInformation::handleGet(BridgeResult& result, const BridgeRequest&) {
  std::string offered;
  if (Mdr_CheckApplicationUpdate() >= 0) {
    Value options;
    std::string ignored;
    // A text that does not parse counts as an empty Object.
    kestrajson::parse(text(Mdr_GetUpdateApplicationOptions()), options, ignored);
    offered = toUtf8(text(Mdr_GetUpdateApplicationVersion())) + " - " +
              options.get("settings-core-version").asText() + " - " +
              options.get("correction-data-version").asText();
  }
  result.value["currentVersion"] = currentVersionText();
  result.value["updateVersion"] = offered;
}

void StartUpdateDownloading::handlePut(BridgeResult& result, const BridgeRequest&) {
  Mdr_SetCallback(reportDownloadProgress, 0);
  const bool downloaded = Mdr_DownloadApplication() >= 0;
  Value payload;
  if (downloaded) payload["path"] = toUtf8(text(Mdr_GetDownloadedApplicationPath()));
  payload["status"] = downloaded ? "Done" : "Failed";
  sendProgress(payload);
  result.value = resultAnswer(downloaded);
}

void CancelUpdateDownloading::handlePut(BridgeResult& result, const BridgeRequest&) {
  result.value = resultAnswer(Mdr_CancelDownloading() >= 0);
}

void UpdateInstaller_Execute::handlePut(BridgeResult& result, const BridgeRequest&) {
  const std::string installer = text(Mdr_GetDownloadedApplicationPath());
  result.value = resultAnswer(sys::shellOpen(installer) > 32);
}

void UpdateFile_Delete::handlePut(BridgeResult& result, const BridgeRequest& request) {
  const std::string path = request.body.asText();
  if (!fileExists(path)) {
    result.value = resultAnswer(true);
    return;
  }
  if (!isInsideFolder(path, text(Mdr_GetDownloadFolderPath()))) {
    result.value = resultAnswer(false);
    return;
  }
  result.value = resultAnswer(std::remove(path.c_str()) == 0);
}

}  // namespace bridge
}  // namespace vlm
