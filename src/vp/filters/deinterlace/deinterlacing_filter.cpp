/*
 * Finds the fields around the one being output and looks after the motion history that adaptive
 * filters carry from field to field. Samples are treated as one run of fields in display order,
 * and a filter's window decides how many of them are looked up. The history is made for a sample's
 * size and format, marked for clearing, filled once, and made anew when either changes.
 */
#include "vp/filters/deinterlace/deinterlacing_filter.h"

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/tiling_manager.h"
#include "core/video/video_process_params.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

SampleIndex FieldIndex(bool bottom) { return bottom ? SampleIndex::BottomField : SampleIndex::TopField; }

// Nothing makes an application give reference frames of the video's own format and size. The filters read every
// field at the current one's coordinates, so a reference of another size would be read past its end.
bool CanServeAsReference(const Surface* surface, const Surface* current) {
  return surface && current && surface->GetSize() == current->GetSize() &&
         (surface->GetFormat() == current->GetFormat() || (surface->IsNv12Format() && current->IsNv12Format()));
}

// The field that is `offset` fields after the one being output; null when the blit has no sample that fits.
Sample* FieldAt(const VideoProcessParamsBlt& blt, int offset) {
  const auto samples = blt.VideoSamples();
  // A kind other than top field first, progressive ones included, counts as starting with the
  // bottom field.
  const auto startsWithBottom = [](const VideoSample& sample) {
    return sample.format.kind != SampleKind::TopFieldFirst;
  };

  // With top field first, reference index 1 and the bottom field being output, the current field
  // is number 3. Offset -2 then gives field 1, the bottom field of sample 0, and offset 1 gives
  // field 4, the top field of sample 2.
  const bool currentIsSecond = blt.bottomField != startsWithBottom(samples[blt.referenceIndex]);
  const int field = 2 * static_cast<int>(blt.referenceIndex) + currentIsSecond + offset;
  // The arithmetic is signed so that a field before the first sample shows up as negative instead
  // of wrapping round.
  if (field < 0 || field >= 2 * std::ssize(samples)) return nullptr;

  const VideoSample& sample = samples[field / 2];
  if (!CanServeAsReference(sample.surface, samples[blt.referenceIndex].surface)) return nullptr;
  const bool second = field % 2;
  // Parity follows the field order of the sample that was found, which may differ from the current
  // sample's order.
  return sample.surface->GetSample(FieldIndex(second != startsWithBottom(sample)));
}

// A luma plane of 720 by 240 needs 180 by 240 elements.
Size HistorySizeFor(const Sample& sample) {
  constexpr uint32_t kValuesPerElement = 4;
  const Plane& plane = *sample.GetPlane(0);
  return {DivideRoundUp(plane.GetWidth(), kValuesPerElement), plane.GetHeight()};
}

}  // namespace

bool DeinterlacingFilter::IsFrameOutputMode(const Device& device) const {
  const TilingManager* tiling = device.GetTilingManager();
  return tiling && tiling->IsSurfaceTilingEnabled() && tiling->IsSurfaceTilingEnabledForAll();
}

void DeinterlacingFilter::SelectSamples(DeinterlaceSampleSet& samples, Surface& output,
                                        const VideoProcessParamsBlt& blt) const {
  samples.current = FieldAt(blt, 0);
  if (m_window != Window::Current) {
    samples.previous = FieldAt(blt, -1);
    // The very first field has no predecessor; its partner has the right parity.
    if (!samples.previous) samples.previous = FieldAt(blt, 1);
  }
  // These three get no substitute, so a filter must cope with null at either end of the stream.
  if (m_window == Window::FiveFields) {
    samples.beforePrevious = FieldAt(blt, -2);
    samples.next = FieldAt(blt, 1);
    samples.afterNext = FieldAt(blt, 2);
  }

  if (!m_frameOutput) {
    samples.outputSameField = output.GetSample(FieldIndex(blt.bottomField));
    samples.outputOtherField = output.GetSample(FieldIndex(!blt.bottomField));
  }
  samples.outputFrame = output.GetSample();
}

// Testing the first luma surface is enough, because allocation either makes the whole set or
// releases it.
bool MotionAdaptiveDeinterlacingFilter::HistoryFits(const Sample& sample) const {
  return m_historyFormat == sample.GetFormat() &&
         m_lumaHistory[0].Fits(HistorySizeFor(sample), SurfaceFormatId::Xrgb8888);
}

Status MotionAdaptiveDeinterlacingFilter::AllocateHistorySurfaces(Device& device, const Sample& sample) {
  if (HistoryFits(sample)) return Status::Ok;
  ReleaseHistorySurfaces(device);

  const auto allocate = [&](History& history, Size size) {
    // With frame output the later entries stay empty, which is why clearing tests each surface for
    // null.
    for (uint32_t i = 0; i < (HasFrameOutput() ? 1 : kHistoryDepth); ++i) {
      if (!history[i].Ensure(device, size, SurfaceFormatId::Xrgb8888, kLinearWork)) return false;
    }
    return true;
  };
  const Size size = HistorySizeFor(sample);
  // Interleaved chroma has as many bytes in a line as luma but half the lines, so 180 by 240
  // elements of luma go with 180 by 120 of chroma.
  const bool hasChroma = IsNv12Format(sample.GetFormat());
  if (!allocate(m_lumaHistory, size) || (hasChroma && !allocate(m_chromaHistory, {size.width, size.height / 2}))) {
    ReleaseHistorySurfaces(device);
    return Status::Fail;
  }
  m_historyFormat = sample.GetFormat();
  // New surfaces hold no motion yet, so the next clear has to fill them before a filter reads
  // them.
  m_clearPending = true;
  return Status::Ok;
}

Status MotionAdaptiveDeinterlacingFilter::ClearHistorySurfaces(Device& device) {
  constexpr uint32_t kFullMotion = 0xFFFFFFFF;
  if (!m_clearPending) return Status::Ok;

  // Until every surface is filled, the next field tries again.
  for (uint32_t i = 0; i < kHistoryDepth; ++i) {
    for (Surface* surface : {m_lumaHistory[i].Get(), m_chromaHistory[i].Get()}) {
      if (surface) ZYL_TRY(device.GetBltSrv().FillSurface(device, *surface, kFullMotion));
    }
  }
  m_clearPending = false;
  return Status::Ok;
}

void MotionAdaptiveDeinterlacingFilter::ReleaseHistorySurfaces(Device& device) {
  for (uint32_t i = 0; i < kHistoryDepth; ++i) {
    m_lumaHistory[i].ReleaseResources(device);
    m_chromaHistory[i].ReleaseResources(device);
  }
  // Without a valid format the history no longer fits, and the next allocation starts afresh.
  m_historyFormat = SurfaceFormatId::Invalid;
}

}  // namespace zyl
