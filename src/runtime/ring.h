// A first-in, first-out ring that allocates only when told to.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace zyl {

template <typename T>
class Ring {
 public:
  size_t Count() const { return m_count; }
  size_t Capacity() const { return m_slots.size(); }
  bool IsEmpty() const { return m_count == 0; }
  bool IsFull() const { return m_count == Capacity(); }

  // Counted from the oldest item.
  T& operator[](size_t index) { return m_slots[(m_head + index) % Capacity()]; }
  const T& operator[](size_t index) const { return m_slots[(m_head + index) % Capacity()]; }

  // Adds slots. Without memory the ring stays as it was.
  [[nodiscard]] bool Grow(size_t slots) try {
    std::vector<T> larger(Capacity() + slots);
    for (size_t i = 0; i < m_count; ++i) larger[i] = std::move((*this)[i]);
    m_slots = std::move(larger);
    m_head = 0;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }

  // The ring must not be full.
  void Push(T item) { (*this)[m_count++] = std::move(item); }

  // Takes an item out, by default the oldest; the others keep their order.
  T Take(size_t index = 0) {
    T item = std::move((*this)[index]);
    for (; index > 0; --index) (*this)[index] = std::move((*this)[index - 1]);
    m_head = (m_head + 1) % Capacity();
    --m_count;
    return item;
  }

 private:
  std::vector<T> m_slots;
  size_t m_head = 0;
  size_t m_count = 0;
};

}  // namespace zyl
