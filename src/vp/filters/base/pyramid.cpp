#include "vp/filters/base/pyramid.h"

#include <new>

#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "vp/filters/base/work_surface.h"
#include "zyl/bits.h"

namespace zyl {

PyramidStorage::~PyramidStorage() { Clear(); }

Status PyramidStorage::Add(Surface* level) try {
  m_levels.push_back(level);
  return Status::Ok;
} catch (const std::bad_alloc&) {
  return Status::Fail;
}

Surface* PyramidStorage::Get(uint32_t level) const { return ZYL_CHECK(level < GetCount()) ? m_levels[level] : nullptr; }

void PyramidStorage::Set(uint32_t level, Surface* surface) {
  if (ZYL_CHECK(level < GetCount())) m_levels[level] = surface;
}

void PyramidStorage::SetBaseLevel() {
  if (ZYL_CHECK(GetCount() >= 2)) m_baseLevel = 1;
}

void PyramidStorage::Clear() {
  for (const Surface* level : m_levels) ZYL_CHECK(!level, "Pyramid item not destroyed");
  m_levels.clear();
}

void PyramidStorage::ReleaseSurfaces(Device& device, std::unique_ptr<PyramidStorage>& storage) {
  if (!storage) return;
  for (uint32_t level = 0; level < storage->GetCount(); ++level) {
    if (level > 0) SurfaceDeleter{&device}(storage->Get(level));
    storage->Set(level, nullptr);
  }
  storage.reset();
}

Status PyramidScalerFilter::CreateSurfacesPyramid(Device& device, Surface& picture, SurfaceFormatId format,
                                                  uint32_t levelCount, std::unique_ptr<PyramidStorage>& storage) {
  storage = Make<PyramidStorage>();
  if (!storage) return Status::Fail;
  if (levelCount > 0) ZYL_TRY(storage->Add(&picture));

  Size size = picture.GetSize();
  for (uint32_t level = 1; level < levelCount; ++level) {
    size = {AlignUp(DivideRoundUp(size.width, 2u), 4u), DivideRoundUp(size.height, 2u)};
    SurfacePtr surface = MakeSurface(device, size.width, size.height, format, kCpuVisible);
    if (!ZYL_CHECK(surface, "Creating the pyramid of surfaces failed")) return Status::Fail;
    ZYL_TRY(storage->Add(surface.get()));
    static_cast<void>(surface.release());
  }
  return Status::Ok;
}

}  // namespace zyl
