// The steps that change the picture's size: filtered scaling, super-resolution and the blend at the source's size.

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/resource_collector.h"
#include "runtime/settings.h"
#include "vp/filters/base/tuning.h"
#include "vp/pipeline/pelvar_video_process.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum SurfaceFormatId;

// A scaling mode spells its kernel: the taps across and down.
constexpr uint32_t kUnfiltered = 0;
// Later tests of the form `mode <= kBicubic` pick out the two simplest modes together, so
// kUnfiltered and kBicubic must stay numerically below the kernel codes that follow.
constexpr uint32_t kBicubic = 1;
constexpr uint32_t kTaps2x2 = 22;
constexpr uint32_t kTaps4x4 = 44;
constexpr uint32_t kTaps8x4 = 84;
constexpr uint32_t kTaps8x8 = 88;
constexpr uint32_t kContentAdaptive = 8822;

// The bits of the scaling capability, the best first.
constexpr std::pair<uint32_t, uint32_t> kScalingModes[] = {
    {0x60, kContentAdaptive}, {0x10, kTaps8x8}, {0x8, kTaps8x4}, {0x4, kTaps4x4}, {0x2, kTaps2x2}, {0x1, kBicubic},
};

// Families are compared by order, so one numbered at or above kLussen counts as compute-only.
// ChooseScalingMode then replaces the two simplest modes, and ScalePlainly may send P010 to a
// different filter.
bool HasOnlyComputeScalers(const Device& device) {
  return device.GetResourceCollector().GetFamilyId() >= family::kLussen;
}

// True for the setting or for stream HDR metadata alone, before formats or colours are looked at.
// It stops BicubicScaling from passing over a picture merely because its size does not change.
bool MayNeedToneMapping(const BltFrame& frame) {
  return frame.device.GetRegistry().IsOn(Setting::ToneMapper_Enable) || frame.blt.streamHdr;
}

uint32_t TweakScalingMode(const Device& device, uint32_t mode) {
  return static_cast<uint32_t>(Tweak(device, tweak::kScalingMode, static_cast<int32_t>(mode)));
}

// The first row that shares a bit with the offered mask wins, so the order of kScalingModes
// matters: for 0x6 the rows 0x60, 0x10 and 0x8 miss, and 0x4 gives 44. If no row matches, the
// tweak starts from kUnfiltered.
uint32_t ChooseScalingMode(const BltFrame& frame) {
  const uint32_t offered = CurrentMode(frame.device, Capability::Scaling);
  const auto* best = std::ranges::find_if(kScalingModes, [offered](const auto& row) { return offered & row.first; });
  uint32_t mode = TweakScalingMode(frame.device, best != std::end(kScalingModes) ? best->second : kUnfiltered);

  // BicubicScaling gives up on kUnfiltered, and tone mapping runs inside the scaler, so such a
  // frame needs a kernel even when the capability offers none.
  if (mode == kUnfiltered && MayNeedToneMapping(frame)) mode = kBicubic;
  // This comes after the tone-mapping step, so an unfiltered frame that may be tone mapped goes
  // from 0 to 1 to 44, while another goes from 0 to 22. On these devices the result is thus never
  // kUnfiltered.
  if (HasOnlyComputeScalers(frame.device) && mode <= kBicubic) return mode == kBicubic ? kTaps4x4 : kTaps2x2;
  return mode;
}

bool IsDeepRgb(SurfaceFormatId format) { return IsAnyOf(format, Rgb2101010, R16G16B16A16F); }

// A two-plane source may become RGB or stay two-plane, but an RGB source must be a 32-bit format
// and keep it: Xrgb8888 into Argb8888 is refused.
bool IsScalablePair(SurfaceFormatId dst, SurfaceFormatId src) {
  if (IsTwoPlaneFormat(src)) return IsRgb32Format(dst) || IsDeepRgb(dst) || IsTwoPlaneFormat(dst);
  return IsRgb32Format(src) && dst == src;
}

// Floating-point pictures are linear light with the BT.709 primaries.
bool Describes(const ColorDescription& color, SurfaceFormatId format) {
  return format != R16G16B16A16F ||
         (color.transfer == TransferFunction::Linear && color.primaries == ColorPrimaries::Bt709);
}

// The range is left out on purpose of this comparison's callers: ChooseTenBitRoute tests it
// separately where it matters.
bool HaveSameColors(const VideoProcessParamsBlt& blt) {
  return blt.sourceColor.primaries == blt.destinationColor.primaries &&
         blt.sourceColor.transfer == blt.destinationColor.transfer;
}

