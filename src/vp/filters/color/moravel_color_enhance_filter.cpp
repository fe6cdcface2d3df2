/*
 * Enhances colour through lookup tables indexed by chroma. Six hue regions, shaped for either
 * vibrance or stretch, are uploaded and turned by one compute pass into two 256 x 256 tables; a
 * second pass applies these to the picture, together with a skin tone table and a fixed blue
 * region. The region buffer and tables are shared by both effects and rebuilt only while
 * m_rebuildPending is set, which a switch change, new resources or changed settings bring about.
 * Execute therefore allocates first, then updates the regions, then rebuilds, and applies last.
 */
#include "vp/filters/color/moravel_color_enhance_filter.h"

#include <cmath>
#include <numbers>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "runtime/check.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/passes/compute_passes.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using namespace color_enhance;

constexpr float kDegree = 0.017453292f;
constexpr float kPi = std::numbers::pi_v<float>;

std::array<float, 4> Degrees(float a, float b, float c, float d) {
  return {a * kDegree, b * kDegree, c * kDegree, d * kDegree};
}

// Red, yellow, green, cyan, blue and magenta of BT.709, 60° apart, from 103.45°.
ColorRegion RegionAt(uint32_t index) {
  ColorRegion region;
  // The angle is not wrapped: index 4 gives 343.45° and index 5 gives 403.45°, about 7.04 radians.
  region.hueCentre = (60.0f * static_cast<float>(index) + 103.45f) * kPi / 180;
  return region;
}

// Vibrance spares the saturated colours and the hues from 123.45° to 143.45°, where skin lies.
std::array<ColorRegion, kRegions> VibranceRegions() {
  std::array<ColorRegion, kRegions> regions;
  for (uint32_t i = 0; i < kRegions; ++i) {
    ColorRegion& region = regions[i] = RegionAt(i);
    region.rampA = {0, 0.5f, 0.85f, 0.94f};
    region.rampB = {0, 0.1f, 0.4f, 0.7f};
    // Offsets from the region's own centre: 60° to either side reaches exactly the centres of the
    // two neighbours.
    region.hueRamp = Degrees(-60, -30, 30, 60);
  }
  // Red ends early and yellow starts late, which opens the gap for skin: 103.45 + 20 = 123.45 and
  // 163.45 - 20 = 143.45.
  regions[0].hueRamp = Degrees(-60, -30, 10, 20);
  regions[1].hueRamp = Degrees(-20, -10, 30, 60);
  return regions;
}

// Shapes for colour stretch. Only the ramps and centres are set here; angle and gain come later
// from UpdateStretch.
std::array<ColorRegion, kRegions> StretchRegions() {
  struct Row {
    std::array<float, 4> rampA;
    std::array<float, 4> hueRamp;  // degrees
    std::array<float, 4> rampB;
  };
  // Rows follow the index order of RegionAt, so moving one would give its shape to another hue.
  // The first, for red at 103.45°, spans 58.45° to 163.45°.
  constexpr Row kRows[kRegions] = {
      {{0, 0.05f, 0.7f, 1.0f}, {-45, -15, 30, 60}, {0.025f, 0.15f, 0.75f, 1.2f}},
      {{0, 0.5f, 0.95f, 1.0f}, {-30, -15, 15, 30}, {0.025f, 0.1f, 0.65f, 1.2f}},
      {{0, 0, 0.85f, 1.0f}, {-60, -30, 45, 60}, {0.025f, 0.1f, 0.65f, 1.2f}},
      {{0, 0.2f, 0.95f, 1.0f}, {-30, -5, 5, 30}, {0.025f, 0.15f, 0.65f, 1.1f}},
      {{0, 0, 0.75f, 1.0f}, {-72, -45, 30, 60}, {0.025f, 0.1f, 0.7f, 1.1f}},
      {{0, 0.1f, 0.95f, 1.0f}, {-45, -180.0f / 7, 30, 60}, {0.025f, 0.15f, 0.75f, 1.3f}},
  };
  std::array<ColorRegion, kRegions> regions;
  for (uint32_t i = 0; i < kRegions; ++i) {
    ColorRegion& region = regions[i] = RegionAt(i);
    const auto& [a, hue, b] = kRows[i];
    region.rampA = a;
    region.hueRamp = Degrees(hue[0], hue[1], hue[2], hue[3]);
    region.rampB = b;
  }
  return regions;
}

