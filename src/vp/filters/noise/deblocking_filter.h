// Removes the block edges that block-transform compression leaves on the 8 x 8 grid: two passes classify each block
// edge of the luma, three copy the frame and filter it across its vertical and horizontal block edges. The strength
// comes from the control centre or from the blockiness of the frame before, measured on the GPU.
#pragma once

#include "shaders/deblocking_constants.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/readback_pair.h"
#include "vp/filters/noise_filters.h"

namespace zyl {

class MoravelDeblockingFilter final : public VpFilter {
 public:
  static constexpr uint32_t kNoDeblocking = 0xFFFFFFFF;

  ~MoravelDeblockingFilter() override;

  Status ExecuteDetectors(Device& device, Surface& source, const RectF& rect, PointF position, bool chromaFlag);
  Status ExecuteRemovers(Device& device, Surface& lumaOut, Surface& chromaOut, Surface& lumaIn, Surface& chromaIn,
                         const RectF& rect, PointF position, bool chromaFlag);
  void ReleaseResources(Device& device) override;

  // 1 to 100 for a measured blockiness, or none below 0.25.
  static uint32_t StrengthOf(float blockiness);
  uint32_t GetStrength() const { return m_strength; }

 private:
  struct Geometry {
    static Geometry Of(const RectF& rect);
    // Too small for a whole block: nothing is measured or filtered.
    bool HasBlocks() const { return width >= 8 && height > 0; }

    uint32_t width = 0, height = 0;
    uint32_t blocksAcross = 0, blocksDown = 0;
    uint32_t groupsX = 0, groupsY = 0, copyGroupsX = 0, copyGroupsY = 0, blockinessGroupsX = 0, rows256 = 0;
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
  };

  Status AllocateDBResources(Device& device, const RectF& rect);
  Status AllocateConstantBuffers(Device& device);
  Status SetupCB1ForHABlockDetector(Device& device);
  Status SetupCurrentFrameCB1Params(Device& device, const Surface& input, const Surface& output,
                                    const Surface& chromaInput, const Surface& chromaOutput, uint32_t removalSwitch);
  void MeasureBlockiness(Device& device, const Surface& source, Status& status);

  bool m_allocated = false;
  Geometry m_geometry;
  WorkSurface m_weightsV, m_weightsH, m_flagsV, m_flagsH, m_weightsVPass2, m_weightsHPass2;
  ConstantBuffer m_detectPass1CB0, m_detectPass1CB1, m_detectPass2CB0, m_detectPass2CB1, m_copyCB0, m_copyCB1,
      m_removalCB0, m_removalCB1, m_blockinessCB0, m_blockinessCB1;
  ReadbackPair m_blockiness;
  uint32_t m_blockinessFrames = 0;
  uint32_t m_strength = kNoDeblocking;
  float m_smoothedBlockiness = 0;
  bool m_blockinessDetector = false;
};

}  // namespace zyl