// Equal colours are not enough. PQ into PQ gives false, because the shared transfer function must
// also be Gamma22.
bool StaysInStandardRange(const VideoProcessParamsBlt& blt) {
  return HaveSameColors(blt) && blt.sourceColor.transfer == TransferFunction::Gamma22;
}

enum class TenBitRoute { Plain, Unchanged, ToneMapped };

// Chooses the way for a P010 source. A stream described on both sides and marked PQ, bound for a
// Gamma22 32-bit RGB target, is ToneMapped. Bound for a two-plane target that matches in size,
// colours, range and chroma siting, it is Unchanged. Without both descriptions the route is Plain,
// unless a 32-bit RGB target meets the kAlwaysToneMap setting.
TenBitRoute ChooseTenBitRoute(const BltFrame& frame, const PlacedPicture& dst, const PlacedPicture& src) {
  constexpr uint32_t kAlwaysToneMap = 2;
  const VideoProcessParamsBlt& blt = frame.blt;
  const Surface& to = *dst.surface;
  const Surface& from = *src.surface;
  const bool described = blt.sourceColor.valid && blt.destinationColor.valid;

  bool toneMapped = described;
  if (described && to.IsTwoPlaneFormat()) {
    const bool sameSize = to.GetSize() == from.GetSize() || dst.rect.HasSizeOf(src.rect);
    const bool sameValues = HaveSameColors(blt) && blt.sourceColor.range == blt.destinationColor.range;
    if (sameSize && sameValues && to.Traits().chromaSiting == from.Traits().chromaSiting) return TenBitRoute::Unchanged;
  } else if (IsRgb32Format(to.GetFormat())) {
    const bool highRange = IsAnyOf(blt.format.transfer, TransferFunction::Pq, TransferFunction::Hlg);
    const bool wideGamut = blt.format.transfer == TransferFunction::Gamma22 && blt.format.matrix == YuvMatrix::Bt2020;
    // For 32-bit RGB this replaces the initial value: two valid descriptions do not suffice, and
    // the stream format must also show a high range or a wide gamut.
    toneMapped = (described && (highRange || wideGamut)) ||
                 frame.device.GetRegistryValue(Setting::HDRDisableCheckMetaData) == kAlwaysToneMap;
  }
  // Applied last, so it overrules even kAlwaysToneMap: with Gamma22 and equal primaries on both
  // sides there is nothing to map.
  return toneMapped && !StaysInStandardRange(blt) ? TenBitRoute::ToneMapped : TenBitRoute::Plain;
}

// The compute scaler takes P010 only without a change of colours, and shrinks it at most tenfold.
bool ComputeScalerTakesTenBit(const VideoProcessParamsBlt& blt, const RectF& dstRect, const RectF& srcRect) {
  constexpr float kMaxRatio = 10;
  return StaysInStandardRange(blt) &&
         (srcRect.Width() / dstRect.Width() <= kMaxRatio || srcRect.Height() / dstRect.Height() <= kMaxRatio);
}

// Drops the fraction and lifts a negative length to 0 before the unsigned cast, which would
// otherwise turn it into a huge size: 7.9 gives 7 and -3 gives 0.
uint32_t WholePixels(float length) { return static_cast<uint32_t>(std::max(Truncate(length), 0)); }

// Carries a rectangle from the coordinates of reference to those of intermediate. Edges round up,
// so rectangles that share an edge still meet, and the far edges are clipped to the surface. From
// 1920x1080 to 960x540, (101, 51, 1001, 601) becomes (51, 26, 501, 301).
RectF ComputeScaledRect(const RectF& rect, const Surface& reference, const Surface& intermediate) {
  const RectF bounds = intermediate.GetRect();
  const RectF scaled =
      rect.Scaled(bounds.right / reference.GetRect().right, bounds.bottom / reference.GetRect().bottom);
  return {std::ceil(scaled.left), std::ceil(scaled.top), std::min(std::ceil(scaled.right), bounds.right),
          std::min(std::ceil(scaled.bottom), bounds.bottom)};
}

// Gives the video exactly its own size again, after rounding, and moves the target's far edges in proportion.
void FitToSourceSize(RectF& video, RectF& target, const RectF& source) {
  // The video must not be empty, as its size is a divisor here. For a source 640 wide, a video
  // rounded to 641 and a target from 0 to 1282, the right edge moves by -1 * 2 to 1280. The video
  // is replaced last because both corrections read its old size.
  const RectF exact = source.MovedTo(video.Origin());
  target.right += std::floor((exact.right - video.right) * (target.Width() / video.Width()) + 0.5f);
  target.bottom += std::floor((exact.bottom - video.bottom) * (target.Height() / video.Height()) + 0.5f);
  video = exact;
}

}  // namespace

