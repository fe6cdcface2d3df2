#include "encode/frontend/parsers/hevc_parser.h"

#include <algorithm>

#include "encode/frontend/parsers/encoder_parser.h"

namespace zyl {
namespace {

constexpr uint32_t kNewestHevcMajor = 16;

}  // namespace

bool SarnHevcParserCodec::CompatibilityLevel(encoder_channel::ClientVersion version, uint32_t& level) {
  if (version.minor != 0) return false;
  level = std::min<uint32_t>(version.major, kNewestHevcMajor);
  return true;
}

bool SarnHevcParserCodec::ChooseInstance(uint32_t selector, uint32_t& instance) {
  if (selector > 5) return false;
  instance = selector <= 1 ? 0 : selector - 1;
  return true;
}

Status SarnHevcParserCodec::BuildPipeline(Device& device, Encoder& encoder) {
  encoder.RequireThroughput(device);
  return encoder.BuildPipeline(device);
}

encoder_channel::Result SarnHevcParserCodec::ServeHeaders(Device& device, Encoder& encoder,
                                                          encoder_channel::ParserRequest& request) {
  using encoder_channel::Result;
  const auto& pointers = request.rest.pointers;
  switch (Function{request.function}) {
    case Function::GetVps:
    case Function::GetSps:
    case Function::GetPps: {
      auto* pSize = PointerAt<uint32_t>(pointers.second);
      if (!pSize) return Result::InvalidArgument;
      void* pBuffer = PointerAt<void>(request.first.pointer);
      switch (Function{request.function}) {
        case Function::GetVps: return encoder.GetVPS(pBuffer, pSize);
        case Function::GetSps: return encoder.GetSPS(pBuffer, pSize);
        default: return encoder.GetPPS(device, pBuffer, pSize);
      }
    }
    case Function::SetSei:
      return encoder.SetSei(request.first.word, PointerAt<const void>(pointers.second),
                            static_cast<uint32_t>(pointers.third));
    default: return Result::Unknown;
  }
}

}  // namespace zyl
