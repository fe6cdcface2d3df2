/*
 * A compute pass takes the new luma, the stored frame and a contrast table, and writes the shown
 * picture, a new stored frame and statistics. Stored frames and statistics come in pairs, and the
 * frame counter's low bit picks the one to write while the other is read. Execute settles the
 * settings and buffers first, then runs the pass, makes the next call's table from the new
 * statistics, and finally fills in the chroma. After a start, or a change of size or source
 * rectangle, a frame is copied through to seed the history.
 */
#include "vp/filters/color/silver_dc_filter.h"

#include <algorithm>
#include <cmath>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "shaders/temporal_luma_constants.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/passes/compute_passes.h"
#include "vp/qad_visualizer.h"

namespace zyl {
namespace {

constexpr uint32_t kTableTexels = 1024;
constexpr uint32_t kLevels = 256;
constexpr int32_t kPassGroupWidth = 32;
constexpr int32_t kPassGroupHeight = 8;
constexpr int32_t kPassThreadRows = 128;  // the rows of threads step down the picture

// Pictures up to this size get gentler detail; up to the next, a lower motion threshold.
constexpr float kSmallArea = 768 * 576;
constexpr uint32_t kHighDefinitionArea = 1920 * 1088;

// The detail slider's two stretches: to 0.4 at a tenth of the way and on to 1.0 (the breaks are the f32 values
// 0x3dba2e8c and 0x3dccccce).
constexpr float kDetailBreak = 0.09090909f;
constexpr float kDetailSecondStart = 0.10000001f;

// The feature manager's bits that let the pass do each stage.
constexpr uint32_t kDenoiseModeBit = 0x4;
constexpr uint32_t kDetailModeBit = 0x10;
// The same bit as for denoise, but tested on a different capability.
constexpr uint32_t kContrastModeBit = 0x4;

constexpr uint32_t kLumaPlane = 0;
constexpr uint32_t kChromaPlane = 1;

Status CopyWholePlane(Device& device, Surface& dst, Surface& src, uint32_t index) {
  Plane* to = dst.GetPlane(index);
  Plane* from = src.GetPlane(index);
  if (!to || !from) return Status::Fail;
  // The source plane's size serves both ends, so nothing is scaled.
  const RectF rect = RectF::Of(Size{from->GetWidth(), from->GetHeight()});
  return device.GetBltSrv().BltPlane(device, *to, *from, rect, rect);
}

Status CopyWholeSurface(Device& device, Surface& dst, Surface& src) {
  ZYL_TRY(CopyWholePlane(device, dst, src, kLumaPlane));
  return CopyWholePlane(device, dst, src, kChromaPlane);
}

// The new frame's weight reaches 1 at a difference of `threshold` 8-bit levels, from 0.1 at 1.5 levels.
float BlendSlopeOf(float denoise, float pixels) {
  const float k = pixels > kSmallArea && pixels <= static_cast<float>(kHighDefinitionArea) ? 10.0f : 15.0f;
  // Two lines that meet at a denoise of 0.64: the threshold goes from 2 up to `k`, then from `k`
  // up to 32. With `k` at 15, a denoise of 0.32 gives 8.5 levels and a slope of 0.9 / 7, about
  // 0.129. For settings from 0 to 1 the threshold is at least 2, which keeps the divisor below at
  // 0.5 or more.
  const float threshold = denoise <= 0.64f ? denoise / 0.64f * (k - 2) + 2 : (denoise - 0.64f) / 0.36f * (32 - k) + k;
  return 0.9f / (threshold - 1.5f);
}

}  // namespace

void RuskelSilverDcFilter::ReleaseResources(Device& device) {
  m_dispatchBlock.ReleaseResources(device);
  m_arguments.ReleaseResources(device);
  if (m_pContrast) m_pContrast->ReleaseResources(device);
  m_pContrast.reset();
  for (WorkSurface* pSurface : {&m_stored[0], &m_stored[1], &m_statistics[0], &m_statistics[1], &m_lut})
    pSurface->ReleaseResources(device);
  // With the surfaces gone there is no history, so the next frame has to go through Restart.
  // `m_size` is kept, and a later call of the same size gets its buffers back from MakeMissing.
  m_started = false;
  m_frameCounter = 0;
}

RuskelSilverDcFilter::Settings RuskelSilverDcFilter::ReadSettings(const Device& device, const RectF& dstRect,
                                                                  const RectF& srcRect, uint32_t stages) const {
  const CapManager& caps = device.GetCapManager();
  uint32_t allowed = 0;
  if (caps.QueryCurrent(Capability::Denoise) & kDenoiseModeBit) allowed |= kDenoise;
  if (caps.QueryCurrent(Capability::DetailEnhance) & kDetailModeBit) allowed |= kDetail;
  if (caps.QueryCurrent(Capability::DynamicContrast) & kContrastModeBit) allowed |= kContrast;

  // Starts from the settings in force, so the high level, the curve's share and the difference
  // sizes keep their values where no tweak replaces them.
  Settings s = m_settings;
  // Stages that the caller asks for but the capabilities do not allow are dropped, unless the
  // tweak sets the mask itself.
  s.stages = Tweak(device, "SilverDcStages", stages & allowed);
  const PAVOManager& panel = device.GetPavoManager();
  const float detail = panel.GetDetail();
  // A panel value of 0.05 becomes 0.22, and 0.5 becomes 0.64.
  s.detail = Tweak(device, "SilverDcDetail",
                   detail <= kDetailBreak ? detail / kDetailBreak * 0.4f : (detail - kDetailSecondStart) * 0.6f + 0.4f);
  s.denoise = Tweak(device, "SilverDcDenoise", panel.GetDenoise());

  // Upscaling magnifies what sharpening adds, as does a small picture.
  const float ratio =
      std::clamp(std::max(dstRect.Width() / srcRect.Width(), dstRect.Height() / srcRect.Height()), 1.0f, 6.0f);
  // Zero without upscaling, 0.5 at twice the size and 0.83 at the limit of six. Empty rectangles
  // can make the ratio 0 / 0, and the clamp passes a NaN through, so it is caught here.
  const float q = std::isnan(ratio) ? 0 : (ratio - 1) / ratio;
  const float area = std::trunc(srcRect.Width()) * std::trunc(srcRect.Height());
  const bool small = area >= 1 && area <= kSmallArea;
  if ((s.stages & kContrast) || small) {
    const float attenuation = Tweak(device, "SilverDcScaleAttenuation", 0.3f);
    // At twice the size and the default attenuation the detail is multiplied by 1 - 0.7 * 0.5 =
    // 0.65, and a small picture takes a further 0.95.
    s.detail *= std::max(0.0f, 1 - (1 - attenuation) * q);
    if (small) s.detail *= Tweak(device, "SilverDcSmallPictureFactor", 0.95f);
  }

  // Uses the detail as attenuated above, so this step has to follow it. A detail of 0.64 gives a
  // low level of 23.
  s.low = Tweak(device, "SilverDcLowLevel", (1 - s.detail) * 50 + 5);
  s.high = Tweak(device, "SilverDcHighLevel", s.high);
  s.curveShare = Tweak(device, "SilverDcCurveShare", s.curveShare);
  s.differenceHalfWidth = Tweak(device, "SilverDcDifferenceWidth", s.differenceHalfWidth);
  s.differenceHalfHeight = Tweak(device, "SilverDcDifferenceHeight", s.differenceHalfHeight);
  s.showWeight = Tweak(device, "SilverDcShowWeight", 0u);
  s.coring = Tweak(device, "SilverDcCoring", 0.12f * s.detail);
  s.overshoot = Tweak(device, "SilverDcOvershoot", 0.15f);
  s.undershoot = Tweak(device, "SilverDcUndershoot", 0.15f);
  if (small) {
    const float attenuation = std::max(0.0f, 1 - (1 - Tweak(device, "SilverDcSmallAttenuation", 0.45f)) * q);
    s.overshoot *= attenuation;
    s.undershoot *= attenuation;
  }
  // Cleared last, because the low level and the coring above are derived from the detail even when
  // its stage is off.
  if (!(s.stages & kDenoise)) s.denoise = 0;
  if (!(s.stages & kDetail)) s.detail = 0;
  return s;
}

Status RuskelSilverDcFilter::UpdateSettings(Device& device, Surface& dst, const RectF& dstRect, const RectF& srcRect,
                                            uint32_t stages) {
  const Settings settings = ReadSettings(device, dstRect, srcRect, stages);
  if (dst.GetSize() == m_size) {
    // Only buffers that exist need a rewrite. Missing ones are written by MakeMissing when it
    // creates them.
    if (m_dispatchBlock && m_arguments && (settings != m_settings || srcRect != m_region)) m_rewritePending = true;
  } else {
    ReleaseResources(device);
    m_size = dst.GetSize();
  }
  // The stored frame belongs to the old source rectangle, so this frame restarts the history, but
  // the surfaces stay.
  if (srcRect != m_region) m_started = false;
  // Both have to be stored before the buffers are written, since SetupArguments reads these
  // members and not its caller's values.
  m_settings = settings;
  m_region = srcRect;

  Status status = Status::Ok;
  if (!m_pContrast) {
    m_pContrast = Make<OldivarDynamicContrastVer2Filter>();
    if (!m_pContrast) status = Status::OutOfMemory;
  }
  // The flag falls only when both writes succeed. A failed rewrite does not fail the call, and the
  // next call tries again.
  if (m_rewritePending && SetupAibInfo(device) == Status::Ok && SetupArguments(device) == Status::Ok)
    m_rewritePending = false;
  return status == Status::Ok ? MakeMissing(device, dst) : status;
}

Status RuskelSilverDcFilter::MakeMissing(Device& device, const Surface& dst) {
  // A buffer that could not be written is written again on the next call.
  const auto made = [&](ConstantBuffer& buffer, Status (RuskelSilverDcFilter::*setup)(Device&)) {
    if (buffer) return Status::Ok;
    ZYL_TRY(buffer.Create(device));
    const Status status = (this->*setup)(device);
    if (status != Status::Ok) m_rewritePending = true;
    return status;
  };
  ZYL_TRY(made(m_dispatchBlock, &RuskelSilverDcFilter::SetupAibInfo));
  ZYL_TRY(made(m_arguments, &RuskelSilverDcFilter::SetupArguments));
  // A surface that exists is taken to have the right size, which holds because UpdateSettings
  // releases them all when the size changes.
  for (WorkSurface& stored : m_stored)
    if (!stored && !stored.Ensure(device, dst.GetSize(), dst.GetFormat())) return Status::OutOfMemory;
  for (WorkSurface* pBuffer : {&m_statistics[0], &m_statistics[1], &m_lut})
    if (!*pBuffer && !pBuffer->Ensure(device, {kTableTexels, 1}, SurfaceFormatId::Xrgb8888, kCpuVisible))
      return Status::OutOfMemory;
  return Status::Ok;
}

// The pass's grid: a thread for each word of a row, and 128 rows of threads.
Status RuskelSilverDcFilter::SetupAibInfo(Device& device) {
  // Four columns make a word, and the count is rounded up to whole groups of 32 threads: a width
  // of 1920 gives 480, and 1366 gives 341 and then 352.
  const auto words = static_cast<int32_t>(((m_size.width >> 2) + 31) & ~31u);
  return m_dispatchBlock.Write(device, GridHeader::Of(words, kPassThreadRows, kPassGroupWidth, kPassGroupHeight));
}

Status RuskelSilverDcFilter::SetupArguments(Device& device) {
  const Settings& s = m_settings;
  // The blend weight is slope * difference + offset. With a threshold of 8.5 levels the offset is
  // 0.1 - 1.5 * 0.129 = -0.093, so 1.5 levels give 0.1 and 8.5 give 1. The factor of 255 below
  // turns a slope per 8-bit level into one for a range of 0 to 1.
  const float slope = BlendSlopeOf(s.denoise, static_cast<float>(m_size.width) * static_cast<float>(m_size.height));
  const auto truncated = [](float value) { return static_cast<int32_t>(value); };
  // The region's columns are counted in words of four, like the grid, but its rows are not.
  const TemporalLumaArguments arguments{.region = {truncated(m_region.left) / 4, truncated(m_region.top),
                                                   truncated(m_region.right) / 4, truncated(m_region.bottom)},
                                        .blendSlope = 255 * slope,
                                        .blendOffset = 0.1f - 1.5f * slope,
                                        .leastWeight = 0.1f,
                                        .detailGain = 1.25f * s.detail,
                                        .fadeStart = s.low / 255,
                                        .fadeEnd = s.high / 255,
                                        .curveShare = s.curveShare,
                                        .coring = s.coring,
                                        .overshoot = s.overshoot,
                                        .undershoot = s.undershoot,
                                        .switches = s.stages,
                                        .differenceHalfWidth = s.differenceHalfWidth,
                                        .differenceHalfHeight = s.differenceHalfHeight,
                                        .showWeight = s.showWeight};
  return m_arguments.Write(device, arguments);
}

Status RuskelSilverDcFilter::Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                     const RectF& srcRect, uint32_t stages) {
  // The status is looked at only after the restart branch. Restart needs just the first stored
  // frame to pass the picture through, so it can still do so when a later buffer could not be
  // made.
  const Status settled = UpdateSettings(device, dst, dstRect, srcRect, stages);
  // Counts on each return from here on, failed ones included. Restart sets the counter to 0 and
  // this makes it 1, so the following call writes to index 1 and reads index 0, which Restart
  // filled.
  const struct Counted {
    uint32_t& counter;
    ~Counted() { ++counter; }
  } counted{m_frameCounter};

  if (!m_started) {
    // The frame that passes through shows its count too.
    const Status restarted = Restart(device, dst, src);
    PrintDebugText(device, dst, src, 0);
    return restarted;
  }
  ZYL_TRY(settled);

  const Status status = RunPass(device, dst, src);
  float gain = 0;
  // The pass uses the table that the call before left, so the new one may be made only after it.
  // Without contrast the gain stays 0, and GiveChroma does not use it.
  if (status == Status::Ok && Contrasts()) BuildNextTable(device, dst, src, srcRect, gain);
  PrintDebugText(device, dst, src, gain);
  ZYL_TRY(status);
  return GiveChroma(device, dst, src, srcRect, gain);
}

