/*
 * Steadies a picture by warping it with the measured motion and, in the fusing modes, blends in
 * frames from a ring of earlier sources. Each call prepares the resources, updates the ring, runs
 * one shader pass for luma and one for chroma, and then makes any postponed copy into the ring.
 * The ring, its write index and the valid flags last between calls, and a slot serves as history
 * only while its flag is set. The second version runs all of this first and then passes the
 * finished target to a logo manager. Resources have to be released explicitly before destruction,
 * as the destructors check.
 */
#include "vp/filters/motion/warp_fuse_filter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <vector>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_filters.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/performance.h"
#include "core/video/video_process_params.h"
#include "runtime/check.h"
#include "vp/filters/base/coefficients.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/motion/motion_tuning.h"
#include "vp/filters/passes/warp_fuse_shader.h"
#include "zyl/settings.h"

namespace zyl {
namespace {

using EdgeMode = WarpFuseShader::EdgeMode;

constexpr uint32_t kFilterPhases = 128;
constexpr uint32_t kLumaPlane = 0, kChromaPlane = 1;

// Steps back through the ring. Reducing the steps and adding two full turns keeps the unsigned
// subtraction from wrapping: were there 5 frames, three steps back from slot 1 would be (1 + 10 -
// 3) % 5 = 3.
constexpr uint32_t Older(uint32_t slot, uint32_t steps = 1) {
  return (slot + OldivarWarpFuseFilter::kFrames * 2 - steps % OldivarWarpFuseFilter::kFrames) %
         OldivarWarpFuseFilter::kFrames;
}

// The split-screen demo, as the feature manager and the control centre set it.
struct SplitDemo {
  bool active = false;
  float split = 0;
};

SplitDemo DemoOf(const Device& device) {
  const uint32_t demo = CurrentMode(device, Capability::DemoMode);
  const uint32_t shake = CurrentMode(device, Capability::CameraShake);
  const bool sideBySide = device.GetPavoManager().IsCameraShakeSideBySideOn();
  const bool wanted = sideBySide && (shake & (mode::kCameraShakeVer2 | mode::kCameraShakeVer3)) && (demo & 2);
  // A nonzero split sends the frame to the demo shaders in Execute, where `active` is not
  // consulted. With side by side on, version 2 therefore clears `active` and asks for a split of 1
  // instead.
  return {.active = (demo & 2) && !((shake & mode::kCameraShakeVer2) && sideBySide),
          .split = Tweak(device, "WarpFuseDemoSplit", wanted ? 1.0f : 0.0f)};
}

// The blit's background in the order of a plane's channels: luma, then the two chroma values, then alpha.
BorderColor BackgroundOf(const VideoProcessParamsBlt& blt) {
  // Maps 16-bit channels to the range 0 to 1.
  const AyuvColor<uint16_t>& c = blt.backgroundColor;
  constexpr float kFull = 65535;
  return {c.y / kFull, c.cb / kFull, c.cr / kFull, c.alpha / kFull};
}

RectF HalfRect(const RectF& rect) { return rect.Scaled(0.5f, 0.5f); }

// The debug overlay's rectangles, in the order in which they are drawn. A bar is a grey background with a lighter
// column that rises from its foot by its value.
class OverlayPainter {
 public:
  static constexpr uint32_t kBlack = 0, kGrey = 0x888888, kWhite = 0xffffff, kDark = 0x444444;

  struct Area {
    RectF rect;
    uint32_t colour = 0;
  };

  explicit OverlayPainter(const RectF& rect) : m_right(rect.right), m_bottom(rect.bottom) {}

