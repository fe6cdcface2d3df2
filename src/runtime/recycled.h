// Memory for objects that steady work makes and drops again at a high rate, such as an image for each plane that a
// kernel launch binds, its command, or the views that a host makes for each frame. A freed block waits for the next
// object of its size, so that steady work needs nothing from the heap.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace zyl {

namespace recycled {

// Zero-filled; null when there is no memory.
void* Take(size_t bytes);
void Give(void* pBlock, size_t bytes);

}  // namespace recycled

// In a class whose objects come from `MakeRecycled`: deleting one gives its block back.
#define ZYL_RECYCLED_MEMORY                                                                           \
  static void operator delete(void* pBlock, size_t bytes) noexcept { recycled::Give(pBlock, bytes); } \
  static_assert(true)

// As `Make`, from recycled memory.
template <class T, class... Args>
std::unique_ptr<T> MakeRecycled(Args&&... args) {
  void* pBlock = recycled::Take(sizeof(T));
  if (!pBlock) return nullptr;
  return std::unique_ptr<T>(::new (pBlock) T(std::forward<Args>(args)...));
}

}  // namespace zyl
