/*
 * Answers questions about one chip's decode engine: picture sizes, capability bits, buffer sizes,
 * target layouts and downsampling. MakeDecodeHWConfig looks up the chip's constant record and
 * builds an object on it. The constructor copies the record's traits and lets the resource
 * collector settle the choices left open there; Update then lays the settings and the engine's
 * limits over them. The const queries combine those traits with the record, the mode table and, in
 * places, settings read at the time of the call, so Update has to run before answers that rest on
 * traits take the settings into account.
 */
#include "decode/config/chip_decode_config.h"

#include <algorithm>
#include <charconv>

#include "core/resource_collector.h"
#include "core/surface/formats.h"
#include "decode/config/decode_chips.h"
#include "decode/config/decoder_configs.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kBufferGranule = 2048;
// 192 MiB. An aperture of at least this size switches conserveMemory off in Update.
constexpr uint64_t kRoomyAperture = 0xC000000;
constexpr uint16_t kArrayOfTexturesBit = 1 << 14;  // of DecoderConfig::decoderSpecific
constexpr uint32_t kVc1VariantOffset = 2;          // of its capability bits
constexpr uint32_t kMultiviewHeaderSize = 8;
constexpr PictureSize kUltraHd{3840, 2160};

// The values of KESTOTileFormat, and the tile modes and plane formats that go with them.
struct TargetLayout {
  uint32_t tileMode;
  PlaneFormat luma;
  PlaneFormat chroma;
};
constexpr TargetLayout kLinear{2, PlaneFormat::R8, PlaneFormat::Rg8};
constexpr TargetLayout kTiled{3, PlaneFormat::R8Interleaved, PlaneFormat::Rg8Interleaved};

// Set to 0, each withdraws its mode. No chip has a mode whose setting it does not know.
constexpr struct {
  Setting setting;
  DecodeMode mode;
} kModeSettings[] = {
    {Setting::VForceKESTOH264, DecodeMode::H264},
    {Setting::VForceKESTOH264MVC, DecodeMode::H264Mvc},
    {Setting::VForceKESTOH264MSMVC, DecodeMode::H264Stereo},
    {Setting::VForceKESTOVC1, DecodeMode::Vc1},
    {Setting::VForceKESTOMPEG2VLD, DecodeMode::Mpeg2},
    {Setting::VForceKESTOMPEG4ASPVLD, DecodeMode::Mpeg4Private},
    {Setting::VForceKESTOMPEG4MSVLD, DecodeMode::Mpeg4},
    {Setting::VForceKOLM, DecodeMode::ComputeChannel},
    {Setting::VForceKESTOWMV9IDCT, DecodeMode::Vc1Idct},
    {Setting::VForceKESTOMJpeg, DecodeMode::Mjpeg},
    {Setting::VForceKESTOVP9, DecodeMode::Vp9},
    {Setting::VForceKESTOVP9TenBit, DecodeMode::Vp9Profile2},
    {Setting::VForceKESTOAV1, DecodeMode::Av1},
};

class ChipDecodeHWConfig final : public DecodeHWConfig {
 public:
  ChipDecodeHWConfig(const DecodeChip& chip, const Registry& settings, const ResourceCollector& collector);

  Status Update() override;

  bool IsSizeSupported(uint32_t width, uint32_t height, DecodeMode mode) const override;
  std::optional<DecodeCapabilities> FillCodecCapabilities(DecodeMode mode) const override;
  std::optional<DecodeCapabilities> FillBasicCodecCapability(DecodeMode mode) const override;
  std::optional<DecoderConfig> GetDecoderConfig(uint32_t capabilityBit) const override;
  std::vector<SurfaceFormatId> GetOutputFormats(DecodeMode mode) const override;
  std::vector<CompressedBufferInfo> GetCompressedBufferInfo(DecodeMode mode, uint32_t width,
                                                            uint32_t height) const override;
  DecodeHistogramLayout GetDecodeAlignment(DecodeMode mode) const override;

  // The layout is not stored: each of these three queries works it out again and returns one
  // field.
  PlaneFormat GetDecodeYPlaneTileFormat() const override { return GetTargetLayout().luma; }
  PlaneFormat GetDecodeUVPlaneTileFormat() const override { return GetTargetLayout().chroma; }
  uint32_t GetTileMode() const override { return GetTargetLayout().tileMode; }
  uint32_t GetTilingOverride() const override;

