// The objects that a client made through one parser, found by the handle that the create function returned.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zyl {

template <typename Object>
class ParserObjectTable {
 public:
  // A client is expected to keep at most this many; more are kept all the same.
  static constexpr size_t kExpectedObjects = 64;

  static uint64_t HandleOf(const Object* pObject) { return reinterpret_cast<uintptr_t>(pObject); }

  // False when the table grew past the expected number; the object is kept either way.
  bool Add(std::unique_ptr<Object> pObject) {
    m_objects.push_back(std::move(pObject));
    return m_objects.size() <= kExpectedObjects;
  }
  // Null for a handle that names no object of this table: a stale or a foreign one.
  Object* Find(uint64_t handle) const {
    const auto found =
        std::ranges::find(m_objects, handle, [](const auto& pObject) { return HandleOf(pObject.get()); });
    return found == m_objects.end() ? nullptr : found->get();
  }
  std::unique_ptr<Object> Remove(uint64_t handle) {
    const auto found =
        std::ranges::find(m_objects, handle, [](const auto& pObject) { return HandleOf(pObject.get()); });
    if (found == m_objects.end()) return nullptr;
    std::unique_ptr<Object> pObject = std::move(*found);
    m_objects.erase(found);
    return pObject;
  }
  // Empties the table, oldest first.
  std::vector<std::unique_ptr<Object>> TakeAll() { return std::exchange(m_objects, {}); }

 private:
  std::vector<std::unique_ptr<Object>> m_objects;
};

}  // namespace zyl
