// The ICC profile library: builds a display profile from the monitor's profile data and saves
// it, and reads the descriptions of a profile file (its summary).
// Texts in and out are NUL-terminated UTF-8. Every call may come from any thread.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Builds a display profile in memory from `data`, the 6896-byte block the monitor hands out
// with TarnProfGetData. `version` 0x02020000 gives an ICC version 2.2 profile; the high byte is
// the ICC major version (2 or 4) and the next the minor (0..4), so 0x04030000 gives a version
// 4.3 profile with localized (en_US) texts. `description` and `copyright` may be null (empty).
// A version-2 description keeps its whole text in its Unicode part (UTF-16) and a 7-bit form,
// '?' for each character beyond ASCII, in its ASCII part; the version-2 copyright is that 7-bit
// form alone.
// The last two arguments are reserved and ignored. Returns a handle for PravSave and PravClose,
// or 0 for a null or invalid block (wrong magic or layout, non-finite values, primaries that
// span no colour triangle around their white) or an unsupported version.
uint32_t PravExtCreateDisplayProfile(uint32_t version, const char* description,
                                     const char* copyright, const uint8_t* data, int32_t reserved1,
                                     int32_t reserved2);
// Writes the profile to `path`, replacing a file there whole (never half-written). Returns 0
// saved; 1 this name cannot be written (a folder in the way, a file that may not be written,
// a missing parent folder or a parent that is a file), so another name may succeed; 2 any other
// failure (unknown handle, null or empty path, serialisation or disk failure).
int32_t PravSave(uint32_t handle, const char* path);
// Releases the profile. Returns 0, or 1 for an unknown handle.
int32_t PravClose(uint32_t handle);

// Reads the descriptions of the profile file at `path` into a summary the caller releases with
// PravSummaryRelease. Returns 0 and sets *summary when the file is a readable ICC profile
// (a damaged description counts as unreadable); otherwise returns non-zero (1 bad arguments,
// 2 not a readable profile) and sets *summary to null when `summary` is not null.
int32_t PravSummaryCreate(const char* path, void** summary);
// The version-2 description (textDescriptionType 'desc': its Unicode part when it holds a text,
// else its ASCII part, where bytes that are not UTF-8 are read as Latin-1; textType: its text),
// or null when the profile has none (no 'desc', or a localized one).
// The text lives as long as the summary.
const char* PravSummaryGetV2Desc(void* summary);
// The number of localized description entries (a multiLocalizedUnicodeType 'desc'); 0 otherwise.
int32_t PravSummaryGetV4DescNum(void* summary);
// Copies entry `index` of the localized descriptions into `buffer` as NUL-terminated UTF-8,
// with its language and country codes (two ASCII letters each, the first in the high byte, as
// in ICC records). *length: in, the buffer's size; out, the text's length without the NUL.
// Returns 0 copied; 1 bad arguments or no such entry; 2 the buffer is too small (nothing
// copied, *length set to the size needed with the NUL).
int32_t PravSummaryGetV4DescByIndex(void* summary, int32_t index, uint16_t* language,
                                    uint16_t* country, char* buffer, uint32_t* length);
// Releases a summary; null is ignored.
void PravSummaryRelease(void* summary);

#ifdef __cplusplus
}
#endif
