// The Direct3D 11 blit: every stream goes through the pipeline as far as it needs to, and becomes a plane.
#include <algorithm>

#include "core/caps/cap_manager.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "runtime/fixed_list.h"
#include "runtime/memory.h"
#include "vp/compositor/pcom.h"
#include "vp/compositor/rectangles.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using VideoSamples = FixedList<VideoSample, VideoProcessParamsBlt::kMaxSamples>;

// Hangs on PcomEye::state and outlives the blit, so the two eyes of a stream do not share engines
// or an intermediate surface.
struct EyeState final : PcomEyeState {
  void ReleaseResources(Device& device) override { ReleaseAll(device, engines, intermediate); }

  StreamEngines engines;
  WorkSurface intermediate;
  // Of the last blit. Each has room for sixteen samples, which are kept rather than made afresh on every blit.
  VideoSamples samples;
  VideoProcessParamsBlt params;
};

// Makes the state at first use and returns null if that fails, which callers report as out of
// memory. The cast holds as long as nothing else stores another type in eye.state.
EyeState* StateOf(PcomEye& eye) {
  if (!eye.state) eye.state = Make<EyeState>();
  return static_cast<EyeState*>(eye.state.get());
}

// Colours

ColorSpaceId ColorSpaceOf(const ColorDescription& color, const RectF& picture) {
  using enum ColorSpaceId;
  // An undescribed picture is judged by its size and taken as full range.
  if (!color.valid) return IsHighDefinitionArea(picture) ? Bt709Full : Bt601Full;
  const bool studio = color.range == ColorRange::Studio;
  switch (color.primaries) {
    case ColorPrimaries::Bt601: return studio ? Bt601Studio : Bt601Full;
    case ColorPrimaries::Bt709: return studio ? Bt709Studio : Bt709Full;
    case ColorPrimaries::Jfif: return studio ? JfifCompressed : JfifFull;
    case ColorPrimaries::Bt2020: return studio ? Bt2020Studio : Bt2020Full;
  }
  // Reached only by a value that is none of the enumerators above.
  return Bt709Studio;
}

PcomOutputColors OutputColorsOf(Device& device, const PcomStreamBlt& blt) {
  // The first target decides even when the right view is being composed, so both eyes get the same
  // output colours.
  const ColorSpaceId id = ColorSpaceOf(blt.color, blt.targets[0]->GetRect());
  PcomOutputColors colors{CscMatrix(MapColorSpaceId(id)), CscMatrix(device, id)};
  colors.fromRgb.transfer = colors.toRgb.transfer = blt.color.transfer;
  return colors;
}

VideoFormat VideoFormatOf(const ColorDescription& color, SampleKind kind) {
  // Matrix, range and transfer keep their defaults here. Further down, primaries without a
  // YuvMatrix of their own, such as Jfif, become Unspecified.
  if (!color.valid) return {.kind = kind};
  const YuvMatrix matrix = color.primaries == ColorPrimaries::Bt601    ? YuvMatrix::Bt601
                           : color.primaries == ColorPrimaries::Bt709  ? YuvMatrix::Bt709
                           : color.primaries == ColorPrimaries::Bt2020 ? YuvMatrix::Bt2020
                                                                       : YuvMatrix::Unspecified;
  return {kind, matrix, color.range == ColorRange::Studio ? NominalRange::Studio : NominalRange::Full, color.transfer};
}

template <typename Integer>
Integer Quantized(float value) {
  // The top of the integer's range stands for 1.0, and values outside 0 to 1 are clamped. For
  // uint8_t, 0.5 gives 127.5 and so 127, 1.2 gives 306 and so 255, and a negative value gives 0.
  constexpr int32_t kMax = std::numeric_limits<Integer>::max();
  return static_cast<Integer>(std::clamp(Truncate(value * kMax), 0, kMax));
}