// Creates the scaler at first use. Callers test the result and then go through m_scaler, so this
// call has to come before any such use.
BltScaler* PelvarVideoProcess::GetScaler(Device& device) {
  return m_scaler.GetOrCreate([&] { return device.GetFactory().CreateScalingFilter(); });
}

// True means that the picture was drawn. False covers both a case not handled here and a step that
// failed, so the caller must draw it another way or give up. YUY2 leaves first because
// IsScalablePair has no case for it.
bool PelvarVideoProcess::BicubicScaling(const BltFrame& frame, const PlacedPicture& dst, const PlacedPicture& src) {
  const SurfaceFormatId to = dst.surface->GetFormat();
  const SurfaceFormatId from = src.surface->GetFormat();
  if (from == Yuy2) return ScaleFromYuy2(frame, dst, src) == Status::Ok;

  uint32_t mode = ChooseScalingMode(frame);
  // Pairs that cannot be scaled end here, and so do same-size pictures that need no tone mapping.
  // Deep RGB into NV12 or P010 still goes on, through the tone mapper; other RGB sources are
  // reported, and YUV sources just return false.
  if (!IsScalablePair(to, from) || (!MayNeedToneMapping(frame) && dst.rect.HasSizeOf(src.rect))) {
    return IsRgbFormat(from) &&
           ZYL_CHECK(IsDeepRgb(from) && IsAnyOf(to, Nv12, P010), "Surface format not supported.") &&
           ScaleWithToneMapping(frame, dst, src, mode) == Status::Ok;
  }
  if (!Describes(frame.blt.destinationColor, to) || mode == kUnfiltered) return false;

  // Sources other than P010 keep the Plain route, so NV12 goes to ScalePlainly even when tone
  // mapping is switched on.
  const TenBitRoute route = from == P010 ? ChooseTenBitRoute(frame, dst, src) : TenBitRoute::Plain;
  if (route == TenBitRoute::ToneMapped) return ScaleWithToneMapping(frame, dst, src, mode) == Status::Ok;
  if (route == TenBitRoute::Unchanged && frame.blt.flip == 0) mode = BltScaler::kDefaultMode;  // which cannot mirror
  return ScalePlainly(frame, dst, src, mode) == Status::Ok;
}

// The capability's mode plays no part here: NV12 and YUY2 targets take the filtered blit, and
// Xrgb8888 takes the scaler in its default mode.
Status PelvarVideoProcess::ScaleFromYuy2(const BltFrame& frame, const PlacedPicture& dst, const PlacedPicture& src) {
  Device& device = frame.device;
  const SurfaceFormatId to = dst.surface->GetFormat();
  if (IsAnyOf(to, Nv12, Yuy2)) {
    return device.GetBltSrv().Blt(device, *dst.surface, *src.surface, dst.rect, src.rect, {.filtered = true});
  }
  if (!ZYL_CHECK(to == Xrgb8888, "Surface format not supported.") || !GetScaler(device)) return Status::Fail;
  return m_scaler->YUVtoRGB32(device, *dst.surface, *src.surface, dst.rect, src.rect, MatrixFor(frame),
                              BltScaler::kDefaultMode, /*flip=*/0);
}

Status PelvarVideoProcess::ScaleWithToneMapping(const BltFrame& frame, const PlacedPicture& dst,
                                                const PlacedPicture& src, uint32_t mode) {
  if (!GetScaler(frame.device)) return Status::Fail;

  const CscMatrix matrix = MatrixFor(frame);
  const BltScaler::HdrJob job{*dst.surface, *src.surface, dst.rect, src.rect, matrix, frame.blt, mode};
  if (dst.surface->IsRgbFormat()) return m_scaler->ScaleToRgb(frame.device, job);
  if (!ZYL_CHECK(dst.surface->IsLocalNv12Format(), "Surface format not supported.")) return Status::Fail;
  return m_scaler->ScaleToYuv(frame.device, job);
}

