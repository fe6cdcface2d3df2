// A filter that is made on first use, and made anew when the feature manager switches between its two variants.
#pragma once

#include <memory>

#include "runtime/check.h"

namespace zyl {

class Device;

bool WantsAlternateFilters(Device& device);

template <typename Filter>
class CachedFilter {
 public:
  ~CachedFilter() { ZYL_CHECK(!m_pFilter); }

  // `create` gives a `std::unique_ptr` to a new filter, or null; then the next call tries again.
  template <typename Create>
  Filter* GetFilter(Device& device, Create create) {
    const bool alternate = WantsAlternateFilters(device);
    if (m_pFilter && (m_servesBoth || alternate == m_alternate)) return m_pFilter.get();

    ReleaseResources(device);
    m_alternate = alternate;
    m_pFilter = create();
    if (ZYL_CHECK(m_pFilter)) return m_pFilter.get();
    if (!ZYL_CHECK(alternate, "Must have VANDREL filter")) return nullptr;

    // The standard filter stands in for an alternate one that cannot be made.
    m_pFilter = create();
    m_servesBoth = true;
    return m_pFilter.get();
  }

  void ReleaseResources(Device& device) {
    if (m_pFilter) m_pFilter->ReleaseResources(device);
    m_pFilter.reset();
    m_servesBoth = false;
  }

 private:
  std::unique_ptr<Filter> m_pFilter;
  bool m_alternate = false;
  bool m_servesBoth = false;
};

}  // namespace zyl