  bool IsDownsamplingSupported(DecodeMode mode) const override { return m_chip.downsampling.modes.Has(mode); }
  bool IsDynamicDownsamplingSupported(DecodeMode mode, uint32_t, uint32_t) const override {
    return mode == DecodeMode::HevcMain10 && IsDownsamplingSupported(mode);
  }
  bool IsDownsamplingOutputFormatSupported(DecodeMode mode, SurfaceFormatId format) const override;
  bool IsBitDepthConversionSupported(DecodeMode mode) const override {
    return m_chip.downsampling.depthModes.Has(mode) || m_chip.downsampling.anyFormatModes.Has(mode);
  }
  bool IsBitDepthConversionAllowed(DecodeMode mode, SurfaceFormatId from, SurfaceFormatId to) const override;
  bool ValidateDownsampling(DecodeMode mode, const DecodePictureDesc& coded,
                            const DecodePictureDesc& output) const override;
  std::optional<DecodePictureDesc> GetRecommendedDownsampling(DecodeMode mode,
                                                              const DecodePictureDesc& coded) const override;

 private:
  void ApplySettingsOverrides(DecodeEngineTraits& traits);
  void ApplyEngineLimits(DecodeEngineTraits& traits) const;
  uint32_t GetBufferSize(const BufferRule& rule, uint32_t width, uint32_t height) const;
  TargetLayout GetTargetLayout() const;
  bool IsDownsamplingRatioValid(DecodeMode mode, PictureSize source, PictureSize target) const;
  std::optional<PictureSize> CheckOverrideDownsamplingRatio(PictureSize source) const;

  const DecodeChip& m_chip;
  const Registry& m_settings;
  const ResourceCollector& m_collector;
};

// The single pool choices come first, because allPools may then replace the whole set on an
// adapter with unified memory. A choice whose flag is off leaves the chip's value alone.
ChipDecodeHWConfig::ChipDecodeHWConfig(const DecodeChip& chip, const Registry& settings,
                                       const ResourceCollector& collector)
    : m_chip(chip), m_settings(settings), m_collector(collector) {
  m_traits = chip.traits;
  const CollectorChoices& chooses = chip.collectorChooses;
  DecodeMemoryPools& memory = m_traits.memory;
  const AdapterDescription& adapter = collector.GetDescription();
  const bool coherent = adapter.coherentSystemMemory;
  if (chooses.bitstreamPool) memory.bitstream = coherent ? MemoryPool::Visible : MemoryPool::PreferVisible;
  // Coherent memory moves the two pools in opposite directions: the bitstream from PreferVisible
  // to Visible, the message from Visible to PreferVisible.
  if (chooses.messagePool) {
    memory.message = coherent || adapter.sharedQueue ? MemoryPool::PreferVisible : MemoryPool::Visible;
  }
  if (chooses.allPools && adapter.unifiedMemory) memory = DecodeMemoryPools::AllIn(MemoryPool::PreferCached);
  if (chooses.thirdPlane) m_traits.thirdPlane = collector.AllowsDecodeTiling();
  if (chooses.segments) {
    m_traits.allowsSystemSegment = adapter.decodeTargetsInSystemMemory;
    m_traits.allowsCachedSystemSegment = adapter.decodeBuffersInSystemMemory;
  }
}

// Starts from the current traits, not from the chip's record, so a mode withdrawn by one call
// stays withdrawn in the next.
Status ChipDecodeHWConfig::Update() {
  DecodeEngineTraits traits = m_traits;
  const uint32_t aperture = m_settings.GetOr(Setting::VTestAperture, m_collector.GetApertureSize());
  // Comes before the settings so that VForceMemConserve has the last word.
  if (aperture >= kRoomyAperture) traits.conserveMemory = false;
  ApplySettingsOverrides(traits);
  ApplyEngineLimits(traits);
  // A second device's start finds nothing to change, and must not write under the first one's running decoders.
  if (traits != m_traits) m_traits = traits;
  return Status::Ok;
}

