// The parser of channel code 106: it turns each request of a client of the second HEVC encoder into one call of the
// encoder it names.
#pragma once

#include "encode/frontend/parsers/object_table.h"
#include "encode/function_parser.h"
#include "encode/hevcenc/hevc_enc_encoder.h"
#include "zyl/zorn_hevc_encode.h"

namespace zyl {

class ZornHEVCFunctionParser final : public FunctionParser {
 public:
  Status Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) override;
  void Release(Device& device) override;

  uint32_t GetCompatibilityLevel() const { return m_level; }

 private:
  using Request = zorn_hevc::Request;
  using Result = zorn_hevc::Result;

  Result AddEncoderObject(Device& device, Request& request);
  Result RemoveEncoderObject(Device& device, uint64_t handle);
  Result SetParameter(HevcEncEncoder& encoder, Request& request, std::span<Surface* const> surfaces);
  Result Serve(Device& device, HevcEncEncoder& encoder, Request& request, std::span<Surface* const> surfaces);

  uint32_t m_clientMajor = 0;
  uint32_t m_clientMinor = 0;
  uint32_t m_level = 0;
  ParserObjectTable<HevcEncEncoder> m_encoders;
};

}  // namespace zyl
