// Marks an entry point of the library. src/exports.txt must name it too.
#pragma once

#ifdef _WIN32
#define ZYL_EXPORT extern "C"
#else
#define ZYL_EXPORT extern "C" __attribute__((visibility("default")))
#endif
