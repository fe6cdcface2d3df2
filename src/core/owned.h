// An owning pointer that code may hold and pass on without seeing the class it points to.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace zyl {

// Converts from and to `std::unique_ptr`, and learns how to delete from the one that first held the object. It is not
// one itself because the factory names some eighty of these, and that many are slow to compile.
template <typename T>
class Owned {
 public:
  Owned() = default;
  Owned(std::nullptr_t) {}
  template <typename Derived>
  Owned(std::unique_ptr<Derived> pObject) : m_pObject(pObject.release()), m_pDelete([](T* object) { delete object; }) {}
  Owned(Owned&& other) noexcept : m_pObject(other.release()), m_pDelete(other.m_pDelete) {}
  Owned& operator=(Owned other) noexcept {
    std::swap(m_pObject, other.m_pObject);
    std::swap(m_pDelete, other.m_pDelete);
    return *this;
  }
  ~Owned() {
    if (m_pObject) m_pDelete(m_pObject);
  }

  template <typename Base>
  operator std::unique_ptr<Base>() && {
    return std::unique_ptr<Base>(release());
  }

  T* get() const { return m_pObject; }
  T* operator->() const { return m_pObject; }
  T& operator*() const { return *m_pObject; }
  explicit operator bool() const { return m_pObject != nullptr; }
  bool operator==(std::nullptr_t) const { return m_pObject == nullptr; }

  T* release() { return std::exchange(m_pObject, nullptr); }
  void reset() { *this = nullptr; }

 private:
  T* m_pObject = nullptr;
  void (*m_pDelete)(T*) = nullptr;
};

}  // namespace zyl
