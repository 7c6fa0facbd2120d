// Marks a function as one of the library's exports (the linker's export list holds the rest
// back).
#pragma once

#define VLM_EXPORT extern "C" __attribute__((visibility("default")))
