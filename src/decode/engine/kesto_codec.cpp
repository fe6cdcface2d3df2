/*
 * Carries a decoder's frames to the engine and collects the feedback on them. After Initialize and
 * SendCreateMessage, a frame runs through BeginFrame, changes to m_message, QueueFrame and
 * FillSubmissionRecord. QueueFrame notes it in m_pendingFrames, oldest first, with the buffer that
 * its feedback will arrive in. Later calls take finished frames off the front, pass their feedback
 * to the statistics and the status queue, and count failures. When the queue is full the oldest
 * frame is dropped unread to make room.
 */
#include "decode/engine/kesto_codec.h"

#include <algorithm>

#include "decode/debug/feedback_tracer.h"
#include "decode/debug/stats_tracker.h"
#include "decode/decode_device.h"
#include "decode/engine/target_description.h"
#include "platform/clock.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kMinFramesInFlight = 3;
constexpr uint32_t kWorkBufferSize = 131'072;
constexpr uint32_t kToleratedFeedbackFailures = 3;
constexpr uint32_t kControlBufferFlags = 0x3;

uint32_t ChooseAlignment(const DecodeHWConfig& config, const DecodeModeInfo& mode) {
  // A high bit depth alignment of 0 means that there is no special one, and the general one
  // applies.
  const uint32_t highBitDepth = mode.highBitDepth ? config.GetHighBitDepthAlignment() : 0;
  return highBitDepth ? highBitDepth : config.GetSurfaceAlignment();
}

}  // namespace

KESTOCodec::KESTOCodec(const CodecSetup& setup, const Manners& manners)
    : m_device(setup.device),
      m_config(DecodeConfigOf(setup.device)),
      m_mode(setup.mode),
      m_size(setup.size),
      m_alignment(ChooseAlignment(m_config, setup.mode)),
      m_manners(manners),
      m_framesInFlight(std::max(DecodeSettingsOf(setup.device).inputBufferCount, kMinFramesInFlight)),
      m_feedbackFormat(m_config.Traits()),
      m_feedbackRing(setup.device),
      m_messageRing(setup.device) {
  m_message.streamHandle = Low32(platform::PerformanceCounter());
  m_message.common.codecId = setup.mode.codecId;
  if (m_config.Traits().secondFrameBlockForm) {
    m_message.frameBlock.secondForm = engine::FrameBlock::kSecondForm;
  } else {
    m_message.frameBlock.firstForm = engine::FrameBlock::kFirstForm;
  }
}

MessageForm KESTOCodec::ChooseMessageForm() const {
  if (!m_config.UsesIndexedMessage()) return MessageForm::Flat;
  const bool compact = m_config.Traits().compactMessage && m_mode.codecId == engine::CodecId::Mjpeg;
  return compact ? MessageForm::Compact : MessageForm::Indexed;
}

// A count of 0 asks the pool for one buffer that is renamed at each lock; with renaming disabled
// there is one for each frame in flight.
uint32_t KESTOCodec::GetRingCount() const { return DecodeSettingsOf(m_device).renamingDisabled ? m_framesInFlight : 0; }

Status KESTOCodec::Initialize() {
  // Has to come first, since the message size depends on the form and on the codec's parts.
  m_message.SetLayout(ChooseMessageForm(), CalculateMessageLayout());
  const uint32_t messageSize = m_message.GetBufferSize();
  const uint32_t feedbackSize = Low32(m_feedbackFormat.GetTemplate().size());
  const DecodeMemoryPools& memory = m_config.Traits().memory;
  m_messageBytes.resize(messageSize);

  // The qualifier is needed because the member function of the same name, called at the end, hides
  // the free one.
  ZYL_TRY(zyl::AllocateCompressedDataSurface(m_device, messageSize,
                                             {.pool = memory.message, .flags = kControlBufferFlags}, m_pControlBuffer));
  if (m_config.UsesWorkBuffer()) {
    ZYL_TRY(zyl::AllocateCompressedDataSurface(m_device, kWorkBufferSize, {.pool = memory.work}, m_pWorkBuffer));
  }
  ZYL_TRY(m_messageRing.Create({GetRingCount(), messageSize}, {.pool = memory.message}));
  // This ring does not rely on renaming, because a pending frame points to its own buffer until
  // the feedback has been read.
  ZYL_TRY(m_feedbackRing.Create({m_framesInFlight, feedbackSize}, {memory.feedback, SurfaceUsage::Staging}));
  m_pendingFrames.reserve(m_framesInFlight);
  if (m_manners.reportsStatus) ZYL_TRY(m_statusQueue.Create());
  return AllocateCompressedDataSurface();
}

