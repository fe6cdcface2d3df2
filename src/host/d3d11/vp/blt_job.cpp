/*
 * Turns the handles and state of one blit call into surfaces, then answers what the blit needs:
 * composition or the direct pipeline, a surface in between, and the list of surfaces it touches.
 * Resolve has to succeed first, because the questions read the first target and the first stream's
 * surface without a test. The answer of NeedsFullProcessing goes into ChooseIntermediate as
 * `composed`. Constrict changes the job's rectangles in place, so whatever reads them later sees
 * the scaled ones.
 */
#include "host/d3d11/vp/blt_job.h"

#include <algorithm>

#include "core/device.h"
#include "core/resource_collector.h"
#include "host/common/blit_limits.h"
#include "host/d3d11/entries.h"
#include "runtime/check.h"

namespace zyl {
namespace {

// A null view and a slice that the resource lacks both end in a null surface, so callers need to
// test only `pSurface`.
BltFrame ResolveFrame(dxx::InputViewHandle handle) {
  const ProcessorInputView* pView = ObjectOf(handle);
  return {pView ? pView->GetSurface() : nullptr, pView};
}

// The array may be null as long as the count is 0, since the loop then never looks at it. Frames
// are appended, so the list has to be empty on entry.
bool ResolveFrames(const dxx::InputViewHandle* pHandles, uint32_t count, std::vector<BltFrame>& frames) {
  for (uint32_t i = 0; i < count; ++i)
    if (!pHandles || !frames.emplace_back(ResolveFrame(pHandles[i])).pSurface) return false;
  return true;
}

// Both eyes take their counts from the same entry, so their lists come out equally long.
// ListSurfaces relies on that when it indexes the right eye by the left eye's size.
bool ResolveEye(const dxx::Stream& entry, const dxx::StreamFrames& handles, BltEye& eye) {
  eye.current = ResolveFrame(handles.current);
  return eye.current.pSurface && ResolveFrames(handles.pPast, entry.pastCount, eye.past) &&
         ResolveFrames(handles.pFuture, entry.futureCount, eye.future);
}

bool ResolveStream(const dxx::Stream& entry, BltStream& stream) {
  if (!stream.enabled) {
    stream.left.current = ResolveFrame(entry.left.current);
    return true;
  }
  return ResolveEye(entry, entry.left, stream.left) && (stream.state.stereoFormat != dxx::StereoFormat::Separate ||
                                                        ResolveEye(entry, entry.right, stream.right.emplace()));
}

// A first stream that is disabled may still be drawn; the others' rectangles then mean nothing.
bool HasSoundRectangles(const BltJob& job) {
  const auto isSound = [](const std::optional<RectF>& rect) { return !rect || IsSoundBlitRect(*rect); };
  return isSound(job.output.targetRect) && std::ranges::all_of(job.streams, [&](const BltStream& stream) {
           const bool ignored = !stream.enabled && &stream != &job.streams.front();
           return ignored || (isSound(stream.state.sourceRect) && isSound(stream.state.destinationRect));
         });
}

// The host counts the surfaces of a call in 32 bits.
bool IsCountable(std::span<const dxx::Stream> streams) {
  // Starts at 1 for the target and counts two eyes per stream whatever its format: 2 past and 1
  // future frames make 2 * (1 + 2 + 1) = 8, in all 9. The sum has 64 bits because the caller's
  // frame counts could make it wrap around in 32.
  uint64_t surfaces = 1;
  for (const dxx::Stream& stream : streams)
    if (stream.enable == dxx::kTrue) surfaces += 2 * (uint64_t{1} + stream.pastCount + stream.futureCount);
  return surfaces <= UINT32_MAX;
}

bool IsDeep(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  return IsAnyOf(format, P010, Rgb2101010, R16G16B16A16F);
}

bool CarriesHdr(const Surface* pSurface) {
  using enum SurfaceFormatId;
  return pSurface && IsAnyOf(pSurface->GetFormat(), P010, R16G16B16A16F);
}

// Two or three streams with high dynamic range among them: tone mapping wants a surface of its own.
void DecideForHdr(const Device& device, const BltJob& job, bool& needed, SurfaceFormatId& format) {
  constexpr uint32_t kToneMapperForBlends = 3;
  const auto isPq = [](const BltStream& stream) {
    return ColorSpacePairTable::GetTransfer(stream.state.colorSpace.AsDxgi()) == TransferFunction::Pq;
  };
  if (device.GetRegistryValue(Setting::ToneMapper_Enable) == kToneMapperForBlends) {
    format = job.GetTarget().GetFormat();
    needed |= std::ranges::any_of(job.streams, isPq);
  }

  // Half a unit of tolerance: for an output of 1000, a stream of 1000.4 fits and one of 1001
  // doesn't.
  const float displayLimit = job.output.hdr.value_or(HdrMetadata{}).maxLuminance + 0.5f;
  const auto fitsDisplay = [&](const BltStream& stream) {
    return stream.state.hdr && stream.state.hdr->maxLuminance <= displayLimit;
  };
  if (std::ranges::any_of(job.streams, fitsDisplay)) needed = job.streams.size() == 3;
}

// Whether the stream asks for something that the pipeline would drop between these formats. It mirrors only in the
// compute scalers of the later chips (the earlier chips' bicubic blit takes no flip), leaves ABGR to the host's blit,
// which takes no matrix, and paints every picture opaque: only the composition lets a translucent stream, keyed or
// not, show what lies below it.
bool PipelineWouldIgnore(const Device& device, const StreamState& state, SurfaceFormatId from, SurfaceFormatId to) {
  using enum SurfaceFormatId;
  if (IsAnyOf(to, Yuy2, P010)) return false;  // which cannot be composed into
  const bool computeScalers = device.GetResourceCollector().GetFamilyId() >= family::kLussen;
  const bool scalerMirrors = computeScalers && IsTwoPlaneFormat(from) && !IsAnyOf(to, Abgr8888, R16G16B16A16F);
  // A level that was set counts even if it equals the default.
  const bool filtered = std::ranges::any_of(state.filterLevels, &std::optional<int32_t>::has_value);
  const bool translucent = state.alpha && *state.alpha < 1;
  return (state.mirror != 0 && !scalerMirrors) || (filtered && to == Abgr8888) || translucent;
}

}  // namespace

bool BltJob::Resolve(const ProcessorState& state, const ProcessorOutputView& output, uint32_t outputFrame,
                     std::span<const dxx::Stream> streams, BltJob& job) {
  job.streams.clear();
  job.outputFrame = outputFrame;
  job.output = state.output;
  // This also sets the second target to null, so that none is left over from an earlier stereo
  // job.
  job.targets = {output.GetSurface()};
  job.targetSliceCount = output.sliceCount;
  if (state.output.stereo) job.targets[1] = output.GetSurface(1);
  // Stereo wants a view of exactly two slices that both exist, mono a view of at most one slice.
  const bool slicesFit = state.output.stereo ? output.sliceCount == 2 && job.targets[1] : output.sliceCount <= 1;
  if (!job.targets[0] || !slicesFit || streams.empty() || !IsCountable(streams)) return false;

  for (const dxx::Stream& entry : streams) {
    const StreamState& streamState = state.streams[job.streams.size()];
    // Pushed before it is resolved, so that ResolveStream fills it in place; the size read above
    // is therefore this stream's index. Only kTrue itself switches a stream on, not any other
    // value.
    job.streams.push_back({entry.enable == dxx::kTrue, entry.outputIndex, entry.inputFrameOrField, streamState});
    if (!ResolveStream(entry, job.streams.back())) return false;
  }
  return job.streams.front().GetSurface() && HasSoundRectangles(job);
}

bool BltJob::NeedsFullProcessing(const Device& device) const {
  using enum SurfaceFormatId;
  if (output.stereo || streams.size() > 1) return true;
  const StreamState& state = streams.front().state;
  const SurfaceFormatId from = streams.front().GetSurface()->GetFormat(), to = GetTarget().GetFormat();

  const bool rotated = state.rotation != dxx::Rotation::None;
  // Formats with more than 8 bits are left out of this test and the next.
  const bool rangeMismatch = !IsDeep(from) && !IsDeep(to) &&
                             IsRangeMismatch(state.colorSpace, IsYuvFormat(from), output.colorSpace, IsYuvFormat(to));
  // The pipeline takes YUV video into YUV video in its own colours; the compositor converts the matrix that the
  // processor offers to convert.
  const bool matrixMismatch = !IsDeep(from) && !IsDeep(to) && IsYuvFormat(from) && IsYuvFormat(to) &&
                              IsMatrixMismatch(state.colorSpace, output.colorSpace);
  // What the pipeline can do by itself. NV12 into YUY2, for example, is in neither list and so is
  // composed, as is a blit from XRGB.
  const bool videoToVideo = (from == Yuy2 && to == Yuy2) || (IsNv12Format(from) && IsNv12Format(to)) ||
                            ((IsDeep(from) || from == Yuy2) && IsTwoPlaneFormat(to));
  const bool videoToRgb =
      (IsTwoPlaneFormat(from) || from == Yuy2) && IsAnyOf(to, Xrgb8888, Argb8888, Abgr8888, R16G16B16A16F, Rgb2101010);
  return rotated || rangeMismatch || matrixMismatch || PipelineWouldIgnore(device, state, from, to) ||
         !(videoToVideo || videoToRgb);
}

std::optional<SurfaceFormatId> BltJob::ChooseIntermediate(const Device& device, bool composed) const {
  using enum SurfaceFormatId;
  bool needed = false;
  SurfaceFormatId format = Nv12;
  if (composed) {
    needed = GetTarget().GetFormat() == Nv12Tiled;  // a swap chain, which the compositor cannot draw into
    const bool hdr = CarriesHdr(targets[0]) || std::ranges::any_of(streams, CarriesHdr, &BltStream::GetSurface);
    if (hdr && (streams.size() == 2 || streams.size() == 3)) DecideForHdr(device, *this, needed, format);
  }
  needed |= streams.front().GetSurface()->GetFormat() == Yuy2 && GetTarget().GetFormat() == Yuy2 &&
            device.GetRegistryValue(Setting::EnableYUY2ToYUY2) == 1;
  return needed || output.constriction ? std::optional(format) : std::nullopt;
}

void BltJob::Constrict(Size size) {
  // Taken from the present target: 960x540 for a target of 1920x1080 gives 0.5 and 0.5. Call it
  // before the smaller surface replaces the target, or both factors would come out as 1.
  const float x = static_cast<float>(size.width) / static_cast<float>(GetTarget().GetWidth());
  const float y = static_cast<float>(size.height) / static_cast<float>(GetTarget().GetHeight());
  ZYL_CHECK(x <= 1 && y <= 1, "Constriction cannot be positive!!");

  // An unset rectangle stays unset: it falls back on the target's, which needs no scaling.
  const auto scale = [&](std::optional<RectF>& rect) {
    if (rect) rect = rect->Scaled(x, y);
  };
  scale(output.targetRect);
  for (BltStream& stream : streams) scale(stream.state.destinationRect);
}

void BltJob::ListSurfaces(std::vector<SurfaceAccess>& surfaces) const {
  // In stereo this one entry stands for both targets, as the slice count is then 2.
  surfaces.assign({{targets[0], targetSliceCount}});
  for (const BltStream& stream : streams) {
    if (!stream.enabled) continue;
    // Puts the two eyes' surfaces for the same frame next to each other. A stream with separate
    // eyes, one past and one future frame adds 6 surfaces; with the target that makes the 7 that
    // IsCountable reckons.
    const auto addBothEyes = [&](auto frameOf) {
      for (const BltEye* pEye : {&stream.left, stream.right ? &*stream.right : nullptr})
        if (pEye) surfaces.push_back({frameOf(*pEye).pSurface, frameOf(*pEye).pView->sliceCount, /*isInput=*/true});
    };
    addBothEyes([](const BltEye& eye) { return eye.current; });
    for (size_t i = 0; i < stream.left.past.size(); ++i) addBothEyes([i](const BltEye& eye) { return eye.past[i]; });
    for (size_t i = 0; i < stream.left.future.size(); ++i)
      addBothEyes([i](const BltEye& eye) { return eye.future[i]; });
  }
}

}  // namespace zyl
