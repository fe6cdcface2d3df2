// VP9 profile 0, and profile 2 at 10 bits.
#pragma once

#include "decode/engine/vld_codec.h"
#include "zyl/decode_parts.h"
#include "zyl/dxva_vp9.h"

namespace zyl {

class KESTOCodecVP9 final : public KESTOCodecVld {
 public:
  explicit KESTOCodecVP9(const CodecSetup& setup)
      : KESTOCodecVld(setup, {.reportsStatus = true}), m_probabilityBuffer(setup.device) {}

  void FillSubmissionRecord(DecodeSubmissionRecord& record) const override;

 private:
  MessageLayout CalculateMessageLayout() const override;
  Status AllocateCompressedDataSurface() override;
  Status ExecuteCodecBuffer(const CodecBuffer& buffer) override;
  Status PrepareMessage() override;
  bool UsesReferenceBuffers() const override { return m_config.UsesArrayOfTextures(); }
  uint64_t CalculateDPBSize() const override;
  uint64_t CalculateSecondContextBufferSize() const override;

  bool IsProfile2() const { return m_mode.highBitDepth; }
  bool UsesDpbLayout() const { return m_config.Traits().dpbLayoutPart && !UsesReferenceBuffers(); }
  void FillDpbLayout(PictureSize size);

  engine::Vp9Part m_part{};
  engine::DpbLayout m_dpbLayout{};
  engine::Vp9ProbabilityBuffer m_probabilities{};
  KESTOBufferPool m_probabilityBuffer;
};

}  // namespace zyl
