/*
 * Runs one video blit normally, wholly through a second baseline engine, or split, with the full
 * pipeline on the right half and the baseline on the left. The mode is worked out afresh for each
 * blit, and the last one is remembered so that a change resets the frame history. In a split, the
 * caller's parameters are narrowed to one half in place and put back before the other half is set
 * up. The divider, optional outline and logo go on last, over the finished picture.
 */
#include "core/video/demo.h"

#include <cmath>
#include <utility>

#include "core/adapter/pavo_manager.h"
#include "core/adapter/tweaking_params.h"
#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/caps/cm_strategy.h"
#include "core/device.h"
#include "core/video/video_process_engine.h"
#include "core/video/video_process_params.h"
#include "platform/clock.h"
#include "runtime/check.h"
#include "runtime/scope_exit.h"

namespace zyl {
namespace {

constexpr uint32_t kLineColor = 0xFF000FF0;  // A-Y-U-V
constexpr float kLineWidth = 2;
constexpr uint64_t kProbeDelayMs = 10'000;

// The value of an engine's cell in the device's value list that keeps its NV12 video out of the demo.
constexpr uint32_t kExemptStream = 1;

// Both sides round the same middle down, so the halves meet without gap or overlap: 0 to 101
// splits into 0 to 50 and 50 to 101.
RectF HalfOf(RectF rect, Demo::Side side) {
  (side == Demo::Side::Right ? rect.left : rect.right) = std::floor(rect.left + rect.Width() / 2);
  return rect;
}

// Keeps a blit to one half of its target for a scope.
class HalfOfBlit {
 public:
  HalfOfBlit(Device& device, VideoProcessParamsBlt& params, Demo::Side side)
      : m_params(params), m_targetRect(params.targetRect) {
    AdjustForDemo(side, Demo::SplitView{device.GetTweakingParams().GetInt("DemoSplitView", 0)});
  }

  // Runs on the early return of a failed blit too. Samples are matched to their saved placements
  // by position alone, so the blit must not change their number or order.
  ~HalfOfBlit() {
    m_params.targetRect = m_targetRect;
    auto whole = m_placements.begin();
    for (VideoSample& sample : m_params.AllSamples()) Place(sample, *whole++);
  }

 private:
  static void Place(VideoSample& sample, const Demo::Placement& placement) {
    sample.srcRect = placement.src;
    sample.dstRect = placement.dst;
  }

  void AdjustForDemo(Demo::Side side, Demo::SplitView view) {
    m_params.targetRect = HalfOf(m_targetRect, side);
    auto whole = m_placements.begin();
    for (VideoSample& sample : m_params.AllSamples()) {
      *whole = {sample.srcRect, sample.dstRect};
      Place(sample, Demo::ComputeSplitRectangles(*whole++, m_params.targetRect, side, view));
    }
  }

