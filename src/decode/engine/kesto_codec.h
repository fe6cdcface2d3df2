// The root of every codec: its messages to the engine, the frames in flight and the collection of their feedback.
#pragma once

#include <optional>
#include <vector>

#include "decode/engine/buffer_pool.h"
#include "decode/engine/decode_message.h"
#include "decode/engine/feedback.h"
#include "decode/session/compressed_buffer.h"
#include "decode/session/session_types.h"
#include "decode/submit/submission_record.h"

namespace zyl {

class KESTOFeedbackTracer;
class KESTOStatsTracker;

struct CodecSetup {
  Device& device;
  const DecodeModeInfo& mode;
  PictureSize size;
};

// One of the application's buffers, its size checked against its surface.
struct CodecBuffer {
  SurfaceFormatId kind{};
  Bytes data;
  Bytes storage;  // the whole surface
  uint32_t macroblockCount = 0;

  // The record, when the application declared exactly its size.
  template <typename Record>
  std::optional<Record> ReadExactly() const {
    return data.size() == sizeof(Record) ? ReadRecord<Record>(data) : std::nullopt;
  }
};

// What must be done to a decoded picture before it is the render target's.
enum class PostDecodeKind { None, Nv12ToYuy2, Yuy2ToNv12 };

// Per frame: BeginFrame, ExecuteBuffers once or more, DecodeSubmit, FillSubmissionRecord. A codec frees what it holds
// when it is destroyed, so it must not outlive its device.
class KESTOCodec {
 public:
  KESTOCodec(const KESTOCodec&) = delete;
  KESTOCodec& operator=(const KESTOCodec&) = delete;
  virtual ~KESTOCodec() = default;

  Status Initialize();

  // Both write into the control buffer, which the session then submits.
  Status SendCreateMessage();
  Status SendDestroyMessage();
  Surface& GetControlBuffer() const { return *m_pControlBuffer; }
  Surface* GetWorkBuffer() const { return m_pWorkBuffer.get(); }

  virtual Status BeginFrame();
  virtual Status ExecuteBuffers(DecodeBufferList buffers) = 0;
  virtual FrameStatus DecodeSubmit(Surface& target) = 0;
  // After a DecodeSubmit that answered Ok.
  virtual void FillSubmissionRecord(DecodeSubmissionRecord& record) const;

  // Set when the stream has changed or the engine has failed: the engine must be set up anew before the next frame,
  // with SetPictureSize between the destroy and the create message.
  bool GetDecodeErrorFlag() const { return m_streamChanged || m_decodeError; }
  Status SetPictureSize(PictureSize size);
  PictureSize GetPictureSize() const { return m_size; }

  Status QueryDecodeStatus(const Surface* pTarget, bool& done);
  Status QueryDXVAStatus(std::span<std::byte> reports);
  // Waits for the frames still in flight, so that the statistics have them all.
  Status CollectFeedbackStatistics();

  // For a codec whose pictures may come out in another format than the render target's.
  virtual PostDecodeKind GetPostDecodeProcessingKind(const Surface&) const { return PostDecodeKind::None; }
  virtual SurfaceFormatId GetTargetInfo() const;
  virtual SampleIndex GetDecodedSampleIndex() const { return SampleIndex::Frame; }

  // Smaller or shallower output than the stream's.
  virtual Status SetOutputScaling(PictureSize) { return Status::NotSupported; }
  void SetDownscaledSize(std::optional<PictureSize> size) { m_downscaledSize = size; }
  bool IsDownsampling() const { return m_downscaledSize.has_value(); }
  void Request8BitOutput(bool requested) { m_wants8BitOutput = requested; }
  void RequestHistogram(bool requested) { SetPictureFlag(engine::kTakeHistogram, requested); }

  void SetTarget(Surface* pTarget) { m_pTarget = pTarget; }
  uint32_t GetStreamHandle() const { return m_message.streamHandle; }
  void SetStreamHandle(uint32_t handle) { m_message.streamHandle = handle; }
  void SetStatsTracker(KESTOStatsTracker* pTracker) { m_pStatsTracker = pTracker; }
  void SetFeedbackTracer(KESTOFeedbackTracer* pTracer) { m_pFeedbackTracer = pTracer; }

