// An image pyramid for motion search: level 0 is the caller's picture, and each further level has half the size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/blt/blt_filters.h"
#include "core/surface/surface.h"

namespace zyl {

class PyramidStorage {
 public:
  ~PyramidStorage();

  // The storage owns every level but the first.
  Status Add(Surface* level);
  // A level beyond the count is reported.
  Surface* Get(uint32_t level) const;
  void Set(uint32_t level, Surface* surface);
  uint32_t GetCount() const { return static_cast<uint32_t>(m_levels.size()); }

  // Makes level 1 the finest that is searched.
  void SetBaseLevel();
  uint32_t GetBaseLevel() const { return m_baseLevel; }

  void Clear();
  // Destroys the levels that the storage owns, and the storage.
  static void ReleaseSurfaces(Device& device, std::unique_ptr<PyramidStorage>& storage);

 private:
  std::vector<Surface*> m_levels;
  uint32_t m_baseLevel = 0;
};

// Fills each level of a pyramid from the one before it.
class PyramidScalerFilter : public VpFilter {
 public:
  // After a failure `storage` holds the levels made so far.
  static Status CreateSurfacesPyramid(Device& device, Surface& picture, SurfaceFormatId format, uint32_t levelCount,
                                      std::unique_ptr<PyramidStorage>& storage);

  virtual Status Execute(Device& device, PyramidStorage& pyramid) = 0;
};

}  // namespace zyl
