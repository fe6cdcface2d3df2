// How the driver's objects are made: in zero-filled memory, giving null when there is none.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/memory.h"

namespace zyl {

template <typename T, typename... Args>
std::unique_ptr<T> Make(Args&&... args) {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  void* memory = platform::AllocateZeroed(sizeof(T));
  if (!memory) return nullptr;
  try {
    return std::unique_ptr<T>(::new (memory) T(std::forward<Args>(args)...));
  } catch (const std::bad_alloc&) {
    ::operator delete(memory);
    return nullptr;
  }
}

// A zero-filled run of plain values whose size comes from outside. It is empty when there is no memory.
template <typename T>
class HeapArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  HeapArray() = default;
  // The values may be pointers: sizeof(T) is then meant as the size of a pointer.
  explicit HeapArray(size_t count) {
    if (count == 0 || count > PTRDIFF_MAX / sizeof(T)) return;                     // NOLINT(bugprone-sizeof-expression)
    m_pItems.reset(static_cast<T*>(platform::AllocateZeroed(count * sizeof(T))));  // NOLINT(bugprone-sizeof-expression)
    m_count = count;
  }

  explicit operator bool() const { return m_pItems != nullptr; }
  size_t size() const { return m_pItems ? m_count : 0; }
  T* data() const { return m_pItems.get(); }
  T* begin() const { return data(); }
  T* end() const { return data() + size(); }
  T& operator[](size_t index) const { return data()[index]; }

 private:
  struct Free {
    void operator()(T* items) const { ::operator delete(items); }
  };
  std::unique_ptr<T, Free> m_pItems;
  size_t m_count = 0;
};

// The same for a run that is short in the common case: up to `kInPlace` values are held in the object itself, so that
// making one allocates nothing; only a longer run goes to the heap.
template <typename T, size_t kInPlace>
class ShortArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit ShortArray(size_t count) {
    if (count <= kInPlace) {
      // Only the values in use are made: a frame's few would otherwise pay for clearing all of them.
      std::uninitialized_value_construct_n(m_inPlace.items, count);
      m_count = count;
    } else {
      m_onHeap = HeapArray<T>(count);
      m_count = m_onHeap.size();
    }
  }
  ShortArray(const ShortArray&) = delete;
  ShortArray& operator=(const ShortArray&) = delete;

  size_t size() const { return m_count; }
  T* data() { return m_onHeap ? m_onHeap.data() : m_inPlace.items; }
  const T* data() const { return m_onHeap ? m_onHeap.data() : m_inPlace.items; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& operator[](size_t index) { return data()[index]; }

 private:
  // Room for the values, made by the constructor as far as they are used.
  union InPlace {
    InPlace() {}  // NOLINT(modernize-use-equals-default): values with initialisers of their own delete a defaulted one
    T items[kInPlace];
  } m_inPlace;
  HeapArray<T> m_onHeap;
  size_t m_count = 0;
};

}  // namespace zyl