void ChipDecodeHWConfig::ApplySettingsOverrides(DecodeEngineTraits& traits) {
  // Writes the value if the setting is present, so a given 0 counts and an absent setting changes
  // nothing. The number is cast as it stands, so a memory region setting must hold a MemoryPool
  // value.
  const auto apply = [this]<typename Value>(Setting setting, Value& value) {
    if (const auto given = m_settings.Get(setting)) value = static_cast<Value>(*given);
  };
  for (const auto& [setting, mode] : kModeSettings) {
    // An absent setting does not compare equal to 0 and keeps the mode. A nonzero value does not
    // add a mode that the chip lacks.
    if (m_settings.Get(setting) == 0u) traits.modes.Remove({mode});
  }
  if (m_settings.IsOn(Setting::ADT_Disable)) traits.targetAccess = false;
  // A value above 1 is ignored and leaves separateJpegEngine as it was.
  if (m_chip.generation >= DecodeGeneration::Ruskel && m_settings.Raw(Setting::MJPEGDecodeMode) <= 1) {
    apply(Setting::MJPEGDecodeMode, traits.separateJpegEngine);
  }
  if (m_chip.generation >= DecodeGeneration::Vennick && m_settings.IsOn(Setting::KESTOBoundByFrameBufferSize)) {
    traits.apertureTest = true;
  }
  apply(Setting::HWKESTO_BitstreamMemoryRegion, traits.memory.bitstream);
  apply(Setting::HWKESTO_DPBMemoryRegion, traits.memory.reference);
  apply(Setting::HWKESTO_DecodeTargetMemoryRegion, traits.memory.decodeTarget);
  apply(Setting::HWKESTO_InvertEndianBitstream, traits.invertBitstreamEndianness);
  apply(Setting::VForceMPEG2SDOnly, traits.mpeg2SdOnly);
  apply(Setting::VForceDisableVideoSizeCheck, traits.sizeCheckDisabled);
  apply(Setting::VForceMemConserve, traits.conserveMemory);
  apply(Setting::DelayedDecodeSubmissions, traits.delayedSubmissions);
  apply(Setting::HWKESTO_EnableArrayOfTextures, traits.arrayOfTextures);
  // Only the indexed message has a part that names the reference buffers. An engine that reads the flat one keeps
  // its pictures in the context buffer, whatever the setting asks, or it would have nowhere to keep them.
  traits.arrayOfTextures &= traits.indexedMessage;
  // The level does not pass through `traits`, so it is handed over even when Update finds no trait
  // to change.
  if (const auto level = m_settings.Get(Setting::KESTOfirmwarelog)) SetFirmwareLogValue(*level);
}

void ChipDecodeHWConfig::ApplyEngineLimits(DecodeEngineTraits& traits) const {
  if (!m_collector.SupportsHevc()) traits.modes.Remove({DecodeMode::Hevc, DecodeMode::HevcMain10});

  bool anyDecodes = false;
  bool anyJpeg = false;
  // A reported count of 0 still makes one pass, so that instance 0 is asked before the codec modes
  // are given up. One instance with a decoder is enough to keep them.
  for (uint32_t instance = 0; instance < std::max(m_collector.GetEngineInstanceCount(), 1u); ++instance) {
    const EngineInstance info = m_collector.GetEngineInstanceInfo(instance);
    anyDecodes |= !info.lacksDecoder;
    anyJpeg |= !info.lacksJpeg;
  }
  // Replaces the whole set, so it must come before JpegInstance is added. An engine with JPEG but
  // no decoder ends up with ExtensionChannel, SessionOnly and JpegInstance.
  if (!anyDecodes) traits.modes = {DecodeMode::ExtensionChannel, DecodeMode::SessionOnly};
  if (anyJpeg) traits.modes.Add({DecodeMode::JpegInstance});
}

bool ChipDecodeHWConfig::IsSizeSupported(uint32_t width, uint32_t height, DecodeMode mode) const {
  if (m_traits.sizeCheckDisabled) return true;
  const DecodeModeInfo* pInfo = FindDecodeModeInfo(mode);
  // A mode missing from the mode table is measured against the limit for SizeClass::Other.
  const SizeClass sizeClass = pInfo ? pInfo->sizeClass : SizeClass::Other;
  if (!PictureSize{width, height}.FitsIn(m_chip.MaxSize(sizeClass))) return false;
  // H.264 is also bound by area, counted in 16x16 macroblocks. With a limit of 14,400, a 2048x2048
  // picture can pass the check above, but its 128 * 128 = 16,384 macroblocks are too many.
  return sizeClass != SizeClass::H264 || (width / 16) * (height / 16) <= m_chip.h264MacroblockLimit;
}

