// The application update commands: whether an update is offered and which versions it carries,
// its download with progress events, the cancel, the installer's start and the deletion of a
// downloaded file. Checking, downloading and cancelling are the plug-in library's; the core turns
// its progress reports into "UpdateDownloadingProgress" events.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/framework.h"

namespace vlm {

// The progress callback registered with the plug-in library. "Downloader.download" and
// "Downloader.downloading" send {"rate": progress * 100 truncated, "status": "Progress"},
// "Downloader.download.size" sends {"status": "FileClosing"}; any other key (compared byte for
// byte) sends nothing. The second argument is ignored. Runs on the library's thread and touches
// no shared state.
void reportDownloadProgress(const char* key, intptr_t context, double progress);

// Whether path names an existing entry inside folder (not folder itself) once every symbolic
// link, "." and ".." of both is resolved.
bool isInsideFolder(const std::string& path, const std::string& folder);

namespace bridge {

// GET: {"currentVersion": currentVersionText(), "updateVersion": the offered version, " - ",
// the options' "settings-core-version", " - ", "correction-data-version"} ("" when none).
class UpdateInformation : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT: downloads the offered update, with progress events, then the event "Done" with the
// downloaded path or "Failed"; {"result": whether it succeeded}, after the last event.
class StartUpdateDownloading : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT: asks a download running on another thread to stop; {"result": whether it was asked}.
class CancelUpdateDownloading : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT: opens the downloaded installer with the shell's default action; {"result": started}.
class UpdateInstaller_Execute : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT body: the path (as text) of a downloaded file. {"result": true} when nothing exists there
// or the entry was removed; false when removing failed or the entry lies outside the plug-in
// library's download folder (then nothing is removed).
class UpdateFile_Delete : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge
}  // namespace vlm
