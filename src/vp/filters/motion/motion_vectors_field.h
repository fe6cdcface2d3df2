// One motion-vector field on a grid of blocks, and a pyramid of them: a vectors surface and a surface of side
// information, one 32-bit element to a block each, laid out as shaders/motion_vectors.h says.
#pragma once

#include <memory>
#include <vector>

#include "core/surface/surface.h"

namespace zyl {

class MoravelMotionVectorsField {
 public:
  // A field is made whole or not at all. `out` is cleared on failure.
  static Status Create(Device& device, uint32_t widthInBlocks, uint32_t heightInBlocks, uint32_t blockWidth,
                       uint32_t blockHeight, float scale, std::unique_ptr<MoravelMotionVectorsField>* pOut);

  Surface& Vectors() const { return *m_pVectorsSurface; }
  Surface& AddInfo() const { return *m_pAddInfoSurface; }
  uint32_t GetWidthInBlocks() const { return m_widthInBlocks; }
  uint32_t GetHeightInBlocks() const { return m_heightInBlocks; }
  uint32_t GetBlockWidth() const { return m_blockWidth; }
  uint32_t GetBlockHeight() const { return m_blockHeight; }
  // How many of the field's counts make one pixel of the full picture.
  float GetScale() const { return m_scale; }

 private:
  SurfacePtr m_pVectorsSurface;
  SurfacePtr m_pAddInfoSurface;
  uint32_t m_widthInBlocks = 0;  // the vectors plane's width, in elements
  uint32_t m_heightInBlocks = 0;
  uint32_t m_blockWidth = 0;
  uint32_t m_blockHeight = 0;
  float m_scale = 0;
};

// Entry 0 is the finest. With a level of 8 x 8 blocks over the full picture, entry 1 is the base of the 16 x 16
// levels, each over one level of the image pyramid.
class VectorFieldPyramid {
 public:
  using Field = MoravelMotionVectorsField;

  // The estimators' rule: with c0 and r0 the blocks of 8 over the picture, rounded up to even counts, the 8 x 8 level
  // (scale 2), then `levels` levels of 16 x 16 blocks whose counts are halved and rounded up to even counts, from scale
  // 1 down by halves. A partial pyramid is not kept.
  static Status Create(Device& device, uint32_t width, uint32_t height, uint32_t levels, bool fineLevel,
                       std::unique_ptr<VectorFieldPyramid>* pOut);

  uint32_t GetCount() const { return static_cast<uint32_t>(m_fields.size()); }
  // Null beyond the count.
  Field* Get(uint32_t entry) const { return entry < GetCount() ? m_fields[entry].get() : nullptr; }
  uint32_t GetBaseLevel() const { return m_baseLevel; }
  // Trades one entry with the same entry of another pyramid of the same shape.
  void Swap(uint32_t entry, VectorFieldPyramid& other) { m_fields[entry].swap(other.m_fields[entry]); }

 private:
  std::vector<std::unique_ptr<Field>> m_fields;
  uint32_t m_baseLevel = 0;
};

}  // namespace zyl
