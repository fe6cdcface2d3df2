// Motion JPEG. The engine needs each frame as a whole JPEG picture, so the tables that a frame lacks are put in.
#pragma once

#include <vector>

#include "decode/codecs/jpeg_markers.h"
#include "decode/engine/vld_codec.h"

namespace zyl {

class KESTOCodecMJPEG final : public KESTOCodecVld {
 public:
  explicit KESTOCodecMJPEG(const CodecSetup& setup)
      : KESTOCodecVld(setup, {.takesThirdPlane = true, .createLockFlags = lock_flag::kNoFlush}) {}

  PostDecodeKind GetPostDecodeProcessingKind(const Surface& renderTarget) const override;
  SurfaceFormatId GetTargetInfo() const override { return m_decodedFormat.value_or(SurfaceFormatId::Nv12); }
  SampleIndex GetDecodedSampleIndex() const override { return m_sample; }

 private:
  MessageLayout CalculateMessageLayout() const override { return {}; }
  uint64_t CalculateDPBSize() const override { return kFixedContextSize; }
  Status ExecuteCodecBuffer(const CodecBuffer& buffer) override;
  Status Decode(Bytes bitstream, std::optional<Bytes> sliceControl) override;
  Status WriteTargetDescription(Surface& target) override;

  Status KeepTables(const JpegHeader& header);
  Status AppendWithTables(const JpegHeader& header);

  std::optional<SurfaceFormatId> m_decodedFormat;  // by the stream's first frame header
  PictureSize m_frameSize;                         // by the last frame header
  SampleIndex m_sample = SampleIndex::Frame;

  // From the last buffer that held nothing but headers.
  std::vector<std::byte> m_huffmanTables;
  std::vector<std::byte> m_quantisationTables;
};

}  // namespace zyl
