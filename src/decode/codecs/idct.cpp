/*
 * Gathers already parsed MPEG-2 or VC-1 macroblocks over a frame and submits them as one picture.
 * BeginFrame moves the per-frame buffers on, ExecuteBuffers may then run several times and appends
 * control data and residuals, and DecodeSubmit closes the buffers, writes their fill levels into
 * the message and queues the frame. Macroblocks are taken only after the frame's picture
 * parameters. VC-1 adds a deblocking buffer, which MPEG-2 neither creates nor accepts.
 */
#include "decode/codecs/idct.h"

#include "decode/codecs/fields.h"
#include "decode/decode_device.h"

namespace zyl {
namespace {

// Bytes per macroblock.
constexpr uint32_t kControlBytes = 32;
constexpr uint32_t kResidualBytes = 1536;
constexpr uint32_t kDeblockingBytes = 6;

constexpr uint32_t kFirstResidualBufferSize = 1 << 20;

// Gives whole macroblocks: with 16-pixel blocks, 119 and 67 in the picture fields give 1920x1088.
PictureSize ReadMpeg2Size(const dxva::PictureParameters& picture) {
  return {(picture.macroblockWidthMinus1 + 1u) * (picture.picWidthInMbMinus1 + 1u),
          (picture.macroblockHeightMinus1 + 1u) * (picture.picHeightInMbMinus1 + 1u)};
}

PictureSize ReadVc1Size(const dxva::PictureParameters& picture) {
  // In the advanced profile the size fields count pixels, otherwise macroblocks: 1919 and 119 both
  // mean a width of 1920. The profile flag travels in bidirectionalAveragingMode.
  const uint32_t unit = picture.bidirectionalAveragingMode & dxva::kVc1AdvancedProfile ? 1 : kMacroblockSize;
  return {(picture.picWidthInMbMinus1 + 1u) * unit, (picture.picHeightInMbMinus1 + 1u) * unit};
}

}  // namespace

KESTOCodecIdct::KESTOCodecIdct(const CodecSetup& setup)
    : KESTOCodec(setup,
                 {.takesThirdPlane = setup.mode.mode == DecodeMode::Mpeg2Idct, .createLockFlags = lock_flag::kNoFlush}),
      m_pictureParameters(setup.device),
      m_macroblockControl(setup.device),
      m_deblocking(setup.device),
      m_residuals(setup.device) {
  if (IsVc1()) {
    // The block is cleared before it is marked as the second form, so that nothing set for the
    // first form remains in it.
    m_message.frameBlock = {};
    m_message.frameBlock.secondForm = engine::FrameBlock::kSecondForm;
  }
}

MessageLayout KESTOCodecIdct::CalculateMessageLayout() const {
  return {{IsVc1() ? engine::PartType::Vc1Idct : engine::PartType::Mpeg2Idct, BytesOf(m_part)}};
}

Status KESTOCodecIdct::AllocateCompressedDataSurface() {
  const DecodeSettings& settings = DecodeSettingsOf(m_device);
  const DecodeMemoryPools& memory = m_config.Traits().memory;
  const uint32_t count = GetRingCount();
  // Applications may send one macroblock more than the picture has.
  const uint32_t macroblocks = Low32(CountMacroblocks(m_size)) + 1;
  // At 1920x1088 there are 8160 macroblocks and one spare; 8161 * 32 = 261,152 bytes, rounded up
  // to 262,144.
  m_macroblockControlSize = AlignUp(macroblocks * kControlBytes, 1024);

  ZYL_TRY(m_pictureParameters.Create({count, sizeof(dxva::PictureParameters)}, {.pool = memory.message}));
  if (IsVc1()) ZYL_TRY(m_deblocking.Create({count, macroblocks * kDeblockingBytes}, {.pool = memory.bitstream}));
  ZYL_TRY(m_residuals.Create({.tiered = settings.idctBufferType == kTieredBufferType,
                              .staged = settings.intermediateBuffers,
                              .sizes = {macroblocks * kResidualBytes},
                              .ring = {count, kFirstResidualBufferSize, true},
                              .pool = memory.bitstream}));
  ZYL_TRY(m_macroblockControl.Create({count, m_macroblockControlSize}, {.pool = memory.bitstream}));
  return AllocateContext(IsVc1() ? kMacroblockSize : m_alignment, false);
}

Status KESTOCodecIdct::ResizeContext(bool keepIfLargeEnough) {
  return AllocateContext(kMacroblockSize, keepIfLargeEnough);
}

// Room for four and a half pictures, one above the other.
Status KESTOCodecIdct::AllocateContext(uint32_t widthAlignment, bool keepIfLargeEnough) {
  PictureSize size{AlignUp(m_size.width, widthAlignment), AlignUp(m_size.height, kMacroblockSize) * 9 / 2};
  // Four and a half times an odd number of macroblock rows ends in half a row: 1072 lines give
  // 4824, which becomes 4832 here.
  if (!IsVc1() && m_config.Traits().alignContextSize) size.height = AlignUp(size.height, kMacroblockSize);
  // A caller that asks to keep the context must already have one, since it is read without a
  // check.
  if (keepIfLargeEnough && size.FitsIn({m_pContext->GetWidth(), m_pContext->GetHeight()})) return Status::Ok;

  // The old surface goes first, so this object never holds both at once. If the new one cannot be
  // made, no context is left.
  m_pContext.reset();
  m_pContext = MakeSurface(m_device, size.width, size.height, SurfaceFormatId::Nv12,
                           {m_config.Traits().memory.reference, DecodeSurfaceFlagsOf(m_device)});
  return ToStatus(m_pContext != nullptr);
}

Status KESTOCodecIdct::BeginFrame() {
  // Cleared before anything can fail, so a frame that did not begin properly cannot be submitted
  // on the strength of the last one's data.
  m_pictureParametersReceived = m_macroblocksReceived = false;
  ZYL_TRY(KESTOCodec::BeginFrame());
  ZYL_TRY(m_pictureParameters.Advance());
  ZYL_TRY(m_macroblockControl.Advance());
  if (IsVc1()) ZYL_TRY(m_deblocking.Advance());
  return m_residuals.BeginFrame();
}

Status KESTOCodecIdct::ExecuteBuffers(DecodeBufferList buffers) {
  // The buffers are collected before any is used, so their order in the list does not matter and
  // an unknown kind fails the call before anything is written. Of two buffers of one kind, the
  // later counts.
  std::optional<CodecBuffer> picture, macroblocks, residuals, deblocking;
  ZYL_TRY(ForEachBuffer(buffers, [&](const CodecBuffer& buffer) {
    if (buffer.kind == SurfaceFormatId::PictureParamsData) {
      picture = buffer;
    } else if (buffer.kind == SurfaceFormatId::MacroBlockData) {
      macroblocks = buffer;
    } else if (buffer.kind == SurfaceFormatId::ResidualDifferenceData) {
      residuals = buffer;
    } else if (buffer.kind == SurfaceFormatId::DeblockingData && IsVc1()) {
      deblocking = buffer;
    } else {
      return Status::Fail;
    }
    return Status::Ok;
  }));

  if (picture) ZYL_TRY(SetPictureParameters(*picture));
  // An incomplete set is not an error, but its macroblocks are dropped. The parameters may have
  // come in an earlier call of the same frame.
  if (!m_pictureParametersReceived || !macroblocks || !residuals || (IsVc1() && !deblocking)) return Status::Ok;
  return AddMacroblocks(*macroblocks, residuals->data, deblocking ? deblocking->data : Bytes());
}

Status KESTOCodecIdct::SetPictureParameters(const CodecBuffer& buffer) {
  const auto picture = buffer.ReadExactly<dxva::PictureParameters>();
  if (!picture) return Status::Fail;

  const PictureSize size = IsVc1() ? ReadVc1Size(*picture) : ReadMpeg2Size(*picture);
  ClearDecodeError();
  SetMessageSize(size);
  m_message.common.pitch = AlignUp(size.width, IsVc1() ? kMacroblockSize : m_alignment);
  // Rounded to two macroblock rows: 720 lines become 736.
  if (IsVc1()) m_message.common.alignedHeight = AlignUp(size.height, 2 * kMacroblockSize);
  ZYL_TRY(m_pictureParameters.Write(buffer.data));
  // Set last, so a failed write leaves the frame without parameters and ExecuteBuffers takes no
  // macroblocks for it.
  m_pictureParametersReceived = true;
  return Status::Ok;
}

Status KESTOCodecIdct::AddMacroblocks(const CodecBuffer& macroblocks, Bytes residuals, Bytes deblocking) {
  ZYL_TRY(m_macroblockControl.Append(macroblocks.data));
  if (IsVc1()) ZYL_TRY(m_deblocking.Append(deblocking));
  // One batch with macroblocks is enough for the frame to be submitted; an empty batch does not
  // undo it.
  m_macroblocksReceived |= macroblocks.macroblockCount != 0;
  return m_residuals.Append(residuals);
}

// A picture with some of its macroblocks missing still goes to the engine.
FrameStatus KESTOCodecIdct::DecodeSubmit(Surface& target) {
  return m_macroblocksReceived ? ToFrameStatus(SubmitPicture(target)) : FrameStatus::NoPicture;
}

// Each buffer is closed before its fill level is read and before the frame is queued.
Status KESTOCodecIdct::SubmitPicture(Surface& target) {
  ZYL_TRY(m_pictureParameters.Unlock());
  ZYL_TRY(m_residuals.Finish());
  ZYL_TRY(m_macroblockControl.Unlock());
  // Runs for MPEG-2 as well, whose pool was never created, so Unlock has to accept that.
  ZYL_TRY(m_deblocking.Unlock());

  engine::CommonParameters& common = m_message.common;
  // The context is an NV12 surface, so its size is that of both planes together.
  common.contextSize = m_pContext->GetPlane(0)->GetActualSize() + m_pContext->GetPlane(1)->GetActualSize();
  common.pictureParameterSize = m_pictureParameters.GetFillLevel();
  common.macroblockControlSize = m_macroblockControl.GetFillLevel();
  common.dataSize = m_residuals.GetLength();
  ZYL_TRY(WriteTargetDescription(target));
  return QueueFrame(target);
}

void KESTOCodecIdct::FillSubmissionRecord(DecodeSubmissionRecord& record) const {
  KESTOCodec::FillSubmissionRecord(record);
  record.pPictureParameters = &m_pictureParameters.GetCurrent();
  record.pResiduals = &m_residuals.GetBuffer();
  record.pMacroblockControl = &m_macroblockControl.GetCurrent();
  if (IsVc1()) record.pDeblocking = &m_deblocking.GetCurrent();
  record.pContext = m_pContext.get();
  // Counts the residuals as filled but the macroblock control at its full rounded size, not its
  // fill level.
  record.dataLength = m_residuals.GetLength() + m_macroblockControlSize;
}

}  // namespace zyl