 protected:
  // What sets a codec apart in the steps that the root takes for it.
  struct Manners {
    bool reportsStatus = false;
    bool sendsPerformanceMode = false;
    bool takesThirdPlane = false;
    uint32_t createLockFlags = 0;
  };

  KESTOCodec(const CodecSetup& setup, const Manners& manners);

  virtual MessageLayout CalculateMessageLayout() const = 0;
  virtual Status AllocateCompressedDataSurface() = 0;
  // For the stream's new size or references. After a mere engine failure, buffers that are large enough may stay.
  virtual Status ResizeContext(bool keepIfLargeEnough) = 0;
  virtual uint32_t GetContextSizeForCreate() const = 0;
  virtual Status WriteTargetDescription(Surface& target);

  // Calls `execute` for each buffer that has data, until one fails or is larger than its surface.
  template <typename Execute>
  static Status ForEachBuffer(DecodeBufferList buffers, Execute execute) {
    for (const CompressedBuffer* pBuffer : buffers) {
      if (!pBuffer || !pBuffer->GetDataAddress()) continue;
      const std::optional<Bytes> data = pBuffer->GetData();
      if (!data) return Status::Fail;
      ZYL_TRY(execute(CodecBuffer{pBuffer->GetFormat(), *data, pBuffer->GetStorage(), pBuffer->GetMacroblockCount()}));
    }
    return Status::Ok;
  }

  // Of the picture whose parameters have just come.
  void SetMessageSize(PictureSize size);
  void SetPictureFlag(engine::PictureFlag flag, bool set);
  void SetStatusReport(uint32_t feedbackNumber, const StatusReport& report);
  void NoteStreamSize(PictureSize size);
  void NoteStreamChange() { m_streamChanged = true; }
  void ClearDecodeError() { m_decodeError = false; }

  // Hands the message and an empty feedback to the engine's side, and counts the frame as in flight.
  Status QueueFrame(Surface& target);

  // The count for a ring that holds something of each frame in flight.
  uint32_t GetRingCount() const;

  Device& m_device;
  const DecodeHWConfig& m_config;
  const DecodeModeInfo& m_mode;
  PictureSize m_size;
  uint32_t m_alignment;  // of the reference pictures' pitch
  DecodeMessage m_message;
  Surface* m_pTarget = nullptr;
  std::optional<PictureSize> m_downscaledSize;
  bool m_wants8BitOutput = false;
  bool m_copyTarget = false;

 private:
  struct PendingFrame {
    const Surface* pTarget = nullptr;  // only ever compared: the application may have destroyed it
    Surface* pFeedback = nullptr;
    uint32_t feedbackNumber = 0;
    StatusReport report;
  };

  MessageForm ChooseMessageForm() const;
  bool IsPipelineFull() const { return m_pendingFrames.size() == m_framesInFlight; }
  Status CollectFeedback();
  Status CollectFinishedFrames();
  void DropOldestFrameIfFull();
  Status ReadFeedback(PendingFrame& frame);
  Status RecordFeedbackFailure();

  const Manners m_manners;
  const uint32_t m_framesInFlight;
  FeedbackFormat m_feedbackFormat;
  std::vector<std::byte> m_messageBytes;

  SurfacePtr m_pWorkBuffer;
  SurfacePtr m_pControlBuffer;
  KESTOBufferPool m_feedbackRing;
  KESTOBufferPool m_messageRing;

  std::vector<PendingFrame> m_pendingFrames;  // oldest first
  StatusReport m_statusReport;
  DxvaStatusReportQueue m_statusQueue;
  KESTOStatsTracker* m_pStatsTracker = nullptr;
  KESTOFeedbackTracer* m_pFeedbackTracer = nullptr;

  uint32_t m_feedbackFailures = 0;  // in a row
  bool m_streamChanged = false;
  bool m_decodeError = false;
  bool m_errorPending = false;
};

}  // namespace zyl
