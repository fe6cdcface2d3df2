// The driver's lock. Like a Windows mutex or critical section, its owner may take it again.
#pragma once

#include <mutex>

namespace zyl {

using Mutex = std::recursive_mutex;

}  // namespace zyl
