// Removes mosquito noise, the ringing that block-transform compression leaves around edges, from the luma: the
// detectors classify pixels, 8 x 8 blocks and sectors and leave a gain per pixel on the GPU; the remover then runs an
// edge-preserving smoother, steered by that gain and a table of 32 weights, once or twice. One strength from 0 to 1
// sets everything, between three presets that the frame size also moves.
#pragma once

#include <array>

#include "shaders/mosquito_constants.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/noise_filters.h"

namespace zyl {

struct MosquitoDetectorParams {
  int32_t edgeLevel = 0;    // a pixel of this local range or more is left alone
  int32_t strongLevel = 0;  // a cell of this range or more is an edge that rings
  int32_t activeLevel = 0;  // a cell above this range is busy
  std::array<int32_t, 4> sectorClassify{};
  int32_t lutStrengthPercent = 0;
  int32_t removeGainPercent = 0;
  int32_t twoPassRemove = 0;
  std::array<float, 8> lutCoeff{};
  uint32_t fixedStrength = 0;
  uint32_t removeMode = 0;

  bool operator==(const MosquitoDetectorParams&) const = default;
};

// The 32 weights by difference in levels, then the fixed rows behind them.
using MosquitoRemoveLut = std::array<float, 64>;

class MoravelMosquitoNRFilter final : public VpFilter {
 public:
  // The strength that the fixed-strength switch gives: 2 / (1 + sqrt 5).
  static constexpr float kFixedStrength = 0.618034f;

  ~MoravelMosquitoNRFilter() override;

  static void ComputeDetectorParams(float strength, uint32_t width, uint32_t height, MosquitoDetectorParams& params);
  static void ComputeRemoveLut(MosquitoRemoveLut& table, float strength, const MosquitoDetectorParams& params);

  Status ExecuteDetectors(Device& device, Surface& source, const RectF& rect, PointF position, float strength,
                          float secondValue, bool fixedStrength, bool chromaFlag);
  // Luma only; the chroma pair is not touched.
  Status ExecuteRemovers(Device& device, Surface& lumaOut, Surface& chromaOut, Surface& lumaIn, Surface& chromaIn,
                         const RectF& rect, PointF position, bool chromaFlag);
  void ReleaseResources(Device& device) override;

  const MosquitoDetectorParams& GetParams() const { return m_current; }

 private:
  struct Geometry {
    static Geometry Of(uint32_t width, uint32_t height);

    uint32_t width = 0, height = 0;
    uint32_t alignedWidth = 0, edgePitch = 0, halfWidth = 0, halfHeight = 0, flagPitch = 0;
    // Groups of each pass.
    uint32_t pixelGroupsX = 0, pixelGroupsY = 0, blockGroupsX = 0, blockGroupsY = 0, sectorGroupsX = 0,
             sectorGroupsY = 0, maximumGroupsX = 0, maximumGroupsY = 0;
  };

  // Without `sizedBySource` a picture of another size keeps the maps that the detectors made.
  Status AllocateResources(Device& device, const Surface& source, bool sizedBySource = true);
  Status AllocateConstantBuffers(Device& device);
  Status RunDetectors(Device& device, const Surface& source);
  Status RemoveInterior(Device& device, Surface& lumaOut, const Surface& lumaIn, const RectF& margins);
  Status ShowStrength(Device& device, Surface& lumaOut);

  bool m_allocated = false;
  Geometry m_geometry;
  uint32_t m_sourcePitch = 0;
  MosquitoDetectorParams m_current;
  WorkSurface m_edgeMap, m_flagMap, m_blockMap, m_textureInfo, m_mosquitoMap, m_gainMap, m_temporary;
  ConstantBuffer m_pixelClassifyCB0, m_pixelClassifyCB1, m_blockClassifyCB0, m_blockClassifyCB1, m_sectorClassifyCB0,
      m_sectorClassifyCB1, m_maximumCB0, m_maximumCB1, m_removeCB0, m_removeCB1PassOne, m_removeCB1PassTwo;
  ConstantBuffer m_removeLut{sizeof(MosquitoRemoveLut)};
};

}  // namespace zyl