// 0xAARRGGBB.
uint32_t PackedColorOf(const PcomBackground& background) {
  // Alpha goes in first and is shifted to the top by the three that follow: {1, 0, 0, 1} grows
  // from 0xFF through 0xFFFF and 0xFFFF00 to 0xFFFF0000.
  uint32_t packed = Quantized<uint8_t>(background.color[3]);
  for (size_t i = 0; i < 3; ++i) packed = packed << 8 | Quantized<uint8_t>(background.color[i]);
  // A YCbCr background is read as full-range Bt709, whatever the colours of the target.
  return background.isYcbcr ? CscMatrix(ColorSpaceId::Bt709Full).ConvertPackedColor(packed) : packed;
}

// The pipeline takes the background as YUV, in this colour space.
ColorSpaceId FillSpaceOf(const ColorDescription& yuvSide, const PcomEye& eye, const Surface& destination) {
  // A float destination has a fixed space; for others it is that of the conversion's YUV side, so
  // the fill matches the pictures around it.
  const bool isFloat = destination.GetFormat() == SurfaceFormatId::R16G16B16A16F;
  return isFloat ? ColorSpaceId::Bt709Full : ColorSpaceOf(yuvSide, eye.sourceRect);
}

AyuvColor<uint16_t> FillColorOf(const std::optional<PcomBackground>& background, ColorSpaceId space) {
  // Without a background the fill is opaque black. A YCbCr colour is taken as it stands, in the
  // order Y, Cb, Cr, which is why element 2 goes to .cr and element 1 to .cb below.
  const auto [color, isYcbcr] = background.value_or(PcomBackground{{0, 0, 0, 1}, false});
  std::array<float, 3> yuv = {color[0], color[1], color[2]};
  if (!isYcbcr) yuv = ConvertColorWithTable(yuv, MapColorSpaceId(space));
  return {.alpha = Quantized<uint16_t>(color[3]),
          .y = Quantized<uint16_t>(yuv[0]),
          .cr = Quantized<uint16_t>(yuv[2]),
          .cb = Quantized<uint16_t>(yuv[1])};
}

// The pipeline

struct Placement {
  // `source` is in the input's coordinates, `dest` and `target` in those of the destination
  // surface. `dest` is where the whole source would land and may reach beyond `target`, the area
  // to be drawn; CroppedToTarget trims source and dest together.
  RectF source;
  RectF dest;
  RectF target;
};

std::optional<HdrMetadata> CopyOf(const HdrMetadata* hdr) { return hdr ? std::optional(*hdr) : std::nullopt; }

// Into an intermediate surface the colours stay as they are: the composition adjusts and converts them.
void DescribeColors(const PcomStreamBlt& blt, const PcomStream& stream, const Surface& destination, bool isFinal,
                    VideoProcessParamsBlt& params) {
  params.sourceColor = stream.color;
  // With the same description on both sides, a blit into an intermediate has no colours to
  // convert. PlaneOf counts on that: it builds the plane's matrices from the stream's own colours.
  params.destinationColor = isFinal ? blt.color : stream.color;
  // The conversion's matrix and range are those of its YUV side.
  const bool fromRgb = stream.eyes[0].current.surface->IsRgbFormat();
  // For an RGB stream the YUV side is the destination, otherwise the stream itself.
  const ColorDescription& yuvSide = fromRgb ? params.destinationColor : stream.color;
  params.format = VideoFormatOf(yuvSide, SampleKind::Progressive);
  params.streamHdr = CopyOf(stream.hdr);
  params.displayHdr = CopyOf(blt.hdr);
  // PlaneOf already puts the stream's adjustments into the plane's matrix. Passing them here for
  // an intermediate would apply them twice.
  params.procAmp = isFinal ? stream.procAmp : ProcAmp{};
  params.backgroundColor = FillColorOf(blt.background, FillSpaceOf(yuvSide, stream.eyes[0], destination));
}

void DescribeTiming(const PcomStream& stream, VideoProcessParamsBlt& params) {
  params.requestedMode = stream.deinterlaceMode;
  params.repeatFrame = stream.repeatFrame;
  // The first frame resets the history here and restarts the rate converter below, so nothing of
  // an earlier sequence is carried into it.
  params.historyReset = stream.isFirstFrame;
  params.frc.frame = stream.rateConversion;
  // The converters count the output frames of a cycle from 1.
  params.frc.phase = stream.rateConversion != 0 ? stream.cadencePhase + 1 : 0;
  params.frc.restart = stream.isFirstFrame;
  params.cadenceState = CadenceState{stream.rateConversion};
  // Stays counted from 0, unlike frc.phase: with rate conversion on, a phase of 2 is 2 here and 3
  // there.
  params.cadencePhase = stream.cadencePhase;
}