  VideoProcessParamsBlt& m_params;
  RectF m_targetRect;
  std::array<Demo::Placement, VideoProcessParamsBlt::kMaxSamples> m_placements;
};

// Cuts the destination at the middle and moves the source edge in proportion. A source of 0 to
// 1920 shown at 0 to 1280 has a scale of 1.5, so a middle of 640 falls on source column 960. A
// sample that already lies within its half comes back unchanged.
Demo::Placement CropToHalf(Demo::Placement part, const RectF& half, Demo::Side side) {
  const auto [src, dst] = part;
  const auto sourceColumnAt = [whole = part](float x) {
    return std::floor(whole.src.Width() / whole.dst.Width() * (x - whole.dst.left) + whole.src.left);
  };

  if (side == Demo::Side::Right && half.left > dst.left) {
    constexpr float kAlignment = 4;
    // A sample wholly in the other half gets a default placement. Leaving here also keeps a
    // destination of zero width from reaching the division in sourceColumnAt.
    if (dst.right < half.left) return {};
    // The source of the right half starts on a multiple of 4, rounded up: column 501 becomes 504.
    part.src.left = std::ceil(sourceColumnAt(half.left) / kAlignment) * kAlignment;
    part.dst.left = half.left;
  } else if (side == Demo::Side::Left && dst.right > half.right) {
    if (half.right <= dst.left) return {};
    part.src.right = sourceColumnAt(half.right);
    part.dst.right = half.right;
  }
  return part;
}

DeinterlaceMode GetBaselineMode(Device& device) {
  switch (device.GetCapManager().QueryCurrent(Capability::Deinterlace)) {
    case mode::kDeinterlaceBob: return DeinterlaceMode::Bob;
    case mode::kDeinterlaceAdaptive: return DeinterlaceMode::Adaptive;
    case mode::kDeinterlaceMotionAdaptive: return DeinterlaceMode::MotionAdaptive;
    case mode::kDeinterlaceDirMotionAdaptive: return DeinterlaceMode::VectorAdaptive;
    case mode::kDeinterlaceDirectional: return DeinterlaceMode::EnhancedVectorAdaptive;
    default: return DeinterlaceMode::Weave;
  }
}

// The feature manager switches the enhancements off between its two notices.
Status BltBaseline(Device& device, VideoProcessEngine& engine, VideoProcessParamsBlt& params) {
  device.GetCmStrategy().NotifyDemoModeEvent(device, DemoPhase::BeforeBaseline);
  // Queried after the first notice, so the mode follows the capability as it stands between the
  // two.
  const DeinterlaceMode mode = std::exchange(params.requestedMode, GetBaselineMode(device));
  const ProcAmp procAmp = std::exchange(params.procAmp, {});
  // The status is kept until the end, since a failed blit still needs the second notice and the
  // caller's values put back.
  const Status status = engine.Blt(device, params);
  device.GetCmStrategy().NotifyDemoModeEvent(device, DemoPhase::AfterBaseline);
  params.requestedMode = mode;
  params.procAmp = procAmp;
  return status;
}

}  // namespace

bool Demo::IsSplitScreenActive(Device& device, const VideoProcessEngine& engine, const VideoProcessParamsBlt& params) {
  const CapManager& caps = device.GetCapManager();
  const uint32_t demoMode = caps.QueryCurrent(Capability::DemoMode);
  // Stabilisation has a side-by-side view of its own, which takes the place of the split screen.
  const bool stabilizes =
      caps.QueryCurrent(Capability::CameraShake) & (mode::kCameraShakeVer2 | mode::kCameraShakeVer3);
  const bool split =
      demoMode & mode::kDemoSplit && !(stabilizes && device.GetPavoManager().IsCameraShakeSideBySideOn());
  if (!split && !(demoMode & mode::kOn)) return false;

  const VideoSample* main = params.GetMainSample();
  if (!main || !main->surface || !main->surface->IsNv12Format()) return true;
  const uint32_t* token = engine.GetIdentityToken();
  return !token || *token != kExemptStream;
}

Status Demo::BltWithDemo(Device& device, VideoProcessEngine& engine, VideoProcessEngine* baselineEngine,
                         VideoProcessParamsBlt& params) {
  if (params.AllSamples().empty()) return Status::Fail;

  Mode mode = Mode::Off;
  if (IsSplitScreenActive(device, engine, params)) {
    // Refused before m_lastMode is updated, so the next blit that gets through still sees the
    // change of mode.
    if (!baselineEngine || !baselineEngine->GetDestination()) return Status::Fail;
    baselineEngine->MarkAsDemoBaseline();
    const bool split = device.GetCapManager().QueryCurrent(Capability::DemoMode) & mode::kDemoSplit;
    mode = split ? Mode::Split : Mode::WholeFrame;
  }
  if (std::exchange(m_lastMode, mode) != mode) params.historyReset = true;

  // Declared after the failing returns, so a refused blit does not start the clock, while one that
  // reaches an engine counts whatever its status.
  const ScopeExit noteTime([&] { NoteTime(device); });
  if (mode == Mode::Split) return BltSplit(device, engine, *baselineEngine, params);
  return mode == Mode::WholeFrame ? BltBaseline(device, *baselineEngine, params) : engine.Blt(device, params);
}

Status Demo::BltSplit(Device& device, VideoProcessEngine& engine, VideoProcessEngine& baselineEngine,
                      VideoProcessParamsBlt& params) {
  {
    // Each scope must end before the next step: the left half is computed from the restored
    // rectangles, and the overlay needs the whole targetRect.
    const HalfOfBlit right(device, params, Side::Right);
    ZYL_TRY(engine.Blt(device, params));
  }
  {
    const HalfOfBlit left(device, params, Side::Left);
    ZYL_TRY(BltBaseline(device, baselineEngine, params));
  }
  // A failed overlay is reported, but both halves are already drawn, so the blit still succeeds.
  ZYL_CHECK(DrawOverlay(device, *baselineEngine.GetDestination(), params.targetRect) == Status::Ok);
  return Status::Ok;
}

// For a source of 0 to 1920, MiddleTwice shows 480 to 1440 on both sides, LeftTwice puts 0 to 960
// on the right, and RightTwice puts 960 to 1920 on the left. The side that shows the wanted half
// anyway is simply cropped, as are both sides of the continuous view.
Demo::Placement Demo::ComputeSplitRectangles(const Placement& whole, const RectF& half, Side side, SplitView view) {
  const bool right = side == Side::Right;
  const float halfWidth = whole.src.Width() * 0.5f;
  Placement part = whole;
  if (view == SplitView::MiddleTwice) {
    part.src.left = std::floor(whole.src.right * 0.25f);
    part.src.right = std::floor(halfWidth + part.src.left);
  } else if (view == SplitView::LeftTwice && right) {
    part.src.left = 0;
    part.src.right = std::floor(halfWidth);
  } else if (view == SplitView::RightTwice && !right) {
    part.src.left = std::floor(whole.src.right * 0.5f);
  } else {
    return CropToHalf(whole, half, side);
  }
  (right ? part.dst.left : part.dst.right) = std::floor(whole.dst.right * 0.5f);
  return part;
}

Status Demo::DrawOverlay(Device& device, Surface& target, const RectF& targetRect) {
  uint32_t color = kLineColor;
  if (target.IsRgbFormat()) {
    color =
        CscMatrix(device, ColorSpaceId::Bt601Studio, nullptr, ProcAmpSource::ControlPanel).ConvertPackedColor(color);
  }
  const auto fill = [&](const RectF& line) { return device.GetBltSrv().Fill(device, target, line, color); };

  // The left edge of the right half is the middle, so on a target of 0 to 1280 the divider covers
  // 640 to 642, on the processed side.
  const auto [left, top, right, bottom] = HalfOf(targetRect, Side::Right);
  const Status divider = fill({left, top, left + kLineWidth, bottom});
  if (device.GetTweakingParams().GetBool("DemoOutline", false)) {
    for (const RectF& edge : {RectF{left, top, right, top + kLineWidth}, RectF{right - kLineWidth, top, right, bottom},
                              RectF{left, bottom - kLineWidth, right, bottom}}) {
      static_cast<void>(fill(edge));
    }
  }
  if (divider == Status::Ok) m_logo.DrawLogo(device, target, targetRect);
  return divider;
}

// The control centre probes for playing video, and is answered once it has played for a while.
void Demo::NoteTime(Device& device) {
  const uint64_t now = platform::TickCount();
  // Set by the first blit and not cleared in this class, so pauses count too. A start at 5000 is
  // first answered at 15001, and each blit after that answers again.
  if (!m_startTimeMs) m_startTimeMs = now;
  if (now - *m_startTimeMs > kProbeDelayMs) device.GetPavoManager().AcknowledgeVideoProbe(device);
}

}  // namespace zyl