// Bright pixels near grey, towards blue.
constexpr ColorRegion kBlueStretch = {.rampA = {0.5f, 0.94f, 1.0f, 1.0f},
                                      .hueRamp = {-kPi, -kPi, kPi, kPi},
                                      .rampB = {0, 0, 0.02f, 0.08f},
                                      .gain = 1.0f,
                                      .weight = 0,
                                      .shiftA = 10.0f,
                                      .shiftB = -5.0f};

// Both passes divide their thread grids by this side, so a grid has to be a multiple of 8 or its
// last threads would be lost.
constexpr int32_t kGroupSide = 8;

uint32_t PitchInWords(const Plane& plane) { return plane.GetPitchInFormat(PlaneFormat::R32); }

// Hands the status back unchanged, so that checks can nest: the inner one names the step, the
// outer one the method, and a single failure may be reported at several levels.
Status Checked(ReportSite site, Status status, const char* pMessage) {
  if (status != Status::Ok) ReportAssertion(site, pMessage);
  return status;
}

// Once the buffer exists, only its lock can fail a write.
Status CheckedWrite(ReportSite site, Status status, const ConstantBuffer& buffer, const char* pLockMessage,
                    const char* pMessage) {
  // A failed write to an existing buffer reports both messages, the lock first; without a buffer
  // only the general one appears.
  if (status != Status::Ok && buffer) ReportAssertion(site, pLockMessage);
  return Checked(site, status, pMessage);
}

}  // namespace

// The size comes from the uncut edges, not from the cut ones: 10.6 to 20.4 gives left 10 and width
// 9, though the cut edges lie 10 apart.
EnhanceRect EnhanceRect::Of(const RectF& rect) {
  return {static_cast<int32_t>(rect.left), static_cast<int32_t>(rect.top), static_cast<int32_t>(rect.right - rect.left),
          static_cast<int32_t>(rect.bottom - rect.top)};
}

// The tables and the regions belong to the caller, who must have written the regions beforehand;
// this class owns just the two constant buffers of its pass.
Status MoravelColorStretchAlgorithm::Execute(Device& device, Surface& stretchLut, Surface& addLut,
                                             ConstantBuffer& regions) {
  ZYL_TRY(Checked(ZYL_SITE, AllocateResources(device), "MoravelColorStretchAlgorithm::AllocateResources failed"));
  return Checked(ZYL_SITE, GenerateLUTs(device, stretchLut, addLut, regions),
                 "MoravelColorStretchAlgorithm::GenerateLUTs failed");
}

Status MoravelColorStretchAlgorithm::AllocateResources(Device& device) {
  // Inside the lambda ZYL_TRY can leave early and still reach the release below, so a failure on
  // the second buffer drops the first too. Buffers that exist are kept, which makes repeated calls
  // cheap.
  const Status status = [&] {
    if (!m_grid) {
      ZYL_TRY(Checked(ZYL_SITE, m_grid.Create(device),
                      "Constant buffer 0 creation failed for color stretch lut generation shader"));
    }
    if (!m_arguments) {
      ZYL_TRY(Checked(ZYL_SITE, m_arguments.Create(device),
                      "Constant buffer 1 creation failed for color stretch lut generation shader"));
    }
    return Status::Ok;
  }();
  if (status != Status::Ok) ReleaseResources(device);
  return status;
}

// Colour stretch: one thread for each chroma pair.
Status MoravelColorStretchAlgorithm::GenerateLUTs(Device& device, Surface& stretchLut, Surface& addLut,
                                                  ConstantBuffer& regions) {
  constexpr int32_t kEntries = 256;
  ZYL_TRY(CheckedWrite(
      ZYL_SITE, FillBlockGridConstantBuffer(device, m_grid, kEntries, kEntries, 2, kGroupSide, kGroupSide), m_grid,
      "Constant buffer 0 locking failed", "Setting up OpenCL AIB info failed for Color Stretch LUT Generation shader"));
  ZYL_TRY(Checked(ZYL_SITE, m_arguments.Write(device, std::array<uint32_t, 4>{}),
                  "Color Stretch LUT Generation shader constant buffer 1 locking failed"));
  // 256 / 8 = 32 groups each way, or 65,536 threads. The order of the buffers decides the slots in
  // which the shader finds them: the two tables first, then the regions.
  return Checked(ZYL_SITE,
                 RunComputePass(device, ShaderId::ColorStretchLut,
                                {.gridConstants = m_grid.GetPlane(),
                                 .constants = m_arguments.GetPlane(),
                                 .buffers = {*stretchLut.GetPlane(), *addLut.GetPlane(), regions.GetPlane()},
                                 .groups = {kEntries / kGroupSide, kEntries / kGroupSide}}),
                 "Color Stretch LUT Generation shader execution failed");
}

