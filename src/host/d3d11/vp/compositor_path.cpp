/*
 * Carries out a blit through the compositor, which is created at the first blit if none was handed
 * in. The streams are first announced to the device's strategy and capability manager, which name
 * the main stream; then each enabled stream is written into a record, and the records go to the
 * compositor together with the target. Records are kept from blit to blit by stream index, because
 * their eyes hold state. That state and the compositor need the device to let go of their
 * resources, which is what ReleaseResources is for.
 */
#include "host/d3d11/vp/compositor_path.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/caps/cap_manager.h"
#include "core/caps/cm_strategy.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/resource_collector.h"
#include "runtime/fixed_list.h"
#include "runtime/telemetry.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using Kind = ColorSpaceSetting::Kind;

// The pointer leads into the job. A record outlives the job, so its pointer is good only until the
// blit returns, and FillStream sets it anew each time.
const HdrMetadata* PointerTo(const std::optional<HdrMetadata>& hdr) { return hdr ? &*hdr : nullptr; }

// `side` picks the description from the pair of the stream's and the output's colour spaces.
ColorDescription DescribeColor(const ColorSpaceSetting& setting, const Surface& surface, const BltJob& job,
                               const BltStream& stream, ColorDescription ColorSpacePair::*side) {
  if (setting.kind == Kind::Bits) return DescribeColorBits(setting.value, surface);
  if (setting.kind == Kind::Unset) return {};
  // Both values are read as DXGI spaces here. A pair that the table doesn't convert ends in the
  // default description.
  const auto pair = ColorSpacePairTable::Find(stream.state.colorSpace.AsDxgi(), job.output.colorSpace.AsDxgi());
  return pair.value_or(ColorSpacePair{}).*side;
}

ProcAmp ProcAmpOf(const StreamState& state) {
  using enum dxx::Filter;
  // The ranges are fixed, and every blit reads them.
  static const std::array<dxx::FilterRange, 4> kRanges = {
      *VideoProcessorEnumDX11::GetFilterRange(Brightness), *VideoProcessorEnumDX11::GetFilterRange(Contrast),
      *VideoProcessorEnumDX11::GetFilterRange(Hue), *VideoProcessorEnumDX11::GetFilterRange(Saturation)};
  const auto value = [&](dxx::Filter filter) {
    const dxx::FilterRange& range = kRanges[ToUnderlying(filter)];
    // Levels are whole steps of the filter's multiplier: a level of 10 at a multiplier of 0.1
    // would give 1.0. The filter's own value is the index, so `kRanges` has to stay in the order
    // of the enumerators.
    return static_cast<float>(state.filterLevels[ToUnderlying(filter)].value_or(range.defaultLevel)) * range.multiplier;
  };
  return {value(Brightness), value(Contrast), value(Hue), value(Saturation)};
}

// The application mirrors after it rotates, the compositor before; one flip reverses the sense of a quarter turn.
uint32_t DegreesOf(dxx::Rotation rotation, uint32_t mirror) {
  // A rotation beyond By270 counts as none. With one flip 90 becomes 270 and 270 becomes 90, while
  // 0 and 180 stay; with both flips, or none, the angle is kept.
  const uint32_t degrees = rotation <= dxx::Rotation::By270 ? 90 * ToUnderlying(rotation) : 0;
  return IsAnyOf(mirror, kMirrorHorizontal, kMirrorVertical) && degrees % 180 != 0 ? 360 - degrees : degrees;
}

// Of the left and of the right eye.
std::array<RectF, 2> SourceRectsOf(const BltStream& stream) {
  const RectF whole = stream.GetSourceRect(), surface = stream.GetSurface()->GetRect();
  std::array<RectF, 2> rects = {whole, whole};
  // The right eye's half is found by moving over half the surface, not half the rectangle: a whole
  // picture 1920 wide gives 0 to 960 for the left eye and 960 to 1920 for the right.
  if (stream.state.stereoFormat == dxx::StereoFormat::SideBySide)
    rects = {whole.Scaled(0.5f, 1), whole.Scaled(0.5f, 1).Moved(surface.Width() / 2, 0)};
  if (stream.state.stereoFormat == dxx::StereoFormat::TopAndBottom)
    rects = {whole.Scaled(1, 0.5f), whole.Scaled(1, 0.5f).Moved(0, surface.Height() / 2)};
  // In a mono blit only the first rectangle is used, so the flip then chooses which half is shown.
  // Unless the stream is packed, both rectangles are equal and the swap changes nothing.
  if (stream.state.stereoFlip != dxx::StereoFlip::None) std::swap(rects[0], rects[1]);
  return rects;
}

