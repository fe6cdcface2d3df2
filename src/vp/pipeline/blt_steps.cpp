// The steps that the paths share: the background, the sub-streams and the final conversion.

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/factory.h"
#include "runtime/scope_exit.h"
#include "vp/filters/base/tuning.h"
#include "vp/pipeline/blt_path.h"
#include "vp/pipeline/pelvar_video_process.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum SurfaceFormatId;

// The two ways from sixteen bits to eight: exactly, and by the high byte.
constexpr uint32_t kExactDivisor = 257;
constexpr uint32_t kHighByteDivisor = 256;

// Packs alpha, Y, Cb and Cr from the top byte down. The divisors differ in rounding: 0xFFFF gives
// 255 with both, but 0xFF00 gives 254 with 257 and 255 with 256.
uint32_t PackAyuv(const AyuvColor<uint16_t>& color, uint32_t divisor) {
  return color.alpha / divisor << 24 | color.y / divisor << 16 | color.cb / divisor << 8 | color.cr / divisor;
}

// A blit without video has only its destination to go by.
const Surface& ColorReference(const BltFrame& frame) { return frame.HasVideo() ? frame.Input() : frame.destination; }

}  // namespace

// Keeps one matrix, keyed by the address and size of the reference surface; a change of ProcAmp,
// range or YUV matrix alone does not rebuild it here. The returned reference shows the new
// contents once another surface replaces the entry, so callers that hold on to it take a copy.
const CscMatrix& PelvarVideoProcess::MatrixFor(const BltFrame& frame) {
  const Surface& reference = ColorReference(frame);
  if (!m_blitMatrix || m_blitMatrix->reference != &reference || m_blitMatrix->size != reference.GetSize())
    m_blitMatrix = {&reference, reference.GetSize(), MatrixFor(frame, ProcAmpSource::ControlPanel)};
  return m_blitMatrix->matrix;
}

// Computes afresh on every call and lets the caller choose the ProcAmp source; the overload above
// caches its result for ControlPanel.
CscMatrix PelvarVideoProcess::MatrixFor(const BltFrame& frame, ProcAmpSource source) {
  const VideoProcessParamsBlt& blt = frame.blt;
  return CscMatrix::CscMatrixForSurface(frame.device, ColorReference(frame), &blt.procAmp, blt.format.range,
                                        blt.format.matrix, source);
}

// Fills the part of area that lies outside excluded, band by band. The colour starts as packed
// AYUV and stays so for YUV surfaces; RGB surfaces and Abgr8888 get it converted first. The first
// band that fails ends the fill.
Status PelvarVideoProcess::FillBackground(const BltFrame& frame, Surface& surface, const RectF& area,
                                          const RectF& excluded) {
  const auto bands = BandsAround(area, excluded);
  // Video that covers the whole area leaves no bands, and then no matrix is needed either.
  if (bands.empty()) return Status::Ok;

  uint32_t color = PackAyuv(frame.blt.backgroundColor, kExactDivisor);
  if (surface.GetFormat() == R16G16B16A16F) {
    // Floating-point surfaces take the fixed BT.709 full-range matrix, without the stream's own
    // matrix or ProcAmp.
    color = CscMatrix(frame.device, ColorSpaceId::Bt709Full).ConvertPackedColor(color);
  } else if (surface.IsRgbFormat() || surface.GetFormat() == Abgr8888) {
    // With the colours of the final conversion, so that a background filled in YUV first looks the same.
    color = MatrixFor(frame, ProcAmpSource::ControlPanel).ConvertPackedColor(color);
  }
  for (const RectF& band : bands) ZYL_TRY(frame.device.GetBltSrv().Fill(frame.device, surface, band, color));
  return Status::Ok;
}

// Needs a frame with video, since the main stream's rectangle is what stays unfilled.
Status PelvarVideoProcess::FillAroundVideo(const BltFrame& frame, Surface& surface) {
  return FillBackground(frame, surface, frame.blt.targetRect, frame.Main().dstRect);
}

// Neutral values and the driver's defaults both count as no adjustment. Without capabilities there
// are no defaults to compare with, and the answer is false.
bool PelvarVideoProcess::IsProcAmpNeeded(const BltFrame& frame) {
  const VpCapabilities* capabilities = GetVpCaps(frame.device);
  return capabilities && frame.blt.procAmp != kNoProcAmp && frame.blt.procAmp != capabilities->GetProcAmpDefaults();
}