Status KESTOCodec::SendCreateMessage() {
  const uint32_t performanceMode = m_manners.sendsPerformanceMode ? DecodeSettingsOf(m_device).performanceMode : 0;
  // The performance mode sits from bit 8 up, so a mode of 2 becomes 0x200.
  const engine::CreateRecord record{m_message.common.codecId, performanceMode << 8, m_size.width, m_size.height};
  ZYL_TRY(m_pControlBuffer->Lock(m_device, m_manners.createLockFlags));
  m_message.WriteCreate(MappedBytes(*m_pControlBuffer), record, m_message.IsFlat() ? GetContextSizeForCreate() : 0);
  return m_pControlBuffer->Unlock(m_device);
}

Status KESTOCodec::SendDestroyMessage() {
  ZYL_TRY(m_pControlBuffer->Lock(m_device, 0));
  m_message.WriteDestroy(MappedBytes(*m_pControlBuffer));
  return m_pControlBuffer->Unlock(m_device);
}

// Collection comes before the rings advance, because the next feedback buffer may be the one that
// the oldest pending frame still points to.
Status KESTOCodec::BeginFrame() {
  ZYL_TRY(CollectFeedback());  // leaves room for this frame, if need be by dropping the oldest
  ZYL_TRY(m_messageRing.Advance());
  return m_feedbackRing.Advance();
}

void KESTOCodec::SetMessageSize(PictureSize size) {
  m_message.common.width = size.width;
  m_message.common.height = size.height;
}

void KESTOCodec::SetPictureFlag(engine::PictureFlag flag, bool set) {
  uint32_t& flags = m_message.common.pictureFlags;
  flags = set ? flags | flag : flags & ~flag;
}

// Must precede QueueFrame, which stores both with the pending frame. ReadFeedback later compares
// the number before it reports an outcome.
void KESTOCodec::SetStatusReport(uint32_t feedbackNumber, const StatusReport& report) {
  m_message.feedbackNumber = feedbackNumber;
  m_statusReport = report;
}

void KESTOCodec::NoteStreamSize(PictureSize size) {
  if (size != m_size) NoteStreamChange();
  m_size = size;
}

Status KESTOCodec::SetPictureSize(PictureSize size) {
  m_size = size;
  ZYL_TRY(ResizeContext(m_errorPending));
  // Cleared only after the context has been resized, so a failure leaves the flags set for the
  // next attempt.
  m_streamChanged = m_decodeError = m_errorPending = false;
  return Status::Ok;
}

SurfaceFormatId KESTOCodec::GetTargetInfo() const {
  return m_pTarget ? m_pTarget->GetFormat() : SurfaceFormatId::Invalid;
}

Status KESTOCodec::WriteTargetDescription(Surface& target) {
  ApplyTilingOverride(m_device, target);
  const bool thirdPlane = m_manners.takesThirdPlane && m_config.UsesThirdPlane();
  const auto description = DescribeTarget(m_device, target, thirdPlane);
  if (!description) return Status::Fail;
  m_message.common.target = *description;
  // Set or cleared anew for each target, so that one without a usable third plane does not inherit
  // the flag.
  SetPictureFlag(engine::kThirdPlane, thirdPlane && CanUseThirdPlane(target, *description));
  return Status::Ok;
}

Status KESTOCodec::QueueFrame(Surface& target) {
  if (IsPipelineFull()) return Status::Fail;
  ZYL_TRY(m_messageRing.Write(std::span(m_messageBytes).first(m_message.WriteDecode(m_messageBytes))));
  // The log value must be in the template before it is copied. Writing the template also replaces
  // what an earlier frame left in the buffer.
  m_feedbackFormat.SetFirmwareLogValue(m_config.GetFirmwareLogValue());
  ZYL_TRY(m_feedbackRing.Write(m_feedbackFormat.GetTemplate()));
  ZYL_TRY(m_messageRing.Unlock());
  ZYL_TRY(m_feedbackRing.Unlock());
  // Reached only when both buffers are written and unlocked, so a failed call leaves no pending
  // frame behind. Unlock does not advance the ring, so GetCurrent is still this frame's buffer.
  m_pendingFrames.push_back({&target, &m_feedbackRing.GetCurrent(), m_message.feedbackNumber, m_statusReport});
  return Status::Ok;
}

// Reads the rings' current buffers, so it belongs between QueueFrame and the next BeginFrame.
void KESTOCodec::FillSubmissionRecord(DecodeSubmissionRecord& record) const {
  record.pMessage = &m_messageRing.GetCurrent();
  record.pFeedback = &m_feedbackRing.GetCurrent();
  record.pWorkBuffer = GetWorkBuffer();
  (IsDownsampling() ? record.pScaledTarget : record.pTarget) = m_pTarget;
  record.copyTarget = m_copyTarget;
}