void MoravelColorStretchAlgorithm::ReleaseResources(Device& device) {
  m_grid.ReleaseResources(device);
  m_arguments.ReleaseResources(device);
}

MoravelColorEnhanceFilter::MoravelColorEnhanceFilter()
    : m_stretchRegions(StretchRegions()), m_vibranceRegions(VibranceRegions()) {}

void MoravelColorEnhanceFilter::ReleaseResources(Device& device) {
  for (ConstantBuffer* pBuffer : {&m_grid, &m_arguments, &m_regions, &m_blueRegion}) pBuffer->ReleaseResources(device);
  for (WorkSurface* pSurface : {&m_skinToneLut, &m_colorStretchLut, &m_colorStretchAddLut})
    pSurface->ReleaseResources(device);
  // Makes the next AllocateResources build everything again, even at an unchanged size.
  m_allocated = false;
  m_skinTone.ReleaseResources(device);
  m_colorStretch.ReleaseResources(device);
}

// Makes everything or keeps nothing. `created` is true only when this call made the resources,
// which tells Execute that the tables hold no colours yet.
Status MoravelColorEnhanceFilter::AllocateResources(Device& device, Size size, bool& created) {
  created = false;
  // The tables have a fixed size, but ApplyLUT takes its grid from m_size, so a new source size
  // must pass through here.
  if (m_allocated && size == m_size) return Status::Ok;
  if (m_allocated) ReleaseResources(device);
  m_size = size;
  // This wipes the gains and angles set earlier. Execute has to mark a rebuild and run the Update
  // methods afterwards, or the defaults would stay in force.
  m_stretchRegions = StretchRegions();
  m_vibranceRegions = VibranceRegions();

  const auto made = [&]() -> Status {
    ZYL_TRY(Checked(ZYL_SITE, m_grid.Create(device),
                    "Constant buffer 0 creation failed for color enhance apply lut shader"));
    ZYL_TRY(Checked(ZYL_SITE, m_arguments.Create(device),
                    "Constant buffer 1 creation failed for color management apply lut shader"));
    if (!m_skinToneLut.Ensure(device, {256, 256}, SurfaceFormatId::Xx88, kCpuVisible)) {
      ZYL_CHECK(false, "Skin Tone LUT surface creation failed");
      return Status::OutOfMemory;
    }
    BltSrv& blt = device.GetBltSrv();
    const std::pair<WorkSurface*, SurfaceFormatId> tables[] = {{&m_colorStretchLut, SurfaceFormatId::Xx88},
                                                               {&m_colorStretchAddLut, SurfaceFormatId::Xrgb8888}};
    for (const auto& [pTable, format] : tables) {
      if (!pTable->Ensure(device, {256, 256}, format, kCpuVisible)) {
        ZYL_CHECK(false, pTable == &m_colorStretchLut ? "Color Stretch UV LUT surface creation failed"
                                                      : "Color Stretch UV Add LUT surface creation failed");
        return Status::OutOfMemory;
      }
      // ApplyLUT binds both tables even when neither colour effect is on, so they start from zeros
      // instead of leftover memory.
      ZYL_TRY(blt.FillSurface(device, **pTable, 0));
    }
    ZYL_TRY(Checked(ZYL_SITE, m_regions.Create(device), "Color Enhance Color Regions surface creation failed"));
    ZYL_TRY(Checked(ZYL_SITE, m_blueRegion.Create(device),
                    "Color Enhance Blue Stretch Color Region surface creation failed"));
    // The blue region is constant, so it is written once here and not with the other regions.
    return CheckedWrite(ZYL_SITE, m_blueRegion.Write(device, kBlueStretch), m_blueRegion,
                        "Color Enhance blue stretch color region surface locking failed",
                        "Color Enhance Blue Stretch Color Region surface update failed");
  };
  if (const Status status = made(); status != Status::Ok) {
    ReleaseResources(device);
    return status;
  }
  // Set only after every step succeeded, so a failed attempt is tried again on the next call.
  m_allocated = created = true;
  return Status::Ok;
}

