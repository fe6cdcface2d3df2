// A decoder configuration, as it crosses the boundary to either host.
#pragma once

#include <cstdint>

#include "zyl/decode_profiles.h"
#include "zyl/layout.h"

namespace zyl {

// One way to drive a decoder, as applications are offered it: the DXVA configuration from ConfigBitstreamRaw on.
struct DecoderConfig {
  uint32_t bitstreamRaw = 0;
  uint32_t mbControlRasterOrder = 0;
  uint32_t residDiffHost = 0;
  uint32_t spatialResid8 = 0;
  uint32_t resid8Subtraction = 0;
  uint32_t spatialHost8or9Clipping = 0;
  uint32_t spatialResidInterleaved = 0;
  uint32_t intraResidUnsigned = 0;
  uint32_t residDiffAccelerator = 0;
  uint32_t hostInverseScan = 0;
  uint32_t specificIdct = 0;
  uint32_t groupedCoefs = 0;
  uint16_t minRenderTargetBuffCount = 0;
  uint16_t decoderSpecific = 0;
};

struct PictureDecodeConfig {
  Guid bitstreamEncryption = profile::kNoEncryption;
  Guid mbControlEncryption = profile::kNoEncryption;
  Guid residDiffEncryption = profile::kNoEncryption;
  DecoderConfig config;
};
ZYL_SIZE(PictureDecodeConfig, 100);
ZYL_OFFSET(PictureDecodeConfig, config, 48);

}  // namespace zyl
