// What happens when the loader attaches and detaches the library.
#pragma once

#include <cstdint>

namespace zyl {

enum class LoaderReason : uint32_t { ProcessDetach = 0, ProcessAttach = 1, ThreadAttach = 2, ThreadDetach = 3 };

// The first attach builds the logger and the event dispatcher, and the last detach releases them.
void OnLoaderCall(LoaderReason reason);

}  // namespace zyl
