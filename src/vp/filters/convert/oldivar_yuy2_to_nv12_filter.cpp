/*
 * Converts a whole packed picture to NV12 with a single compute dispatch, one thread group for
 * each tile of 32 by 32 pixels. Convert writes the dispatch block and the constants first, then
 * runs the pass and flushes the command buffer; a failing step returns before the flush.
 */
#include "vp/filters/convert/oldivar_yuy2_to_nv12_filter.h"

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "shaders/yuy2_to_nv12_constants.h"
#include "vp/filters/passes/compute_passes.h"

namespace zyl {

Status OldivarYuy2ToNv12CsFilter::Convert(Device& device, const Plane& packed, const Plane& luma) {
  constexpr int32_t kTileSide = 32;
  constexpr Int2 kGroup = {4, 16};
  constexpr uint32_t kWord = sizeof(uint32_t);
  // The chroma is found through the sample that owns the luma plane, so `luma` has to belong to a
  // surface with a second plane.
  const Plane* pChroma = luma.GetSample().GetPlane(1);
  if (!pChroma) return Status::Fail;

  // The program sees both planes as one buffer.
  const auto chromaStart = static_cast<uint32_t>((pChroma->GetGpuAddress() - luma.GetGpuAddress()) / kWord);
  // The destination pitch and the chroma start both count 32-bit words. Chroma that begins 2211840
  // bytes after the luma starts at word 552960.
  const Yuy2ToNv12Constants constants{.sourcePitch = static_cast<int32_t>(packed.GetPitchInFormat(PlaneFormat::Rgba32)),
                                      .destPitch = static_cast<int32_t>(luma.GetPitchInFormat(PlaneFormat::R32)),
                                      .chromaStart = static_cast<int32_t>(chromaStart),
                                      .size = {static_cast<int32_t>(packed.GetWidthInFormat(PlaneFormat::Rg8)),
                                               static_cast<int32_t>(packed.GetHeight())}};
  // Rounds up, so a partly filled tile still gets a group: 1920 by 1080 gives 60 by 34.
  const Int2 groups = (constants.size + kTileSide - 1) / kTileSide;
  ZYL_TRY(FillBlockGridConstantBuffer(device, m_grid, groups.x * kGroup.x, groups.y * kGroup.y, GridHeader::kDimensions,
                                      kGroup.x, kGroup.y));
  ZYL_TRY(m_constants.Write(device, constants));

  ZYL_TRY(RunComputePass(device, ShaderId::Yuy2ToNv12,
                         {.gridConstants = m_grid.GetPlane(),
                          .constants = m_constants.GetPlane(),
                          .buffers = {packed, luma},
                          .groups = {static_cast<uint32_t>(groups.x), static_cast<uint32_t>(groups.y)}}));
  device.GetGraphicsCmdBuf().Flush();
  return Status::Ok;
}

void OldivarYuy2ToNv12CsFilter::ReleaseResources(Device& device) {
  Yuy2ToNv12CsFilter::ReleaseResources(device);
  ReleaseAll(device, m_grid, m_constants);
}

}  // namespace zyl
