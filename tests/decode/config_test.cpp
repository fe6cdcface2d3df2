#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/surface/formats.h"
#include "decode/config/profile_table.h"
#include "decode/decoder_rig.h"
#include "runtime/settings.h"

namespace zyl::test {
namespace {

using enum DecodeMode;
using testing::ElementsAre;

const DecodeHWConfig& ConfigOf(TestDevice& rig) { return *rig.device().GetDecodeHWConfig(); }

// The product sheet, written by codec where the driver's table goes by chip.
bool ShouldHave(ChipId chip, DecodeMode mode) {
  const auto is = [chip](uint32_t family, uint32_t first = 0, uint32_t last = 255) {
    return chip.family == family && chip.revision >= first && chip.revision <= last;
  };
  const bool slimmed = is(143, 70, 191);
  switch (mode) {
    case Mpeg2:
    case Vc1: return !slimmed && chip.family < 146;
    case Mpeg4:
    case Mpeg4Private:
    case Mpeg2Idct: return chip.family < 142 || is(142, 0, 130) || is(143, 0, 39) || is(143, 208, 223);
    case Vc1Idct: return is(110, 20) || is(120) || is(125) || is(130, 0, 39);
    case Mjpeg: return chip.family >= 130 && !slimmed;
    case Hevc: return chip.family > 130 || is(130, 40);
    case HevcMain10: return is(130, 80) || is(135, 97) || chip.family >= 141;
    case Vp9:
    case Vp9Profile2: return chip.family >= 142;
    case Av1: return is(143, 40, 69) || is(143, 192, 207) || chip.family >= 146;
    default: return true;
  }
}

class DecodeChips : public testing::TestWithParam<ChipId> {};
INSTANTIATE_TEST_SUITE_P(, DecodeChips, testing::ValuesIn(AllChips()), ChipName);

TEST_P(DecodeChips, CreateTheDecodersOfTheirCodecsAndNoOthers) {
  const Guid profiles[] = {
      profile::kMpeg2Idct,    profile::kMpeg2Vld,    profile::kH264Vld,    profile::kH264Mvc,
      profile::kH264Stereo,   profile::kVc1Vld,      profile::kVc1Idct,    profile::kMpeg4AdvancedSimple,
      profile::kMpeg4Private, profile::kMjpeg,       profile::kHevcMain,   profile::kHevcMain10,
      profile::kVp9Profile0,  profile::kVp9Profile2, profile::kAv1Profile0};
  DecoderRig rig(GetParam(), {{Setting::EnableMTDecoder, 0}});
  rig.AttachEngines();
  for (const Guid& profile : profiles) {
    const DecodeMode mode = *FindDecodeMode(profile);
    const HResult result = ResultOf([&] {
      rig.host().CreateDecoder({profile, 64, 64, sim::Format::Nv12, DecoderConfig{}});
    });
    EXPECT_EQ(result == HResult::Ok, ShouldHave(GetParam(), mode)) << "mode " << std::hex << static_cast<int>(mode);
  }
}

TEST(DecodeConfig, SizeLimitsGoByChipAndCodec) {
  const struct {
    ChipId chip;
    DecodeMode mode;
    uint32_t width, height;
    bool fits;
  } cases[] = {
      {{130, 20}, H264, 4096, 2304, true},  {{130, 20}, H264, 4096, 2320, false}, {{130, 20}, Mjpeg, 8096, 8096, true},
      {{130, 20}, Mjpeg, 8097, 16, false},  {{130, 60}, Mjpeg, 8192, 8192, true}, {{135, 1}, Mjpeg, 8192, 16, false},
      {{110, 20}, H264, 2048, 2048, false}, {{110, 20}, Mpeg2, 2048, 2048, true}, {{142, 1}, Vp9, 4097, 16, false},
      {{143, 40}, Av1, 8192, 4352, true},   {{143, 40}, Hevc, 8192, 4353, false},
  };
  for (const auto& [chip, mode, width, height, fits] : cases) {
    TestDevice rig({chip});
    EXPECT_EQ(ConfigOf(rig).IsSizeSupported(width, height, mode), fits) << width << " x " << height;
  }
  TestDevice unchecked({kFlatChip, {{Setting::VForceDisableVideoSizeCheck, 1}}});
  EXPECT_TRUE(ConfigOf(unchecked).IsSizeSupported(30000, 30000, H264));
}

TEST(DecodeConfig, ASettingWithdrawsOnlyItsOwnMode) {
  TestDevice rig({kIndexedChip});
  DecodeModeSet expected = ConfigOf(rig).GetSupportedModes();
  rig.Stop();
  rig.options.settings = {
      {Setting::VForceKESTOVC1, 0}, {Setting::VForceKESTOVP9TenBit, 0}, {Setting::VForceKESTOVP9, 1}};
  expected.Remove({Vc1, Vp9Profile2});
  EXPECT_EQ(ConfigOf(rig).GetSupportedModes().Bits(), expected.Bits());
}

TEST(DecodeConfig, TargetTilingFollowsTheGenerationAndTheSetting) {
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

TEST(DecodeConfig, AnnouncesBuffersAndConfigurations) {
  TestDevice rig({kPerfChip});
  const DecodeHWConfig& config = ConfigOf(rig);
  const auto sizes = [&](DecodeMode mode) {
    std::vector<uint32_t> result;
    for (const CompressedBufferInfo& buffer : config.GetCompressedBufferInfo(mode, 720, 576))
      result.push_back(buffer.size);
    return result;
  };
  EXPECT_THAT(sizes(H264Mvc), ElementsAre(1040, 224, 2560, 0x6C0000, 140));
  EXPECT_THAT(sizes(Vc1Idct), ElementsAre(44, 1621 * 32, 1621 * 1536, 1621 * 6));
  EXPECT_THAT(sizes(Vc1), ElementsAre(44, 22 * 120, 0x6C0000));
  EXPECT_THAT(sizes(H264Perf), ElementsAre());

  EXPECT_EQ(config.FillCodecCapabilities(Vc1), DecodeCapabilities(3 << 24));
  EXPECT_EQ(config.FillBasicCodecCapability(Vc1), DecodeCapabilities(1 << 22));
  EXPECT_FALSE(config.GetDecoderConfig(63));
  const DecoderConfig stereo = config.GetDecoderConfig(47).value();
  EXPECT_THAT((std::array<uint32_t, 3>{stereo.bitstreamRaw, stereo.groupedCoefs, stereo.minRenderTargetBuffCount}),
              ElementsAre(4, 2, 16));
}

TEST(DecodeConfig, RecommendsDownsampling) {
  const auto recommend = [](DeviceOptions options, DecodePictureDesc coded) {
    TestDevice rig(std::move(options));
    const DecodePictureDesc output = ConfigOf(rig).GetRecommendedDownsampling(HevcMain10, coded).value();
    EXPECT_TRUE(ConfigOf(rig).ValidateDownsampling(HevcMain10, coded, output));
    return std::tuple(output.width, output.height, output.format);
  };
  constexpr auto kP010 = SurfaceFormatId::P010;
  EXPECT_EQ(recommend({kIndexedChip, {{"KESTODownsamplingRatio", "2.0"}}}, {1920, 1080, kP010}),
            std::tuple(960, 540, kP010));
  // Twelve is the largest ratio that the chip scales down by.
  EXPECT_EQ(recommend({kIndexedChip, {{"KESTODownsamplingRatio", "12"}}}, {1920, 1080, kP010}),
            std::tuple(160, 90, kP010));
  EXPECT_EQ(recommend({kIndexedChip, {{"KESTODownsamplingRatio", "13"}}}, {1920, 1080, kP010}),
            std::tuple(1920, 1080, kP010));
  EXPECT_EQ(recommend({{135, 97}}, {3840, 2160, kP010}), std::tuple(1920, 1080, SurfaceFormatId::Nv12));
}

TEST(DecoderProfiles, AGuidMustMatchToItsLastByte) {
  Guid guid = profile::kH264Vld;
  EXPECT_EQ(FindDecodeMode(guid), H264);
  ++guid.data4.back();
  EXPECT_EQ(FindDecodeMode(guid), std::nullopt);
  EXPECT_EQ(FindDecodeMode(profile::kMpeg2SdOnly), std::nullopt);
}

TEST(DecoderProfiles, RecordedUseDecidesWhetherAPublicHevcProfileIsOffered) {
  TestDevice rig({kIndexedChip,
                  {{Setting::VForceKESTOH265, 0},
                   {Setting::VForceKESTOH265MAIN10, 0},
                   {Setting::VForceKESTOH265OEM, 0},
                   {Setting::VForceKESTOH265ISV, '1'}}});
  Adapter& adapter = rig.device().GetAdapter();
  EXPECT_TRUE(IsHevcProfileEnabled(adapter, profile::kHevcMain));
  EXPECT_FALSE(IsHevcProfileEnabled(adapter, profile::kHevcMain10));

  ASSERT_EQ(RecordHevcProfileUse(rig.device(), profile::kHevcMain10Offered), Status::Ok);
  uint32_t stored = 0;
  const auto escape = [&](std::span<const std::byte> request, std::span<std::byte> reply) {
    return ToStatus(rig.device().Escape(EscapeCode::Service, request, reply, EscapeAccess::Software) == kEscapeOk);
  };
  ASSERT_EQ(RegistryVista::ReadValue(escape, "VForceKESTOH265ISV", WritableBytesOf(stored), "UMD\\DXVA",
                                     platform::RegistryType::Binary),
            Status::Ok);
  EXPECT_EQ(stored, uint32_t{'3'});
}

}  // namespace
}  // namespace zyl::test
