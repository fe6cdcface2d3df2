// The parsers of channel codes 102 and 103: each turns every request of its client into one call of the encoder
// that the request names, and keeps the client-visible state of every encoder. The codecs differ in their function
// numbers, their version and instance rules and the header functions they serve; `Codec` gives those.
#pragma once

#include <memory>
#include <span>

#include "encode/frontend/parsers/object_table.h"
#include "encode/function_parser.h"
#include "zyl/encoder_channel.h"

namespace zyl {

template <typename Codec>
class SarnVideoCoreParser final : public FunctionParser {
 public:
  Status Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) override;
  void Release(Device& device) override;

  uint32_t GetCompatibilityLevel() const { return m_level; }

 private:
  using Encoder = typename Codec::Encoder;
  using Function = typename Codec::Function;
  using State = typename Codec::State;
  using Request = encoder_channel::ParserRequest;
  using Result = encoder_channel::Result;

  Result AddEncoderObject(Device& device, Request& request, bool withCallback);
  Result RemoveEncoderObject(Device& device, uint64_t handle);
  Result ApplyVersionRule(encoder_channel::ClientVersion version);
  Result SetState(Device& device, Encoder& encoder, uint32_t requested);
  Result Encode(Device& device, Encoder& encoder, const Request& request);
  // What the functions that name an encoder do with it.
  Result Serve(Device& device, Encoder& encoder, Request& request, std::span<Surface* const> surfaces);

  uint32_t m_clientMajor = 0;
  uint32_t m_clientMinor = 0;
  uint32_t m_level = 0;
  ParserObjectTable<Encoder> m_encoders;
};

}  // namespace zyl
