// AV1 profile 0.
#pragma once

#include "decode/engine/vld_codec.h"
#include "zyl/decode_parts.h"

namespace zyl {

class KESTOCodecAV1 final : public KESTOCodecVld {
 public:
  explicit KESTOCodecAV1(const CodecSetup& setup)
      : KESTOCodecVld(setup, {.reportsStatus = true}), m_sideBuffer(setup.device) {}

  void FillSubmissionRecord(DecodeSubmissionRecord& record) const override;

 private:
  MessageLayout CalculateMessageLayout() const override;
  Status AllocateCompressedDataSurface() override;
  Status ExecuteCodecBuffer(const CodecBuffer& buffer) override;
  Status Decode(Bytes bitstream, std::optional<Bytes> tileControl) override;
  Status PrepareMessage() override;
  // Also settles whether CalculateMessageLayout may send its empty layout.
  bool UsesReferenceBuffers() const override { return m_config.UsesArrayOfTextures(); }
  uint64_t CalculateDPBSize() const override;
  uint64_t CalculateSecondContextBufferSize() const override { return 36'411'904; }

  // Rebuilt by each accepted picture-parameters buffer and completed by Decode, so it must not be
  // cleared between the two.
  engine::Av1Part m_part{};
  // Kept from frame to frame. The segment features are replaced each time, the grain only when a
  // frame applies it.
  engine::Av1SideBuffer m_side{};
  KESTOBufferPool m_sideBuffer;
};

}  // namespace zyl
