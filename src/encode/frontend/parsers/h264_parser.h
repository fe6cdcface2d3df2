// The parser of channel code 103, for H.264 clients.
#pragma once

#include "encode/frontend/h264/h264_encoder.h"
#include "encode/frontend/parsers/video_core_parser.h"
#include "zyl/h264_encode.h"

namespace zyl {

struct SarnH264ParserCodec {
  using Encoder = SarnH264Encoder;
  using Function = h264_encode::Function;
  using State = h264_encode::State;
  static constexpr uint32_t kInterfaceVersion = h264_encode::kInterfaceVersion;

  // Clients of minor version 0 get the level of their major version, up to the newest; one other version is known.
  static bool CompatibilityLevel(encoder_channel::ClientVersion version, uint32_t& level);
  // The engine ring of each instance selector; others are refused.
  static bool ChooseInstance(uint32_t selector, uint32_t& instance);
  static Status BuildPipeline(Device& device, Encoder& encoder) { return encoder.BuildPipeline(device); }
  // The parameter-set functions; Unknown for any other.
  static encoder_channel::Result ServeHeaders(Device& device, Encoder& encoder,
                                              encoder_channel::ParserRequest& request);
};

using SARNH264FunctionParser = SarnVideoCoreParser<SarnH264ParserCodec>;

}  // namespace zyl
