// The parser of channel code 103: it turns each request of an H.264 client into one call of the encoder it names,
// and keeps the client-visible state of every encoder.
#pragma once

#include "encode/frontend/h264/h264_encoder.h"
#include "encode/frontend/parsers/object_table.h"
#include "encode/function_parser.h"
#include "zyl/h264_encode.h"

namespace zyl {

class SARNH264FunctionParser final : public FunctionParser {
 public:
  Status Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) override;
  void Release(Device& device) override;

  uint32_t GetCompatibilityLevel() const { return m_level; }

 private:
  using Request = h264_encode::Request;
  using Result = h264_encode::Result;

  Result AddEncoderObject(Device& device, Request& request, bool withCallback);
  Result RemoveEncoderObject(Device& device, uint64_t handle);
  Result ApplyVersionRule(encoder_channel::ClientVersion version);
  Result SetState(Device& device, SarnH264Encoder& encoder, uint32_t requested);
  Result SetParameter(SarnH264Encoder& encoder, Request& request, std::span<Surface* const> surfaces);
  Result Encode(Device& device, SarnH264Encoder& encoder, const Request& request);
  // What the functions that name an encoder do with it.
  Result Serve(Device& device, SarnH264Encoder& encoder, Request& request, std::span<Surface* const> surfaces);

  uint32_t m_clientMajor = 0;
  uint32_t m_clientMinor = 0;
  uint32_t m_level = 0;
  ParserObjectTable<SarnH264Encoder> m_encoders;
};

}  // namespace zyl
