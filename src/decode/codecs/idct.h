// MPEG-2 and VC-1 at the inverse-transform level: the application has parsed the stream, and its macroblocks and
// residuals reach the engine unchanged.
#pragma once

#include "decode/engine/frame_data.h"
#include "decode/engine/kesto_codec.h"
#include "zyl/decode_parts.h"

namespace zyl {

// One frame runs from BeginFrame through any number of ExecuteBuffers calls to DecodeSubmit. The
// two received flags carry the state between these calls and hold for that frame only.
class KESTOCodecIdct final : public KESTOCodec {
 public:
  explicit KESTOCodecIdct(const CodecSetup& setup);

  Status BeginFrame() override;
  Status ExecuteBuffers(DecodeBufferList buffers) override;
  FrameStatus DecodeSubmit(Surface& target) override;
  void FillSubmissionRecord(DecodeSubmissionRecord& record) const override;

 private:
  MessageLayout CalculateMessageLayout() const override;
  Status AllocateCompressedDataSurface() override;
  Status ResizeContext(bool keepIfLargeEnough) override;
  uint32_t GetContextSizeForCreate() const override { return m_pContext->GetPlane()->GetActualSize(); }

  bool IsVc1() const { return m_mode.mode == DecodeMode::Vc1Idct; }
  Status AllocateContext(uint32_t widthAlignment, bool keepIfLargeEnough);
  Status SetPictureParameters(const CodecBuffer& buffer);
  Status AddMacroblocks(const CodecBuffer& macroblocks, Bytes residuals, Bytes deblocking);
  Status SubmitPicture(Surface& target);

  // Owned here and lent to each submission record; replaced when the context has to grow.
  SurfacePtr m_pContext;
  KESTOBufferPool m_pictureParameters;
  KESTOBufferPool m_macroblockControl;
  KESTOBufferPool m_deblocking;  // VC-1 only
  FrameDataStore m_residuals;
  // Constant, because what changes from picture to picture goes through the buffers and the common
  // parameters.
  const engine::IdctPart m_part{};

  // Bytes in one control buffer, rounded up to 1024. Set at allocation and added to the data
  // length of each submission.
  uint32_t m_macroblockControlSize = 0;
  bool m_pictureParametersReceived = false;
  // Stays false while batches hold no macroblocks, and the frame then ends as NoPicture.
  bool m_macroblocksReceived = false;
};

}  // namespace zyl
