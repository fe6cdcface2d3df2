// The parser of channel code 102: it turns each request of an HEVC client into one call of the encoder it names,
// and keeps the client-visible state of every encoder.
#pragma once

#include "encode/frontend/hevc/hevc_encoder.h"
#include "encode/frontend/parsers/object_table.h"
#include "encode/function_parser.h"
#include "zyl/hevc_encode.h"

namespace zyl {

class SARNHEVCFunctionParser final : public FunctionParser {
 public:
  Status Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) override;
  void Release(Device& device) override;

  uint32_t GetCompatibilityLevel() const { return m_level; }

 private:
  using Request = hevc_encode::Request;
  using Result = hevc_encode::Result;

  Result AddEncoderObject(Device& device, Request& request, bool withCallback);
  Result RemoveEncoderObject(Device& device, uint64_t handle);
  Result ApplyVersionRule(encoder_channel::ClientVersion version);
  Result SetState(Device& device, SarnHevcEncoder& encoder, uint32_t requested);
  Result Encode(Device& device, SarnHevcEncoder& encoder, const Request& request);
  // What the functions that name an encoder do with it.
  Result Serve(Device& device, SarnHevcEncoder& encoder, Request& request, std::span<Surface* const> surfaces);

  uint32_t m_clientMajor = 0;
  uint32_t m_clientMinor = 0;
  uint32_t m_level = 0;
  ParserObjectTable<SarnHevcEncoder> m_encoders;
};

}  // namespace zyl
