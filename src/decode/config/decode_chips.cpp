/*
 * Builds constant chip records at compile time and finds the one for a family and revision. Apart
 * from the first, each record starts as a copy of an earlier one and then states its differences,
 * so a change to one record flows into those derived from it, and a base must stand above its
 * copies. The table at the end maps ranges of revisions to records, and FindDecodeChip returns a
 * pointer to this constant data, which stays valid for the whole run.
 */
#include "decode/config/decode_chips.h"

#include "zyl/bits.h"

namespace zyl {
namespace {

using enum DecodeMode;

constexpr DecodeModeSet kOldestModes{Mpeg2Idct, Mpeg4Private, Mpeg4};
constexpr DecodeModeSet kScalableModes{H264, H264Perf, H264Mvc, H264Stereo, Hevc, HevcMain10};
constexpr PictureSize k4K{4096, 4096};
constexpr PictureSize k8K{8192, 4352};

// Copies everything but the name. Records that copy without it, such as kJorvaleFamily125, keep
// the name of their base.
constexpr DecodeChip Derive(DecodeChip base, const char* name) {
  base.name = name;
  return base;
}

constexpr DecodeChip kMoravel = [] {
  DecodeChip chip = Derive({}, "MoravelDecodeHWConfig");
  chip.traits.modes = {Mpeg2Idct,        H264,       Vc1,   Mpeg2,       Mpeg4Private,  H264Mvc,
                       ExtensionChannel, H264Stereo, Mpeg4, SessionOnly, ComputeChannel};
  // Needed because the default limits are 0x0. It covers every size class, so a chip that sets no
  // limit for a class still has 2048x2048.
  chip.maxSize.fill({2048, 2048});
  chip.traits.ignoresEscapeFlag = true;
  chip.traits.secondFrameBlockForm = true;
  chip.traits.targetAccess = true;
  chip.traits.filteredDownscale = true;
  chip.traits.vc1Variant = true;
  chip.traits.endsWithCommandValue = true;
  return chip;
}();

constexpr DecodeChip kJorvale = [] {
  DecodeChip chip = Derive(kMoravel, "JorvaleDecodeHWConfig");
  chip.traits.modes.Add({Vc1Idct});
  return chip;
}();

constexpr DecodeChip kJorvaleFamily125 = [] {
  DecodeChip chip = kJorvale;
  chip.traits.memory.reference = chip.traits.memory.postDecode = MemoryPool::PreferLocal;
  return chip;
}();

constexpr DecodeChip kSindrel = [] {
  DecodeChip chip = Derive(kJorvale, "SindrelDecodeHWConfig");
  // Replaces Fixed, under which the settings for the target layout have no effect.
  chip.tiling = TargetTiling::TiledByDefault;
  chip.traits.memory.reference = chip.traits.memory.postDecode = MemoryPool::Local;
  chip.traits.decodeFeature = true;
  return chip;
}();

constexpr DecodeChip kRuskel = [] {
  DecodeChip chip = Derive(kSindrel, "RuskelDecodeHWConfig");
  chip.generation = DecodeGeneration::Ruskel;
  chip.traits.modes.Add({H264Perf, Mjpeg});
  chip.MaxSize(SizeClass::H264) = chip.MaxSize(SizeClass::Hevc) = k4K;
  chip.MaxSize(SizeClass::Mjpeg) = {8096, 8096};  // not 8192
  // 36,864 is 256 * 144 macroblocks, so 4096x2304 is allowed, while 4096x4096 fits the side limits
  // but has too many.
  chip.h264MacroblockLimit = 36'864;
  chip.h264BitstreamSize = 0x6C0000;
  chip.h264SliceControlWidth = 4096;
  chip.traits.memory.decodeTarget = MemoryPool::Local;
  chip.traits.largeFeedback = true;
  chip.traits.separateMotionVectors = true;
  chip.traits.alignContextSize = true;
  chip.traits.defaultClock = 600;
  chip.traits.endsWithCommandValue = false;
  return chip;
}();

constexpr DecodeChip kRuskelHevc = [] {
  DecodeChip chip = Derive(kRuskel, "RuskelHevcDecodeHWConfig");
  chip.traits.modes.Remove({Vc1Idct});
  chip.traits.modes.Add({Hevc});
  chip.bitstreamSize = 0x6C0000;
  chip.MaxSize(SizeClass::Mjpeg) = {8192, 8192};
  // Undoes two values of kRuskel, so kVennick and the chips built on it do not inherit them.
  chip.traits.largeFeedback = false;
  chip.traits.defaultClock = 0;
  return chip;
}();

constexpr DecodeChip kRuskelRev80 = [] {
  DecodeChip chip = Derive(kRuskelHevc, "RuskelRev80DecodeHWConfig");
  chip.traits.modes.Add({HevcMain10});
  chip.p010Modes = {HevcMain10};
  chip.traits.workBuffer = true;
  chip.traits.submissionAlignment = 16;
  chip.traits.memory.message = chip.traits.memory.feedback = MemoryPool::PreferCached;
  chip.collectorChooses.bitstreamPool = true;
  return chip;
}();

// Keeps the Ruskel generation although its family number is above Vennick's, so settings tied to
// the Vennick generation do not act on it.
constexpr DecodeChip kOstvald = [] {
  DecodeChip chip = Derive(kRuskelRev80, "OstvaldDecodeHWConfig");
  chip.tiling = TargetTiling::LinearByDefault;
  chip.traits.tiledTarget = true;
  chip.traits.compactMessage = true;
  chip.traits.separateJpegEngine = true;
  return chip;
}();

constexpr DecodeChip kVennick = [] {
  DecodeChip chip = Derive(kRuskelHevc, "VennickDecodeHWConfig");
  chip.generation = DecodeGeneration::Vennick;
  chip.tiling = TargetTiling::LinearOrCollector;
  chip.MaxSize(SizeClass::Mjpeg) = kRuskel.MaxSize(SizeClass::Mjpeg);
  // Replaces all pools at once, including the Local ones inherited from kSindrel and kRuskel.
  chip.traits.memory = DecodeMemoryPools::AllIn(MemoryPool::PreferCached);
  chip.collectorChooses.thirdPlane = true;
  chip.traits.hevcSequenceHint = true;
  chip.traits.decodeFeature = false;
  chip.traits.apertureTest = false;
  return chip;
}();

constexpr DecodeChip kVennickRev33 = [] {
  DecodeChip chip = Derive(kVennick, "VennickRev33DecodeHWConfig");
  chip.traits.hevcSequenceHint = false;
  return chip;
}();

// Built on kVennick and not on kVennickRev33, so hevcSequenceHint is on again.
constexpr DecodeChip kVennickRev97 = [] {
  DecodeChip chip = Derive(kVennick, "VennickRev97DecodeHWConfig");
  chip.traits.modes.Add({HevcMain10});
  chip.p010Modes = {HevcMain10};
  chip.traits.submissionAlignment = 16;
  // Equal bounds permit exact halving alone, and the last field makes halving the recommendation
  // for large pictures.
  chip.downsampling = {kScalableModes, 2.0, 2.0, {HevcMain10}, {}, true};
  return chip;
}();

constexpr DecodeChip kCorvash = [] {
  DecodeChip chip = Derive(kVennick, "CorvashDecodeHWConfig");
  chip.tiling = TargetTiling::LinearByDefault;
  chip.traits.modes.Add({HevcMain10, Vp9, Vp9Profile2});
  chip.p010Modes = {HevcMain10, Vp9Profile2};
  // Must follow the line that sets p010Modes, whose value is copied here. A later change to
  // p010Modes does not reach depthModes.
  chip.downsampling = {kScalableModes, 1.0, 12.0, chip.p010Modes, {}, false};
  chip.MaxSize(SizeClass::Vp9) = k4K;
  chip.MaxSize(SizeClass::Mjpeg) = {8192, 8192};
  chip.traits.memory.reference = chip.traits.memory.decodeTarget = MemoryPool::PreferLocal;
  chip.traits.memory.postDecode = MemoryPool::PreferVisible;
  // Assigns the whole struct, which also clears the thirdPlane inherited from kVennick.
  chip.collectorChooses = {.messagePool = true};
  chip.traits.submissionAlignment = 16;
  chip.traits.feedbackContainer = true;
  chip.traits.feedbackParts =
      1 << ToUnderlying(engine::FeedbackPartType::Counters) | 1 << ToUnderlying(engine::FeedbackPartType::Power);
  chip.traits.workBuffer = true;
  chip.traits.tiledTarget = true;
  chip.traits.compactMessage = true;
  // Without this trait, Update would clear arrayOfTextures, which kLussen21 switches on.
  chip.traits.indexedMessage = true;
  chip.traits.dpbLayoutPart = true;
  chip.traits.downsamplingInCodec = true;
  chip.traits.separateJpegEngine = true;
  chip.traits.secondRing = true;
  return chip;
}();

constexpr DecodeChip kLussen10 = [] {
  DecodeChip chip = Derive(kCorvash, "Lussen10DecodeHWConfig");
  chip.MaxSize(SizeClass::Hevc) = chip.MaxSize(SizeClass::Vp9) = k8K;
  chip.traits.secondHeaderForm = true;
  chip.traits.highBitDepthAlignment = 64;
  return chip;
}();

constexpr DecodeChip kLussen10Family142 = [] {
  DecodeChip chip = kLussen10;
  chip.traits.modes.Remove(kOldestModes);
  chip.collectorChooses.segments = true;
  // On an adapter with unified memory this overrides the inherited messagePool choice; elsewhere
  // messagePool still decides.
  chip.collectorChooses.allPools = true;
  return chip;
}();

constexpr DecodeChip kLussen21 = [] {
  DecodeChip chip = Derive(kLussen10, "Lussen21DecodeHWConfig");
  chip.traits.modes.Remove(kOldestModes);
  chip.traits.modes.Add({Av1});
  chip.p010Modes.Add({Av1});
  // Av1 is not in downsampling.modes, so its conversions are open to any pair of formats but need
  // an unchanged size.
  chip.downsampling.anyFormatModes = {Av1};
  chip.histogramModes = {H264, H264Perf, Hevc, HevcMain10, Vp9, Vp9Profile2, Av1};
  chip.MaxSize(SizeClass::Av1) = k8K;
  chip.bitstreamSize = 0x1B00000;
  chip.traits.dpbLayoutPart = false;
  chip.traits.arrayOfTextures = true;
  chip.traits.extendedAddressing = true;
  chip.traits.registerSubmission = true;
  return chip;
}();

constexpr DecodeChip kLussen21Rev70 = [] {
  DecodeChip chip = kLussen21;
  chip.traits.modes.Remove({Vc1, Mpeg2, Mjpeg, Av1});
  chip.traits.downsamplingInCodec = false;
  return chip;
}();

constexpr DecodeChip kImbrel = [] {
  DecodeChip chip = Derive(kLussen21, "ImbrelDecodeHWConfig");
  chip.traits.modes.Remove({Vc1, Mpeg2});
  chip.traits.downsamplingInCodec = false;
  chip.traits.memory = DecodeMemoryPools::AllIn(MemoryPool::PreferCached);
  // Drops messagePool, so the collector changes none of the pools set above.
  chip.collectorChooses = {.segments = true};
  return chip;
}();

// Refers to a record instead of copying it, so rows can share one, as the three for kImbrel do.
struct ChipRange {
  uint32_t family;
  uint32_t firstRevision;
  const DecodeChip& chip;
};

// A row holds from its revision up to the next row of its family. Which revisions exist is the factory's business.
constexpr ChipRange kChips[] = {
    {110, 0, kMoravel},
    {110, 20, kJorvale},
    {120, 0, kSindrel},
    {125, 0, kJorvaleFamily125},
    {130, 0, kRuskel},
    {130, 40, kRuskelHevc},
    {130, 80, kRuskelRev80},
    {135, 0, kVennick},
    {135, 33, kVennickRev33},
    {135, 97, kVennickRev97},
    {141, 0, kOstvald},
    {142, 0, kCorvash},
    {142, 145, kLussen10Family142},
    {143, 0, kLussen10},
    {143, 40, kLussen21},
    {143, 70, kLussen21Rev70},
    {143, 192, kLussen21},
    {143, 208, kLussen10},
    {146, 0, kImbrel},
    {149, 0, kImbrel},
    {151, 0, kImbrel},
};

}  // namespace

// Walks the whole table and keeps the last match, so the rows of a family must stand in ascending
// order of revision. In family 143, revision 75 matches the rows at 0, 40 and 70 and gets
// kLussen21Rev70; revision 200 gets kLussen21 from the row at 192.
const DecodeChip* FindDecodeChip(uint32_t family, uint32_t revision) {
  const DecodeChip* pFound = nullptr;
  for (const ChipRange& range : kChips) {
    if (range.family == family && range.firstRevision <= revision) pFound = &range.chip;
  }
  return pFound;
}

}  // namespace zyl
