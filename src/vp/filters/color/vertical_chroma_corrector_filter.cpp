/*
 * Runs one compute pass that reads the luma and chroma of the source and writes new chroma to the
 * second plane of the destination. Execute rebuilds both constant buffers and the dispatch size
 * when the source size changes, then writes the buffers again and starts the pass. The written
 * flags and the remembered size last from frame to frame. ReleaseResources clears them together
 * with the buffers, so a new buffer does not count as written before its first successful write.
 */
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

// Threads per group in both directions. The dispatch size is aligned to it, so the divisions in
// Execute leave no remainder.
constexpr uint32_t kCorrectorGroupSide = 8;

// One u32 at the start of registers 5 to 8.
struct CorrectorArguments {
  // Twenty words fill registers 0 to 4 at 16 bytes each, which puts the luma pitch at byte 80, the
  // start of register 5.
  uint32_t reserved[20] = {};
  uint32_t lumaPitch = 0;
  uint32_t reserved1[3] = {};
  uint32_t widthInWords = 0;
  uint32_t reserved2[3] = {};
  uint32_t chromaRows = 0;
  uint32_t reserved3[3] = {};
  uint32_t strength = 0;
};
// The three filler words after each value move the next one to a new register, so the strength
// lies at 80 + 3 * 16 = 128 bytes.
ZYL_OFFSET(CorrectorArguments, strength, 8 * 16);

}  // namespace

void MoravelVerticalChromaCorrectorFilter::ReleaseResources(Device& device) {
  m_grid.ReleaseResources(device);
  m_arguments.ReleaseResources(device);
  m_gridWritten = false;
  m_argumentsWritten = false;
  // An empty size equals no surface size, so the next Execute allocates again.
  m_size.reset();
}

Status MoravelVerticalChromaCorrectorFilter::AllocateResources(Device& device, const Surface& src) {
  const Plane* pLuma = src.GetPlane(0);
  if (!pLuma) return Status::Fail;
  if (!m_grid) {
    const Status created = m_grid.Create(device);
    if (!ZYL_CHECK(created == Status::Ok, "Vertical Chroma Corector Const Buffer0 Creation Failed!")) return created;
  }
  if (!m_arguments) {
    const Status created = m_arguments.Create(device);
    if (!ZYL_CHECK(created == Status::Ok, "Vertical Chroma Corector Const Buffer1 Creation Failed!")) return created;
  }
  m_lumaPitch = pLuma->GetPitchInFormat(PlaneFormat::R8);
  // A source of 1920 by 1080 gives 480 by 540 threads, aligned to 480 by 544, hence 60 by 68
  // groups.
  m_globalX = AlignUp(src.GetWidth() >> 2, kCorrectorGroupSide);
  m_globalY = AlignUp(src.GetHeight() >> 1, kCorrectorGroupSide);
  // Set last, so a size is remembered only when both buffers exist.
  m_size = src.GetSize();
  return Status::Ok;
}

Status MoravelVerticalChromaCorrectorFilter::Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect) {
  const FilterScope scope(device, FilterId::VerticalChromaCorrector);
  // Without its buffers nothing may run; the next frame tries again.
  if (m_size != src.GetSize()) {
    ReleaseResources(device);
    if (!ZYL_CHECK(AllocateResources(device, src) == Status::Ok, "Resource Allocation Failed!")) {
      m_size.reset();
      return Status::Fail;
    }
  }

  // A buffer that cannot be written keeps what it held, and the pass runs on that; one that never held anything
  // would give the pass garbage, so then the frame fails.
  const Status gridWritten =
      m_grid.Write(device, GridHeader::Of(static_cast<int32_t>(m_globalX), static_cast<int32_t>(m_globalY),
                                          kCorrectorGroupSide, kCorrectorGroupSide));
  if (ZYL_CHECK(gridWritten == Status::Ok, "CL Execution Parameter Set-up Failed!")) m_gridWritten = true;

  // The fraction is lost: a setting of 57 gives 5, and one of 9 gives 0.
  const auto panel = static_cast<uint32_t>(device.GetPavoManager().GetChromaCorrectorStrength() / 10);
  // These sizes come from the rectangle, while the dispatch size comes from the whole source. A
  // width of 1923.7 is cut to 1923 and gives 480 words.
  const CorrectorArguments arguments{.lumaPitch = m_lumaPitch,
                                     .widthInWords = static_cast<uint32_t>(Truncate(srcRect.Width())) >> 2,
                                     .chromaRows = static_cast<uint32_t>(Truncate(srcRect.Height())) >> 1,
                                     .strength = Tweak(device, "ChromaCorrectorStrength", panel)};
  const Status argumentsWritten = m_arguments.Write(device, arguments);
  if (ZYL_CHECK(argumentsWritten == Status::Ok, "CL kernel Argument Set-up Failed!")) m_argumentsWritten = true;
  if (!m_gridWritten) return gridWritten;
  if (!m_argumentsWritten) return argumentsWritten;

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
