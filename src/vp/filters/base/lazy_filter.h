// A filter that its owner makes on first use and keeps until the owner's resources are released.
#pragma once

#include <memory>
#include <utility>

#include "runtime/check.h"

namespace zyl {

class Device;

template <typename Filter>
class LazyFilter {
 public:
  LazyFilter() = default;
  LazyFilter(const LazyFilter&) = delete;
  LazyFilter& operator=(const LazyFilter&) = delete;
  ~LazyFilter() { ZYL_CHECK(!m_pFilter); }

  // `create` gives an owning pointer to a new filter, or null; then the next call tries again.
  template <typename Create>
  Filter* GetOrCreate(Create create) {
    if (!m_pFilter) m_pFilter = create();
    return m_pFilter.get();
  }

  Filter* Get() const { return m_pFilter.get(); }
  Filter* operator->() const { return m_pFilter.get(); }
  explicit operator bool() const { return m_pFilter != nullptr; }

  // Releases the filter's resources and deletes it.
  void ReleaseResources(Device& device) {
    if (m_pFilter) m_pFilter->ReleaseResources(device);
    m_pFilter.reset();
  }

 private:
  std::unique_ptr<Filter> m_pFilter;
};

// Calls `ReleaseResources` on each of an owner's members, in the order given.
template <typename... Members>
void ReleaseAll(Device& device, Members&... members) {
  (members.ReleaseResources(device), ...);
}

}  // namespace zyl