MoravelColorEnhanceFilter::Switches MoravelColorEnhanceFilter::ReadSwitches(const Device& device) const {
  using enum Capability;
  Switches switches{.vibrance = Tweak(device, "EnhanceColorVibrance", HasMode(device, ColorVibrance)),
                    .stretch = Tweak(device, "EnhanceColorStretch", HasMode(device, ColorStretch)),
                    .skin = Tweak(device, "EnhanceFleshTone", HasMode(device, Fleshtone)),
                    .blue = Tweak(device, "EnhanceBlueStretch", HasMode(device, BlueStretch))};
  // Both effects would fill the same region buffer and tables, so only one can run; stretch wins.
  if (switches.stretch) switches.vibrance = false;
  return switches;
}

void MoravelColorEnhanceFilter::UpdateVibrance(const Device& device) {
  const float vibrance = Tweak(device, "EnhanceVibranceLevel", device.GetPavoManager().GetColorVibrance());
  // While a rebuild is pending the gains are set even for an unchanged level, because
  // AllocateResources may just have reset them.
  if (vibrance == m_lastVibrance && !m_rebuildPending) return;
  m_lastVibrance = vibrance;
  // A level of 0 gives a gain of 1, and a level of 1 gives 1.25; all six regions share it.
  for (ColorRegion& region : m_vibranceRegions) region.gain = vibrance * 0.25f + 1.0f;
  m_rebuildPending = true;
}

// The control centre's angle and gain for each region, taken only while it says colour stretch is on.
void MoravelColorEnhanceFilter::UpdateStretch(const Device& device) {
  const PAVOManager& panel = device.GetPavoManager();
  const ColorStretchRegions wanted = panel.GetColorStretch();
  // Looks for the first region that differs from what is stored. The exact float comparison works
  // because the stored values were made by the same arithmetic from the same inputs.
  for (uint32_t i = 0; i < kRegions; ++i) {
    const float angle = wanted[i].angle * kDegree;
    // The panel's gain is in percent: 150 becomes 1.5.
    const float gain = Tweak(device, "EnhanceStretchGain", wanted[i].gain * 0.01f);
    if (angle == m_stretchRegions[i].hueShift && gain == m_stretchRegions[i].gain) continue;
    // While the panel has stretch off, a difference is passed over and the regions keep their last
    // values.
    if (!panel.IsColorStretchOn()) continue;
    // One difference is enough to take over all six regions, since they are uploaded as a whole;
    // the next call then finds them equal and asks for no rebuild.
    for (uint32_t k = 0; k < kRegions; ++k) {
      m_stretchRegions[k].hueShift = wanted[k].angle * kDegree;
      m_stretchRegions[k].gain = Tweak(device, "EnhanceStretchGain", wanted[k].gain * 0.01f);
    }
    m_rebuildPending = true;
    return;
  }
}

Status MoravelColorEnhanceFilter::Execute(Device& device, Surface& dst, Surface& src, Surface& lumaSrc,
                                          const RectF& rect) {
  const FilterScope scope(device, FilterId::MoravelColorEnhance);
  const Switches switches = ReadSwitches(device);
  // The shared tables hold the regions of one effect, so a change between the two makes them
  // stale. Skin and blue are not compared: they reach the apply pass as flags on each call.
  if (switches.vibrance != m_switches.vibrance || switches.stretch != m_switches.stretch) m_rebuildPending = true;
  m_switches = switches;
  m_rect = EnhanceRect::Of(rect);

  bool created = false;
  ZYL_TRY(Checked(ZYL_SITE, AllocateResources(device, src.GetSize(), created),
                  "MoravelColorEnhanceFilter::AllocateResources failed"));
  if (created) m_rebuildPending = true;

  // These come after the allocation, which may have reset the regions, and before the upload that
  // reads them.
  if (switches.vibrance) UpdateVibrance(device);
  if (switches.stretch) UpdateStretch(device);
  // The skin table stays outside the rebuild flag, because it is worked out from the current
  // picture.
  if (switches.skin) {
    ZYL_TRY(
        Checked(ZYL_SITE,
                m_skinTone.Execute(device, *m_skinToneLut, src, lumaSrc, rect, device.GetPavoManager().GetFleshtone()),
                "MoravelSkinToneAlgorithm::Execute failed"));
  }
  // The tables wait for a frame on which both the regions and the tables were made.
  if ((switches.vibrance || switches.stretch) && m_rebuildPending) {
    // Regions go first, as the table pass reads them from this buffer. With both effects off the
    // flag stays set, and the work is done once one of them is on.
    ZYL_TRY(CheckedWrite(ZYL_SITE, m_regions.Write(device, switches.stretch ? m_stretchRegions : m_vibranceRegions),
                         m_regions, "Color Enhance color regions surface locking failed",
                         "MoravelColorEnhanceFilter::UpdateColorRegionsSurfaces failed"));
    ZYL_TRY(Checked(ZYL_SITE, m_colorStretch.Execute(device, *m_colorStretchLut, *m_colorStretchAddLut, m_regions),
                    "MoravelColorStretchAlgorithm::Execute failed"));
    m_rebuildPending = false;
  }
  // Runs even with every switch off, being the only step that is given `dst`.
  return Checked(ZYL_SITE, ApplyLUT(device, dst, src, lumaSrc), "MoravelColorEnhanceFilter::ApplyLUT failed");
}

