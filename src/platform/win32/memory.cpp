#include "platform/memory.h"

#include <cstring>
#include <new>

namespace zyl::platform {

void* AllocateZeroed(size_t bytes) {
  void* memory = ::operator new(bytes, std::nothrow);
  return memory ? std::memset(memory, 0, bytes) : nullptr;
}

}  // namespace zyl::platform
