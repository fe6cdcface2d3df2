// MPEG-4 part 2 Advanced Simple, through the public profile or the private one.
#pragma once

#include "decode/engine/vld_codec.h"
#include "zyl/decode_parts.h"

namespace zyl {

class KestoCodecMpeg4 final : public KESTOCodecVld {
 public:
  explicit KestoCodecMpeg4(const CodecSetup& setup)
      : KESTOCodecVld(setup, {.reportsStatus = true, .createLockFlags = lock_flag::kNoFlush}) {}

 private:
  MessageLayout CalculateMessageLayout() const override { return {{engine::PartType::Mpeg4, BytesOf(m_part)}}; }
  uint64_t CalculateDPBSize() const override { return kFixedContextSize; }
  Status ExecuteCodecBuffer(const CodecBuffer& buffer) override;

  Status ParsePublicPicture(const CodecBuffer& buffer);
  Status ParsePrivatePicture(const CodecBuffer& buffer);
  Status ParseMatrices(const CodecBuffer& buffer);
  void BeginPart(PictureSize size);

  engine::Mpeg4Part m_part{};
};

}  // namespace zyl
