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

// Non-zero when emission correction data for that sensor kind, monitor product and panel
// revision lie in the folder: a file named "<kind>_<product>_<revision>.ecd" (decimal numbers,
// the product as it is, for example "25_KV272W_3.ecd"). A product with other bytes than letters,
// digits, '-' and '_' never has data; which is 0 for the data in use.
int32_t QntEmissionCorrectorExists(int32_t sensorKind, int32_t which, const char* product,
                                   uint16_t panelRevision);

#ifdef __cplusplus
}
#endif