void FillEyes(const Device& device, const BltJob& job, const BltStream& stream, PcomStream& record) {
  const bool stamps = device.GetRegistryValue(Setting::EnableDX11Timestamps) == 1;
  // Besides describing the frame, this notes the chroma siting on its surface. With the setting
  // off, both times stay 0.
  const auto describe = [&](const BltFrame& frame) {
    SetChromaSiting(*frame.pSurface, stream.state.colorSpace);
    const FrameTimes times =
        stamps ? frame.pView->GetFrameTimes(job.outputFrame, stream.state.IsInterlaced()) : FrameTimes{};
    return PcomFrame{frame.pSurface, times.start, times.end};
  };
  const auto describeAll = [&](const std::vector<BltFrame>& frames, std::vector<PcomFrame>& described) {
    // The record is reused, so this also drops frames that a longer list left behind.
    described.resize(frames.size());
    std::ranges::transform(frames, described.begin(), describe);
  };

  // In a stereo blit both eyes see a mono stream.
  record.hasRightEye = job.output.stereo;
  const std::array<RectF, 2> sourceRects = SourceRectsOf(stream);
  for (size_t side = 0; side < (record.hasRightEye ? 2 : 1); ++side) {
    // Without surfaces of its own the right eye reads the left eye's frames, and for packed stereo
    // only the source rectangle tells the two apart.
    const BltEye& frames = side == 1 && stream.right ? *stream.right : stream.left;
    PcomEye& eye = record.eyes[side];
    eye.sourceRect = sourceRects[side];
    eye.current = describe(frames.current);
    describeAll(frames.past, eye.past);
    describeAll(frames.future, eye.future);
  }
}

// One record says what a processor is used for: each stream's picture, and then the output's.
void ReportFirstBlt(const Device& device, const BltJob& job) {
  constexpr uint32_t kBltRecordId = 2;
  struct PictureRecord {
    uint32_t width, height;
    SurfaceFormatId format;
    uint32_t colorSpace;
    uint8_t hdrValid;
    // Has a name so that it is zeroed with the other members, as the record is written out as raw
    // bytes.
    uint8_t reserved[3];
    Chromaticity red, green, blue, white;
    float maxLuminance, minLuminance;
    uint16_t maxContentLightLevel, maxFrameAverageLightLevel;
  };
  struct {
    uint32_t processId;
    uint32_t streamCount;
    std::array<PictureRecord, dxx::kMaxStreams + 1> pictures;
  } record{device.GetResourceCollector().GetProcessId(), static_cast<uint32_t>(job.streams.size()), {}};

  // A stream without a surface still takes up a zeroed entry, so the entries keep the order of the
  // job's streams.
  const auto describe = [](const Surface* pSurface, const auto& state) -> PictureRecord {
    if (!pSurface) return {};
    const HdrMetadata hdr = state.hdr.value_or(HdrMetadata{});
    return {pSurface->GetWidth(),
            pSurface->GetHeight(),
            pSurface->GetFormat(),
            state.colorSpace.value,
            state.hdr.has_value(),
            {},
            hdr.red,
            hdr.green,
            hdr.blue,
            hdr.white,
            hdr.maxLuminance,
            hdr.minLuminance,
            hdr.maxContentLightLevel,
            hdr.maxFrameAverageLightLevel};
  };
  size_t count = 0;
  for (const BltStream& stream : job.streams) record.pictures[count++] = describe(stream.GetSurface(), stream.state);
  record.pictures[count++] = describe(job.targets[0], job.output);

  // Entries that weren't filled are cut off the end. Two streams make three pictures, the output's
  // directly after the last stream's, so its place follows from `streamCount`.
  const size_t unused = (record.pictures.size() - count) * sizeof(PictureRecord);
  static_cast<void>(TelemetryLog::WriteRecord(TelemetryCategory::VideoProcessing, kBltRecordId,
                                              BytesOf(record).first(sizeof record - unused)));
}

}  // namespace

// A rate conversion beyond TwoFromOne is taken as None. The compositor may be null, and is then
// made by the first blit.
CompositorPath::CompositorPath(DeinterlaceMode deinterlaceMode, RateConversion rateConversion, uint32_t processorNumber,
                               std::unique_ptr<PcomInterface> pCompositor)
    : m_deinterlaceMode(deinterlaceMode),
      m_rateConversion(rateConversion <= RateConversion::TwoFromOne ? rateConversion : RateConversion::None),
      m_processorNumber(processorNumber),
      m_pCompositor(std::move(pCompositor)) {}

Status CompositorPath::VideoProcessorBltPcom(Device& device, const BltJob& job, bool compose) {
  if (!m_pCompositor) ZYL_TRY(CreateCompositor(device));
  const uint32_t mainStream = AnnounceStreams(device, job);

  FixedList<PcomStream*, dxx::kMaxStreams> records;
  // Streams that are off leave no gap in `records`, yet each record keeps its place in the job:
  // with streams 0 and 2 enabled, the list has two entries with the indices 0 and 2.
  for (uint32_t index = 0; index < job.streams.size(); ++index) {
    if (!job.streams[index].enabled) continue;
    std::unique_ptr<PcomStream>& pRecord = m_records[index];
    if (!pRecord) pRecord = Make<PcomStream>();
    if (!pRecord) return Status::OutOfMemory;
    pRecord->index = index;
    pRecord->isMain = index == mainStream;
    FillStream(device, job, job.streams[index], *pRecord);
    records.push_back(pRecord.get());
  }

  for (Surface* pTarget : job.targets)
    if (pTarget) SetChromaSiting(*pTarget, job.output.colorSpace);
  const PcomStreamBlt blt{
      .targetRect = job.GetTargetRect(),
      .stereo = job.output.stereo,
      .targets = job.targets,
      .background = job.output.background,
      .color = DescribeColor(job.output.colorSpace, job.GetTarget(), job, job.streams.front(), &ColorSpacePair::output),
      .hdr = PointerTo(job.output.hdr),
      .streams = {records.data(), records.size()}};
  // The exchange clears the flag before the blit, so the report is made once even if that blit
  // fails.
  if (std::exchange(m_telemetryPending, false)) ReportFirstBlt(device, job);

  // Lives until the function returns, and so spans the blit.
  const HostCallEvent event(device.GetLock(DeviceLock::VideoProcess), EventType::VideoProcessorBlt, &device);
  return m_pCompositor->BltStreams(device, blt, compose);
}