  // Each side given by its distance from the rectangle's right or bottom.
  void Fill(float left, float top, float right, float bottom, uint32_t colour) {
    // Left and top are the larger distances: 13, 73, 9, 9 in a 1920 x 1080 rectangle covers x 1907
    // to 1911 and y 1007 to 1071.
    m_areas.push_back({{m_right - left, m_bottom - top, m_right - right, m_bottom - bottom}, colour});
  }
  void Bar(float left, float right, float top, uint32_t value, float scale, uint32_t colour) {
    Fill(left, top, right, 9, kGrey);
    // The height is cut to whole pixels. At a scale of 4.266667 a value of 3 rises 12 pixels, and
    // 15 rises 64, which fills a bar whose top is 73.
    Fill(left, 9 + static_cast<float>(static_cast<int32_t>(static_cast<float>(value) * scale)), right, 9, colour);
  }
  void Mark(bool set, float left, float top, float right, float bottom) {
    if (set) Fill(left, top, right, bottom, kWhite);
  }

  std::span<const Area> Areas() const { return m_areas; }

 private:
  float m_right, m_bottom;
  std::vector<Area> m_areas;
};

// Layout 1: the two four-bit fields of the status word, a bar for each model's share with its counted mark, the
// share of the other models and the coverage mark, and the first two flags.
void PaintFirstLayout(OverlayPainter& paint, uint32_t n, uint32_t v, uint32_t f) {
  const auto width = static_cast<float>(5 * n + 24);
  paint.Fill(width, 79, 8, 8, OverlayPainter::kBlack);
  paint.Bar(13, 9, 73, v & 15, 4.266667f, OverlayPainter::kWhite);
  paint.Bar(18, 14, 73, (v >> 4) & 15, 4.266667f, OverlayPainter::kWhite);
  for (uint32_t i = 0; i < n; ++i) {
    // Model 0 stands leftmost: with four models its bar spans 43 to 39 from the right, and model 3
    // spans 28 to 24.
    const auto o = static_cast<float>(5 * (n - 1 - i));
    const uint32_t shift = 8 + 4 * i;
    // Each model takes four bits from bit 8 upwards, three for the share and one for the mark.
    // From model 6 on the shift reaches 32, which is undefined for a 32-bit value, so the bar
    // stays empty.
    paint.Bar(28 + o, 24 + o, 43, shift < 32 ? (v >> shift) & 7 : 0, 4.571429f, OverlayPainter::kWhite);
    paint.Mark(shift + 3 < 32 && (v >> (shift + 3)) & 1, 28 + o, 48, 24 + o, 44);
  }
  paint.Bar(23, 19, 43, (v >> 16) & 7, 4.571429f, OverlayPainter::kDark);
  paint.Mark((v >> 19) & 1, 23, 48, 19, 44);
  paint.Mark(f & 1, 13, 78, 9, 74);
  paint.Mark((f >> 1) & 1, 18, 78, 14, 74);
}

// Layout 2: the four four-bit fields of the status word, the first five flags, a mark for each model and the
// four-bit level of the flag word.
void PaintSecondLayout(OverlayPainter& paint, uint32_t n, uint32_t v, uint32_t f) {
  paint.Fill(34, 79, 8, 8, OverlayPainter::kBlack);
  for (uint32_t j = 0; j < 4; ++j) {
    const auto x = static_cast<float>(5 * j);
    // The lowest field is leftmost, and each bar is 4 pixels wide with a gap of 1.
    paint.Bar(28 - x, 24 - x, 73, (v >> (4 * j)) & 15, 4.266667f, OverlayPainter::kWhite);
  }
  for (uint32_t bit = 0; bit < 4; ++bit) {
    const auto x = static_cast<float>(5 * bit);
    paint.Mark((f >> bit) & 1, 28 - x, 78, 24 - x, 74);
  }
  paint.Mark((f >> 4) & 1, 33, 78, 29, 74);
  for (uint32_t i = 0; i < n; ++i) {
    const auto y = static_cast<float>(5 * i);
    // The marks run downwards from the top: with four models the last spans 58 to 54, just above
    // the level bar at 53. The bound keeps the shift below 32.
    paint.Mark(5 + i < 32 && (f >> (5 + i)) & 1, 33, 73 - y, 29, 69 - y);
  }
  paint.Bar(33, 29, 53, (f >> 16) & 15, 2.9333334f, OverlayPainter::kDark);
}

}  // namespace

void OldivarWarpFuseFilter::DrawOverlay(Device& device, Plane& luma, const RectF& rect, const MotionRecord& record) {
  const uint32_t n = Tweak(device, tweak::kWarpFuseOverlayCount, 4u);
  const uint32_t layout = Tweak(device, tweak::kWarpFuseOverlayLayout, 2u);
  // Both status words travel as numeric float values in matrix elements that the transform
  // override in Execute leaves alone. A float holds whole numbers exactly up to 2^24.
  const auto v = static_cast<uint32_t>(Truncate(record.models[0][2]));
  const auto f = static_cast<uint32_t>(Truncate(record.models[0][6]));
  const float right = rect.right, bottom = rect.bottom;
  OverlayPainter paint(rect);
  // Nothing is drawn unless the whole panel fits: four models need more than 44 pixels across and
  // 79 down.
  if (layout == 1 && bottom > 79 && right > static_cast<float>(5 * n + 24)) PaintFirstLayout(paint, n, v, f);
  if (layout == 2 && bottom > 79 && right > 34) PaintSecondLayout(paint, n, v, f);
  for (const auto& [area, colour] : paint.Areas()) {
    if (BltFilter* filter = device.GetBltSrv().GetBltFilter(device))
      static_cast<void>(filter->FillPlane(device, luma, area, colour));
  }
}

// The ring's surfaces report themselves.
OldivarWarpFuseFilter::~OldivarWarpFuseFilter() {
  // Releasing needs the device, which a destructor does not have, so ReleaseResources must have
  // run by now.
  ZYL_CHECK(!m_shader);
  ZYL_CHECK(!m_filterTable);
}

// Interpolates between the table's heights, rounds down, then raises an odd result to the next
// even one: a height of 660 gives 12 + 4 / 240 * 180 = 15, hence 16. Heights from 1080 up give 24.
float OldivarWarpFuseFilter::ComputeBorderWidth(const RectF& rect) {
  constexpr std::array<float, 7> kHeights = {0, 120, 240, 360, 480, 720, 1080};
  constexpr std::array<float, 7> kWidths = {0, 0, 8, 8, 12, 16, 24};
  const float h = std::min(rect.bottom - rect.top, 1080.0f);
  int i = 6;
  while (i > 0 && kHeights[i] > h) --i;
  // At the last entry both indices meet, and the interpolation is skipped because it would divide
  // by zero.
  const int j = std::min(i + 1, 6);
  float width =
      i == j ? kWidths[i]
             : std::floor(kWidths[i] + (kWidths[j] - kWidths[i]) / (kHeights[j] - kHeights[i]) * (h - kHeights[i]));
  if (static_cast<int32_t>(width) % 2 != 0) width += 1;
  return std::clamp(width, 0.0f, 24.0f);
}

// Lists the history positions by distance from the centre, the lower index first at equal
// distance; were there 5 frames, centre 1 would give 1, 0, 2, 3, 4. These are positions in
// History::frames, not ring slots.
std::array<uint32_t, OldivarWarpFuseFilter::kFrames> OldivarWarpFuseFilter::OrderAround(uint32_t centre) {
  std::array<uint32_t, kFrames> order{};
  const auto c = static_cast<int32_t>(std::min(centre, kFrames - 1));
  uint32_t n = 0;
  order[n++] = static_cast<uint32_t>(c);
  for (int32_t step = 1; n < kFrames; ++step) {
    if (c - step >= 0) order[n++] = static_cast<uint32_t>(c - step);
    if (c + step < static_cast<int32_t>(kFrames)) order[n++] = static_cast<uint32_t>(c + step);
  }
  return order;
}

void OldivarWarpFuseFilter::ReleaseResources(Device& device) {
  m_shader = nullptr;
  for (WorkSurface& slot : m_ring) slot.ReleaseResources(device);
  // Surfaces created later hold no frame yet, so the flags must go together with the surfaces.
  m_valid = {};
  m_allocated = false;
  m_filterTable.ReleaseResources(device);
}

Status OldivarWarpFuseFilter::AllocateResources(Device& device, const Surface& source) {
  const bool historyEnabled = Tweak(device, "WarpFuseHistoryEnable", 1.0f) == 1.0f;
  // Compared before the stored size is replaced. The release also drops the shader and the filter
  // table, which are created again below.
  if (source.GetSize() != m_size && m_allocated) ReleaseResources(device);
  m_size = source.GetSize();
  if (!m_shader) m_shader = device.GetFactory().CreateWarpFuseShader();

  bool complete = true;
  if (historyEnabled && !m_allocated) {
    for (uint32_t k = 0; k < kFrames; ++k) {
      // Slots that already exist are kept, so after a partial failure the next call creates just
      // the missing ones.
      if (m_ring[k]) continue;
      m_valid[k] = false;
      complete = m_ring[k].Ensure(device, m_size, source.GetFormat()) && complete;
    }
    // Set once the whole ring exists; Execute touches the ring only under this flag.
    m_allocated = complete;
  }

  if (!m_filterTable) {
    constexpr SurfaceControlData kTable = {.pool = MemoryPool::PreferVisible, .flags = surface_flag::kUsePool};
    Surface* pTable = m_filterTable.Ensure(device, {kFilterPhases, 1}, SurfaceFormatId::X32B32G32R32F, kTable);
    bool filled = false;
    if (pTable) {
      const SurfaceLock lock(device, *pTable);
      // The table is 128 texels of four floats, so the plane must hold at least 2048 bytes before
      // it is written.
      filled = lock && pTable->GetPlane()->GetSize() >= kFilterPhases * 4 * sizeof(float);
      // Cubic convolution with a = -0.6, each phase summing to 1.
      if (filled) GenerateFourTapFilterTable({lock.Data<float>(), kFilterPhases * 4}, 1.0f, 1.0f);
    }
    // Only once the lock has gone.
    if (!filled) m_filterTable.ReleaseResources(device);
  }
  // With the history disabled `complete` stays true, and the filter can still warp the source
  // alone.
  return ToStatus(m_shader && complete && m_filterTable);
}

// Advances the ring by one frame and lists the frames for the shader, newest usable first. The
// frame goes in at once, or `copyAfter` tells Execute to store it after the passes.
Status OldivarWarpFuseFilter::UpdateHistory(Device& device, Surface& source, const MotionRecord& motion,
                                            bool delayHistory, History& history) {
  const uint32_t delay = delayHistory ? std::min(motion.resultDelay, kFrames - 1) : 0;
  m_writeIndex = (m_writeIndex + 1) % kFrames;
  const uint32_t w = m_writeIndex;

  // A frame whose transform is not to be shown no longer serves the fusion.
  const uint32_t newest = Older(w, delay);
  for (uint32_t k = 0; k < kFrames; ++k)
    if (motion.models[k][15] == 0) m_valid[Older(newest, k)] = false;

  // With a delay, the slot about to be written still holds the oldest frame that the pass reads.
  history.copyAfter = delayHistory && motion.resultDelay != 0 && m_valid[Older(w)];
  if (!history.copyAfter) {
    // Cleared first because a failing copy returns from here, and the half-written slot must not
    // pass for history.
    m_valid[w] = false;
    ZYL_TRY(device.GetBltSrv().Copy(device, *m_ring[w], source));
    m_valid[w] = true;
  }

  uint32_t s = w;
  // Goes back by the delay, but stops at a gap. When the copy is postponed the preceding slot is
  // valid, so the walk leaves the slot that does not yet hold the new frame.
  for (uint32_t i = 0; delayHistory && i < delay && m_valid[Older(s)]; ++i) s = Older(s);
  for (uint32_t i = 0; i < kFrames; ++i) {
    history.frames[i] = m_ring[s].Get();
    // Past a gap, or at the end of the walk, the last frame is repeated, so every entry gets a
    // surface. Were there 5 valid slots, a write index of 4 and a delay of 2 would list 2, 1, 0,
    // 4, 4, with slot 4 still holding its old frame.
    if (i + 1 < kFrames + 1 - delay && m_valid[Older(s)]) s = Older(s);
  }
  return Status::Ok;
}

Status OldivarWarpFuseFilter::Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect,
                                      const MotionRecord& motion, const VideoProcessParamsBlt& blt) {
  const FilterScope scope(device, FilterId::WarpFuse);
  ZYL_TRY(AllocateResources(device, src));
  if (srcRect != m_lastRect) {
    // A new rectangle restarts the history before UpdateHistory looks at the flags; the surfaces
    // themselves are kept.
    m_valid = {};
    m_lastRect = srcRect;
  }

  // Negative settings become 0 before the conversion to unsigned, and values outside 1 to 5 select
  // mode 0. Of these modes, 3 and 4 fuse.
  const auto modeValue = static_cast<uint32_t>(std::max(Truncate(Tweak(device, "WarpFuseMode", 3.0f)), 0));
  const uint32_t edgeMode = modeValue >= 1 && modeValue <= 5 ? modeValue : 0;
  const bool fuses = edgeMode == 3 || edgeMode == 4;
  const SplitDemo demo = DemoOf(device);
  const bool delayHistory = Tweak(device, "WarpFuseDelayHistory", true);

  const float border = ComputeBorderWidth(srcRect);
  const PointF offset = {border + (motion.extraBorderValid ? motion.extraBorder.x : 0),
                         border + (motion.extraBorderValid ? motion.extraBorder.y : 0)};

  // A copy, so the override changes neither the caller's record nor later frames.
  MotionRecord record = motion;
  if (Tweak(device, "WarpFuseTransformOverride", 0.0f) != 0) {
    const float s = Tweak(device, "WarpFuseOverrideScale", 1.0f);
    const float angle = Tweak(device, "WarpFuseOverrideAngle", 0.0f) * 3.14f / 360;
    MotionRecord::Model& model = record.models[0];
    // Writes the two rows of the planar transform. Elements 2, 6 and 15 keep their values, since
    // the overlay reads the first two and UpdateHistory the last.
    model[0] = model[5] = s * std::cos(angle);
    model[1] = -s * std::sin(angle);
    model[4] = s * std::sin(angle);
    // A setting of 1 means no shift.
    model[3] = 1 - Tweak(device, "WarpFuseOverrideShiftX", 1.0f);
    model[7] = 1 - Tweak(device, "WarpFuseOverrideShiftY", 1.0f);
  }

  History history;
  if (m_allocated) {
    ZYL_TRY(UpdateHistory(device, src, record, delayHistory, history));
  } else {
    history.frames.fill(&src);  // without a history the source is warped alone
  }
  const std::array<uint32_t, kFrames> order = OrderAround(record.delay);

  Status status = Status::Ok;
  for (uint32_t plane : {kLumaPlane, kChromaPlane}) {
    // A failed luma pass skips chroma but does not leave the function, because a postponed copy
    // still has to be made.
    if (status != Status::Ok) break;
    const RectF rect = plane == kLumaPlane ? srcRect : HalfRect(srcRect);
    Plane* pTarget = dst.GetPlane(plane);
    std::array<const Plane*, kFrames> sources{};
    for (uint32_t i = 0; i < kFrames; ++i) sources[i] = history.frames[i]->GetPlane(plane);
    if (!ZYL_CHECK(pTarget && std::ranges::none_of(sources, [](const Plane* p) { return p == nullptr; }))) {
      status = Status::Fail;
      break;
    }
    // A fusing mode without a ring or a valid record falls through to the single-frame warp below.
    if (fuses && m_allocated && record.valid) {
      const WarpFuseShader::FuseJob job = {.target = *pTarget,
                                           .sources = sources,
                                           .coefficients = record.models,
                                           .order = order,
                                           .mask = *m_filterTable->GetPlane(),
                                           .rect = rect,
                                           .edgeMode = static_cast<EdgeMode>(edgeMode),
                                           .offset = offset,
                                           .crop = record.extraBorder,
                                           .cropped = record.extraBorderValid};
      if (demo.split == 0) {
        ShaderId id = plane == kLumaPlane ? ShaderId::WarpFuseLuma : ShaderId::WarpFuseChroma;
        const bool useKernels = device.GetRegistryValue(Setting::EnableComputeShaders) == 1;
        status = m_shader->SelectWarpFusePath(device, id, job, demo.active, useKernels);
      } else {
        const ShaderId id = plane == kLumaPlane ? ShaderId::WarpFuseDemoLuma : ShaderId::WarpFuseDemoChroma;
        // The split travels as its raw bits, not as a converted number: 1.0 becomes 0x3F800000.
        status = WarpFuseShader::WarpFuseDemo(device, id, job, std::bit_cast<uint32_t>(demo.split), record.zoom);
      }
    } else {
      const ShaderId id = plane == kLumaPlane ? ShaderId::WarpLuma : ShaderId::WarpChroma;
      status = WarpFuseShader::WarpSingleFrame(device, id,
                                               {.target = *pTarget,
                                                .source = *sources[order[0]],
                                                .rect = rect,
                                                .coefficients = record.models[order[0]],
                                                .edgeMode = static_cast<EdgeMode>(edgeMode),
                                                .offset = offset,
                                                .borderColor = BackgroundOf(blt),
                                                .extra = {demo.split, record.zoom}});
    }
  }

  // Both planes have been read by now, so the oldest slot can be overwritten. This runs even after
  // a failed pass, so the ring does not miss a frame.
  if (history.copyAfter) {
    const uint32_t w = m_writeIndex;
    m_valid[w] = false;
    const Status copied = device.GetBltSrv().Copy(device, *m_ring[w], src);
    m_valid[w] = copied == Status::Ok;
    // An earlier pass error takes precedence over that of the copy.
    if (status == Status::Ok) status = copied;
  }
  if (Tweak(device, tweak::kWarpFuseOverlay, false)) {
    // Drawn last, onto the target; the ring is filled from the source, so the overlay does not
    // enter the history.
    if (Plane* pLuma = dst.GetPlane(kLumaPlane)) DrawOverlay(device, *pLuma, srcRect, record);
  }
  return status;
}