Status MoravelColorEnhanceFilter::ApplyLUT(Device& device, Surface& dst, Surface& src, Surface& lumaSrc) {
  const Plane* pDstChroma = dst.GetPlane(1);
  const Plane* pDstLuma = dst.GetPlane(0);
  const Plane* pChroma = src.GetPlane(1);
  // Luma may come from another surface than chroma, so each source is asked only for the plane it
  // supplies.
  const Plane* pLuma = lumaSrc.GetPlane(0);
  if (!pDstChroma || !pDstLuma || !pChroma || !pLuma) return Status::Fail;

  const uint32_t words = m_size.width >> 2;
  // A thread covers four bytes across and one chroma row, or two luma rows, down. 1920 x 1080
  // gives 480 x 540, raised to 480 x 544 threads, or 60 x 68 groups.
  const uint32_t globalX = AlignUp(DivideRoundUp(m_size.width, 4u), 8u);
  const uint32_t globalY = AlignUp(DivideRoundUp(m_size.height, 2u), 8u);
  ZYL_TRY(CheckedWrite(ZYL_SITE,
                       FillBlockGridConstantBuffer(device, m_grid, static_cast<int32_t>(globalX),
                                                   static_cast<int32_t>(globalY), 2, kGroupSide, kGroupSide),
                       m_grid, "Constant buffer 0 locking failed",
                       "Setting up OpenCL AIB info failed for color enhance apply lut shader"));
  // Both sizes share the width in words, since a row of interleaved chroma has as many bytes as a
  // luma row; only the number of rows is halved. The shader needs them because the grid may reach
  // past the picture. Vibrance and stretch share one flag, as the tables already carry the
  // difference.
  const ApplyArguments arguments{.chromaSize = ImageSizeRows::Of(words, m_size.height >> 1),
                                 .lumaSize = ImageSizeRows::Of(words, m_size.height),
                                 .skinOn = {m_switches.skin},
                                 .colorOn = {m_switches.vibrance || m_switches.stretch},
                                 .blueOn = {m_switches.blue},
                                 .chromaPitch = {PitchInWords(*pDstChroma)},
                                 .lumaPitch = {PitchInWords(*pDstLuma)},
                                 .firstColumn = {m_rect.FirstColumn()},
                                 .lastColumn = {m_rect.LastColumn()},
                                 .firstRow = {m_rect.FirstRow()},
                                 .lastRow = {m_rect.LastRow()}};
  ZYL_TRY(CheckedWrite(ZYL_SITE, m_arguments.Write(device, arguments), m_arguments,
                       "Color Enhance Apply LUT shader constant buffer 1 locking failed",
                       "Setting up Color enhance apply lut shader arguments failed"));
  // All tables are bound whatever the switches say, and the flags in the arguments tell the shader
  // which effects are on. The buffer order is part of the agreement with the shader: the target
  // planes, then the tables, then the regions.
  return Checked(
      ZYL_SITE,
      RunComputePass(device, ShaderId::ColorEnhanceApplyLut,
                     {.gridConstants = m_grid.GetPlane(),
                      .constants = m_arguments.GetPlane(),
                      .textures = {*pChroma, *pLuma},
                      .buffers = {*pDstChroma, *pDstLuma, *m_skinToneLut->GetPlane(), *m_colorStretchLut->GetPlane(),
                                  *m_colorStretchAddLut->GetPlane(), m_regions.GetPlane()},
                      .groups = {globalX / kGroupSide, globalY / kGroupSide},
                      .recordConstants = m_blueRegion.GetPlane()}),
      "Color Enhance apply lut shader execution failed");
}

}  // namespace zyl
