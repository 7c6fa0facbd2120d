// The monitor-information library libScrava2_x64: the system's screens and the profile each is
// associated with. Plain C declarations exactly as the core calls them.
// A use of the screen list runs from ScvFindScreens to ScvReleaseScreens; screen handles are
// valid only inside it (a void handle answers no or null). yes/no calls answer non-zero for yes.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kScvProfilePathSize = 640,  // buffer of ScvGetScreenProfile
};

typedef void* ScvScreenHandle;

// Starts a use of the screen list; answers the number of screens.
int32_t ScvFindScreens(void);
// The screen showing that monitor (serial, then product), or null.
ScvScreenHandle ScvGetScreenForMonitor(const char* serial, const char* product);
// The screen at index (from 0), or null.
ScvScreenHandle ScvGetScreenAtIndex(int32_t index);
// The screen's EDID block, or null when it has none (such a screen is a candidate for a monitor
// that no screen is known for).
const void* ScvGetScreenEdid(ScvScreenHandle screen);
int32_t ScvIsScreenPrimary(ScvScreenHandle screen);
int32_t ScvIsScreenMirroring(ScvScreenHandle screen);
// yes when the associated profile path was copied, NUL-terminated, into buffer; length holds
// the buffer's size (640) and receives the bytes the path needs with its NUL.
int32_t ScvGetScreenProfile(ScvScreenHandle screen, char* buffer, uint32_t* length);
// Associates the profile at path with the screen, or removes the association for null; yes on
// success.
int32_t ScvSetScreenProfile(ScvScreenHandle screen, const char* path);
// Ends the use; its screen handles become void.
void ScvReleaseScreens(void);

#ifdef __cplusplus
}
#endif