OldivarWarpFuseFilterVer2::~OldivarWarpFuseFilterVer2() { ZYL_CHECK(!m_logoManager); }

void OldivarWarpFuseFilterVer2::ReleaseResources(Device& device) {
  OldivarWarpFuseFilter::ReleaseResources(device);
  // The manager is handed the device before it is destroyed, and is created again when next
  // needed.
  if (m_logoManager) m_logoManager->ReleaseResources(device);
  m_logoManager.reset();
}

Status OldivarWarpFuseFilterVer2::Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect,
                                          const MotionRecord& motion, const VideoProcessParamsBlt& blt) {
  const FilterScope scope(device, FilterId::WarpFuseVer2);
  // A failure returns here, so the logo step is not run on a target that was not completed.
  ZYL_TRY(OldivarWarpFuseFilter::Execute(device, dst, src, srcRect, motion, blt));
  // The first version's stabiliser never asks for the logo.
  if (Tweak(device, tweak::kMeFirstVersion, HasMode(device, Capability::CameraShake, mode::kOn))) return Status::Ok;
  // Created on first use, so devices that always take the return above never own one.
  if (!m_logoManager) m_logoManager = std::make_unique<OldivarLogoManagerFilter>();
  return m_logoManager->Execute(device, dst, motion.logoRequest);
}

}  // namespace zyl
