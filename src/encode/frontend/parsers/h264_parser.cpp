#include "encode/frontend/parsers/h264_parser.h"

#include <algorithm>

#include "encode/frontend/parsers/encoder_parser.h"

namespace zyl {
namespace {

constexpr uint32_t kNewestMajor = 17;
constexpr encoder_channel::ClientVersion kOnlyMinorVersion = {.minor = 2, .major = 17};

}  // namespace

bool SarnH264ParserCodec::CompatibilityLevel(encoder_channel::ClientVersion version, uint32_t& level) {
  if (version.minor == 0) {
    level = std::min<uint32_t>(version.major, kNewestMajor);
    return true;
  }
  if (version.major != kOnlyMinorVersion.major || version.minor != kOnlyMinorVersion.minor) return false;
  level = kNewestMajor + 1;
  return true;
}

bool SarnH264ParserCodec::ChooseInstance(uint32_t selector, uint32_t& instance) {
  if (selector > 3) return false;
  instance = selector <= 1 ? 0 : selector - 1;
  return true;
}

encoder_channel::Result SarnH264ParserCodec::ServeHeaders(Device&, Encoder& encoder,
                                                          encoder_channel::ParserRequest& request) {
  using encoder_channel::Result;
  const auto function = Function{request.function};
  if (function != Function::GetSps && function != Function::GetPps) return Result::Unknown;
  auto* pSize = PointerAt<uint32_t>(request.rest.pointers.second);
  if (!pSize) return Result::InvalidArgument;
  void* pBuffer = PointerAt<void>(request.first.pointer);
  return function == Function::GetSps ? encoder.GetSPS(pBuffer, pSize) : encoder.GetPPS(pBuffer, pSize);
}

}  // namespace zyl
