// A short list held by value, for tables and descriptions that must not allocate.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

namespace zyl {

// All Capacity items exist from the start, so T needs a default constructor and assignment; m_size
// tells how many count. Indexing is not checked against it.
template <typename T, size_t Capacity>
class FixedList {
 public:
  constexpr FixedList() = default;
  // Items beyond Capacity are dropped silently: five items for a capacity of 4 keep the first
  // four.
  constexpr FixedList(std::initializer_list<T> items) {
    for (const T& item : items) push_back(item);
  }

  // A full list refuses the item.
  constexpr bool push_back(const T& item) {
    if (m_size == Capacity) return false;
    m_items[m_size++] = item;
    return true;
  }
  // The old items stay in the array until they are overwritten, so whatever they own is not
  // released here.
  constexpr void clear() { m_size = 0; }

  constexpr size_t size() const { return m_size; }
  constexpr bool empty() const { return m_size == 0; }
  constexpr T* data() { return m_items.data(); }
  constexpr const T* data() const { return m_items.data(); }
  constexpr T* begin() { return data(); }
  constexpr const T* begin() const { return data(); }
  constexpr T* end() { return data() + m_size; }
  constexpr const T* end() const { return data() + m_size; }
  constexpr T& operator[](size_t index) { return m_items[index]; }
  constexpr const T& operator[](size_t index) const { return m_items[index]; }
  // The list must not be empty: 0 - 1 wraps to the largest size_t.
  constexpr const T& back() const { return m_items[m_size - 1]; }

 private:
  std::array<T, Capacity> m_items{};
  size_t m_size = 0;
};

}  // namespace zyl
