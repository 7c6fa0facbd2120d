// The sensor correction-data library: the folder of the correction data and its version.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sets the correction data folder (copied; null counts as ""). Nothing is read yet.
void QntSetExternalCorrectionDataFilePath(const char* folder);
// The first line of "<folder>/version.txt" without surrounding blanks (and without a UTF-8
// byte-order mark); "" when no folder is set or the file cannot be read. The text stays valid
// until the next call of this function on the same thread.
const char* QntGetCorrectionDataVersionStr(void);

// The sensor correction calls join here with the simulated sensors.

#ifdef __cplusplus
}
#endif
