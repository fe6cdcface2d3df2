/*
 * Checks the decode configuration that a device gives for its chip's family and revision, its
 * settings and the kernel's report. A test builds a TestDevice or DecoderRig, reaches
 * DecodeHWConfig through ConfigOf and compares its answers with expectations written out here. The
 * TEST_P cases run over the chips of AllDecodeChips and restate the rules as revision ranges,
 * while the TEST cases mostly walk tables of single chips and settings. The DecoderProfiles tests
 * cover the mode a GUID gives, the kernel's refusal and the recorded use of HEVC profiles.
 * Settings must be in place before the device starts.
 */
#include <cstring>

#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/surface/formats.h"
#include "decode/config/profile_table.h"
#include "decode/decoder_rig.h"
#include "runtime/settings.h"
#include "zyl/bits.h"
#include "zyl/escape_adapter.h"

namespace zyl::test {
namespace {

using enum DecodeMode;
using testing::ElementsAre;

// Dereferences what the device returns without a check, so the rig must have a decode
// configuration. Callers keep the reference no longer than the rig, and ask again after stopping
// it.
const DecodeHWConfig& ConfigOf(TestDevice& rig) { return *rig.device().GetDecodeHWConfig(); }

// The product sheet, written by codec where the driver's table goes by chip.
bool ShouldHave(ChipId chip, DecodeMode mode) {
  // Both ends of the revision range are included, and leaving them out takes the whole family:
  // is(130, 40) means 130.40 to 130.255, is(120) any revision of 120.
  const auto is = [chip](uint32_t family, uint32_t first = 0, uint32_t last = 255) {
    return chip.family == family && chip.revision >= first && chip.revision <= last;
  };
  // These revisions lack MPEG-2, VC-1 and Motion JPEG though their family otherwise has them. For
  // 143.100 the function denies those three and also AV1, but still grants HEVC and VP9.
  const bool slimmed = is(143, 70, 191);
  switch (mode) {
    // Shares the answer of the next case by falling through, so a change to the VC-1 rule moves
    // MPEG-2 as well.
    case Mpeg2:
    case Vc1: return !slimmed && chip.family < 146;
    // Within family 143 the MPEG-4 and MPEG-2 IDCT modes survive in two separate ranges, so 143.39
    // and 143.208 have them while 143.40 and 143.207 do not.
    case Mpeg4:
    case Mpeg4Private:
    case Mpeg2Idct: return chip.family < 142 || is(142, 0, 130) || is(143, 0, 39) || is(143, 208, 223);
    case Vc1Idct: return is(110, 20) || is(120) || is(125) || is(130, 0, 39);
    case Mjpeg: return chip.family >= 130 && !slimmed;
    // HEVC begins inside family 130, at revision 40, and later families have it from revision 0.
    // Main10 below starts later and skips the early 135 chips: 135.1 has HEVC but not Main10.
    case Hevc: return chip.family > 130 || is(130, 40);
    case HevcMain10: return is(130, 80) || is(135, 97) || chip.family >= 141;
    case Vp9:
    case Vp9Profile2: return chip.family >= 142;
    // AV1 has a gap in family 143: revisions 40 to 69 and 192 to 207 decode it, those between do
    // not, and it comes back for good at 146.
    case Av1: return is(143, 40, 69) || is(143, 192, 207) || chip.family >= 146;
    // The H.264 profiles, plain, MVC and stereo, end here, so they are expected on every chip of
    // the list.
    default: return true;
  }
}

// The last chip's row also covers a second family.
std::vector<ChipId> AllDecodeChips() {
  // Works on a copy, so the extra chip joins the parameter list of this suite alone.
  std::vector<ChipId> chips = AllChips();
  // Family 151 must satisfy the open-ended rules such as chip.family >= 146. It catches a rule
  // that was written for the listed family alone.
  chips.push_back({151, 1});
  return chips;
}

// Needs no state of its own: each TEST_P body builds its rig from GetParam().
class DecodeChips : public testing::TestWithParam<ChipId> {};
// The empty first argument leaves the instances without a prefix. ChipName supplies the end of
// each test name, and GoogleTest wants those names to be unique, so two entries of the list must
// not give the same one.
INSTANTIATE_TEST_SUITE_P(, DecodeChips, testing::ValuesIn(AllDecodeChips()), ChipName);

// Tries to create a real decoder for each profile instead of reading the set of modes, so the path
// from GUID to created decoder is covered too.
TEST_P(DecodeChips, CreateTheDecodersOfTheirCodecsAndNoOthers) {
  const Guid profiles[] = {
      profile::kMpeg2Idct,    profile::kMpeg2Vld,    profile::kH264Vld,    profile::kH264Mvc,
      profile::kH264Stereo,   profile::kVc1Vld,      profile::kVc1Idct,    profile::kMpeg4AdvancedSimple,
      profile::kMpeg4Private, profile::kMjpeg,       profile::kHevcMain,   profile::kHevcMain10,
      profile::kVp9Profile0,  profile::kVp9Profile2, profile::kAv1Profile0};
  // A single rig serves all the profiles of one chip, and its engines are attached before the
  // first decoder is asked for.
  DecoderRig rig(GetParam(), {{Setting::EnableMTDecoder, 0}});
  rig.AttachEngines();
  for (const Guid& profile : profiles) {
    // The optional is dereferenced unchecked, so a GUID added to the list must be one that
    // FindDecodeMode knows. profile::kMpeg2SdOnly, for one, gives no mode and could not stand
    // here.
    const DecodeMode mode = *FindDecodeMode(profile);
    const HResult result = ResultOf([&] {
      // 64 x 64 NV12 lies far below the bounds in SizeLimitsGoByChipAndCodec, so the size should
      // not be what refuses a decoder.
      rig.host().CreateDecoder({profile, 64, 64, sim::Format::Nv12, DecoderConfig{}});
    });
    // Comparing two booleans makes the check work both ways: a decoder that is missing fails it,
    // and so does one that the chip should not have.
    EXPECT_EQ(result == HResult::Ok, ShouldHave(GetParam(), mode)) << "mode " << std::hex << static_cast<int>(mode);
  }
}

// How each chip's row drives its engine, from the product sheet: which engines have a JPEG engine of their own, which
// test the aperture, read the indexed message, keep a work buffer or the references one to a buffer, tile their
// targets, use the second ring, align ten-bit pitches, or want the sequence hint in the HEVC message.
TEST_P(DecodeChips, DriveTheirEngineAsTheirRowSays) {
  const ChipId chip = GetParam();
  const auto is = [chip](uint32_t family, uint32_t first = 0, uint32_t last = 255) {
    return chip.family == family && chip.revision >= first && chip.revision <= last;
  };
  // The flags down to tiledTarget name chip ranges that several traits share. They overlap:
  // 142.145 is in corvashOn, lussen and tiledTarget but not in lussen21.
  const bool corvashOn = chip.family >= 142;
  const bool vennickOn = corvashOn || chip.family == 135;
  const bool lussen = chip.family >= 143 || is(142, 145);
  // Spelled as exclusions because family 143 has two ranges outside it, 0 to 39 and 208 to 223. So
  // 143.40 is in, 143.210 is out, and everything from 146 is in.
  const bool lussen21 = (chip.family == 143 && !is(143, 0, 39) && !is(143, 208, 223)) || chip.family >= 146;
  const bool tiledTarget = corvashOn || chip.family == 141;
  // No settings are given, so the values below are the chip's own defaults.
  // SettingsChangeTheEnginesTraits starts from them.
  TestDevice rig({chip});
  const DecodeHWConfig& config = ConfigOf(rig);
  EXPECT_FALSE(config.IsMpeg2SdOnly());
  EXPECT_TRUE(config.IgnoresDecodeEscapeFlag());
  EXPECT_TRUE(config.SupportsDecodeTargetAccess());
  // The separate JPEG engine and the 32-unit surface alignment go together here, both following
  // tiledTarget, so 141 has them although it is below corvashOn.
  EXPECT_EQ(config.HasSeparateJpegEngine(), tiledTarget);
  EXPECT_EQ(config.NeedsApertureTest(), !vennickOn);
  EXPECT_EQ(config.UsesIndexedMessage(), corvashOn);
  EXPECT_EQ(config.UsesArrayOfTextures(), lussen21);
  // The work buffer does not follow the family order: 130.80 and 141 keep one, while family 135
  // between them does not.
  EXPECT_EQ(config.UsesWorkBuffer(), corvashOn || chip.family == 141 || is(130, 80));
  EXPECT_EQ(config.UsesSecondRing(), corvashOn);
  EXPECT_EQ(config.GetSurfaceAlignment(), tiledTarget ? 32u : 16u);
  EXPECT_EQ(config.GetHighBitDepthAlignment(), lussen ? 64u : 0u);
  EXPECT_EQ(config.GetDelayedSubmissionCount(), 0u);
  // These modes get the wide bin count on the same chips that use an array of textures. MPEG-2,
  // checked after the loop, must stay at 0 even there.
  for (const DecodeMode mode : {H264, H264Perf, Hevc, HevcMain10, Vp9, Vp9Profile2, Av1})
    EXPECT_EQ(config.GetDecodeAlignment(mode).binCount, lussen21 ? 64u : 0u) << "mode " << static_cast<int>(mode);
  EXPECT_EQ(config.GetDecodeAlignment(Mpeg2).binCount, 0u);
  // Family 135 wants the hint at its two ends but not in revisions 33 to 96: 135.1 and 135.97 have
  // it, 135.50 does not.
  EXPECT_EQ(config.Traits().hevcSequenceHint, vennickOn && !is(135, 33, 96));
}

// Where a chip leaves a buffer's pool to the adapter, coherent system memory decides it: the message may then leave
// the visible memory, and the bitstream must stay in it.
TEST(DecodeConfig, CoherentSystemMemoryDecidesThePoolsTheChipLeavesOpen) {
  // The two pools move in opposite directions. With coherent memory the message gets PreferVisible
  // and the bitstream Visible, without it the two values change places, so a mix-up of them fails
  // in both rounds.
  for (const bool coherent : {false, true}) {
    TestDevice indexed({kIndexedChip});
    // The kernel's flag is written before ConfigOf first asks for the device, so that the
    // configuration is worked out with it.
    indexed.kernel().KernelInfo().system.coherentSystemMemory = coherent;
    EXPECT_EQ(ConfigOf(indexed).Traits().memory.message, coherent ? MemoryPool::PreferVisible : MemoryPool::Visible);
    TestDevice perf({kPerfChip});
    perf.kernel().KernelInfo().system.coherentSystemMemory = coherent;
    EXPECT_EQ(ConfigOf(perf).Traits().memory.bitstream, coherent ? MemoryPool::Visible : MemoryPool::PreferVisible);
  }
}

// Each setting of the engine changes its own trait, on the chips that know it.
TEST(DecodeConfig, SettingsChangeTheEnginesTraits) {
  const struct {
    ChipId chip;
    std::vector<SettingValue> settings;
    // A pointer to member lets one table cover different traits. The function must be const, take
    // nothing and return bool, which is why the delayed submission count is checked apart at the
    // end.
    bool (DecodeHWConfig::*trait)() const;
    bool expected;
  } cases[] = {
      {kFlatChip, {{Setting::VForceMPEG2SDOnly, 1}}, &DecodeHWConfig::IsMpeg2SdOnly, true},
      {kFlatChip, {{Setting::ADT_Disable, 1}}, &DecodeHWConfig::SupportsDecodeTargetAccess, false},
      {kFlatChip, {{Setting::ADT_Disable, 0}}, &DecodeHWConfig::SupportsDecodeTargetAccess, true},
      // The engines before the first with Motion JPEG do not read its setting.
      {kFlatChip, {{Setting::MJPEGDecodeMode, 1}}, &DecodeHWConfig::HasSeparateJpegEngine, false},
      {{130, 20}, {{Setting::MJPEGDecodeMode, 1}}, &DecodeHWConfig::HasSeparateJpegEngine, true},
      {{141, 1}, {{Setting::MJPEGDecodeMode, 0}}, &DecodeHWConfig::HasSeparateJpegEngine, false},
      {{141, 1}, {{Setting::MJPEGDecodeMode, 2}}, &DecodeHWConfig::HasSeparateJpegEngine, true},
      {{130, 20}, {{Setting::MJPEGDecodeMode, 2}}, &DecodeHWConfig::HasSeparateJpegEngine, false},
      {{130, 20}, {{Setting::KESTOBoundByFrameBufferSize, 0}}, &DecodeHWConfig::NeedsApertureTest, true},
      {{135, 1}, {{Setting::KESTOBoundByFrameBufferSize, 1}}, &DecodeHWConfig::NeedsApertureTest, true},
      {{142, 1}, {{Setting::KESTOBoundByFrameBufferSize, 0}}, &DecodeHWConfig::NeedsApertureTest, false},
      {kIndexedChip, {{Setting::HWKESTO_EnableArrayOfTextures, 1}}, &DecodeHWConfig::UsesArrayOfTextures, true},
      {{143, 40}, {{Setting::HWKESTO_EnableArrayOfTextures, 0}}, &DecodeHWConfig::UsesArrayOfTextures, false},
  };
  // The failure message reads settings[0], so each row needs at least one setting. The rows on
  // MJPEGDecodeMode show three meanings: 0 turns the separate engine off, 1 turns it on, and 2
  // leaves the chip's default, false for 130.20 and true for 141.1.
  for (const auto& [chip, settings, trait, expected] : cases) {
    // A fresh device for each row keeps one row's settings from reaching the next.
    TestDevice rig({chip, settings});
    EXPECT_EQ((ConfigOf(rig).*trait)(), expected) << chip.family << "." << chip.revision << " " << settings[0].name;
  }
  // The count is passed through as given, where DriveTheirEngineAsTheirRowSays finds 0 without the
  // setting.
  TestDevice delayed({kFlatChip, {{Setting::DelayedDecodeSubmissions, 3}}});
  EXPECT_EQ(ConfigOf(delayed).GetDelayedSubmissionCount(), 3u);
}

// Each withdrawing setting takes its own mode, and only at 0.
TEST(DecodeConfig, EachModeHasItsOwnWithdrawingSetting) {
  // Each chip has to decode the mode of its row, so the VP9 rows need a chip that has VP9 and the
  // AV1 row uses 143.40.
  const struct {
    ChipId chip;
    Setting setting;
    DecodeMode mode;
  } cases[] = {
      {{130, 20}, Setting::VForceKESTOH264, H264},
      {{130, 20}, Setting::VForceKESTOH264MVC, H264Mvc},
      {{130, 20}, Setting::VForceKESTOH264MSMVC, H264Stereo},
      {{130, 20}, Setting::VForceKESTOVC1, Vc1},
      {{130, 20}, Setting::VForceKESTOMPEG2VLD, Mpeg2},
      {{130, 20}, Setting::VForceKESTOMPEG4ASPVLD, Mpeg4Private},
      {{130, 20}, Setting::VForceKESTOMPEG4MSVLD, Mpeg4},
      {{130, 20}, Setting::VForceKOLM, ComputeChannel},
      {{130, 20}, Setting::VForceKESTOWMV9IDCT, Vc1Idct},
      {{130, 20}, Setting::VForceKESTOMJpeg, Mjpeg},
      {kIndexedChip, Setting::VForceKESTOVP9, Vp9},
      {kIndexedChip, Setting::VForceKESTOVP9TenBit, Vp9Profile2},
      {{143, 40}, Setting::VForceKESTOAV1, Av1},
  };
  for (const auto& [chip, setting, mode] : cases) {
    TestDevice all({chip});
    // A copy of the whole set. Comparing all its bits later shows that the setting removed its own
    // mode and left its neighbours alone.
    DecodeModeSet expected = ConfigOf(all).GetSupportedModes();
    // Guards against an empty proof: if the chip lacked the mode, removing it would change nothing
    // and the last comparison could pass with a setting that does nothing.
    ASSERT_TRUE(expected.Has(mode)) << std::hex << ToUnderlying(mode);
    // At 1 the setting must change nothing. This is compared before the mode is taken out of
    // expected, since it needs the full set.
    TestDevice kept({chip, {{setting, 1}}});
    EXPECT_EQ(ConfigOf(kept).GetSupportedModes().Bits(), expected.Bits()) << std::hex << ToUnderlying(mode);
    expected.Remove({mode});
    TestDevice withdrawn({chip, {{setting, 0}}});
    EXPECT_EQ(ConfigOf(withdrawn).GetSupportedModes().Bits(), expected.Bits()) << std::hex << ToUnderlying(mode);
  }
}

// Which modes each chip scales down, by what ratios, between which formats, and into which outputs.
TEST_P(DecodeChips, ScaleDownAsTheirRowSays) {
  const ChipId chip = GetParam();
  // The chips from 135.97 scale only by exactly two. They count as scaling too, so the checks
  // below subtract halving wherever other ratios or VP9 are concerned.
  const bool halving = chip.family == 135 && chip.revision >= 97;
  const bool scaling = chip.family >= 142 || halving;
  // Wider than the range in which ShouldHave grants AV1: for 143.100 the conversion is expected
  // although the mode is not. The conversion queries must therefore answer without asking whether
  // the chip decodes the mode.
  const bool av1Any = (chip.family == 143 && chip.revision >= 40 && chip.revision <= 207) || chip.family >= 146;
  constexpr auto kNv12 = SurfaceFormatId::Nv12;
  constexpr auto kP010 = SurfaceFormatId::P010;
  TestDevice rig({chip});
  const DecodeHWConfig& config = ConfigOf(rig);
  const auto where = testing::Message() << chip.family << "." << chip.revision;
  // Scaling belongs to the H.264 and HEVC modes. The loop after this one holds the others to false
  // on every chip, even those that scale.
  for (const DecodeMode mode : {H264, H264Perf, H264Mvc, H264Stereo, Hevc, HevcMain10})
    EXPECT_EQ(config.IsDownsamplingSupported(mode), scaling) << where << std::hex << " mode " << ToUnderlying(mode);
  for (const DecodeMode mode : {Mpeg2, Vc1, Mjpeg, Vp9, Vp9Profile2, Av1})
    EXPECT_FALSE(config.IsDownsamplingSupported(mode)) << where << std::hex << " mode " << ToUnderlying(mode);

  // These ask whether a mode converts at all, the Allowed checks below which pair of formats. HEVC
  // Main has nothing to convert and is refused on every chip.
  EXPECT_EQ(config.IsBitDepthConversionSupported(HevcMain10), scaling) << where;
  EXPECT_EQ(config.IsBitDepthConversionSupported(Vp9Profile2), scaling && !halving) << where;
  EXPECT_EQ(config.IsBitDepthConversionSupported(Av1), av1Any) << where;
  EXPECT_FALSE(config.IsBitDepthConversionSupported(Hevc)) << where;
  // HEVC Main10 converts one way, from P010 down to NV12; the opposite direction and YUY2 are
  // refused even where it scales. AV1 differs, and may go from NV12 to P010.
  EXPECT_EQ(config.IsBitDepthConversionAllowed(HevcMain10, kP010, kNv12), scaling) << where;
  EXPECT_FALSE(config.IsBitDepthConversionAllowed(HevcMain10, kNv12, kP010)) << where;
  EXPECT_FALSE(config.IsBitDepthConversionAllowed(HevcMain10, kP010, SurfaceFormatId::Yuy2)) << where;
  EXPECT_EQ(config.IsBitDepthConversionAllowed(Vp9Profile2, kP010, kNv12), scaling && !halving) << where;
  EXPECT_EQ(config.IsBitDepthConversionAllowed(Av1, kNv12, kP010), av1Any) << where;

  // The dynamic form is expected for Main10 but not for plain HEVC, although both pass the
  // ordinary support check above.
  EXPECT_EQ(config.IsDynamicDownsamplingSupported(HevcMain10, 1920, 1080), scaling) << where;
  EXPECT_FALSE(config.IsDynamicDownsamplingSupported(Hevc, 1920, 1080)) << where;
  for (const DecodeMode mode : {H264, Hevc, HevcMain10})
    EXPECT_EQ(config.IsDownsamplingOutputFormatSupported(mode, kNv12), scaling)
        << where << std::hex << " mode " << ToUnderlying(mode);
  // Only the ten-bit mode may write P010. The last check is stricter still: H264Mvc counts as
  // supported for downsampling, yet NV12 is refused as its output.
  EXPECT_EQ(config.IsDownsamplingOutputFormatSupported(HevcMain10, kP010), scaling) << where;
  EXPECT_FALSE(config.IsDownsamplingOutputFormatSupported(Hevc, kP010)) << where;
  EXPECT_FALSE(config.IsDownsamplingOutputFormatSupported(H264Mvc, kNv12)) << where;

  // The ratio bounds: from 1 to 12, or exactly 2 on the chip that halves; the same size is always valid.
  const auto valid = [&](uint32_t width, uint32_t height, SurfaceFormatId format = kP010) {
    return config.ValidateDownsampling(HevcMain10, {1920, 1080, kP010}, {width, height, format});
  };
  // Same size and format is no scaling at all, so it must pass even on chips that cannot scale.
  EXPECT_TRUE(valid(1920, 1080)) << where;
  EXPECT_EQ(valid(960, 540), scaling) << where;
  EXPECT_EQ(valid(160, 90), scaling && !halving) << where;
  EXPECT_FALSE(valid(159, 90)) << where;
  // One pixel wider than the coded picture would be an enlargement, which no chip offers.
  EXPECT_FALSE(valid(1921, 1080)) << where;
  EXPECT_EQ(valid(960, 1080), scaling && !halving) << where << ": a ratio of 1 is below the halving chip's";
  EXPECT_EQ(valid(864, 480), scaling && !halving) << where << ": nor may it shrink by more than half";
  // The size is unchanged but the format is not, so this needs a chip that converts. The halving
  // chips accept it: their demand for a ratio of two does not apply to an unchanged size.
  EXPECT_EQ(valid(1920, 1080, kNv12), scaling) << where;
}

TEST(DecodeConfig, SizeLimitsGoByChipAndCodec) {
  // Where a row has 16 on one side, only the other side can break the limit, as with 8097 x 16.
  // The H.264 rows mostly step past their bound by 16 lines, one macroblock row, from 2304 to
  // 2320; the others step by one pixel.
  const struct {
    ChipId chip;
    DecodeMode mode;
    uint32_t width, height;
    bool fits;
  } cases[] = {
      {{130, 20}, H264, 4096, 2304, true},
      {{130, 20}, H264, 4096, 2320, false},
      {{130, 20}, Mjpeg, 8096, 8096, true},
      {{130, 20}, Mjpeg, 8097, 16, false},
      {{130, 60}, Mjpeg, 8192, 8192, true},
      {{135, 1}, Mjpeg, 8192, 16, false},
      {{110, 20}, H264, 2048, 2048, false},
      {{110, 20}, Mpeg2, 2048, 2048, true},
      {{142, 1}, Vp9, 4097, 16, false},
      {{143, 40}, Av1, 8192, 4352, true},
      {{143, 40}, Hevc, 8192, 4353, false},
      // Each limit at its bound and just past it, on the chip that sets it.
      {{110, 5}, Mjpeg, 2048, 2048, true},
      {{110, 5}, Mjpeg, 2049, 16, false},
      {{110, 5}, H264, 1920, 1920, true},
      {{110, 5}, H264, 1920, 1936, false},
      {{110, 5}, Hevc, 16, 2049, false},
      {{130, 20}, Hevc, 4096, 4096, true},
      {{130, 20}, Hevc, 4097, 16, false},
      {{130, 20}, H264Mvc, 4096, 2304, true},
      {{130, 20}, H264Mvc, 4096, 2320, false},
      {{130, 20}, H264Stereo, 4096, 2320, false},
      {{130, 20}, H264Perf, 4096, 2320, false},
      {{130, 20}, Mpeg2, 2049, 16, false},
      {{130, 20}, Mjpeg, 16, 8097, false},
      {{130, 60}, Mjpeg, 8193, 16, false},
      {{135, 1}, Mjpeg, 8096, 8096, true},
      {{141, 1}, Mjpeg, 8192, 8192, true},
      {{141, 1}, Mjpeg, 16, 8193, false},
      {{142, 1}, Vp9, 4096, 4096, true},
      {{142, 1}, Hevc, 4096, 4096, true},
      {{142, 1}, Hevc, 16, 4097, false},
      {{142, 1}, Mjpeg, 8192, 8192, true},
      {{142, 1}, Av1, 2048, 2048, true},
      {{142, 1}, Av1, 2049, 16, false},
      {{142, 1}, H264, 4096, 2304, true},
      {{142, 1}, H264, 4096, 2320, false},
      {{143, 1}, Hevc, 8192, 4352, true},
      {{143, 1}, Hevc, 8193, 16, false},
      {{143, 1}, Vp9, 8192, 4352, true},
      {{143, 1}, Vp9, 16, 4353, false},
      {{143, 1}, Av1, 2049, 16, false},
      {{143, 40}, Av1, 8193, 16, false},
      {{143, 40}, Vp9, 8192, 4352, true},
      {{149, 1}, Av1, 8192, 4352, true},
      {{149, 1}, Av1, 16, 4353, false},
  };
  for (const auto& [chip, mode, width, height, fits] : cases) {
    TestDevice rig({chip});
    // The size is judged even for a mode the chip does not decode: 142.1 answers for AV1 up to
    // 2048 x 2048, though ShouldHave gives it no AV1. So a true here does not mean that a decoder
    // can be created.
    EXPECT_EQ(ConfigOf(rig).IsSizeSupported(width, height, mode), fits) << width << " x " << height;
  }
  // With the check disabled, a size far beyond every bound in the table must pass.
  TestDevice unchecked({kFlatChip, {{Setting::VForceDisableVideoSizeCheck, 1}}});
  EXPECT_TRUE(ConfigOf(unchecked).IsSizeSupported(30000, 30000, H264));
}

// Combines several settings at once, and reuses one rig instead of building three: two settings at
// 0 must take away exactly two modes, while a third at 1 has no effect.
TEST(DecodeConfig, ASettingWithdrawsOnlyItsOwnMode) {
  TestDevice rig({kIndexedChip});
  // Taken by value before the rig stops, since the configuration it comes from belongs to the
  // device of the first start.
  DecodeModeSet expected = ConfigOf(rig).GetSupportedModes();
  // The device has to stop before the options change. The next ConfigOf call then gets a device
  // started with the new settings.
  rig.Stop();
  rig.options.settings = {
      {Setting::VForceKESTOVC1, 0}, {Setting::VForceKESTOVP9TenBit, 0}, {Setting::VForceKESTOVP9, 1}};
  expected.Remove({Vc1, Vp9Profile2});
  EXPECT_EQ(ConfigOf(rig).GetSupportedModes().Bits(), expected.Bits());
}

TEST(DecodeConfig, TargetTilingFollowsTheGenerationAndTheSetting) {
  // The setting chooses between two whole sets of values, 41, 42, 3 and 1, 7, 2. At 0 the chips
  // differ: kPerfChip keeps the first set, while 135.1 and 141.0 fall to the second. On kFlatChip
  // the setting is not read, so 1 still gives 41, 42, 3.
  const struct {
    ChipId chip;
    uint32_t setting, luma, chroma, tileMode;
  } cases[] = {{kFlatChip, 1, 41, 42, 3}, {kPerfChip, 0, 41, 42, 3}, {kPerfChip, 1, 1, 7, 2},
               {{135, 1}, 0, 1, 7, 2},    {{141, 0}, 0, 1, 7, 2},    {{141, 0}, 41, 41, 42, 3}};
  for (const auto& [chip, setting, luma, chroma, tileMode] : cases) {
    TestDevice rig({chip, {{Setting::KESTOTileFormat, setting}}});
    EXPECT_EQ(ConfigOf(rig).GetDecodeYPlaneTileFormat(), PlaneFormat{luma});
    EXPECT_EQ(ConfigOf(rig).GetDecodeUVPlaneTileFormat(), PlaneFormat{chroma});
    EXPECT_EQ(ConfigOf(rig).GetTileMode(), tileMode);
  }
}

// Each tile setting overrides its own value on the chips that read them; the first chips' targets are always tiled.
TEST(DecodeConfig, EachTileSettingOverridesItsOwnValue) {
  // KESTOTileFormat picks the set of three, then the narrower settings replace one value each. On
  // 130.20, format 1 gives 1, 7, 2, and a Y plane format of 9 turns that into 9, 7, 2. The
  // kFlatChip row sets three of them and still gets 41, 42, 3.
  const struct {
    ChipId chip;
    std::vector<SettingValue> settings;
    uint32_t luma, chroma, tileMode;
  } cases[] = {
      {kFlatChip,
       {{Setting::KESTOTileFormat, 1}, {Setting::KESTOTileMode, 5}, {Setting::KESTOYPlaneTileFormat, 9}},
       41,
       42,
       3},
      {{120, 20}, {{Setting::KESTOTileFormat, 41}}, 41, 42, 3},
      {{120, 20}, {{Setting::KESTOTileFormat, 1}}, 1, 7, 2},
      {{120, 20}, {{Setting::KESTOTileMode, 5}}, 41, 42, 5},
      {{130, 20}, {{Setting::KESTOTileFormat, 1}, {Setting::KESTOYPlaneTileFormat, 9}}, 9, 7, 2},
      {{130, 60}, {{Setting::KESTOUVPlaneTileFormat, 10}}, 41, 10, 3},
      {{141, 1}, {{Setting::KESTOTileFormat, 1}}, 1, 7, 2},
      {{141, 1}, {{Setting::KESTOTileFormat, 41}, {Setting::KESTOTileMode, 6}}, 41, 42, 6},
      {{142, 1}, {{Setting::KESTOTileFormat, 41}}, 41, 42, 3},
      {{142, 1}, {{Setting::KESTOTileFormat, 0}, {Setting::KESTOUVPlaneTileFormat, 10}}, 1, 10, 2},
      {{143, 40}, {{Setting::KESTOTileFormat, 7}}, 1, 7, 2},
      {{135, 1}, {{Setting::KESTOTileFormat, 41}}, 41, 42, 3},
      {{135, 1}, {{Setting::KESTOTileFormat, 1}, {Setting::KESTOYPlaneTileFormat, 9}}, 9, 7, 2},
  };
  for (const auto& [chip, settings, luma, chroma, tileMode] : cases) {
    TestDevice rig({chip, settings});
    // Names only the first setting, so rows that share a chip and a first setting look alike in a
    // failure.
    const auto where = testing::Message() << chip.family << "." << chip.revision << " " << settings[0].name;
    EXPECT_EQ(ConfigOf(rig).GetDecodeYPlaneTileFormat(), PlaneFormat{luma}) << where;
    EXPECT_EQ(ConfigOf(rig).GetDecodeUVPlaneTileFormat(), PlaneFormat{chroma}) << where;
    EXPECT_EQ(ConfigOf(rig).GetTileMode(), tileMode) << where;
  }

  // Where no setting overrides it, the engines from the first that decides by itself tile when the collector lets them.
  TestDevice flat({kFlatChip});
  // All bits set is the value for no override.
  EXPECT_EQ(ConfigOf(flat).GetTilingOverride(), 0xFFFFFFFFu);
  TestDevice vennick({{135, 1}});
  // The expected value depends on the configuration's own UsesThirdPlane, so the test holds
  // whichever way that comes out for 135.1: 1 with a third plane, no override without.
  EXPECT_EQ(ConfigOf(vennick).GetTilingOverride(), ConfigOf(vennick).UsesThirdPlane() ? 1u : 0xFFFFFFFFu);
  for (const ChipId chip : {kFlatChip, ChipId{142, 1}}) {
    // An explicit value goes through unchanged on an early chip and on a later one alike, ahead of
    // the chip's own decision.
    TestDevice overridden({chip, {{Setting::HWKESTO_OverrideTiling, 3}}});
    EXPECT_EQ(ConfigOf(overridden).GetTilingOverride(), 3u) << chip.family;
  }
}

// An aperture of 192 MiB or more lets the engine spend memory freely, unless the setting asks it to conserve.
TEST(DecodeConfig, ARoomyApertureEndsMemoryConservation) {
  // 0xC00'0000 is 12 x 16 MiB = 192 MiB, and 0xBFF'FFFF is one byte less, so the first two rows
  // pin the bound. The other two show VForceMemConserve winning in both directions, even at 16
  // MiB.
  const struct {
    std::vector<SettingValue> settings;
    bool conserves;
  } cases[] = {
      {{{Setting::VTestAperture, 0xBFF'FFFF}}, true},
      {{{Setting::VTestAperture, 0xC00'0000}}, false},
      {{{Setting::VTestAperture, 0xC00'0000}, {Setting::VForceMemConserve, 1}}, true},
      {{{Setting::VTestAperture, 0x100'0000}, {Setting::VForceMemConserve, 0}}, false},
  };
  for (const auto& [settings, conserves] : cases) {
    TestDevice rig({kPerfChip, settings});
    // The message gives the aperture's text and the number of settings, which tells the two rows
    // with 0xC00'0000 apart.
    EXPECT_EQ(ConfigOf(rig).Traits().conserveMemory, conserves) << settings[0].text << " " << settings.size();
  }
}

TEST(DecodeConfig, AnnouncesBuffersAndConfigurations) {
  TestDevice rig({kPerfChip});
  const DecodeHWConfig& config = ConfigOf(rig);
  // Keeps just the sizes, in announced order; the kinds are compared in
  // EachModeAnnouncesItsBuffers.
  const auto sizes = [&](DecodeMode mode) {
    std::vector<uint32_t> result;
    for (const CompressedBufferInfo& buffer : config.GetCompressedBufferInfo(mode, 720, 576))
      result.push_back(buffer.size);
    return result;
  };
  // A 720 x 576 picture has 45 x 36 = 1620 macroblocks and the sizes reckon with one more, hence
  // 1621. The residual buffer takes 1536 bytes for each of them.
  EXPECT_THAT(sizes(H264Mvc), ElementsAre(1040, 224, 2560, 0x6C0000, 140));
  EXPECT_THAT(sizes(Vc1Idct), ElementsAre(44, 1621 * 32, 1621 * 1536, 1621 * 6));
  EXPECT_THAT(sizes(Vc1), ElementsAre(44, 22 * 120, 0x6C0000));
  // H264Perf is a known mode that announces no buffers, so the list must come back empty.
  EXPECT_THAT(sizes(H264Perf), ElementsAre());

  // The full capability of VC-1 is bits 24 and 25, while its basic capability is bit 22, which is
  // not among them.
  EXPECT_EQ(config.FillCodecCapabilities(Vc1), DecodeCapabilities(3 << 24));
  EXPECT_EQ(config.FillBasicCodecCapability(Vc1), DecodeCapabilities(1 << 22));
  EXPECT_FALSE(config.GetDecoderConfig(63));
  // Bit 47 is one of H264Stereo's two capability bits; configurations are looked up by capability
  // bit, not by mode.
  const DecoderConfig stereo = config.GetDecoderConfig(47).value();
  EXPECT_THAT((std::array<uint32_t, 3>{stereo.bitstreamRaw, stereo.groupedCoefs, stereo.minRenderTargetBuffCount}),
              ElementsAre(4, 2, 16));
}

// Each mode's buffers, in the order they are announced, as {kind, size}; 720 x 576 is 45 x 36 macroblocks.
TEST(DecodeConfig, EachModeAnnouncesItsBuffers) {
  // One macroblock more than the picture holds: 1620 + 1 = 1621.
  constexpr uint32_t kMbs = 45 * 36 + 1;
  using Buffers = std::vector<std::pair<uint32_t, uint32_t>>;
  // The lists that several rows share are named once. Vectors compare in order, so the sequence
  // counts too: the VP9 list has kind 15 before 14, the HEVC list 14 before 15.
  const Buffers idct{{12, 44}, {9, kMbs * 32}, {10, kMbs * 1536}};
  const Buffers mpeg2{{12, 44}, {13, 516}, {14, 16384}, {15, 1'843'200}};
  const Buffers picture{{12, 44}};
  const Buffers hevc{{12, 232}, {13, 1000}, {14, 10}, {15, 0x6C0000}};
  const Buffers vp9{{12, 208}, {15, 1'843'200}, {14, 10}};
  // The kFlatChip rows give the base sizes, and the later chips show what grows. For H.264 on
  // 130.20, kind 14 goes from 10 x 120 to 10 x 256 and kind 15 to 0x6C0000, while H264Stereo on
  // the same chip keeps the base sizes.
  const struct {
    ChipId chip;
    DecodeMode mode;
    Buffers buffers;
  } cases[] = {
      {kFlatChip, Mpeg2Idct, idct},
      {kFlatChip, NoCodec, idct},
      {kFlatChip, Vc1Idct, {{12, 44}, {9, kMbs * 32}, {10, kMbs * 1536}, {11, kMbs * 6}}},
      {kFlatChip, H264, {{12, 1040}, {13, 224}, {14, 10 * 120}, {15, 1'843'200}}},
      {kFlatChip, H264Mvc, {{12, 1040}, {13, 224}, {14, 10 * 120}, {15, 1'843'200}, {9, 140}}},
      {kFlatChip, Vc1, {{12, 44}, {14, 22 * 120}, {15, 1'843'200}}},
      {kFlatChip, Mpeg2, mpeg2},
      {kFlatChip,
       Mpeg2IdctAndVld,
       {{12, 44}, {13, 516}, {14, 16384}, {15, 1'843'200}, {9, kMbs * 32}, {10, kMbs * 1536}}},
      {kFlatChip, Mpeg4Private, {{12, 44}, {15, 1'843'200}}},
      {kFlatChip, Mjpeg, {{12, 44}, {15, 1'843'200}}},
      {kFlatChip, ExtensionChannel, picture},
      {kFlatChip, SessionOnly, picture},
      {kFlatChip, ComputeChannel, picture},
      {kFlatChip, H264Stereo, {{12, 2411}, {13, 224}, {14, 10 * 120}, {15, 1'843'200}}},
      {kFlatChip, Mpeg4, {{12, 62}, {13, 516}, {14, 10 * 120}, {15, 1'843'200}}},
      {kFlatChip, Hevc, hevc},
      {kFlatChip, HevcMain10, hevc},
      {kFlatChip, Vp9, vp9},
      {kFlatChip, Vp9Profile2, vp9},
      {kFlatChip, Av1, {{12, 912}, {15, 1'843'200}, {14, 4096}}},
      {kFlatChip, JpegInstance, {}},
      {kFlatChip, ShaderTestChannel, {}},
      // The chips that change the sizes: the H.264 ones from the first with the faster path, the others later.
      {{130, 20}, H264, {{12, 1040}, {13, 224}, {14, 10 * 256}, {15, 0x6C0000}}},
      {{130, 20}, H264Mvc, {{12, 1040}, {13, 224}, {14, 10 * 256}, {15, 0x6C0000}, {9, 140}}},
      {{130, 20}, H264Stereo, {{12, 2411}, {13, 224}, {14, 10 * 120}, {15, 1'843'200}}},
      {{130, 20}, Mpeg4, {{12, 62}, {13, 516}, {14, 10 * 120}, {15, 1'843'200}}},
      {{130, 20}, Vc1, {{12, 44}, {14, 22 * 120}, {15, 1'843'200}}},
      {{130, 60}, Vc1, {{12, 44}, {14, 22 * 120}, {15, 0x6C0000}}},
      {{143, 40}, Av1, {{12, 912}, {15, 0x1B00000}, {14, 4096}}},
      {{143, 40}, Hevc, hevc},
  };
  for (const auto& [chip, mode, buffers] : cases) {
    TestDevice rig({chip});
    Buffers announced;
    for (const CompressedBufferInfo& buffer : ConfigOf(rig).GetCompressedBufferInfo(mode, 720, 576)) {
      announced.emplace_back(ToUnderlying(buffer.kind), buffer.size);
      EXPECT_EQ(buffer.granule, 2048u);
      // Rounds up to whole granules of 2048 bytes: 44 bytes take 1, and the 2411 bytes of
      // H264Stereo take (2411 + 2047) / 2048 = 2.
      EXPECT_EQ(buffer.granuleCount, (buffer.size + 2047) / 2048);
      EXPECT_EQ(buffer.bufferCount, 1u);
    }
    EXPECT_EQ(announced, buffers) << chip.family << "." << chip.revision << " mode " << std::hex << ToUnderlying(mode);
  }
}

// The capability bits of each mode, and the first of them that stands for the mode on its own.
TEST(DecodeConfig, EachModeSetsItsCapabilityBits) {
  // basic is false for the modes that have capability bits but no bit standing for them alone; for
  // those FillBasicCodecCapability must return nothing.
  const struct {
    DecodeMode mode;
    std::vector<int> bits;
    bool basic = true;
  } cases[] = {
      {Mpeg2Idct, {1, 2}},
      {NoCodec, {1, 2}},
      {Mpeg2IdctAndVld, {1, 2, 26, 27}},
      {H264, {5, 6, 7}},
      {Vc1, {24, 25}},
      {Mpeg2, {26, 27}},
      {Mpeg4Private, {28, 29}},
      {H264Mvc, {16, 17}},
      {Vc1Idct, {43, 44}},
      {Mjpeg, {45}},
      {ExtensionChannel, {46}},
      {H264Stereo, {47, 48}},
      {Mpeg4, {53, 54}},
      {SessionOnly, {31}, false},
      {ComputeChannel, {42}, false},
      {Hevc, {32}},
      {HevcMain10, {37}},
      {Vp9, {55}},
      {Vp9Profile2, {59}},
      {Av1, {64}},
      {ShaderTestChannel, {63}, false},
  };
  TestDevice rig({kFlatChip});
  const DecodeHWConfig& config = ConfigOf(rig);
  for (const auto& [mode, bits, basic] : cases) {
    const auto where = testing::Message() << "mode " << std::hex << ToUnderlying(mode);
    DecodeCapabilities expected;
    // Bits are set one by one because AV1's bit 64 is out of reach of a shift in a 64-bit integer.
    for (int bit : bits) expected.set(bit);
    EXPECT_EQ(config.FillCodecCapabilities(mode), expected) << where;
    // Of the MPEG-2 modes the basic bit is the variable-length decoder's.
    const int first = mode == Mpeg2IdctAndVld ? 26 : mode == Vc1 ? 22 : bits[0];
    // Most modes use their first listed bit, so H264 gives 5. Mpeg2IdctAndVld gives 26 although
    // its list starts at 1, and Vc1 gives 22, which its list does not hold.
    EXPECT_EQ(config.FillBasicCodecCapability(mode),
              basic ? std::optional(DecodeCapabilities().set(first)) : std::nullopt)
        << where;
  }
  // These modes have no capability at all, which is reported as no value and not as an empty set.
  for (const DecodeMode mode : {H264Perf, JpegInstance, None})
    EXPECT_EQ(config.FillCodecCapabilities(mode), std::nullopt) << std::hex << ToUnderlying(mode);
}

// The configuration records of the telling rows, word for word from the one after the three encryption GUIDs.
TEST(DecodeConfig, TheDecoderConfigurationsOfTheTellingBits) {
  using Words = std::array<uint32_t, 13>;
  const auto words = [](const DecoderConfig& config) {
    Words result;
    // The copy below is sound only while the record is exactly 13 words, 52 bytes. A field added
    // to DecoderConfig stops the build here instead of shifting the words unseen.
    static_assert(sizeof config == sizeof result);
    std::memcpy(result.data(), &config, sizeof result);
    return result;
  };
  // The last word holds two 16-bit fields: the low half is minRenderTargetBuffCount, the high half
  // decoderSpecific. So 16 for bit 47 means sixteen targets, and 0x30000 for bit 43 means a
  // decoderSpecific of 3 with no minimum.
  const std::pair<uint32_t, Words> rows[] = {
      {1, {0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}},   {5, {2, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 0, 0}},
      {22, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  {43, {0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0x30000}},
      {47, {4, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 16}}, {17, {2, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 16}},
      {16, {2, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 16}}, {48, {4, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 16}},
      {55, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  {67, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  TestDevice rig({kFlatChip});
  for (const auto& [bit, expected] : rows) {
    const std::optional<DecoderConfig> config = ConfigOf(rig).GetDecoderConfig(bit);
    // Stops the test before the next line would dereference an empty optional.
    ASSERT_TRUE(config) << bit;
    EXPECT_EQ(words(*config), expected) << "bit " << bit;
  }
  // Bit 0 and bit 68 lie outside the bits in use, and 63 belongs to ShaderTestChannel, which has a
  // capability bit but no configuration.
  for (const uint32_t bit : {0, 63, 68}) EXPECT_FALSE(ConfigOf(rig).GetDecoderConfig(bit)) << bit;

  // The setting marks every configuration as one that keeps its references in an array of textures.
  TestDevice marked({kFlatChip, {{Setting::EnableDecodeConfigAOT, 1}}});
  EXPECT_EQ(marked.device().GetDecodeHWConfig()->GetDecoderConfig(22)->decoderSpecific, 1u << 14);
  // The mark is added with OR and must keep what the row already has: 3 becomes 0x4003.
  EXPECT_EQ(marked.device().GetDecodeHWConfig()->GetDecoderConfig(43)->decoderSpecific, 3u | 1u << 14);
  // So does the adapter, when it says so.
  DecodeHWConfig& announcing = *rig.device().GetDecodeHWConfig();
  announcing.SetAnnouncesArrayOfTextures(true);
  EXPECT_EQ(announcing.GetDecoderConfig(47)->decoderSpecific, 1u << 14);
  // Clearing the flag must bring the plain value back, so the mark may not be written into the
  // stored row; it is added when the configuration is asked for.
  announcing.SetAnnouncesArrayOfTextures(false);
  EXPECT_EQ(announcing.GetDecoderConfig(47)->decoderSpecific, 0u);
}

// NV12 always comes first; the second format goes by chip and mode.
TEST(DecodeConfig, OutputFormatsGoByChipAndMode) {
  constexpr auto kNv12 = SurfaceFormatId::Nv12;
  constexpr auto kYuy2 = SurfaceFormatId::Yuy2;
  constexpr auto kP010 = SurfaceFormatId::P010;
  using Formats = std::vector<SurfaceFormatId>;
  // The ten-bit columns gain P010 where the chip decodes the mode: 135.1 has NV12 alone for Main10
  // and 135.97 has both. A chip without the mode still answers with NV12, not with an empty list.
  const struct {
    ChipId chip;
    Formats mjpeg, main10, vp9Profile2, av1;
  } cases[] = {
      {{110, 20}, {kNv12}, {kNv12}, {kNv12}, {kNv12}},
      {{120, 20}, {kNv12}, {kNv12}, {kNv12}, {kNv12}},
      {{130, 20}, {kNv12, kYuy2}, {kNv12}, {kNv12}, {kNv12}},
      {{130, 60}, {kNv12, kYuy2}, {kNv12}, {kNv12}, {kNv12}},
      {{130, 80}, {kNv12, kYuy2}, {kNv12, kP010}, {kNv12}, {kNv12}},
      {{135, 1}, {kNv12, kYuy2}, {kNv12}, {kNv12}, {kNv12}},
      {{135, 97}, {kNv12, kYuy2}, {kNv12, kP010}, {kNv12}, {kNv12}},
      {{141, 1}, {kNv12, kYuy2}, {kNv12, kP010}, {kNv12}, {kNv12}},
      {{142, 1}, {kNv12, kYuy2}, {kNv12, kP010}, {kNv12, kP010}, {kNv12}},
      {{143, 1}, {kNv12, kYuy2}, {kNv12, kP010}, {kNv12, kP010}, {kNv12}},
      {{143, 40}, {kNv12, kYuy2}, {kNv12, kP010}, {kNv12, kP010}, {kNv12, kP010}},
      {{149, 1}, {kNv12, kYuy2}, {kNv12, kP010}, {kNv12, kP010}, {kNv12, kP010}},
  };
  for (const auto& [chip, mjpeg, main10, vp9Profile2, av1] : cases) {
    TestDevice rig({chip});
    const DecodeHWConfig& config = ConfigOf(rig);
    const auto where = testing::Message() << chip.family << "." << chip.revision;
    EXPECT_EQ(config.GetOutputFormats(Mjpeg), mjpeg) << where;
    EXPECT_EQ(config.GetOutputFormats(HevcMain10), main10) << where;
    EXPECT_EQ(config.GetOutputFormats(Vp9Profile2), vp9Profile2) << where;
    EXPECT_EQ(config.GetOutputFormats(Av1), av1) << where;
    // These modes never get a second format, even on the chips where their ten-bit relatives do.
    for (const DecodeMode mode : {H264, Hevc, Vp9, Mpeg2})
      EXPECT_EQ(config.GetOutputFormats(mode), Formats{kNv12}) << where;
  }
}

TEST(DecodeConfig, RecommendsDownsampling) {
  // Takes the options by value so that they can be moved into the rig, which lives for one
  // recommendation.
  const auto recommend = [](DeviceOptions options, DecodePictureDesc coded) {
    TestDevice rig(std::move(options));
    const DecodePictureDesc output = ConfigOf(rig).GetRecommendedDownsampling(HevcMain10, coded).value();
    // What the configuration recommends, it must also accept. This holds for the ratio it ignores
    // as well, since the coded size itself is valid.
    EXPECT_TRUE(ConfigOf(rig).ValidateDownsampling(HevcMain10, coded, output));
    return std::tuple(output.width, output.height, output.format);
  };
  constexpr auto kP010 = SurfaceFormatId::P010;
  // 1920 / 2 + 1 = 961, made even gives 960, and 1080 / 2 + 1 = 541 gives 540: the rounding leaves
  // an even result as it is.
  EXPECT_EQ(recommend({kIndexedChip, {{"KESTODownsamplingRatio", "2.0"}}}, {1920, 1080, kP010}),
            std::tuple(960, 540, kP010));
  // Any ratio above one counts: each side is divided, one added and the sum made even.
  EXPECT_EQ(recommend({kIndexedChip, {{"KESTODownsamplingRatio", "1.25"}}}, {1920, 1080, kP010}),
            std::tuple(1536, 864, kP010));
  // Twelve is the largest ratio that the chip scales down by.
  EXPECT_EQ(recommend({kIndexedChip, {{"KESTODownsamplingRatio", "12"}}}, {1920, 1080, kP010}),
            std::tuple(160, 90, kP010));
  // 13 is past the chip's bound, so the recommendation falls back to the coded size and format
  // instead of being cut to 12.
  EXPECT_EQ(recommend({kIndexedChip, {{"KESTODownsamplingRatio", "13"}}}, {1920, 1080, kP010}),
            std::tuple(1920, 1080, kP010));
  // No ratio is set here. The halving chip recommends half of each side by itself, and NV12 in
  // place of P010.
  EXPECT_EQ(recommend({{135, 97}}, {3840, 2160, kP010}), std::tuple(1920, 1080, SurfaceFormatId::Nv12));
}

TEST(DecoderProfiles, AGuidMustMatchToItsLastByte) {
  Guid guid = profile::kH264Vld;
  EXPECT_EQ(FindDecodeMode(guid), H264);
  // Changes the last byte alone, so a lookup that compared only the leading fields would still
  // find H264 and fail the next check.
  ++guid.data4.back();
  EXPECT_EQ(FindDecodeMode(guid), std::nullopt);
  // A named profile that must not resolve to a mode: the lookup gives no value for it.
  EXPECT_EQ(FindDecodeMode(profile::kMpeg2SdOnly), std::nullopt);
}

// A profile's other names decode as the profile itself.
TEST(DecoderProfiles, EachOtherNameOfAProfileGivesItsMode) {
  // The lookup maps several GUIDs to one mode. The offered, withheld and private HEVC names differ
  // in what RecordHevcProfileUse makes of them or in who asks, not in how they decode.
  const std::pair<Guid, DecodeMode> cases[] = {
      {profile::kMpeg2And1Vld, Mpeg2},
      {profile::kH264FastLock, H264},
      {profile::kH264Optional, H264},
      {profile::kHevcMainOffered, Hevc},
      {profile::kHevcMainWithheld, Hevc},
      {profile::kHevcMainPrivate, Hevc},
      {profile::kHevcMain10Offered, HevcMain10},
      {profile::kHevcMain10Withheld, HevcMain10},
      {profile::kHevcMain10Private, HevcMain10},
      {profile::kWmv9Idct, Vc1Idct},
      {profile::kVc1Private, Vc1},
      {profile::kH264StereoProgressive, H264Stereo},
      {profile::kExtensionChannelAlternate, ExtensionChannel},
  };
  for (const auto& [guid, mode] : cases) EXPECT_EQ(FindDecodeMode(guid), mode) << std::hex << guid.data1;
}

// The kernel refuses decoding only when its answer marks the restriction in both words and sets the refusal, and only
// when the escape itself succeeds.
TEST(DecoderProfiles, TheKernelsRefusalTakesItsRestrictedAndRefusingBits) {
  // Refusal needs bit 0 of validFlags and both bit 0 and bit 1 of flags. So 1 with 3 refuses, 1
  // with 2 does not, and 3 with 7 still does because further bits are ignored.
  const struct {
    uint32_t validFlags, flags, status;
    bool refused;
  } cases[] = {{1, 3, kEscapeOk, true},     {1, 1, kEscapeOk, false}, {1, 2, kEscapeOk, false},
               {0, 3, kEscapeOk, false},    {2, 3, kEscapeOk, false}, {3, 7, kEscapeOk, true},
               {1, 3, kEscapeFailed, false}};
  TestDevice rig({kIndexedChip});
  for (const auto& c : cases) {
    // Serving the query again replaces the answer for the next row on the same rig. The handler
    // captures the row by value, so it does not depend on the loop variable staying alive.
    rig.kernel().GetEscapes().Serve<DecodeRefusalQuery>([c](const auto&, DecodeRefusalQuery::Reply& reply) {
      reply.validFlags = c.validFlags;
      reply.flags = c.flags;
      // The reply is filled in before the status is returned, so the failing row carries a
      // refusing answer and proves that the status alone overrules it.
      return c.status;
    });
    EXPECT_EQ(QueryDecodeEscapeFlag(rig.device()), c.refused) << c.validFlags << " " << c.flags << " " << c.status;
  }
}

TEST(DecoderProfiles, RecordedUseDecidesWhetherAPublicHevcProfileIsOffered) {
  // Builds a fresh device with the same starting state: the other HEVC settings at 0 and the
  // recorded use at the character '1', whose lowest bit is set.
  const auto start = [] {
    return TestDevice({kIndexedChip,
                       {{Setting::VForceKESTOH265, 0},
                        {Setting::VForceKESTOH265MAIN10, 0},
                        {Setting::VForceKESTOH265OEM, 0},
                        {Setting::VForceKESTOH265ISV, '1'}}});
  };
  TestDevice rig = start();
  Adapter& adapter = rig.device().GetAdapter();
  // With '1' recorded, bit 0 offers Main, and bit 1, being clear, leaves Main10 out.
  EXPECT_TRUE(IsHevcProfileEnabled(adapter, profile::kHevcMain));
  EXPECT_FALSE(IsHevcProfileEnabled(adapter, profile::kHevcMain10));

  // Each recording profile sets or clears its own bit of the recorded use and keeps the other.
  for (const auto& [guid, digit] : {std::pair{profile::kHevcMain10Offered, '3'},
                                    {profile::kHevcMain10Withheld, '1'},
                                    {profile::kHevcMainWithheld, '0'},
                                    {profile::kHevcMainOffered, '1'}}) {
    // A new device per row, so that one row's record cannot be the starting value of the next.
    TestDevice recording = start();
    ASSERT_EQ(RecordHevcProfileUse(recording.device(), guid), Status::Ok);
    uint32_t stored = 0;
    // Adapts the device's Escape to the callback ReadValue expects, turning any status but
    // kEscapeOk into a failure.
    const auto escape = [&](std::span<const std::byte> request, std::span<std::byte> reply) {
      return ToStatus(recording.device().Escape(EscapeCode::Service, request, reply, EscapeAccess::Software) ==
                      kEscapeOk);
    };
    // Reads the value back through the escape, so what is checked is what was stored and not a
    // copy kept in the device.
    ASSERT_EQ(RegistryVista::ReadValue(escape, "VForceKESTOH265ISV", WritableBytesOf(stored), "UMD\\DXVA",
                                       platform::RegistryType::Binary),
              Status::Ok);
    // The digit is compared as a character code in a full 32-bit word: '3' must read back as 0x33,
    // with the upper three bytes zero.
    EXPECT_EQ(stored, uint32_t(digit)) << "recorded as " << digit;
  }
}

}  // namespace
}  // namespace zyl::test
