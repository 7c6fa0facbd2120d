// The library's exports: one function per row of the command table, plus Setup and StartPlugin
// (defined with their subsystems). Only these are visible outside the library.
#include <cstdint>

#include "bridge/export.h"
#include "bridge/framework.h"
#include "bridge/information.h"
#include "bridge/setup.h"
#include "calibration/refresh.h"
#include "calibration/self_correction.h"
#include "calibration/snapshot.h"
#include "hostapps/detection.h"
#include "hostapps/photoshop.h"
#include "hostapps/print_plugin.h"
#include "hostapps/printers.h"
#include "mediadb/catalogue.h"
#include "mediadb/printers_media.h"
#include "monitor/profiles.h"
#include "monitor/statements.h"
#include "monitor/white_point.h"
#include "update/analytics.h"
#include "update/image_alias.h"
#include "update/manuals.h"
#include "update/update.h"

#define VLM_COMMAND(exportName, method, className)                                        \
  VLM_EXPORT uint32_t exportName(const char* info, const char* extra, const char* params, \
                                 const char* body) {                                      \
    vlm::bridge::className command;                                                       \
    return vlm::dispatchCommand(command, info, extra, params, body);                      \
  }
#include "bridge/commands.def"
#undef VLM_COMMAND
