/*
 * Formats the text into a local buffer, cut at 511 characters, and throws it as a Fault.
 */
#include "sim/gpu/fault.h"

#include <cstdarg>
#include <cstdio>

namespace zyl::sim::gpu {

void Fail(const char* pFormat, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, pFormat);
  std::vsnprintf(text, sizeof text, pFormat, arguments);
  va_end(arguments);
  throw programs::Fault(text);
}

}  // namespace zyl::sim::gpu
