// Wine has no log device, so on Windows the loaded driver's calls to it are turned to the simulated one.
#pragma once

namespace zyl::test {

#ifdef _WIN32
// Call it each time the library has been loaded.
void HookLogDevice();
#else
inline void HookLogDevice() {}
#endif

}  // namespace zyl::test
