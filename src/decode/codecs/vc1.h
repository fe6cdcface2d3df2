// VC-1 bitstreams.
#pragma once

#include "decode/engine/vld_codec.h"
#include "zyl/decode_parts.h"

namespace zyl {

class KESTOCodecVC1 final : public KESTOCodecVld {
 public:
  explicit KESTOCodecVC1(const CodecSetup& setup)
      : KESTOCodecVld(setup, {.reportsStatus = true, .takesThirdPlane = true, .createLockFlags = lock_flag::kNoFlush}) {
  }

 private:
  MessageLayout CalculateMessageLayout() const override { return {{engine::PartType::Vc1, BytesOf(m_part)}}; }
  uint64_t CalculateDPBSize() const override;
  Status ExecuteCodecBuffer(const CodecBuffer& buffer) override;
  Status Decode(Bytes bitstream, std::optional<Bytes> sliceControl) override;

  void ParseExtension(uint8_t extension);

  engine::Vc1Part m_part{};
  bool m_advancedProfile = false;
};

}  // namespace zyl
