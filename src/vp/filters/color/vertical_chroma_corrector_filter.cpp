#include "vp/filters/color/vertical_chroma_corrector_filter.h"

#include "core/adapter/pavo_manager.h"
#include "core/device.h"
#include "core/performance.h"
#include "runtime/check.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/passes/compute_passes.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kCorrectorGroupSide = 8;

// One u32 at the start of registers 5 to 8.
struct CorrectorArguments {
  uint32_t reserved[20] = {};
  uint32_t lumaPitch = 0;
  uint32_t reserved1[3] = {};
  uint32_t widthInWords = 0;
  uint32_t reserved2[3] = {};
  uint32_t chromaRows = 0;
  uint32_t reserved3[3] = {};
  uint32_t strength = 0;
};
ZYL_OFFSET(CorrectorArguments, strength, 8 * 16);

}  // namespace

void MoravelVerticalChromaCorrectorFilter::ReleaseResources(Device& device) {
  m_grid.ReleaseResources(device);
  m_arguments.ReleaseResources(device);
  m_size.reset();
}

Status MoravelVerticalChromaCorrectorFilter::AllocateResources(Device& device, const Surface& src) {
  const Plane* pLuma = src.GetPlane(0);
  if (!pLuma) return Status::Fail;
  m_lumaPitch = pLuma->GetPitchInFormat(PlaneFormat::R8);
  m_globalX = AlignUp(src.GetWidth() >> 2, kCorrectorGroupSide);
  m_globalY = AlignUp(src.GetHeight() >> 1, kCorrectorGroupSide);
  const Status status =
      m_grid.Write(device, GridHeader::Of(static_cast<int32_t>(m_globalX), static_cast<int32_t>(m_globalY),
                                          kCorrectorGroupSide, kCorrectorGroupSide));
  if (!ZYL_CHECK(status == Status::Ok, "Vertical Chroma Corector Const Buffer0 Creation Failed!")) return status;
  if (!m_arguments) {
    const Status created = m_arguments.Create(device);
    if (!ZYL_CHECK(created == Status::Ok, "Vertical Chroma Corector Const Buffer1 Creation Failed!")) return created;
  }
  m_size = src.GetSize();
  return Status::Ok;
}

Status MoravelVerticalChromaCorrectorFilter::Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect) {
  const FilterScope scope(device, FilterId::VerticalChromaCorrector);
  // Without its grid nothing may run; the next frame tries again.
  if (m_size != src.GetSize() &&
      !ZYL_CHECK(AllocateResources(device, src) == Status::Ok, "Resource Allocation Failed!")) {
    m_size.reset();
    return Status::Fail;
  }

  const auto panel = static_cast<uint32_t>(device.GetPavoManager().GetChromaCorrectorStrength() / 10);
  const CorrectorArguments arguments{.lumaPitch = m_lumaPitch,
                                     .widthInWords = static_cast<uint32_t>(Truncate(srcRect.Width())) >> 2,
                                     .chromaRows = static_cast<uint32_t>(Truncate(srcRect.Height())) >> 1,
                                     .strength = Tweak(device, "ChromaCorrectorStrength", panel)};
  if (!ZYL_CHECK(m_arguments.Write(device, arguments) == Status::Ok, "CL kernel Argument Set-up Failed!")) {
    return Status::Fail;
  }

  const Plane* pLuma = src.GetPlane(0);
  const Plane* pChroma = src.GetPlane(1);
  const Plane* pOut = dst.GetPlane(1);
  if (!pLuma || !pChroma || !pOut) return Status::Fail;
  const Status status = RunComputePass(device, ShaderId::VerticalChromaCorrect,
                                       {.gridConstants = m_grid.GetPlane(),
                                        .constants = m_arguments.GetPlane(),
                                        .textures = {*pLuma, *pChroma},
                                        .buffers = {*pOut},
                                        .groups = {m_globalX / kCorrectorGroupSide, m_globalY / kCorrectorGroupSide}});
  ZYL_CHECK(status == Status::Ok, "Vertical Chroma Corector Failed!");
  return status;
}

}  // namespace zyl