// On failure the pointer stays null, so the next blit tries again.
Status CompositorPath::CreateCompositor(Device& device) {
  m_pCompositor = device.GetFactory().CreatePcom(device);
  if (!m_pCompositor) return Status::Fail;
  m_pCompositor->UseDirectTarget();
  return Status::Ok;
}

uint32_t CompositorPath::AnnounceStreams(Device& device, const BltJob& job) const {
  FixedList<ProcessorStream, dxx::kMaxStreams> streams;
  for (const BltStream& stream : job.streams) {
    const RectF shown = job.GetDestinationRect(stream);
    // A stream that is off is listed with a null surface rather than left out, since the main
    // stream's index is compared with positions in the job.
    streams.push_back({stream.enabled ? stream.GetSurface() : nullptr, ToUnderlying(DeinterlaceModeOf(stream)),
                       shown.Width(), shown.Height()});
  }
  device.GetCmStrategy().SetStreamInfoDX11(device, {streams.data(), streams.size()}, job.GetTarget());

  CapManager& capManager = device.GetCapManager();
  capManager.UpdateCapsOverrideTable(device.GetSerialNumber(), m_processorNumber);
  return capManager.GetCore() ? capManager.GetCore()->GetMainStreamIndex() : 0;
}

// The record may still hold the values of an earlier blit, so each member has to be set even where
// the stream asks for nothing. The caller sets `index` and `isMain`.
void CompositorPath::FillStream(const Device& device, const BltJob& job, const BltStream& stream,
                                PcomStream& record) const {
  const StreamState& state = stream.state;
  FillEyes(device, job, stream, record);

  const bool secondField = stream.outputIndex == 1;
  record.sampleKind = ToSampleKind(state.frameFormat);
  record.deinterlaceMode = DeinterlaceModeOf(stream);
  // With the top field first, output 0 shows the top field and output 1 the bottom one; with the
  // bottom field first it is the other way round. For other content this is false.
  record.bottomField = record.sampleKind == (secondField ? SampleKind::TopFieldFirst : SampleKind::BottomFieldFirst);
  record.isFirstFrame = stream.inputFrameOrField == 0;

  const bool convertsRate = !state.IsInterlaced() && !job.output.stereo;
  const RateConversion rate = convertsRate ? m_rateConversion : RateConversion::None;
  record.repeatFrame = convertsRate && state.repeatFrame;
  record.rateConversion = ToUnderlying(rate);
  // The place within one cycle of the rate: with 5 output frames to a cycle, output 7 has phase 2.
  // The cycle must not be 0, not even for None.
  record.cadencePhase = stream.outputIndex % VideoProcessorEnumDX11::GetCustomRate(rate).outputFrames;

  record.destinationRect = state.destinationRect.value_or(job.GetTarget().GetRect());
  record.mirror = state.mirror != 0 ? state.mirror : device.GetRegistry().GetOr(Setting::EnableMirrorTesting, 0);
  // Has to follow the line above, because the angle depends on the mirroring finally chosen, which
  // may come from the registry.
  record.rotation = DegreesOf(state.rotation, record.mirror);
  record.color = DescribeColor(state.colorSpace, *stream.GetSurface(), job, stream, &ColorSpacePair::stream);
  record.hdr = PointerTo(state.hdr);
  record.procAmp = ProcAmpOf(state);
  record.alpha = state.alpha;
  record.lumaKey = state.lumaKey;
  record.autoProcessingOff = !state.autoProcessing;
}

void CompositorPath::ReleaseResources(Device& device) {
  // Emptied by the exchange, so a later blit starts with new records. Entries of streams that were
  // never enabled are null.
  for (const std::unique_ptr<PcomStream>& pRecord : std::exchange(m_records, {})) {
    if (!pRecord) continue;
    // Both eyes are visited whatever the last blit was, since an earlier stereo blit may have left
    // state in the right one.
    for (const PcomEye& eye : pRecord->eyes)
      if (eye.state) eye.state->ReleaseResources(device);
  }
  // Comes after the eyes' state, and leaves a null pointer, at which the next blit makes a new
  // compositor.
  if (m_pCompositor) std::exchange(m_pCompositor, nullptr)->ReleaseResources(device);
}

}  // namespace zyl