// The first frame passes through, and is the stored frame that the next one is shown against.
Status RuskelSilverDcFilter::Restart(Device& device, Surface& dst, Surface& src) {
  if (!m_stored[0]) return Status::Fail;
  ZYL_TRY(CopyWholeSurface(device, *m_stored[0], src));
  ZYL_TRY(CopyWholeSurface(device, dst, src));
  // The picture has been passed through by now, so a missing table or a failed lock is no error.
  // `m_started` stays false, and the next call restarts again.
  if (!m_lut) return Status::Ok;

  const SurfaceLock lock(device, *m_lut, 0);
  if (!lock) return Status::Ok;
  // An identity table in levels from 0 to 255, so the first pass leaves the contrast alone until a
  // histogram has been measured.
  for (uint32_t level = 0; level < kLevels; ++level) lock.Data<float>()[level] = static_cast<float>(level);
  if (m_pContrast) m_pContrast->FrameCounter() = 0;
  m_started = true;
  m_frameCounter = 0;
  return Status::Ok;
}

Status RuskelSilverDcFilter::RunPass(Device& device, Surface& dst, Surface& src) {
  // What is written under this index is what the next call reads, since the counter goes up by one
  // between them.
  const uint32_t ping = m_frameCounter & 1;
  const Plane* pSrc = src.GetPlane(kLumaPlane);
  const Plane* pPrevious = m_stored[1 - ping]->GetPlane(kLumaPlane);
  const Plane* pDst = dst.GetPlane(kLumaPlane);
  const Plane* pStore = m_stored[ping]->GetPlane(kLumaPlane);
  if (!pSrc || !pPrevious || !pDst || !pStore) return Status::Fail;
  return RunComputePass(device, Contrasts() ? ShaderId::SelfTestLut : ShaderId::SelfTestLutUnshared,
                        {.gridConstants = m_dispatchBlock.GetPlane(),
                         .constants = m_arguments.GetPlane(),
                         .textures = {*pSrc, *pPrevious},
                         .buffers = {*m_lut->GetPlane(), *m_statistics[1 - ping]->GetPlane(), *pDst, *pStore,
                                     *m_statistics[ping]->GetPlane()},
                         .groups = {(dst.GetWidth() + 31) / 32, kPassThreadRows / kPassGroupHeight}});
}