// The frames nearest to the current one, as many as a blit takes.
void FillSamples(const PcomStream& stream, const PcomEye& eye, const Placement& placement, uint32_t& futureCount,
                 VideoSamples& samples) {
  // One place is held for the current frame and the rest is split evenly. With sixteen places that
  // is 15 / 2 = 7 on either side, 15 samples at most.
  constexpr size_t kReach = (VideoProcessParamsBlt::kMaxSamples - 1) / 2;
  samples.clear();
  const auto add = [&](const PcomFrame& frame) {
    samples.push_back({.start = frame.start,
                       .end = frame.end,
                       .surface = frame.surface,
                       .srcRect = placement.source,
                       .dstRect = placement.dest,
                       .format = VideoFormatOf(stream.color, stream.sampleKind),
                       .planarAlpha = 1});
  };
  // Written straight into params.futureCount. It tells where the current frame stands in the list,
  // so it has to agree with the number of future frames added below.
  futureCount = static_cast<uint32_t>(std::min(eye.future.size(), kReach));
  // The list runs in time order: past, current, future. The nearest past frames are the last of
  // their span, the nearest future frames the first of theirs.
  std::ranges::for_each(std::span(eye.past).last(std::min(eye.past.size(), kReach)), add);
  add(eye.current);
  std::ranges::for_each(std::span(eye.future).first(futureCount), add);
}

// The pipeline draws the whole destination, so what leaves the target is cut off first, with the source that it shows.
Placement CroppedToTarget(Placement placement, uint32_t mirror) {
  // The mirror flags decide which end of the source goes. If source 0 to 100 fills dest 0 to 200
  // and the target ends at 150, the source keeps 0 to 75 upright but 25 to 100 when mirrored.
  CropToVisible(placement.source, placement.dest, placement.target, mirror & kMirrorHorizontal,
                mirror & kMirrorVertical);
  return placement;
}

Status ProcessStream(Device& device, const PcomStreamBlt& blt, PcomStream& stream, PcomEye& eye, Placement placement,
                     Surface& destination) {
  EyeState* state = StateOf(eye);
  if (!state) return Status::OutOfMemory;

  // The parameters are kept from blit to blit, so they are reset before anything is filled in; a
  // value such as `flip`, set only on some paths, would otherwise linger.
  VideoProcessParamsBlt& params = state->params;
  params.Reset();
  params.targetRect = placement.target;
  params.targetWidth = Truncate(placement.target.Width());
  params.targetHeight = Truncate(placement.target.Height());
  // Anything but this eye's own intermediate is a target of the blit. The mirroring, colour
  // conversion and adjustments then fall to the pipeline, as no composition follows.
  const bool isFinal = &destination != state->intermediate.Get();
  // Into an intermediate the picture stays unmirrored, because PlaneOf has mirrored the plane;
  // doing both would cancel out.
  if (isFinal) params.flip = stream.mirror;
  placement = CroppedToTarget(placement, params.flip);
  DescribeColors(blt, stream, destination, isFinal, params);
  DescribeTiming(stream, params);
  FillSamples(stream, eye, placement, params.futureCount, state->samples);
  // Takes the samples and the future count, so it has to follow FillSamples.
  ZYL_TRY(params.InitForCompositor(state->samples, stream.bottomField));

  // The core belongs to the device and not to the stream, so the switch is set anew before each
  // stream's blit. Only a main stream that has not turned automatic processing off keeps it.
  if (CMCoreInterface* core = device.GetCapManager().GetCore())
    core->SetAutoProcessingOff(stream.autoProcessingOff || !stream.isMain);
  return state->engines.Blt(device, destination, params);
}

