/*
 * Turns a capability bit into a decoder configuration. The bit is first checked against the values
 * that name nothing, then looked up in a short table of bit ranges, and falls back to the plain
 * bitstream configuration. The caller gets a copy, so the multiview fields can be filled in
 * without touching the shared constants.
 */
#include "decode/config/decoder_configs.h"

namespace zyl {
namespace {

constexpr uint32_t kLastBit = 67;
constexpr uint32_t kShaderTestBit = 63;
constexpr uint32_t kTargetsPerView = 8;

// Values of bitstreamRaw.
constexpr uint32_t kRawBitstream = 1;
constexpr uint32_t kH264ShortSlices = 2;
constexpr uint32_t kH264StereoShortSlices = 4;

constexpr DecoderConfig kBitstream{.bitstreamRaw = kRawBitstream};
constexpr DecoderConfig kRasterBitstream{.bitstreamRaw = kRawBitstream, .mbControlRasterOrder = 1};
constexpr DecoderConfig kIdct{.mbControlRasterOrder = 1, .residDiffAccelerator = 1, .hostInverseScan = 1};
constexpr DecoderConfig kVc1Idct{
    .mbControlRasterOrder = 1, .residDiffAccelerator = 1, .hostInverseScan = 1, .decoderSpecific = 3};
constexpr DecoderConfig kH264{
    .bitstreamRaw = kH264ShortSlices, .residDiffAccelerator = 1, .hostInverseScan = 1, .specificIdct = 2};
constexpr DecoderConfig kH264Stereo{
    .bitstreamRaw = kH264StereoShortSlices, .residDiffAccelerator = 1, .hostInverseScan = 1, .specificIdct = 2};

// Both ends of the range belong to it. The ranges must not overlap, since the search stops at the
// first row that fits.
struct ConfigRow {
  uint32_t firstBit;
  uint32_t lastBit;
  const DecoderConfig& config;
  bool multiview = false;
};

// Every other bit is a plain bitstream configuration.
constexpr ConfigRow kRows[] = {
    {1, 2, kIdct},         {5, 7, kH264},
    {16, 17, kH264, true}, {22, 27, kRasterBitstream},
    {43, 44, kVc1Idct},    {47, 48, kH264Stereo, true},
};

}  // namespace

std::optional<DecoderConfig> FindDecoderConfig(uint32_t capabilityBit, uint32_t mvcViewCount) {
  if (capabilityBit == 0 || capabilityBit > kLastBit || capabilityBit == kShaderTestBit) return std::nullopt;
  for (const ConfigRow& row : kRows) {
    if (capabilityBit < row.firstBit || capabilityBit > row.lastBit) continue;
    DecoderConfig config = row.config;
    if (row.multiview) {
      config.groupedCoefs = mvcViewCount;
      // Two views ask for 2 * 8 = 16 render targets. The field has 16 bits, hence the cast.
      config.minRenderTargetBuffCount = static_cast<uint16_t>(mvcViewCount * kTargetsPerView);
    }
    return config;
  }
  return kBitstream;
}

}  // namespace zyl