Status KESTOCodec::CollectFeedback() {
  ZYL_TRY(CollectFinishedFrames());
  DropOldestFrameIfFull();
  return Status::Ok;
}

// Collection never waits for the engine; rather, the oldest frame goes without a status.
void KESTOCodec::DropOldestFrameIfFull() {
  if (IsPipelineFull()) m_pendingFrames.erase(m_pendingFrames.begin());
}

Status KESTOCodec::CollectFinishedFrames() {
  const bool ignore = IsTossed(m_device, DecodeDebugFlags::IgnoreFeedback);
  while (!m_pendingFrames.empty()) {
    PendingFrame& oldest = m_pendingFrames.front();
    Surface& buffer = *oldest.pFeedback;
    Status unlocked = Status::Ok;
    if (!ignore) {
      // Any lock failure counts as not finished and ends the loop. Later frames are not tried,
      // which keeps the reports in the order of decoding.
      if (buffer.Lock(m_device, lock_flag::kDoNotWait | lock_flag::kNoFlush) != Status::Ok) break;
      const Status read = ReadFeedback(oldest);
      // Unlocked before the result of the read is looked at, so that a failed read does not leave
      // the buffer locked. Such a frame stays queued, while one whose unlock failed is removed.
      unlocked = buffer.Unlock(m_device);
      ZYL_CHECK(unlocked == Status::Ok, "Failed to unlock feedback surface");
      ZYL_TRY(read);
    }
    m_pendingFrames.erase(m_pendingFrames.begin());
    ZYL_TRY(unlocked);
  }
  return Status::Ok;
}

Status KESTOCodec::ReadFeedback(PendingFrame& frame) {
  // The surface may be larger than asked for, so the view is cut to the size of the template.
  const Bytes bytes = MappedBytes(*frame.pFeedback).first(m_feedbackFormat.GetTemplate().size());
  const std::optional<FrameFeedback> feedback = m_feedbackFormat.Parse(bytes);
  if (m_pStatsTracker && feedback) m_pStatsTracker->CommitTargetStats(frame.pTarget, *feedback);
  if (m_pFeedbackTracer) m_pFeedbackTracer->TraceFeedback(frame.pTarget, bytes);

  if (m_manners.reportsStatus) {
    if (!feedback || !feedback->HasPictureStatus()) return RecordFeedbackFailure();
    // Feedback with another number yields no report, but it still resets the failure count below.
    if (feedback->feedbackNumber == frame.feedbackNumber) {
      frame.report.SetOutcome(*feedback);
      m_statusQueue.Push(frame.report);
    }
  }
  m_feedbackFailures = 0;
  return Status::Ok;
}

Status KESTOCodec::RecordFeedbackFailure() {
  // Three failures in a row are tolerated and raise the error flags; a fourth fails the call.
  if (m_feedbackFailures >= kToleratedFeedbackFailures) return Status::Fail;
  ++m_feedbackFailures;
  m_decodeError = m_errorPending = true;
  return Status::Ok;
}

// Reads the pending frames without removing them, so CollectFinishedFrames still gets to see them.
// An empty queue is answered as a failure.
Status KESTOCodec::CollectFeedbackStatistics() {
  for (const PendingFrame& frame : m_pendingFrames) {
    const SurfaceLock lock(m_device, *frame.pFeedback);
    ZYL_TRY(lock.GetStatus());
    const auto feedback = m_feedbackFormat.Parse(MappedBytes(*frame.pFeedback));
    if (m_pStatsTracker && feedback) m_pStatsTracker->CommitTargetStats(frame.pTarget, *feedback);
  }
  return ToStatus(!m_pendingFrames.empty());
}

Status KESTOCodec::QueryDecodeStatus(const Surface* pTarget, bool& done) {
  ZYL_TRY(CollectFinishedFrames());
  // Decided before the oldest frame is dropped, since its target would otherwise look done. A full
  // pipeline answers false for any target.
  done = !IsPipelineFull() && std::ranges::count(m_pendingFrames, pTarget, &PendingFrame::pTarget) == 0;
  DropOldestFrameIfFull();
  return Status::Ok;
}

Status KESTOCodec::QueryDXVAStatus(std::span<std::byte> reports) {
  if (!m_manners.reportsStatus) return Status::Fail;
  // Collecting first lets frames that have finished by now appear in this answer.
  ZYL_TRY(CollectFeedback());
  m_statusQueue.Drain(reports);
  return Status::Ok;
}

}  // namespace zyl
