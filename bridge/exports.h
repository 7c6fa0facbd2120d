// Declarations of the library's exports, for hosts that link the core directly (the tests).
#pragma once

#include <cstdint>

extern "C" {
#define VLM_COMMAND(exportName, method, className) \
  uint32_t exportName(const char* info, const char* extra, const char* params, const char* body);
#include "bridge/commands.def"
#undef VLM_COMMAND
void Setup();
void StartPlugin();
}