// Expects a pair that IsScalablePair let through. A source without two planes is therefore 32-bit
// RGB in the target's own format, and needs no matrix.
Status PelvarVideoProcess::ScalePlainly(const BltFrame& frame, const PlacedPicture& dst, const PlacedPicture& src,
                                        uint32_t mode) {
  Device& device = frame.device;
  Surface& to = *dst.surface;
  Surface& from = *src.surface;
  const uint32_t flip = frame.blt.flip;
  if (!GetScaler(device)) return Status::Fail;

  if (!from.IsTwoPlaneFormat()) return m_scaler->RGB32toRGB32(device, to, from, dst.rect, src.rect);
  if (to.IsLocalNv12Format()) return m_scaler->NV12toNV12(device, to, from, dst.rect, src.rect, mode, flip);
  // A floating-point target fails here, so P010 reaches one by the ToneMapped route alone.
  if (!IsAnyOf(to.GetFormat(), Xrgb8888, Argb8888, Rgb2101010)) return Status::Fail;

  const CscMatrix matrix = MatrixFor(frame);
  if (from.GetFormat() == P010 && HasOnlyComputeScalers(device) &&
      !ComputeScalerTakesTenBit(frame.blt, dst.rect, src.rect)) {
    // If the manager has no filter to give, control falls through to the scaler below instead of
    // failing.
    if (BltFilter* filter = m_filterManager.GetBltFilter(device)) {
      return filter->YUVtoRGB32(device, to, from, dst.rect, src.rect, {.matrix = &matrix}, flip);
    }
  }
  return m_scaler->YUVtoRGB32(device, to, from, dst.rect, src.rect, matrix, mode, flip);
}

// The blit takes over whatever BicubicScaling declines or fails at, such as an unfiltered mode,
// and the status is then that of the blit alone.
Status PelvarVideoProcess::Scale(const BltFrame& frame, const PlacedPicture& dst, const PlacedPicture& src) {
  if (BicubicScaling(frame, dst, src)) return Status::Ok;
  return frame.device.GetBltSrv().Blt(frame.device, *dst.surface, *src.surface, dst.rect, src.rect);
}

// The filter works in place, and picture serves as input and result. Afterwards it names
// m_superResolved or, if nothing was enlarged and mayOverwrite is set, still the caller's surface.
// A picture that must survive is copied first.
Status PelvarVideoProcess::SuperResolution(const BltFrame& frame, PlacedPicture& picture, bool mayOverwrite) {
  constexpr Size kLargestOutput = {5376, 3328};
  Device& device = frame.device;
  auto* filter = m_superResolutionFilter.GetOrCreate([&] { return device.GetFactory().CreateSuperResolutionFilter(); });
  if (!ZYL_CHECK(filter, "SuperResolutionFilter was not created!")) return Status::Fail;

  // Held by value, because enlarging replaces picture.rect and the scale below needs the old size.
  const RectF srcRect = picture.rect;
  const RectF& dstRect = frame.Main().dstRect;
  // A length over the limit counts only when it also exceeds the source. From 1920 wide, a target
  // of 5377 rounds up to 5380, above 5376, so the filter then runs at the source's size and the
  // scale is 1.
  const auto exceeds = [](uint32_t length, float source, uint32_t limit) {
    return length > limit && static_cast<float>(length) > source;
  };
  const bool tooLarge = exceeds(AlignUp(WholePixels(dstRect.Width()), 4u), srcRect.Width(), kLargestOutput.width) ||
                        exceeds(WholePixels(dstRect.Height()), srcRect.Height(), kLargestOutput.height);

  if (srcRect != dstRect && !tooLarge) {
    ZYL_TRY(EnlargeForSuperResolution(frame, picture));
  } else if (!mayOverwrite) {
    Surface& original = *picture.surface;
    picture.surface = CreateTmpDstSurface(device, m_superResolved, original.GetSize(), original.GetFormat());
    if (!picture.surface) return Status::Fail;
    ZYL_TRY(device.GetBltSrv().Copy(device, *picture.surface, original));
  }
  // The larger of the two ratios is used: 1280x720 enlarged to 1920x1080 gives 1.5.
  const float scale = std::max(picture.rect.Height() / srcRect.Height(), picture.rect.Width() / srcRect.Width());
  return filter->Execute(device, *picture.surface, scale, frame.Main().format.range);
}