// Of the input's format, and as well protected as any input.
Surface* PrepareStreamSurface(Device& device, const PcomStreamBlt& blt, PcomEye& eye, Size size) {
  EyeState* state = StateOf(eye);
  if (!state) return nullptr;
  // One protected stream is enough to make the intermediates of the others protected too.
  const bool isProtected = std::ranges::any_of(
      blt.streams, [](const PcomStream* stream) { return stream->eyes[0].current.surface->Traits().isProtected; });
  WorkSurface& intermediate = state->intermediate;
  // Ensure could otherwise hand back the old surface with the wrong protection, so that one is
  // dropped first.
  if (intermediate && intermediate->Traits().isProtected != isProtected) intermediate.ReleaseResources(device);

  const Surface& input = *eye.current.surface;
  // The NV12 variants all become plain Nv12 here, so a stacked input that went through the
  // pipeline needs no weaving in ConvertStackedPlane.
  const SurfaceFormatId format = input.IsNv12Format() ? SurfaceFormatId::Nv12 : input.GetFormat();
  const uint32_t flags = isProtected ? surface_flag::kProtected : surface_flag::kUsePool;
  if (!intermediate.Ensure(device, size, format, {.flags = flags})) return nullptr;
  // Copied on every call, since the surface may be reused for an input with another siting.
  intermediate->Traits().chromaSiting = input.Traits().chromaSiting;
  MarkForComposition(*intermediate);
  return intermediate.Get();
}

// Planes

// A mirrored plane has a source rectangle that runs backward.
PcomQueueNode PlaneOf(Device& device, const PcomStream& stream, const PcomEye& eye, const PcomOutputColors& output) {
  PcomQueueNode node;
  // The plane first shows the input itself. ProcessWhole and ProcessInPlace replace the surface if
  // the route calls for it, and a Direct stream keeps it.
  node.surface = eye.current.surface;
  node.srcRect = Truncate(eye.sourceRect);
  if (stream.mirror & kMirrorHorizontal) std::swap(node.srcRect.left, node.srcRect.right);
  if (stream.mirror & kMirrorVertical) std::swap(node.srcRect.top, node.srcRect.bottom);
  node.dstRect = Truncate(stream.destinationRect);
  node.rotation = stream.rotation;
  // A stream with an alpha value is not marked opaque, even if that value is 1.
  node.opaque = !stream.alpha;
  if (stream.alpha) node.alpha = Quantized<uint8_t>(*stream.alpha);
  if (const auto& key = stream.lumaKey) node.lumaKey = {Quantized<uint8_t>(key->lower), Quantized<uint8_t>(key->upper)};

  // Still holds after processing, since an intermediate keeps the stream's colours.
  const ColorSpaceId space = ColorSpaceOf(stream.color, eye.sourceRect);
  node.yuvMatrix = CscMatrix(device, space, &stream.procAmp, ProcAmpSource::ControlPanel);
  node.yuvMatrix.transfer = stream.color.transfer;
  node.colorConversion = ColorConversion(space, output.fromRgb.colorSpace).matrix;
  return node;
}

// Crops a plane to the target. False when nothing is left.
bool Crop(PcomQueueNode& node, const RectF& targetRect) {
  const Rect visible = ClampRectangle2Rectangle(node.dstRect, targetRect);
  // Uses the old destination and so comes before its replacement. The rotation tells which edge of
  // the source belongs to the edge that is cut.
  node.srcRect = UpdateSrcRectangle(node.srcRect, node.dstRect, visible, node.rotation);
  node.dstRect = visible;
  return !visible.IsEmpty();
}

// Runs the stream through the pipeline at its own size, and makes the plane show the result.
Status ProcessWhole(Device& device, const PcomStreamBlt& blt, PcomStream& stream, PcomEye& eye, PcomQueueNode& node) {
  // Source, destination and target are the same rectangle, so nothing is scaled or cropped. The
  // plane's source rectangle, mirrored or not, fits the result as it did the input, and the
  // composition does the scaling.
  const RectF whole = eye.current.surface->GetRect();
  node.surface = PrepareStreamSurface(device, blt, eye, eye.current.surface->GetSize());
  if (!node.surface) return Status::OutOfMemory;
  return ProcessStream(device, blt, stream, eye, {whole, whole, whole}, *node.surface);
}

