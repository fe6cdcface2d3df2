// H.264 with its two multiview profiles, on the engine's plain path or its faster one.
#pragma once

#include <optional>
#include <utility>

#include "decode/engine/output_scaler.h"
#include "decode/engine/vld_codec.h"
#include "zyl/decode_parts.h"
#include "zyl/dxva_h264.h"

namespace zyl {

class KESTOCodecH264 final : public KESTOCodecVld {
 public:
  explicit KESTOCodecH264(const CodecSetup& setup);

  void FillSubmissionRecord(DecodeSubmissionRecord& record) const override;
  Status SetOutputScaling(PictureSize output) override;

 private:
  // What a stream that names no level is taken for, and whether one that does may exceed level 4.1.
  enum class Level51Mode : uint32_t { Off = 0, Allowed = 1, Assumed = 2 };

  KESTOCodecH264(const CodecSetup& setup, bool perf);

  MessageLayout CalculateMessageLayout() const override;
  Status AllocateCompressedDataSurface() override;
  Status ResizeContext(bool keepIfLargeEnough) override;
  Status ExecuteCodecBuffer(const CodecBuffer& buffer) override;
  Status Decode(Bytes bitstream, std::optional<Bytes> sliceControl) override;
  bool IsReadyToDecode() const override { return m_pictureParametersSeen && m_matricesSeen; }
  Status PrepareMessage() override;
  bool UsesReferenceBuffers() const override;
  uint64_t CalculateDPBSize() const override;
  uint64_t CalculateSecondContextBufferSize() const override;

  bool IsMultiview() const { return m_mode.mode != DecodeMode::H264; }
  void ChooseBitstreamSizes();
  uint64_t CountReferenceFrames() const;
  uint64_t CountStoredPictures() const;
  uint64_t CalculateMvBufferSize() const;

  Status ParsePictureParameters(const CodecBuffer& buffer);
  Status ParseMvcExtension(Bytes data);
  void ParseSize(const dxva::PicParamsH264& picture);
  void ParseExtension(const dxva::PicParamsH264& picture);
  void FillScalingLists();

  const bool m_perf;
  uint32_t m_level;
  Level51Mode m_level51Mode = Level51Mode::Off;
  std::optional<uint8_t> m_numRefFrames;
  uint64_t m_dpbFrames = 0;  // that the context buffer was sized for
  bool m_privateExtension = false;

  dxva::QmatrixH264 m_matrices{};
  bool m_matricesSeen = false;
  bool m_zigZag = false;
  // The matrices and order that the part's lists were last written from; most streams keep theirs for good.
  std::optional<std::pair<dxva::QmatrixH264, bool>> m_listsWrittenFrom;

  engine::H264Part m_part{};
  KESTOBufferPool m_scalingListBuffer;
  OutputScaler m_scaler;
};

}  // namespace zyl
