#include "host/common/decoder_profiles.h"

#include <span>

#include "core/adapter.h"
#include "core/config/device_caps_query.h"
#include "core/decode_hw_config.h"
#include "decode/config/profile_table.h"

namespace zyl {
namespace {

using enum DecodeMode;

enum class Condition { Always, WithoutMpeg2Idct, Mpeg2IsSdOnly, HasLevel51, HevcIsEnabled };

struct ProfileRow {
  DecodeMode mode;
  Guid guid;
  Condition condition = Condition::Always;
};

// The rows of one mode are listed together, in this order.
constexpr ProfileRow kProfiles[] = {
    {Mpeg2, profile::kMpeg2Vld},
    {Mpeg2, profile::kMpeg2And1Vld, Condition::WithoutMpeg2Idct},
    {Mpeg2Idct, profile::kMpeg2Idct},
    {Mpeg2Idct, profile::kMpeg2SdOnly, Condition::Mpeg2IsSdOnly},
    {H264, profile::kH264Vld},
    {H264, profile::kH264FastLock},
    {H264, profile::kH264Optional, Condition::HasLevel51},
    {H264Mvc, profile::kH264Mvc},
    {H264Stereo, profile::kH264StereoProgressive},
    {H264Stereo, profile::kH264Stereo},
    {Hevc, profile::kHevcMain, Condition::HevcIsEnabled},
    {Hevc, profile::kHevcMainOffered},
    {Hevc, profile::kHevcMainWithheld},
    {Hevc, profile::kHevcMainPrivate},
    {HevcMain10, profile::kHevcMain10, Condition::HevcIsEnabled},
    {HevcMain10, profile::kHevcMain10Offered},
    {HevcMain10, profile::kHevcMain10Withheld},
    {HevcMain10, profile::kHevcMain10Private},
    {Vc1, profile::kVc1Vld},
    {Vc1, profile::kVc1Private},
    {Vc1Idct, profile::kVc1Idct},
    {Vc1Idct, profile::kWmv9Idct},
    {Mpeg4Private, profile::kMpeg4Private},
    {Mpeg4, profile::kMpeg4AdvancedSimple},
    {Mjpeg, profile::kMjpeg},
    {Vp9, profile::kVp9Profile0},
    {Vp9Profile2, profile::kVp9Profile2},
    {Av1, profile::kAv1Profile0},
    {NoCodec, profile::kNoCodec},
    {ExtensionChannel, profile::kExtensionChannel},
    {ExtensionChannel, profile::kExtensionChannelAlternate},
    {ComputeChannel, profile::kComputeChannel},
    {ShaderTestChannel, profile::kShaderTestChannel},
    {SessionOnly, profile::kSessionOnly},
};

constexpr DecodeMode kD3d9Order[] = {
    Mpeg2,   Mpeg2Idct, H264, H264Mvc,     Hevc, Vc1,     Mpeg4Private,     HevcMain10,     H264Stereo, Mpeg4,
    Vc1Idct, Mjpeg,     Vp9,  Vp9Profile2, Av1,  NoCodec, ExtensionChannel, ComputeChannel, SessionOnly};

constexpr DecodeMode kD3d11Order[] = {Mpeg2,
                                      Mpeg2Idct,
                                      H264,
                                      H264Mvc,
                                      Hevc,
                                      H264Stereo,
                                      Vc1,
                                      Mpeg4Private,
                                      Mpeg4,
                                      Vc1Idct,
                                      Mjpeg,
                                      NoCodec,
                                      ExtensionChannel,
                                      ComputeChannel,
                                      HevcMain10,
                                      Vp9,
                                      Vp9Profile2,
                                      Av1,
                                      ShaderTestChannel,
                                      SessionOnly};

bool Holds(const ProfileRow& row, Adapter& adapter, const DecodeHWConfig& engine) {
  switch (row.condition) {
    case Condition::WithoutMpeg2Idct: return !engine.GetSupportedModes().Has(Mpeg2Idct);
    case Condition::Mpeg2IsSdOnly: return engine.IsMpeg2SdOnly();
    case Condition::HasLevel51: return GetOptionalDecodeProfileMode(adapter) != 0;
    case Condition::HevcIsEnabled: return IsHevcProfileEnabled(adapter, row.guid);
    case Condition::Always: break;
  }
  return true;
}

}  // namespace

std::vector<Guid> ListDecoderProfiles(Adapter& adapter, ProfileOrder order) {
  const DecodeHWConfig* pEngine = adapter.GetDecodeHWConfig();
  if (!pEngine) return {};
  DecodeModeSet modes = pEngine->GetSupportedModes();
  modes.Add({ShaderTestChannel});

  using Order = std::span<const DecodeMode>;
  std::vector<Guid> profiles;
  for (DecodeMode mode : order == ProfileOrder::D3d9 ? Order(kD3d9Order) : Order(kD3d11Order))
    for (const ProfileRow& row : kProfiles)
      if (row.mode == mode && modes.Has(mode) && Holds(row, adapter, *pEngine)) profiles.push_back(row.guid);
  return profiles;
}

std::optional<std::vector<PictureDecodeConfig>> ListDecoderConfigs(const DecodeHWConfig& engine, DecodeMode mode,
                                                                   uint32_t width, uint32_t height) {
  if (!engine.IsSizeSupported(width, height, mode)) return std::nullopt;
  const std::optional<DecodeCapabilities> offered = engine.FillCodecCapabilities(mode);
  if (!offered) return std::nullopt;

  std::vector<PictureDecodeConfig> configs;
  for (uint32_t bit = 0; bit < offered->size(); ++bit) {
    if (!offered->test(bit)) continue;
    const std::optional<DecoderConfig> config = engine.GetDecoderConfig(bit);
    if (!config) return std::nullopt;
    configs.push_back({.config = *config});
  }
  return configs;
}

}  // namespace zyl
