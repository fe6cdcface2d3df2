/*
 * Chooses how an HDR blit is carried out and which luminance metadata it uses. For RGB output a
 * setting picks either the combined kernel or a separate converter, which a tone-mapping pass
 * through a half-float intermediate may follow; YUV output uses the combined kernel. Both entries
 * start with BeginFrame, which notices a new destination format, and then PrepareHdrFilters, which
 * creates the filters and reloads the metadata when something changed. The metadata records are
 * members that the frames and conversion jobs refer to, so the preparation has to come before the
 * values are read. Settings override both the stream's and the display's own metadata.
 */
#include "vp/filters/hdr/moravel_hdr_scaling_filter.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/device.h"
#include "core/surface/formats.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "vp/qad_visualizer.h"

namespace zyl {
namespace {

using enum SurfaceFormatId;

constexpr uint32_t kToneMapAlways = 3;
constexpr uint32_t kForceBt2020Pq = 2;
constexpr uint32_t kVisualizerText = 3;
// Settings are read as unsigned and cast to a signed type, so a stored value with all bits set
// arrives as -1. Zero is a real setting.
constexpr int32_t kUnset = -1;
constexpr float kHlgPeak = 1000;  // cd/m², the nominal peak of BT.2100's HLG display

// The displays that the settings can name, for the display that gives no metadata of its own.
struct DisplayRow {
  Chromaticity red, green, blue;
  float maxLuminance;
};
constexpr Chromaticity kD65 = {0.3127f, 0.3290f};
constexpr Chromaticity kBt709Red = {0.64f, 0.33f}, kBt709Green = {0.30f, 0.60f}, kBt709Blue = {0.15f, 0.06f};
constexpr Chromaticity kBt2020Red = {0.708f, 0.292f}, kBt2020Green = {0.170f, 0.797f}, kBt2020Blue = {0.131f, 0.046f};
// The order is part of the interface: DisplayColorimetryType and DefaultRowOf both give an index
// into this table. A new row belongs at the end, where kLastRow follows it.
constexpr DisplayRow kDisplayRows[] = {
    {kBt709Red, kBt709Green, kBt709Blue, 80},
    {kBt709Red, kBt709Green, kBt709Blue, 500},
    {kBt2020Red, kBt2020Green, kBt2020Blue, 500},
    {kBt2020Red, kBt2020Green, kBt2020Blue, 10000},
    {{0.680f, 0.320f}, {0.265f, 0.690f}, {0.150f, 0.060f}, 500},
    {kBt709Red, {0.21f, 0.71f}, kBt709Blue, 500},
};
constexpr int32_t kLastRow = static_cast<int32_t>(std::size(kDisplayRows)) - 1;

int32_t SettingOf(const Device& device, Setting setting) {
  return static_cast<int32_t>(device.GetRegistry().GetData(setting));
}

// The row of a display that says nothing, by the format that it shows.
int32_t DefaultRowOf(SurfaceFormatId format) {
  // Half-float gets BT.709 primaries at 500 cd/m², the ten-bit formats BT.2020 at 500, and the
  // rest BT.709 at 80.
  if (format == R16G16B16A16F) return 1;
  if (IsAnyOf(format, P010, Rgb2101010)) return 2;
  return 0;
}

bool IsHdrSourceFormat(SurfaceFormatId format) { return IsAnyOf(format, P010, Rgb2101010, R16G16B16A16F); }

// Minimum luminances and chromaticities are set in units of 1/10,000.
void Override(float& value, int32_t setting, float divisor = 1) {
  // With a divisor of 10,000 a setting of 3127 becomes 0.3127; with the default of 1 it is taken
  // as it is.
  if (setting != kUnset) value = static_cast<float>(setting) / divisor;
}

// The pointer leads into the job's own optional, so it is good only as long as the job is.
const HdrMetadata* PointerTo(const std::optional<HdrMetadata>& record) { return record ? &*record : nullptr; }

}  // namespace

void MoravelHdrScalingFilter::ReleaseResources(Device& device) {
  m_combined.ReleaseResources(device);
  m_converter.ReleaseResources(device);
  m_toneMapper.ReleaseResources(device);
  m_intermediate.ReleaseResources(device);
  MoravelScalingFilter::ReleaseResources(device);
  // Without a last format the next BeginFrame reports a change, which makes PrepareHdrFilters
  // consider the metadata again and the combined filter rewrite its gamut matrices.
  m_lastFormat.reset();
}

// Called once by each entry, since it replaces the remembered format: a second call for the same
// frame would report no change.
MoravelHdrScalingFilter::Start MoravelHdrScalingFilter::BeginFrame(Device& device, const HdrJob& job, bool forRgb) {
  Start start{job.matrix, static_cast<uint32_t>(job.blt.format.transfer), false};
  // This setting overrides what the blit says about its source and treats it as full-range BT.2020
  // in PQ. It acts on RGB output only.
  if (forRgb && device.GetRegistryValue(Setting::HDRDisableCheckMetaData) == kForceBt2020Pq) {
    start.matrix = CscMatrix(ColorSpaceId::Bt2020Full);
    start.transfer = static_cast<uint32_t>(TransferFunction::Pq);
  }
  start.changed = m_lastFormat != job.dst.GetFormat();
  m_lastFormat = job.dst.GetFormat();
  return start;
}

// The frame holds references to the job's surfaces and colours and to this filter's metadata, so
// it must not outlive the call it is made for. The display record is passed as modifiable so that
// the combined filter can clear its change flag.
HdrFrame MoravelHdrScalingFilter::FrameOf(const HdrJob& job, const Start& start) {
  return {.dst = job.dst,
          .src = job.src,
          .dstRect = job.dstRect,
          .srcRect = job.srcRect,
          .streamTransfer = start.transfer,
          .stream = m_streamMetadata,
          .display = m_displayMetadata,
          .source = job.blt.sourceColor,
          .destination = job.blt.destinationColor,
          .changed = start.changed,
          .flip = job.blt.flip};
}

Status MoravelHdrScalingFilter::ScaleToRgb(Device& device, const HdrJob& job) {
  const Start start = BeginFrame(device, job, true);
  // Kept in a member because PrepareHdrFilters reads it to decide which filters to create.
  m_useCombined = device.GetRegistryValue(Setting::HDREnableCombinedFilter);

  uint32_t pathName = 0;
  Status status = Status::Ok;
  if (m_useCombined) {
    const uint32_t toneMapping = device.GetRegistryValue(Setting::ToneMapper_Enable);
    const bool coded =
        IsAnyOf(static_cast<TransferFunction>(start.transfer), TransferFunction::Pq, TransferFunction::Hlg);
    // Mode 0 needs both the tone-mapping setting of 3 and a PQ or HLG stream; every other
    // combination is mode 1.
    const uint32_t mode = toneMapping == kToneMapAlways && coded ? 0 : 1;
    status = PrepareHdrFilters(device, job.src, job.dst, toneMapping, PointerTo(job.blt.streamHdr),
                               PointerTo(job.blt.displayHdr), start.changed);
    if (status == Status::Ok) status = m_combined->ExecuteToRgb(device, FrameOf(job, start), start.matrix, mode);
  } else {
    status = RunSeparately(device, job, start, pathName);
    // The path name may already be set when a later step fails, so it is put back to the bypass
    // entry for the debug text.
    if (status != Status::Ok) pathName = 0;
  }
  DrawDebugText(device, job.dst, pathName);
  return status;
}

// Tries the simplest route first: conversion alone, then conversion with a table from the tone
// mapper, then conversion that maps tones itself or leaves them to a second pass. pathName is
// written only on the last two.
Status MoravelHdrScalingFilter::RunSeparately(Device& device, const HdrJob& job, const Start& start,
                                              uint32_t& pathName) {
  constexpr float kScRgbPeak = 125;  // 10,000 cd/m² in units of 80
  constexpr uint32_t kNoChecks = 0, kBuiltTable = 2;
  const VideoProcessParamsBlt& blt = job.blt;
  P010ToRgbF16HdrFilter::Job conversion{.dst = job.dst,
                                        .src = job.src,
                                        .dstRect = job.dstRect,
                                        .srcRect = job.srcRect,
                                        .pMatrix = &start.matrix,
                                        .transfer = start.transfer,
                                        .outputPeak = kScRgbPeak};
  // With the metadata checks in force and either record missing, tones are not mapped at all.
  // Passing 0 as the tone-mapping setting makes the preparation create just the converter.
  if (device.GetRegistryValue(Setting::HDRDisableCheckMetaData) == kNoChecks && (!blt.streamHdr || !blt.displayHdr)) {
    ZYL_TRY(PrepareHdrFilters(device, job.src, job.dst, 0, nullptr, nullptr, start.changed));
    return m_converter->Execute(device, conversion);
  }

  const uint32_t toneMapping = device.GetRegistryValue(Setting::ToneMapper_Enable);
  ZYL_TRY(PrepareHdrFilters(device, job.src, job.dst, toneMapping, PointerTo(blt.streamHdr), PointerTo(blt.displayHdr),
                            start.changed));
  if (toneMapping == 0) return m_converter->Execute(device, conversion);

  conversion.pStream = &m_streamMetadata;
  conversion.pDisplay = &m_displayMetadata;
  if (toneMapping == kBuiltTable) {
    const Surface* pLut = nullptr;
    // The tone mapper builds the table but the converter applies it, so this route is still a
    // single pass. The table is only borrowed through the pointer.
    ZYL_TRY(m_toneMapper->BuildLut(device, &pLut, job.src, m_streamMetadata, m_displayMetadata));
    conversion.toneMap = true;
    conversion.pLut = pLut;
    return m_converter->Execute(device, conversion);
  }

  // A second pass maps the tones of a linear picture; else the conversion maps them by the PQ codes it is given.
  const bool coded =
      IsAnyOf(static_cast<TransferFunction>(start.transfer), TransferFunction::Pq, TransferFunction::Hlg);
  const bool secondPass =
      toneMapping == kToneMapAlways && (coded || start.matrix.colorSpace == ColorSpaceId::Bt2020Studio);
  // The intermediate is scaled to a peak of 1 for the second pass, while a picture that goes
  // straight to the destination uses 125.
  conversion.outputPeak = secondPass ? 1.0f : kScRgbPeak;
  conversion.toneMap = toneMapping != kToneMapAlways;
  pathName = 1;
  if (!secondPass) return m_converter->Execute(device, conversion);

  const CscMatrix local(start.matrix.colorSpace);
  const P010ToRgbF16HdrFilter::Job toIntermediate{.dst = *m_intermediate,
                                                  .src = job.src,
                                                  .dstRect = job.dstRect,
                                                  .srcRect = job.srcRect,
                                                  .pMatrix = &local,
                                                  .transfer = start.transfer,
                                                  .pStream = conversion.pStream,
                                                  .pDisplay = conversion.pDisplay,
                                                  .outputPeak = conversion.outputPeak,
                                                  .toneMap = conversion.toneMap};
  // Scaling happens in this first pass, which places the picture at the destination's rectangle;
  // the intermediate therefore has to be as large as the destination. PrepareHdrFilters has
  // created it, because the second pass implies setting 3.
  ZYL_TRY(m_converter->Execute(device, toIntermediate));
  pathName = start.transfer != 0 ? 2 : 3;
  // The conversion gives HLG the light of the display on which BT.2100 defines it, whatever the metadata say, and
  // the combined kernel maps it from there: so does this pass.
  HdrMetadata stream = m_streamMetadata;
  if (static_cast<TransferFunction>(start.transfer) == TransferFunction::Hlg) stream.maxLuminance = kHlgPeak;
  return m_toneMapper->Apply(device, job.dst, *m_intermediate, start.transfer == 0, stream, m_displayMetadata);
}

Status MoravelHdrScalingFilter::ScaleToYuv(Device& device, const HdrJob& job) {
  const Start start = BeginFrame(device, job, false);
  const VideoProcessParamsBlt& blt = job.blt;
  const bool undescribed = !blt.streamHdr || !blt.displayHdr;
  // A source in another format goes on only if a metadata record is missing and the transfer
  // functions match; otherwise the call returns Ok with the destination untouched.
  if (!IsHdrSourceFormat(job.src.GetFormat()) &&
      !(undescribed && blt.sourceColor.transfer == blt.destinationColor.transfer)) {
    return Status::Ok;
  }
  // The combined filter serves this entry whatever the last RGB frame chose.
  const uint32_t useCombined = std::exchange(m_useCombined, 1);
  const Status prepared =
      PrepareHdrFilters(device, job.src, job.dst, device.GetRegistryValue(Setting::ToneMapper_Enable),
                        PointerTo(blt.streamHdr), PointerTo(blt.displayHdr), start.changed);
  m_useCombined = useCombined;
  // The pipeline blits plainly when the destination was not written.
  ZYL_TRY(prepared);
  return m_combined->ExecuteToYuv(device, FrameOf(job, start));
}

// Creates what the chosen route needs, then refreshes the metadata. The filters come first because
// LoadDisplayMetadata hands the colorimetry to the tone mapper only if that exists.
Status MoravelHdrScalingFilter::PrepareHdrFilters(Device& device, const Surface& src, const Surface& dst,
                                                  uint32_t toneMapping, const HdrMetadata* pStream,
                                                  const HdrMetadata* pDisplay, bool changed) {
  constexpr uint32_t kBuiltTable = 2;
  if (m_useCombined) {
    if (!m_combined.GetOrCreate([] { return Make<HdrScalingFilter>(); })) return Status::Fail;
  } else {
    if (!m_converter.GetOrCreate([] { return Make<P010ToRgbF16HdrFilter>(); })) return Status::Fail;
    const bool mapsTones = toneMapping == kBuiltTable || toneMapping == kToneMapAlways;
    if (mapsTones && !m_toneMapper.GetOrCreate([] { return Make<PqToneMappingFilter>(); })) return Status::Fail;
    if (toneMapping == kToneMapAlways) {
      // Half-float and as large as the destination, made again when that grows or shrinks. It holds the source's
      // pictures, so it is protected as the source is, and made again when that changes.
      const bool isProtected = src.Traits().isProtected;
      if (m_intermediate && m_intermediate->Traits().isProtected != isProtected)
        m_intermediate.ReleaseResources(device);
      const SurfaceControlData intermediate = {
          .pool = MemoryPool::PreferLocal, .flags = isProtected ? surface_flag::kProtected : surface_flag::kUsePool};
      if (!m_intermediate.Ensure(device, dst.GetSize(), R16G16B16A16F, intermediate)) return Status::Fail;
    }
  }
  // With tone mapping off, the metadata records keep their earlier contents.
  if (toneMapping == 0) return Status::Ok;
  const bool announced = pDisplay && pDisplay->changed && *pDisplay->changed;
  // The records are reloaded only on a new destination format or when the display announces a
  // change, so an edited setting takes effect at the next such frame.
  if (!changed && !announced) return Status::Ok;

  if (pStream) {
    m_streamMetadata = *pStream;
  } else {
    // A stream without metadata is taken at 4000 cd/m² in an HDR-capable format and at 80
    // otherwise.
    m_streamMetadata.maxLuminance = IsHdrSourceFormat(src.GetFormat()) ? 4000 : 80;
    m_streamMetadata.minLuminance = 0;
  }
  Override(m_streamMetadata.maxLuminance, SettingOf(device, Setting::SourceMaxMasteringLuminance));
  Override(m_streamMetadata.minLuminance, SettingOf(device, Setting::SourceMinMasteringLuminance), 10000);
  LoadDisplayMetadata(device, pDisplay, dst);
  return Status::Ok;
}

void MoravelHdrScalingFilter::LoadDisplayMetadata(Device& device, const HdrMetadata* pDisplay, const Surface& dst) {
  // Indices past the table are pulled back to its last row: 9 becomes 5. A negative one means no
  // choice, and then the display's own metadata win over the row for the destination's format.
  int32_t row = std::min(SettingOf(device, Setting::DisplayColorimetryType), kLastRow);
  if (row < 0 && pDisplay) {
    m_displayMetadata = *pDisplay;
  } else {
    if (row < 0) row = DefaultRowOf(dst.GetFormat());
    const DisplayRow& display = kDisplayRows[row];
    m_displayMetadata.red = display.red;
    m_displayMetadata.green = display.green;
    m_displayMetadata.blue = display.blue;
    m_displayMetadata.white = kD65;
    m_displayMetadata.maxLuminance = display.maxLuminance;
    m_displayMetadata.minLuminance = 0;
  }
  // A negative row reaches the tone mapper when the display's own metadata were used.
  if (m_toneMapper) m_toneMapper->SetDisplayColorimetry(row);

  constexpr float kTenThousand = 10000;
  HdrMetadata& d = m_displayMetadata;
  Override(d.maxLuminance, SettingOf(device, Setting::DisplayMaxLuminance));
  Override(d.minLuminance, SettingOf(device, Setting::DisplayMinLuminance), kTenThousand);
  const std::pair<float*, Setting> primaries[] = {
      {&d.red.x, Setting::DisplayRedPrimaryX},     {&d.red.y, Setting::DisplayRedPrimaryY},
      {&d.green.x, Setting::DisplayGreenPrimaryX}, {&d.green.y, Setting::DisplayGreenPrimaryY},
      {&d.blue.x, Setting::DisplayBluePrimaryX},   {&d.blue.y, Setting::DisplayBluePrimaryY},
      {&d.white.x, Setting::DisplayWhitePrimaryX}, {&d.white.y, Setting::DisplayWhitePrimaryY},
  };
  // Runs after the record is filled, so each coordinate can be overridden singly, whether it came
  // from the display or from a row.
  for (const auto& [pValue, setting] : primaries) Override(*pValue, SettingOf(device, setting), kTenThousand);
}

// pathName indexes the four names below directly, so it has to stay within 0 to 3, the values that
// RunSeparately and ScaleToRgb assign.
void MoravelHdrScalingFilter::DrawDebugText(Device& device, Surface& dst, uint32_t pathName) {
  static constexpr std::array<const char*, 4> kPathNames = {"Bypass", "Bypass", "tone+color mapping",
                                                            "clolor mapping only"};
  if (device.GetRegistryValue(Setting::EnableVisualizer) < kVisualizerText) return;

  constexpr int32_t kLeft = 10;
  constexpr uint32_t kWhite = 0xFFFFFFFF;
  const auto print = [&](int32_t y, const char* text) {
    // The result is dropped on purpose: a failed overlay does not fail the frame.
    static_cast<void>(QADVisualizer::PrintText(device, dst, text, kLeft, y, kWhite, 0));
  };
  // Prints two lines, the second 15 below the first, so the stream takes 265 and 280 and the
  // display 295 and 310. Text beyond 255 characters is cut off by snprintf.
  const auto describe = [&](int32_t y, const char* label, const HdrMetadata& m) {
    std::array<char, 256> line{};
    std::snprintf(line.data(), line.size(), "%s metadata used: maxLumina=%.2f, minLumina=%.5f", label,
                  static_cast<double>(m.maxLuminance), static_cast<double>(m.minLuminance));
    print(y, line.data());
    std::snprintf(line.data(), line.size(),
                  "     whitePoint : (%.5f, %.5f), Primary(RGB) : ((%.5f, %.5f), (%.5f, %.5f), (%.5f, %.5f))",
                  static_cast<double>(m.white.x), static_cast<double>(m.white.y), static_cast<double>(m.red.x),
                  static_cast<double>(m.red.y), static_cast<double>(m.green.x), static_cast<double>(m.green.y),
                  static_cast<double>(m.blue.x), static_cast<double>(m.blue.y));
    print(y + 15, line.data());
  };
  const std::string heading = std::string("HDR processing : ") + kPathNames[pathName];
  print(250, heading.c_str());
  describe(265, "stream", m_streamMetadata);
  describe(295, "display", m_displayMetadata);
}

}  // namespace zyl
