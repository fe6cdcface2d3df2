// The parser of channel code 102, for HEVC clients.
#pragma once

#include "encode/frontend/hevc/hevc_encoder.h"
#include "encode/frontend/parsers/video_core_parser.h"
#include "zyl/hevc_encode.h"

namespace zyl {

struct SarnHevcParserCodec {
  using Encoder = SarnHevcEncoder;
  using Function = hevc_encode::Function;
  using State = hevc_encode::State;
  static constexpr uint32_t kInterfaceVersion = hevc_encode::kInterfaceVersion;

  // Only clients of minor version 0; they get the level of their major version, up to the newest.
  static bool CompatibilityLevel(encoder_channel::ClientVersion version, uint32_t& level);
  // The engine instance of each selector; others are refused.
  static bool ChooseInstance(uint32_t selector, uint32_t& instance);
  // The engine's clocks are raised before the pipeline's first work reaches it.
  static Status BuildPipeline(Device& device, Encoder& encoder);
  // The parameter-set and SEI functions; Unknown for any other.
  static encoder_channel::Result ServeHeaders(Device& device, Encoder& encoder,
                                              encoder_channel::ParserRequest& request);
};

using SARNHEVCFunctionParser = SarnVideoCoreParser<SarnHevcParserCodec>;

}  // namespace zyl