// Hands out m_blendSurface in the destination's size rounded up to even, so 1919x1079 becomes
// 1920x1080. Just the margin around the target is filled; the target itself holds old contents
// until the caller draws there.
Surface* PelvarVideoProcess::GetTmpSubstreamBlending(const BltFrame& frame) {
  const Size size{AlignUp(frame.destination.GetWidth(), 2u), AlignUp(frame.destination.GetHeight(), 2u)};
  const SurfaceFormatId format = !frame.HasVideo() || frame.Input().IsNv12Format() ? Nv12 : frame.Input().GetFormat();
  Surface* surface = m_blendSurface.Ensure(frame.device, size, format);
  if (!ZYL_CHECK(surface)) return nullptr;

  // The final conversion reads a little beyond the target.
  const RectF& target = frame.blt.targetRect;
  const Status status = FillBackground(frame, *surface, WithFilterMargin(target, surface->GetRect()), target);
  return status == Status::Ok ? surface : nullptr;
}

// Sub-streams are drawn in list order, so a later one covers an earlier one. A tiled surface is
// copied into a linear one, blended there and copied back, because the blend is not run on tiled
// memory.
Status PelvarVideoProcess::SubstreamsBlending(const BltFrame& frame, Surface& surface) {
  const auto blendInto = [&](Surface& canvas) {
    for (const VideoSample& sub : frame.blt.SubSamples()) {
      ZYL_TRY(m_substreamBlend->Execute(frame.device, canvas, *sub.surface, sub.srcRect, sub.dstRect));
    }
    return Status::Ok;
  };
  if (surface.GetFormat() != Nv12Tiled) return blendInto(surface);

  Surface* linear = GetTmpSubstreamBlending(frame);
  if (!linear) return Status::Fail;
  ZYL_CHECK(linear->GetFormat() != Nv12Tiled, "Tiled substreamBlending surface is not supported yet.");

  BltSrv& blitter = frame.device.GetBltSrv();
  const RectF whole = surface.GetRect();
  // The picture must be in the linear surface before blending, since the sub-streams are mixed
  // with what lies beneath them.
  ZYL_TRY(blitter.Blt(frame.device, *linear, surface, whole, whole));
  ZYL_TRY(blendInto(*linear));
  return blitter.Blt(frame.device, surface, *linear, whole, whole);
}

// Between equal YUV formats no matrix is applied that could carry ProcAmp, so a separate filter
// does it, scaling included. Otherwise the matrix is attached to the source surface for the
// duration of the conversion, and the scaler is tried before the plain blit.
Status PelvarVideoProcess::ConvertToDestination(const BltFrame& frame, const PlacedPicture& picture,
                                                const RectF& dstRect) {
  Device& device = frame.device;
  Surface& src = *picture.surface;
  const SurfaceFormatId format = src.GetFormat();

  // On the way to RGB, ProcAmp is part of the matrix.
  if (format == frame.destination.GetFormat() && IsAnyOf(format, Nv12, Nv12Tiled, Yuy2, Uyvy) &&
      IsProcAmpNeeded(frame)) {
    ProcAmpFilter* filter =
        m_procAmpFilter.GetOrCreate([&] { return device.GetFactory().CreateProcAmpFilter(device); });
    return filter ? filter->Execute(device, frame.blt.procAmp, frame.destination, src, dstRect, picture.rect)
                  : Status::Fail;
  }

  // A local copy, as its address is handed to the surface. It is declared before withdraw and so
  // destroyed after it, which means that the surface is told to let go while the matrix still
  // exists.
  const CscMatrix matrix = MatrixFor(frame);
  const auto announce = [&](const CscMatrix* conversion) {
    src.SetColorConversion(device, conversion);
    static_cast<void>(src.Records().SetRecord(ConversionMark{conversion != nullptr}));
  };
  announce(&matrix);
  // Runs on each return below, including failures, so the mark does not stay on the surface for a
  // later use.
  const ScopeExit withdraw([&] { announce(nullptr); });

  if (BicubicScaling(frame, {&frame.destination, dstRect}, picture)) return Status::Ok;

  // A plain blit knows neither other transfer functions nor the wide gamut.
  const ColorDescription& color = frame.blt.sourceColor;
  // Failing is preferred to wrong colours: a PQ or BT.2020 picture that the scaler did not take
  // must not be drawn with the plain matrix.
  if (IsAnyOf(format, Nv12, P010) &&
      (color.transfer != TransferFunction::Gamma22 || color.primaries == ColorPrimaries::Bt2020))
    return Status::Fail;
  return device.GetBltSrv().Blt(device, frame.destination, src, dstRect, picture.rect, {.matrix = &matrix});
}

