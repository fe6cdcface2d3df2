// The idle objects that a pool keeps for reuse: at most sixteen, the most recent first out.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace zyl {

template <typename T, typename Deleter = std::default_delete<T>>
class SarnObjectCache {
 public:
  static constexpr uint32_t kCapacity = 16;
  using Pointer = std::unique_ptr<T, Deleter>;

  uint32_t Count() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }
  bool IsFull() const { return m_count == kCapacity; }

  // The most recently cached object stays in the cache until it is taken.
  T* Peek() const { return m_count ? m_items[m_count - 1].get() : nullptr; }
  Pointer Take() { return m_count ? std::move(m_items[--m_count]) : nullptr; }
  // The cache must not be full.
  void Put(Pointer pItem) { m_items[m_count++] = std::move(pItem); }

  template <typename Visit>
  void ForEach(Visit visit) {
    for (uint32_t i = 0; i < m_count; ++i) visit(m_items[i]);
  }
  void Clear() {
    for (uint32_t i = 0; i < m_count; ++i) m_items[i].reset();
    m_count = 0;
  }

 private:
  std::array<Pointer, kCapacity> m_items;
  uint32_t m_count = 0;
};

}  // namespace zyl
