// The bridge support library: promise ids, the store of command responses and the event
// channel between the core's exports and the web-UI host.
// Texts passed in are NUL-terminated UTF-8, owned by the caller and copied; null counts as "".
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A new id for a pending call: 1, 2, 3, ... per process (0 is never handed out). Thread-safe.
uint32_t PontelHelperCreatePromiseID(void);

// Stores status and a copy of text as the response of id (a second call for the same id
// replaces the first), then hands them to the registered response sink, if any.
void PontelHelperSetResponse(uint32_t id, int32_t status, const char* text);

// Reads the response of id.
// - buffer null: sets *length to the text's byte size plus the terminating zero and returns the
//   status; the response stays stored.
// - buffer with *length at least that size: copies the text, zero-terminated, sets *length to
//   that size, returns the status and forgets the response.
// - buffer with a smaller *length: copies nothing, sets *length to the size needed, returns the
//   status; the response stays stored.
// - unknown id (never set, or already taken): sets *length to 0 and returns 0.
// - length null: reads nothing and returns 0.
// A response stays stored until it is taken with a buffer.
int32_t PontelHelperGetResponse(uint32_t id, char* buffer, uint64_t* length);

// Hands the event to the registered event sink; without one the event is dropped.
void PontelHelperDispatchEvent(const char* name, const char* payload);

// Beyond the maker's interface, for hosts and tests. A sink receives texts that are valid only
// during the call. Sinks are called on the thread that dispatches or sets the response, outside
// the store's lock, so a sink may call back into this library. Registering replaces the
// previous sink; a null sink unregisters. A call already running on another thread may still
// reach the previous sink after the registration returns.
typedef void (*PontelHelperEventSink)(const char* name, const char* payload, void* context);
void PontelHelperSetEventSink(PontelHelperEventSink sink, void* context);

typedef void (*PontelHelperResponseSink)(uint32_t id, int32_t status, const char* text,
                                         void* context);
void PontelHelperSetResponseSink(PontelHelperResponseSink sink, void* context);

#ifdef __cplusplus
}
#endif
