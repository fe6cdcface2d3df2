// MPEG-1 and MPEG-2 bitstreams.
#pragma once

#include "decode/engine/vld_codec.h"
#include "zyl/decode_parts.h"

namespace zyl {

class KESTOCodecMPEG2VLD final : public KESTOCodecVld {
 public:
  explicit KESTOCodecMPEG2VLD(const CodecSetup& setup);

 private:
  MessageLayout CalculateMessageLayout() const override { return {{engine::PartType::Mpeg2, BytesOf(m_part)}}; }
  uint64_t CalculateDPBSize() const override;
  Status ExecuteCodecBuffer(const CodecBuffer& buffer) override;
  Status Decode(Bytes bitstream, std::optional<Bytes> sliceControl) override {
    return CopySlices<dxva::SliceInfo>(bitstream, sliceControl);
  }

  Status ParsePictureParameters(const CodecBuffer& buffer);
  Status ParseMatrices(const CodecBuffer& buffer);
  void ParseSize(const dxva::PictureParameters& picture);

  engine::Mpeg2Part m_part{};
};

}  // namespace zyl
