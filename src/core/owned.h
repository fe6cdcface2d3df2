// An owning pointer that code may hold and pass on without seeing the class it points to.
#pragma once

#include <memory>
#include <type_traits>

namespace zyl {

// Learns how to delete from the `std::unique_ptr` that first held the object, where the class is complete.
template <typename T>
class RememberedDelete {
 public:
  RememberedDelete() = default;
  template <typename Derived, typename = std::enable_if_t<std::is_convertible_v<Derived*, T*>>>
  RememberedDelete(std::default_delete<Derived>) : m_pDelete([](T* object) { delete object; }) {}

  void operator()(T* object) const { m_pDelete(object); }
  operator std::default_delete<T>() const { return {}; }

 private:
  void (*m_pDelete)(T*) = nullptr;
};

// Converts from and to `std::unique_ptr<T>`.
template <typename T>
using Owned = std::unique_ptr<T, RememberedDelete<T>>;

}  // namespace zyl
