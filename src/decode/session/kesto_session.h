// The decoder session: owns one decoder's codec and command object and takes each frame from buffers to submission.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "decode/debug/kesto_logger.h"
#include "decode/session/compressed_buffer.h"
#include "decode/session/session_types.h"

namespace zyl {

class DecodeCommand;
class KESTOCodec;
class KESTOFeedbackTracer;
class KESTOStatsTracker;
class PostDecodeConverter;
struct WorkloadInfo;

// Driven through a DecodeStrategy: Open, Create; per frame SetRenderTarget, BeginFrame, Execute, EndFrame,
// AdvanceFrame and perhaps PostDecodeSubmit; Destroy. Takes no lock of its own.
class KESTOSession {
 public:
  KESTOSession();
  ~KESTOSession();

  Status Open(Device& device, const DecodeCreateParams& params);
  Status Create(Device& device, const DecodeCreateParams& params);
  void Destroy(Device& device);
  bool IsInitialized() const { return m_initialized; }

  Status SetRenderTarget(Device& device, Surface* pTarget);
  Status BeginFrame(Device& device);
  Status Execute(Device& device, DecodeBufferList buffers);
  FrameStatus EndFrame(Device& device);
  void AdvanceFrame(Device& device);
  bool IsPostDecodeProcessingRequired(Device& device);
  Status PostDecodeSubmit(Device& device);

  // Fills the buffer with the codec's DXVA status reports, newest first.
  Status QueryDXVAStatus(Device& device, std::span<std::byte> reports);
  // Whether the engine has finished with the target and has room for another frame.
  Status QueryDecodeStatus(Device& device, const Surface* pTarget, bool& done);

  Status SetDecoderDownsampling(Device& device, const DecodePictureDesc& output);
  Status SetHistogramBuffer(uint32_t index, uint32_t dataOffset, Surface* pBuffer);
  void ClearHistogramBuffer() { m_histograms = {}; }

  Status BeginDecodeTargetAccess(Device& device, const TargetAccessRequest& request, uint32_t& pitch);
  void EndDecodeTargetAccess(Device& device);
  Status SetVPLockAcceleration(bool enable);
  void SetDecodeLockAcceleration(bool enable);

  FrameStatus GetLastEndFrameStatus() const { return m_lastEndFrameStatus; }
  uint32_t GetFrameIndex() const { return m_frameIndex; }
  uint32_t GetPictureWidth() const;
  uint32_t GetPictureHeight() const;
  Surface* GetDecodeTarget() const { return m_pDecodeTarget; }
  Surface* GetRenderTarget() const { return m_pRenderTarget; }

 private:
  struct HistogramSlot {
    Surface* pBuffer = nullptr;
    uint32_t dataOffset = 0;
  };

  Status CreateParts(Device& device);
  Status CreateCodec(Device& device);
  Status CreateDiagnostics(Device& device);
  Status SendCreateMessage(Device& device);
  Status SendDestroyMessage(Device& device);
  Status SubmitControlMessage(Device& device, bool creates);
  Status Reconfigure(Device& device, uint32_t width, uint32_t height);
  Status BeginCodecFrame();
  Status ChooseDecodeTarget(Device& device);
  void SetDecodeTarget(Surface* pTarget);
  void SendFirstFrameTelemetry(DecodeBufferList buffers);
  FrameStatus DecodeFrame(Device& device);
  Status FollowStreamChange(Device& device);
  Status SubmitFrame(Device& device);
  void AnnounceFrameRate(Device& device);
  void NotifyStreamState(Device& device, const WorkloadInfo& state);

  DecodeCreateParams m_params;
  std::atomic<bool> m_initialized = false;  // set by the creation thread, polled by the host's
  bool m_createMessageSent = false;

  std::unique_ptr<DecodeCommand> m_pKestoCommand;
  std::unique_ptr<KESTOCodec> m_pCodec;
  std::unique_ptr<PostDecodeConverter> m_pConverter;
  std::unique_ptr<KESTOStatsTracker> m_pKESTOStatsTracker;
  std::unique_ptr<KESTOFeedbackTracer> m_pFeedbackTracer;
  KestoLoggerDbg m_logger;

  Surface* m_pRenderTarget = nullptr;
  Surface* m_pDecodeTarget = nullptr;  // the render target, unless the picture needs converting afterwards
  std::array<HistogramSlot, 4> m_histograms{};

  uint32_t m_frameIndex = 0;
  uint32_t m_pendingFrames = 0;
  bool m_executed = false;
  bool m_codecFrameBegun = false;
  bool m_firstFrameTelemetry = true;
  FrameStatus m_lastEndFrameStatus = FrameStatus::NothingSubmitted;
};

}  // namespace zyl