// One pass tells a layer's edge by the edge of its texture, so an edge inside the target must not come from a crop.
bool PelvarVideoProcess::CanBlendInOnePass(const BltFrame& frame, const RectF& videoSrcRect) {
  if (frame.blt.GetSubCount() != 1) return false;

  const auto showsCroppedEdge = [&target = frame.blt.targetRect](const RectF& src, const RectF& dst) {
    return (dst.top > target.top && src.top > 0) || (dst.left > target.left && src.left > 0);
  };
  const VideoSample& sub = frame.blt.SubSamples().front();
  return !showsCroppedEdge(videoSrcRect, frame.Main().dstRect) && !showsCroppedEdge(sub.srcRect, sub.dstRect);
}

// Needs video and at least one sub-stream. The destination is a parameter, so the same pass draws
// into the real destination or into the reduced canvas of ScaleAndBlendSingleSubstream, each with
// its own rectangles.
Status PelvarVideoProcess::BlendAndConvert(const BltFrame& frame, Sample& dst, const RectF& region,
                                           const SubstreamBlendAndCscFilter::Layer& video,
                                           const RectF& subStreamDstRect) {
  Device& device = frame.device;
  const VideoProcessParamsBlt& blt = frame.blt;
  const VideoSample& sub = blt.SubSamples().front();
  auto* filter =
      m_blendAndCscFilter.GetOrCreate([&] { return device.GetFactory().CreateSubstreamBlendAndCscFilter(device); });
  if (!filter || !sub.surface->GetSample()) return Status::Fail;

  // The YUV matrix comes from the main stream's format rather than from blt.format as in
  // MatrixFor, so the cached matrix is not used here.
  const CscMatrix matrix = CscMatrix::CscMatrixForSurface(device, frame.Input(), &blt.procAmp, blt.format.range,
                                                          frame.Main().format.matrix, ProcAmpSource::ControlPanel);
  return filter->Execute(device, dst, region, video, {*sub.surface->GetSample(), sub.srcRect, subStreamDstRect},
                         PackAyuv(blt.backgroundColor, kHighByteDivisor), matrix);
}

// Takes a null video sample as a plain no, which lets callers pass on the result of GetSample
// unchecked.
bool PelvarVideoProcess::TryBlendAndConvert(const BltFrame& frame, Sample* video, const RectF& srcRect) {
  if (!video || !IsNv12Format(video->GetFormat()) || !IsRgb32Format(frame.destination.GetFormat())) return false;
  return CanBlendInOnePass(frame, srcRect) &&
         BlendAndConvert(frame, *frame.destination.GetSample(), frame.blt.targetRect,
                         {*video, srcRect, frame.Main().dstRect}, frame.blt.SubSamples().front().dstRect) == Status::Ok;
}

// Straight from the input, when nothing is asked for beyond bob and bilinear scaling.
bool PelvarVideoProcess::TryFieldBlendAndConvert(const BltFrame& frame) {
  using namespace mode;
  // Four-tap scaling and denoising need filters that this single pass lacks.
  if (HasMode(frame.device, Capability::Scaling, kScalingFourTaps) || HasMode(frame.device, Capability::Denoise))
    return false;

  const uint32_t deinterlacer = CurrentMode(frame.device, Capability::Deinterlace);
  if (IsAnyOf(deinterlacer, kDeinterlaceAdaptive, kDeinterlaceMotionAdaptive, kDeinterlaceDirMotionAdaptive,
              kDeinterlaceDirectional))
    return false;

  const RectF& srcRect = frame.Main().srcRect;
  // A progressive picture, or a mode other than bob, is drawn from the full frame.
  if (deinterlacer != kDeinterlaceBob || frame.Main().format.kind == SampleKind::Progressive) {
    return TryBlendAndConvert(frame, frame.Input().GetSample(), srcRect);
  }
  const SampleIndex field = frame.blt.bottomField ? SampleIndex::BottomField : SampleIndex::TopField;
  // A field has half the frame's lines, so the rectangle shrinks in height alone: (0, 0, 1920,
  // 1080) becomes (0, 0, 1920, 540).
  return TryBlendAndConvert(frame, frame.Input().GetSample(field), srcRect.Scaled(1, 0.5f));
}

}  // namespace zyl