// The table for the next call, from the histogram of the frame that it will show. Failures leave the table as it was.
void RuskelSilverDcFilter::BuildNextTable(Device& device, Surface& dst, Surface& src, const RectF& srcRect,
                                          float& gain) {
  OldivarDynamicContrastVer2Filter& contrast = *m_pContrast;
  contrast.SetSize(src.GetSize());
  // A contrast filter without resources has no earlier frames to go on from, so its count starts
  // again.
  if (!contrast.IsAllocated()) contrast.FrameCounter() = 0;
  static_cast<void>(contrast.GenerateLUT(device,
                                         {.histogram = *m_statistics[m_frameCounter & 1],
                                          .lut = *m_lut,
                                          .strength = Tweak(device, "DynamicContrastStrength", 1.0f),
                                          .left = static_cast<int32_t>(srcRect.left),
                                          .top = static_cast<int32_t>(srcRect.top),
                                          .external = true},
                                         gain));
  // Moves on after a failure too, since the result above is dropped.
  ++contrast.FrameCounter();
  if (Tweak(device, "DcVer2DebugCurve", false)) static_cast<void>(contrast.DrawDebugCurve(device, dst));
}

// The destination shows the stored frame, so it takes that frame's chroma; the new source's is stored for the next.
Status RuskelSilverDcFilter::GiveChroma(Device& device, Surface& dst, Surface& src, const RectF& srcRect, float gain) {
  // The same index that RunPass reads as the previous frame, which keeps the chroma in step with
  // the luma shown.
  Surface& shown = *m_stored[1 - (m_frameCounter & 1)];
  const bool unscaled = Tweak(device, "DcVer2GainOverride", 0) == 1 || !Contrasts();
  // A plain copy serves when contrast is off, when the tweak asks for it, or when the gain could
  // not be applied, so a failed gain costs the scaling and not the chroma.
  if (unscaled || m_pContrast->ApplyGainUV(device, dst, shown, srcRect.Origin(), gain) != Status::Ok)
    ZYL_TRY(CopyWholePlane(device, dst, shown, kChromaPlane));
  return CopyWholePlane(device, *m_stored[m_frameCounter & 1], src, kChromaPlane);
}

void RuskelSilverDcFilter::PrintDebugText(Device& device, Surface& dst, const Surface& src, float gain) const {
  std::array<char, 32> text{};
  const auto print = [&](std::string_view line, int32_t y) {
    // The result is dropped, so text that cannot be drawn does not fail the frame.
    static_cast<void>(QADVisualizer::PrintText(device, dst, line, 40, y, 0xFFFFFFFF, 0));
  };
  print(FormatText(text, "Silver DC gainUV = %f", gain), 40);
  print(FormatText(text, "Silver DC frame count= %d", static_cast<int>(m_frameCounter)), 60);
  if (src.GetFormat() == SurfaceFormatId::P010) print("Source Format: P010", 80);
}

}  // namespace zyl