Status PelvarVideoProcess::EnlargeForSuperResolution(const BltFrame& frame, PlacedPicture& picture) {
  Device& device = frame.device;
  const Size size{WholePixels(frame.Main().dstRect.Width()), WholePixels(frame.Main().dstRect.Height())};
  // A copy, since picture is overwritten next while its old surface is still to be read.
  const PlacedPicture src = picture;
  picture = {
      CreateTmpDstSurface(device, m_superResolved, {AlignUp(size.width, 4u), size.height}, src.surface->GetFormat()),
      RectF::Of(size)};
  if (!picture.surface) return Status::Fail;

  // The filter takes in the whole surface, so the columns that round its width up repeat the picture's edge.
  if (const RectF whole = picture.surface->GetRect(); whole != picture.rect) {
    // For a picture 1918 wide the surface is 1920 wide. The last two source columns are stretched
    // over 1916 to 1920, and the scaling afterwards covers 1916 and 1917 again, leaving 1918 and
    // 1919 as the edge. The strip must therefore be drawn first.
    const RectF lastQuad{whole.right - 4, 0, whole.right, whole.bottom};
    const RectF edge{std::max(src.rect.left, src.rect.right - 2), src.rect.top, src.rect.right, src.rect.bottom};
    ZYL_TRY(device.GetBltSrv().Blt(device, *picture.surface, *src.surface, lastQuad, edge));
  }
  if (!src.surface->IsNv12Format() || src.rect.HasSizeOf(frame.Main().dstRect)) return Scale(frame, picture, src);

  if (!GetScaler(device)) return Status::Fail;
  // The scaling capability is not asked here, so an enlarged NV12 picture is filtered even where
  // the device's own mode is kUnfiltered. A tweak to 0 or 1 yields the default mode.
  const uint32_t mode = TweakScalingMode(device, BltScaler::kDefaultMode);
  return m_scaler->NV12toNV12(device, *picture.surface, *src.surface, picture.rect, src.rect,
                              mode <= kBicubic ? BltScaler::kDefaultMode : mode, /*flip=*/0);
}

// Enlarged video with one sub-stream: composing the two at the video's scale and enlarging once is less work.
bool PelvarVideoProcess::ScaleAndBlendSingleSubstream(const BltFrame& frame, const PlacedPicture& video) {
  Device& device = frame.device;
  const RectF& dstRect = frame.Main().dstRect;
  const auto area = [](const RectF& rect) { return rect.Width() * rect.Height(); };
  if (!frame.destination.IsRgbFormat() || !video.surface->IsNv12Format() || !video.surface->GetSample()) return false;
  // Shrunk or equal video gains nothing here. An empty dstRect has area 0 and is turned away too,
  // before its sides become divisors. CanBlendInOnePass ensures that there is exactly one
  // sub-stream, which front() relies on below.
  if (!(area(dstRect) > area(video.rect)) || !CanBlendInOnePass(frame, video.rect)) return false;

  const RectF bounds = frame.destination.GetRect();
  // The canvas stands for the whole destination at the video's scale. Video of 480x540 shown at
  // 960x1080 in a 1920x1080 destination gives 480 * 2 by 540 * 1, so 960x540. Sides are rounded up
  // to even numbers.
  const Size size{AlignUp(WholePixels(std::ceil(video.rect.Width() * (bounds.right / dstRect.Width()))), 2u),
                  AlignUp(WholePixels(std::ceil(video.rect.Height() * (bounds.bottom / dstRect.Height()))), 2u)};
  const bool inYuv = HasMode(device, Capability::Scaling, mode::kScalingFourTaps);
  if (inYuv && !m_substreamBlend->CanScale()) return false;  // the sub-stream would be enlarged with the video
  Surface* canvas = inYuv ? m_reducedBlendSurface.Ensure(device, size, Nv12)
                          : m_reducedBlendSurface.Ensure(device, size, Xrgb8888, kLinearWork);
  if (!canvas) return false;

  const VideoSample& sub = frame.blt.SubSamples().front();
  const RectF subRect = ComputeScaledRect(sub.dstRect, frame.destination, *canvas);
  RectF videoRect = ComputeScaledRect(dstRect, frame.destination, *canvas);
  PlacedPicture composite{canvas, ComputeScaledRect(frame.blt.targetRect, frame.destination, *canvas)};
  const PlacedPicture target{&frame.destination, frame.blt.targetRect};
  // Rounding can leave nothing of a tiny video, and FitToSourceSize divides by this size.
  if (videoRect.IsEmpty()) return false;

  if (!inYuv) {
    return BlendAndConvert(frame, *canvas->GetSample(), composite.rect,
                           {*video.surface->GetSample(), video.rect, videoRect}, subRect) == Status::Ok &&
           Scale(frame, target, composite) == Status::Ok;
  }
  // With the exact source size the next blit copies the video one to one, so it is resampled just
  // once, in the final enlargement.
  FitToSourceSize(videoRect, composite.rect, video.rect);
  // The order matters: the sub-stream is blended over finished video and background. The
  // destination is untouched until the last step, so an earlier failure leaves it as it was.
  return device.GetBltSrv().Blt(device, *canvas, *video.surface, videoRect, video.rect) == Status::Ok &&
         FillBackground(frame, *canvas, canvas->GetRect(), videoRect) == Status::Ok &&
         m_substreamBlend->Execute(device, *canvas, *sub.surface, sub.srcRect, subRect) == Status::Ok &&
         BicubicScaling(frame, target, composite);
}

}  // namespace zyl
