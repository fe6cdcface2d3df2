// HEVC Main and Main 10.
#pragma once

#include "decode/engine/output_scaler.h"
#include "decode/engine/vld_codec.h"
#include "zyl/decode_parts.h"
#include "zyl/dxva_hevc.h"

namespace zyl {

// Decoding may begin once picture parameters have been seen and matrices have either arrived or
// been declared unnecessary. The base class drives the overrides; this class keeps the state they
// share.
class KESTOCodecH265 final : public KESTOCodecVld {
 public:
  explicit KESTOCodecH265(const CodecSetup& setup)
      : KESTOCodecVld(setup, {.reportsStatus = true, .sendsPerformanceMode = true}),
        m_matrixBuffer(setup.device),
        m_scaler(setup.device) {}

  void FillSubmissionRecord(DecodeSubmissionRecord& record) const override;
  // Measured against m_size as it stands at the call.
  Status SetOutputScaling(PictureSize output) override { return m_scaler.SetOutputScaling(m_size, output); }

 private:
  MessageLayout CalculateMessageLayout() const override {
    return {{engine::PartType::Hevc, BytesOf(m_part)}, GetReferencePart()};
  }
  Status AllocateCompressedDataSurface() override;
  Status ResizeContext(bool keepIfLargeEnough) override;
  Status ExecuteCodecBuffer(const CodecBuffer& buffer) override;
  bool IsReadyToDecode() const override { return m_pictureParametersSeen && m_matricesSeen; }
  Status PrepareMessage() override;
  bool UsesReferenceBuffers() const override { return m_config.UsesArrayOfTextures(); }
  uint64_t CalculateDPBSize() const override;
  uint64_t CalculateSecondContextBufferSize() const override;

  // Follows the mode the decoder was created with, not the stream. Eight-bit video in a Main 10
  // decoder still uses the Main 10 size formulas, with one byte per sample.
  bool IsMain10() const { return m_mode.highBitDepth; }
  uint64_t GuessFrameCount() const;
  uint64_t CalculateDownsampleBufferSize() const;
  Status ParsePictureParameters(const CodecBuffer& buffer);

  // What the buffer sizes depend on, beside the picture size.
  struct Sequence {
    // As coded, one below the number of frames; the size formulas add it back.
    uint8_t maxDecPicBufferingMinus1 = 0;
    uint32_t log2CtbSize = 0;
    // Two as soon as either luma or chroma has more than eight bits.
    uint32_t bytesPerSample = 0;
  } m_sequence;

  engine::HevcPart m_part{};
  dxva::QmatrixHevc m_matrices{};
  // Once set it stays set, so later pictures may reuse the stored matrices.
  bool m_matricesSeen = false;
  KESTOBufferPool m_matrixBuffer;
  OutputScaler m_scaler;
};

}  // namespace zyl
