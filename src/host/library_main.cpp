// The loader's way into the library.

#include <cstdint>

#include "runtime/library.h"

#ifdef _WIN32

extern "C" int DllMain(void* /*instance*/, uint32_t reason, void* /*reserved*/) {
  zyl::OnLoaderCall(zyl::LoaderReason{reason});
  return 1;
}

#else

namespace {

[[gnu::constructor]] void OnLoad() { zyl::OnLoaderCall(zyl::LoaderReason::ProcessAttach); }
[[gnu::destructor]] void OnUnload() { zyl::OnLoaderCall(zyl::LoaderReason::ProcessDetach); }

}  // namespace

#endif