// The same, but the pipeline's scalers bring it to its place in a surface of the target's size.
Status ProcessInPlace(Device& device, const PcomStreamBlt& blt, PcomStream& stream, PcomEye& eye, PcomQueueNode& node) {
  const Size target = blt.targets[0]->GetSize();
  // Rounded up to even sizes, as formats with halved chroma need: 1919x1079 becomes 1920x1080.
  node.surface = PrepareStreamSurface(device, blt, eye, {AlignUp(target.width, 2u), AlignUp(target.height, 2u)});
  if (!node.surface) return Status::OutOfMemory;
  // The picture already lies at its final place and size, so the composition reads it one to one.
  // Crop later trims both rectangles alike.
  node.srcRect = node.dstRect;
  const Placement placement{eye.sourceRect, stream.destinationRect, node.surface->GetRect()};
  return ProcessStream(device, blt, stream, eye, placement, *node.surface);
}

}  // namespace

Status Pcom::BltStreams(Device& device, const PcomStreamBlt& blt, bool compose) {
  if (!blt.targets[0] || (blt.stereo && !blt.targets[1])) return Status::Fail;
  // Both views use the first target's size. ComposeStreams and its helpers crop to this rectangle,
  // and an empty one ends the blit as a success with nothing drawn.
  m_targetRect = m_outputRect = ClampRectangle2Surface(blt.targetRect, blt.targets[0]->GetSize());
  if (m_targetRect.IsEmpty()) return Status::Ok;

  device.GetGraphicsCmdBuf().Flush();
  DecodeSyncScope decodeSync(device);
  for (size_t view = 0; view < (blt.stereo ? kViews : 1); ++view) {
    for (PcomStream* stream : blt.streams) {
      // A stream without a right eye shows its left one in both views.
      PcomEye& eye = stream->eyes[stream->hasRightEye ? view : 0];
      // When composing, this loop does nothing but wait, so the decoding of every stream in the
      // view has been waited for before ComposeStreams processes the first.
      if (IsVideo(*eye.current.surface)) decodeSync.WaitForDecode(*eye.current.surface);
      if (compose) continue;
      const Placement placement{eye.sourceRect, stream->destinationRect, m_targetRect};
      ZYL_TRY(ProcessStream(device, blt, *stream, eye, placement, *blt.targets[view]));
    }
    if (compose) ZYL_TRY(ComposeStreams(device, blt, view));
  }
  return Status::Ok;
}

Status Pcom::ComposeStreams(Device& device, const PcomStreamBlt& blt, size_t view) {
  const PcomOutputColors colors = OutputColorsOf(device, blt);
  PcomPlaneQueue queue;
  if (blt.background) queue.push_back(PcomQueueNode::Background(m_targetRect, PackedColorOf(*blt.background)));

  for (PcomStream* stream : blt.streams) {
    PcomEye& eye = stream->eyes[stream->hasRightEye ? view : 0];
    PcomQueueNode node = PlaneOf(device, *stream, eye, colors);
    // Decided from the input, before a route can swap the surface.
    node.kind = IsVideo(*node.surface) ? PcomPlaneKind::MainVideo : PcomPlaneKind::Graphics;

    // A Direct stream meets neither branch below and is composed from its input surface.
    const StreamRoute route = ChooseRoute(device, blt, *stream);
    const bool meetsTarget = !stream->destinationRect.Intersection(m_targetRect).IsEmpty();
    if (route == StreamRoute::Scaled && !meetsTarget) continue;  // the pipeline cannot place it off its target
    if (route == StreamRoute::Processed) ZYL_TRY(ProcessWhole(device, blt, *stream, eye, node));
    if (route == StreamRoute::Scaled) ZYL_TRY(ProcessInPlace(device, blt, *stream, eye, node));
    // Cropped after processing, because ProcessInPlace derives its source rectangle from the full
    // destination. Planes are queued in stream order, above the background.
    if (Crop(node, m_targetRect)) queue.push_back(node);
  }
  Surface& target = *blt.targets[view];
  return ToStatus(ComposeQueue(device, {target, target.GetFormat(), colors}, m_targetRect, queue) == PcomResult::Ok);
}

}  // namespace zyl
