// The sensor-control library libMorrow: finds a connected measuring sensor by its device id.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// handle (preset 0 by the caller) receives the sensor's handle, or 0 when no sensor has that id
// (null counts as ""). The result is 0 when a sensor was found, negative otherwise.
int32_t MorrowGetHandleForID(const char* deviceId, uint64_t* handle);

#ifdef __cplusplus
}
#endif