std::optional<DecodeCapabilities> ChipDecodeHWConfig::FillCodecCapabilities(DecodeMode mode) const {
  const DecodeModeInfo* pInfo = FindDecodeModeInfo(mode);
  if (!pInfo || pInfo->capabilities.empty()) return std::nullopt;
  DecodeCapabilities capabilities;
  for (uint8_t bit : pInfo->capabilities) capabilities.set(bit);
  // Shifts the whole set, which works because it holds nothing but the VC-1 bits: 22 and 23 become
  // 24 and 25.
  if (mode == DecodeMode::Vc1 && m_traits.vc1Variant) capabilities <<= kVc1VariantOffset;
  return capabilities;
}

// The basic capability is the first bit of the table entry, so the order there matters: H264 lists
// 5, 6, 7 and yields 5. SessionOnly has a bit but opts out through hasBasicCapability.
std::optional<DecodeCapabilities> ChipDecodeHWConfig::FillBasicCodecCapability(DecodeMode mode) const {
  const DecodeModeInfo* pInfo = FindDecodeModeInfo(mode);
  if (!pInfo || pInfo->capabilities.empty() || !pInfo->hasBasicCapability) return std::nullopt;
  return DecodeCapabilities().set(pInfo->capabilities[0]);
}

std::optional<DecoderConfig> ChipDecodeHWConfig::GetDecoderConfig(uint32_t capabilityBit) const {
  std::optional<DecoderConfig> config = FindDecoderConfig(capabilityBit, m_traits.mvcViewCount);
  if (config && (m_settings.IsOn(Setting::EnableDecodeConfigAOT) || m_traits.announcesArrayOfTextures)) {
    config->decoderSpecific |= kArrayOfTexturesBit;
  }
  return config;
}

std::vector<SurfaceFormatId> ChipDecodeHWConfig::GetOutputFormats(DecodeMode mode) const {
  if (mode == DecodeMode::Mjpeg && m_chip.generation >= DecodeGeneration::Ruskel) {
    return {SurfaceFormatId::Nv12, SurfaceFormatId::Yuy2};
  }
  if (m_chip.p010Modes.Has(mode)) return {SurfaceFormatId::Nv12, SurfaceFormatId::P010};
  return {SurfaceFormatId::Nv12};
}

// What rule.bytes means depends on the sizing: the whole size for Fixed, or the share of one
// macroblock, column or extra view. The bitstream sizings ignore it. The column sizings use a
// width from the chip, not the picture's.
uint32_t ChipDecodeHWConfig::GetBufferSize(const BufferRule& rule, uint32_t width, uint32_t height) const {
  switch (rule.sizing) {
    case BufferSizing::Fixed: break;
    // Partial macroblocks count as whole and one more is added: 1920x1080 at 32 bytes gives (120 *
    // 68 + 1) * 32 = 261,152 bytes.
    case BufferSizing::PerMacroblock: return (DivideRoundUp(width, 16) * DivideRoundUp(height, 16) + 1) * rule.bytes;
    case BufferSizing::PerSliceColumn: return DivideRoundUp(m_chip.sliceControlWidth, 16) * rule.bytes;
    case BufferSizing::PerH264SliceColumn: return DivideRoundUp(m_chip.h264SliceControlWidth, 16) * rule.bytes;
    // A view count below 2 is treated as 2, which leaves room for one extra view and keeps the
    // unsigned subtraction from wrapping: 8 + 1 * 132 = 140 bytes.
    case BufferSizing::PerExtraView:
      return kMultiviewHeaderSize + (std::max(m_traits.mvcViewCount, 2u) - 1) * rule.bytes;
    case BufferSizing::Bitstream: return m_chip.bitstreamSize;
    case BufferSizing::H264Bitstream: return m_chip.h264BitstreamSize;
    case BufferSizing::HevcBitstream: return m_chip.hevcBitstreamSize;
  }
  return rule.bytes;
}

