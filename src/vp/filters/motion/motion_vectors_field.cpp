/*
 * Builds grids of motion vectors, singly or as a pyramid that runs from fine to coarse. The
 * pyramid's factory derives each grid size from the one before and has the field's factory
 * allocate it. Both factories empty the output pointer first and fill it as their last step, so a
 * failure midway leaves the caller with null.
 */
#include "vp/filters/motion/motion_vectors_field.h"

#include <new>

#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {

Status MoravelMotionVectorsField::Create(Device& device, uint32_t widthInBlocks, uint32_t heightInBlocks,
                                         uint32_t blockWidth, uint32_t blockHeight, float scale,
                                         std::unique_ptr<MoravelMotionVectorsField>* pOut) {
  if (!ZYL_CHECK(pOut, "MoravelMotionVectorsField::Null pointer to creating object")) return Status::Fail;
  pOut->reset();
  constexpr SurfaceControlData kControl = {.pool = MemoryPool::PreferVisible};
  SurfacePtr vectors = MakeSurface(device, widthInBlocks, heightInBlocks, SurfaceFormatId::Xrgb8888, kControl);
  ZYL_CHECK(vectors, "MoravelMotionVectorsField::Create surface failed");
  SurfacePtr addInfo = MakeSurface(device, widthInBlocks, heightInBlocks, SurfaceFormatId::Xrgb8888, kControl);
  ZYL_CHECK(addInfo, "MoravelMotionVectorsField::Create surface failed");
  if (!vectors || !addInfo) return Status::Fail;

  auto field = Make<MoravelMotionVectorsField>();
  if (!field) return Status::Fail;
  const Plane& plane = *vectors->GetPlane();
  field->m_widthInBlocks = plane.GetWidthInFormat(PlaneFormat::R32);
  field->m_heightInBlocks = plane.GetHeight();
  field->m_pVectorsSurface = std::move(vectors);
  field->m_pAddInfoSurface = std::move(addInfo);
  field->m_blockWidth = blockWidth;
  field->m_blockHeight = blockHeight;
  field->m_scale = scale;
  *pOut = std::move(field);
  return Status::Ok;
}

Status VectorFieldPyramid::Create(Device& device, uint32_t width, uint32_t height, uint32_t levels, bool fineLevel,
                                  std::unique_ptr<VectorFieldPyramid>* pOut) try {
  constexpr uint32_t kFine = 8, kCoarse = 16;
  const auto even = [](uint32_t n) { return n + n % 2; };
  // Halves first, dropping the remainder, then rounds up to even: 36 gives 18, 34 gives 17 and
  // then 18, and 2 stays 2, so a grid never shrinks to nothing.
  const auto halved = [](uint32_t n) { return ((n >> 1) + 1) & ~1u; };
  if (!pOut) return Status::Fail;
  pOut->reset();

  auto pyramid = Make<VectorFieldPyramid>();
  if (!pyramid) return Status::OutOfMemory;
  uint32_t columns = even((width + kFine - 1) / kFine), rows = even((height + kFine - 1) / kFine);
  const auto add = [&](uint32_t blockSide, float scale) {
    std::unique_ptr<Field> field;
    const Status status = Field::Create(device, columns, rows, blockSide, blockSide, scale, &field);
    if (status == Status::Ok) pyramid->m_fields.push_back(std::move(field));
    return status;
  };
  if (fineLevel) ZYL_TRY(add(kFine, 2.0f));
  float scale = 1;
  // The counts are halved before the first level too, with or without a fine level. For 1920 x
  // 1080 the grid of 8s is 240 x 136, so the levels get 120 x 68, 60 x 34 and 30 x 18 blocks at
  // scales 1, 0.5 and 0.25.
  for (uint32_t level = 0; level < levels; ++level, scale /= 2) {
    columns = halved(columns);
    rows = halved(rows);
    ZYL_TRY(add(kCoarse, scale));
  }
  // With no coarse levels the fine entry stands alone and the base stays 0, since entry 1 would
  // not exist.
  if (fineLevel && pyramid->GetCount() >= 2) pyramid->m_baseLevel = 1;
  *pOut = std::move(pyramid);
  return Status::Ok;
} catch (const std::bad_alloc&) {
  return Status::OutOfMemory;
}

}  // namespace zyl
