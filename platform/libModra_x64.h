// The plug-in and update library: the plug-ins folder (the registry path), the locations below
// it, the application's name and version, and the signed update feed.
// Returned texts are NUL-terminated, owned by the library and stay valid for the process's life
// (a later call may hand out a newer text), so a reader on another thread is never left holding
// freed memory.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sets the plug-ins folder under which plug-ins, databases and correction data lie (copied;
// null counts as ""). Nothing is checked or created.
void Mdr_SetRegistryPath(const char* path);
// The folder last set; "" before the first Mdr_SetRegistryPath.
const char* Mdr_GetRegistryPath(void);

// Prepares the library: mode 1 for a normal start, 0 for the version query. Returns 0 on
// success, -1 for any other mode.
int32_t Mdr_Init(int32_t mode);
// Releases what Mdr_Init prepared; harmless without it.
void Mdr_Terminate(void);

// "Vel Mora".
const char* Mdr_GetApplicationName(void);
// The application's version, for example "2.0.0".
const char* Mdr_GetApplicationVersion(void);

// The registry path followed by "/exports/linux.x86_64": the folder of the bridge exports.
const char* Mdr_GetRegistryExportsPath(void);
// The registry path followed by "/html/index.html": the HTML user interface.
const char* Mdr_GetRegistryHtmlPath(void);

// ---- The update feed ----
// The feed is named by the installation's update settings: the file "update.json" in the folder
// "com.orvane.framework.modra" of the registry path (members "feed": the manifest's address;
// "publicKey": the file, beside the settings, of the feed's Ed25519 public key in PEM form; and
// optional limits "connectTimeoutMs", "requestTimeoutMs", "stallTimeoutMs", "maxRedirects",
// "maxInstallerBytes"). A manifest is trusted only when its signature verifies with that key, it
// has not expired and it offers a version newer than Mdr_GetApplicationVersion().
// Results: 0 or more is success; the negative codes below say why not.
#define MDR_UPDATE_NO_SETTINGS (-1)    // no settings, no feed address or no usable public key
#define MDR_UPDATE_FETCH_FAILED (-2)   // unreachable, timed out, too large, too many redirects
#define MDR_UPDATE_MALFORMED (-3)      // not a manifest: garbage, nesting, missing or bad members
#define MDR_UPDATE_BAD_SIGNATURE (-4)  // unsigned, or the signature does not verify
#define MDR_UPDATE_EXPIRED (-5)        // the manifest's expiry time has passed
#define MDR_UPDATE_NOT_NEWER (-6)      // the offered version is older than or equal to ours
#define MDR_UPDATE_BUSY (-7)           // a download is already running
#define MDR_UPDATE_VERIFY_FAILED (-8)  // the download's length or SHA-256 differs
#define MDR_UPDATE_CANCELLED (-9)      // Mdr_CancelDownloading stopped it
#define MDR_UPDATE_FILE_FAILED (-10)   // the download folder or file could not be written
#define MDR_UPDATE_NOT_RUNNING (-11)   // Mdr_CancelDownloading without a running download
#define MDR_UPDATE_TOO_LARGE (-12)     // the installer claims more bytes than the settings allow

// Fetches and checks the manifest. 0: an update is offered and the two calls below describe it;
// negative: none is (and both answer "").
int32_t Mdr_CheckApplicationUpdate(void);
// The offered version, for example "2.1.0".
const char* Mdr_GetUpdateApplicationVersion(void);
// The manifest's options as a compact JSON Object text (it carries "settings-core-version" and
// "correction-data-version"); "" when nothing is offered.
const char* Mdr_GetUpdateApplicationOptions(void);

// Called during Mdr_DownloadApplication, on its thread, with a report key, the context given to
// Mdr_SetCallback and a progress value: "Downloader.download" (0.0) when the transfer starts,
// "Downloader.downloading" (the fraction received, 0.0 to 1.0) whenever the whole percent rises,
// "Downloader.download.size" (the bytes received) when the file is closed, before it is verified.
typedef void (*MdrProgressCallback)(const char* key, intptr_t context, double progress);
// Registers the callback (null: none) for every later download.
void Mdr_SetCallback(MdrProgressCallback callback, intptr_t context);
// Checks the feed again (as Mdr_CheckApplicationUpdate) and downloads the offered installer to a
// temporary file in the download folder, verifies its length and SHA-256 and only then renames it
// to the manifest's file name. Returns when the download has ended: 0 on success; negative on
// failure, and then no file of this download is left.
int32_t Mdr_DownloadApplication(void);
// Full path of the verified file of the last download; "" before one, while one runs, and after
// one that failed.
const char* Mdr_GetDownloadedApplicationPath(void);
// Asks a running download, on any thread, to stop; it then returns MDR_UPDATE_CANCELLED.
// 0 when a download was running, MDR_UPDATE_NOT_RUNNING otherwise.
int32_t Mdr_CancelDownloading(void);

// Beyond the maker's interface: the folder downloads are written to (the registry path's
// "downloads" folder), so callers can keep what they delete inside it. Not created here.
const char* Mdr_GetDownloadFolderPath(void);

#ifdef __cplusplus
}
#endif