std::vector<CompressedBufferInfo> ChipDecodeHWConfig::GetCompressedBufferInfo(DecodeMode mode, uint32_t width,
                                                                              uint32_t height) const {
  std::vector<CompressedBufferInfo> buffers;
  if (const DecodeModeInfo* pInfo = FindDecodeModeInfo(mode)) {
    for (const BufferRule& rule : pInfo->buffers) {
      const uint32_t size = GetBufferSize(rule, width, height);
      // The last value is the size in granules, rounded up: 1,843,200 bytes make 900 and 140 bytes
      // still take one.
      buffers.push_back({rule.kind, size, kBufferGranule, DivideRoundUp(size, kBufferGranule)});
    }
  }
  return buffers;
}

DecodeHistogramLayout ChipDecodeHWConfig::GetDecodeAlignment(DecodeMode mode) const {
  constexpr DecodeHistogramLayout kLumaHistogram{.components = 1, .binCount = 64, .counterBits = 32};
  return m_chip.histogramModes.Has(mode) ? kLumaHistogram : DecodeHistogramLayout{};
}

// Starts from the chip's default, lets KESTOTileFormat switch it, then lets three settings replace
// single fields. With Fixed tiling it returns before a setting is read.
TargetLayout ChipDecodeHWConfig::GetTargetLayout() const {
  if (m_chip.tiling == TargetTiling::Fixed) return kTiled;

  const PlaneFormat asked{m_settings.GetOr(Setting::KESTOTileFormat, 0)};
  // Each side reacts to one exact value: a chip that tiles by default goes linear for R8 alone,
  // the others go tiled for R8Interleaved alone. Other numbers keep the default.
  const bool tiled = m_chip.tiling == TargetTiling::TiledByDefault ? asked != kLinear.luma : asked == kTiled.luma;
  TargetLayout layout = tiled ? kTiled : kLinear;
  // `layout` is kLinear at this point, so the collector supplies both plane formats while tile
  // mode 2 stays.
  if (m_chip.tiling == TargetTiling::LinearOrCollector && asked == PlaneFormat::None) {
    layout.luma = m_collector.GetDecodeYPlaneFormat();
    layout.chroma = m_collector.GetDecodeUVPlaneFormat();
  }
  // Unlike the helper in ApplySettingsOverrides, this one needs the setting to be on, not just
  // present.
  const auto apply = [this]<typename Value>(Setting setting, Value& value) {
    if (m_settings.IsOn(setting)) value = static_cast<Value>(m_settings.Raw(setting));
  };
  apply(Setting::KESTOTileMode, layout.tileMode);
  apply(Setting::KESTOYPlaneTileFormat, layout.luma);
  apply(Setting::KESTOUVPlaneTileFormat, layout.chroma);
  return layout;
}

uint32_t ChipDecodeHWConfig::GetTilingOverride() const {
  const bool tilesByItself = m_chip.generation >= DecodeGeneration::Vennick && m_collector.AllowsDecodeTiling();
  return m_settings.GetOr(Setting::HWKESTO_OverrideTiling, tilesByItself ? 1 : kNoTilingOverride);
}

bool ChipDecodeHWConfig::IsDownsamplingOutputFormatSupported(DecodeMode mode, SurfaceFormatId format) const {
  constexpr DecodeModeSet kToNv12{DecodeMode::H264, DecodeMode::Hevc, DecodeMode::HevcMain10};
  if (!IsDownsamplingSupported(mode)) return false;
  if (format == SurfaceFormatId::P010) return mode == DecodeMode::HevcMain10;
  return format == SurfaceFormatId::Nv12 && kToNv12.Has(mode);
}

// Equal formats do not count as a conversion: NV12 to NV12 fails for a mode that is just in
// depthModes. ValidateDownsampling therefore compares the formats first.
bool ChipDecodeHWConfig::IsBitDepthConversionAllowed(DecodeMode mode, SurfaceFormatId from, SurfaceFormatId to) const {
  if (m_chip.downsampling.anyFormatModes.Has(mode)) return true;
  return m_chip.downsampling.depthModes.Has(mode) && from == SurfaceFormatId::P010 && to == SurfaceFormatId::Nv12;
}

// Tests each side on its own, bounds included. The division is in floating point, so with both
// bounds at 2.0, 3840 to 1920 passes and 3842 to 1920 does not. A zero target is refused before
// the division.
bool ChipDecodeHWConfig::IsDownsamplingRatioValid(DecodeMode mode, PictureSize source, PictureSize target) const {
  const auto isValid = [&ability = m_chip.downsampling](double from, double to) {
    return to > 0 && from / to >= ability.minRatio && from / to <= ability.maxRatio;
  };
  return IsDownsamplingSupported(mode) && isValid(source.width, target.width) && isValid(source.height, target.height);
}

bool ChipDecodeHWConfig::ValidateDownsampling(DecodeMode mode, const DecodePictureDesc& coded,
                                              const DecodePictureDesc& output) const {
  const PictureSize source{coded.width, coded.height};
  const PictureSize target{output.width, output.height};
  // An unchanged size skips the ratio test, which would refuse 1:1 where minRatio is 2.0. A pure
  // format conversion can thus still pass.
  if (source != target && !IsDownsamplingRatioValid(mode, source, target)) return false;
  return coded.format == output.format || IsBitDepthConversionAllowed(mode, coded.format, output.format);
}

std::optional<PictureSize> ChipDecodeHWConfig::CheckOverrideDownsamplingRatio(PictureSize source) const {
  std::string_view text = m_settings.GetString(StringSetting::KESTODownsamplingRatio).value_or("");
  // std::from_chars accepts neither leading blanks nor a plus sign, so they are cut off first. If
  // the text holds nothing else, the search returns npos and std::min turns that into the full
  // length.
  text.remove_prefix(std::min(text.find_first_not_of(" \t+"), text.size()));
  double ratio = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), ratio);
  // A failed parse leaves the ratio at 0.0 and ends here. The negated form also turns away NaN.
  if (!(ratio > 1.0)) return std::nullopt;
  // Adding 1 before aligning down rounds an odd result up to even: at a ratio of 8, 1080 gives 135
  // and then 136, while 1920 gives 240 and stays.
  const auto shrink = [ratio](uint32_t size) { return AlignDown(static_cast<uint32_t>(size / ratio) + 1, 2); };
  return PictureSize{shrink(source.width), shrink(source.height)};
}

// Returns nothing for a chip without downsampling. Otherwise the result is a full description,
// equal to `coded` where no change is advised.
std::optional<DecodePictureDesc> ChipDecodeHWConfig::GetRecommendedDownsampling(DecodeMode mode,
                                                                                const DecodePictureDesc& coded) const {
  if (m_chip.downsampling.modes == DecodeModeSet{}) return std::nullopt;

  DecodePictureDesc output = coded;
  const PictureSize source{coded.width, coded.height};
  std::optional<PictureSize> target;
  if (m_chip.downsampling.recommendsHalving) {
    // Both sides must reach Ultra HD: 4096x2160 becomes 2048x1080, while 3840x1600 keeps its size.
    // The format on the next line can change in either case.
    if (kUltraHd.FitsIn(source)) target = {source.width / 2, source.height / 2};
    if (IsBitDepthConversionAllowed(mode, coded.format, SurfaceFormatId::Nv12)) output.format = SurfaceFormatId::Nv12;
  } else {
    target = CheckOverrideDownsamplingRatio(source);
  }
  // A target outside the chip's range is dropped, not clamped: with a maximum of 12, an override
  // of 16 leaves the coded size.
  if (target && IsDownsamplingRatioValid(mode, source, *target)) {
    output.width = target->width;
    output.height = target->height;
  }
  return output;
}

}  // namespace

// The new object has been through its constructor alone; settings and engine limits take effect
// with Update.
std::unique_ptr<DecodeHWConfig> MakeDecodeHWConfig(uint32_t family, uint32_t revision, const Registry& settings,
                                                   const ResourceCollector& collector) {
  const DecodeChip* pChip = FindDecodeChip(family, revision);
  return pChip ? Make<ChipDecodeHWConfig>(*pChip, settings, collector) : nullptr;
}

}  // namespace zyl
