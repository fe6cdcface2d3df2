#include "decode/session/kesto_session.h"

#include <utility>

#include "core/caps/cm_strategy.h"
#include "core/resource_collector.h"
#include "decode/codecs/codec_factory.h"
#include "decode/debug/feedback_tracer.h"
#include "decode/debug/stats_tracker.h"
#include "decode/decode_device.h"
#include "decode/jpeg/jpeg_command.h"
#include "decode/session/post_decode.h"
#include "decode/submit/kesto_command.h"
#include "platform/process.h"
#include "runtime/check.h"
#include "runtime/settings.h"
#include "runtime/telemetry.h"
#include "runtime/utility.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// What the scheduler is told of a stream, as WorkloadInfo::kind.
constexpr uint32_t kStreamOpened = 1;
constexpr uint32_t kStreamClosed = 2;
constexpr uint32_t kFrameRateChanged = 3;
constexpr uint32_t kAnySize = 0xFFFF;

constexpr uint32_t kFirstPictureRecordId = 2;

// What a telemetry record holds before the picture parameters.
struct FirstPictureHeader {
  uint32_t processId;
  PictureSize size;
  SurfaceFormatId format;
  DecodeMode mode;
};
ZYL_SIZE(FirstPictureHeader, 20);

uint32_t ToFramesPerSecond(uint32_t rateClass) {
  constexpr uint32_t kUnknown = 0xFFFFFFFF;
  constexpr uint32_t kRates[] = {60, kUnknown, 30, kUnknown, 24};
  return rateClass < std::size(kRates) ? kRates[rateClass] : kUnknown;
}

std::unique_ptr<DecodeCommand> MakeCommand(Device& device, DecodeMode mode) {
  const bool onJpegEngine = mode == DecodeMode::Mjpeg && device.GetResourceCollector().IsJpegEnginePresent() &&
                            DecodeConfigOf(device).HasSeparateJpegEngine();
  CmdBuf* pCmdBuf = device.GetCmdBuf(onJpegEngine ? JpegEngineOf(device) : DecodeEngineOf(device));
  if (!pCmdBuf) return nullptr;
  if (onJpegEngine) return Make<JPEGCommand>(*pCmdBuf);
  return Make<KESTOCommand>(*pCmdBuf);
}

bool CanDecode(const Device& device) { return device.GetDecodeHWConfig() && device.GetDeviceCapsQuery(); }

}  // namespace

KESTOSession::KESTOSession() = default;

KESTOSession::~KESTOSession() {
  ZYL_CHECK(!m_pKestoCommand, "Memory leak, m_pKestoCommand not deallocated");
  ZYL_CHECK(!m_pCodec, "Memory leak, m_pCodec not deallocated");
  ZYL_CHECK(!m_pKESTOStatsTracker, "Memory leak, m_pKESTOStatsTracker not deallocated");
  ZYL_CHECK(!m_pConverter, "Memory leak,  m_pYuy2ToNv12BltFilter not deallocated");
}

Status KESTOSession::Open(Device& device, const DecodeCreateParams& params) {
  if (!CanDecode(device)) return Status::Fail;
  if (m_pKestoCommand || IsTossed(device, DecodeDebugFlags::SkipOpen)) return Status::Ok;

  std::unique_ptr<DecodeCommand> pCommand = MakeCommand(device, params.mode);
  if (!pCommand) return Status::Fail;
  ZYL_TRY(pCommand->Init());
  m_pKestoCommand = std::move(pCommand);
  return Status::Ok;
}

Status KESTOSession::Create(Device& device, const DecodeCreateParams& params) {
  if (!CanDecode(device)) return Status::Fail;
  m_params = params;
  if (const Status status = CreateParts(device); status != Status::Ok) {
    Destroy(device);
    return status;
  }
  NotifyStreamState(device, {kStreamOpened, 0, params.picture.width, params.picture.height});
  m_initialized = true;
  return Status::Ok;
}

// May run on a thread of its own, which no entry point guards.
Status KESTOSession::CreateParts(Device& device) try {
  ZYL_TRY(CreateCodec(device));
  ZYL_TRY(CreateDiagnostics(device));
  if (!DecodeSettingsOf(device).delayedCreate) {
    ZYL_CHECK(!m_createMessageSent, "Create Msg was Sent");
    ZYL_TRY(SendCreateMessage(device));
  }
  return device.GetCmStrategy().RegisterDecodeStream(device, m_params, m_pCodec->GetStreamHandle());
} catch (const std::bad_alloc&) {
  return Status::Fail;
}

Status KESTOSession::CreateCodec(Device& device) {
  std::unique_ptr<KESTOCodec> pCodec = MakeCodec(device, m_params);
  if (!pCodec || pCodec->Initialize() != Status::Ok) return Status::Fail;
  if (m_pKestoCommand && m_pKestoCommand->GetContextId() != 0) pCodec->SetStreamHandle(m_pKestoCommand->GetContextId());
  m_pCodec = std::move(pCodec);
  return Status::Ok;
}

Status KESTOSession::CreateDiagnostics(Device& device) {
  const DecodeSettings& settings = DecodeSettingsOf(device);
  if (settings.profiling & (kRecordSubmissions | kRecordFeedback)) {
    m_pKESTOStatsTracker = Make<KESTOStatsTracker>();
    if (!m_pKESTOStatsTracker) return Status::Fail;
    ZYL_TRY(m_pKESTOStatsTracker->Open(Utility::GetLogPath(), m_pCodec->GetStreamHandle()));
    if (settings.profiling & kRecordFeedback) m_pCodec->SetStatsTracker(m_pKESTOStatsTracker.get());
  }
  if (settings.feedbackTracing) {
    m_pFeedbackTracer = Make<KESTOFeedbackTracer>(settings.feedbackTracing);
    if (!m_pFeedbackTracer || !m_pFeedbackTracer->HasTable()) return Status::Fail;
    m_pCodec->SetFeedbackTracer(m_pFeedbackTracer.get());
  }
  m_logger =
      KestoLoggerDbg({.mode = m_params.mode,
                      .streamHandle = m_pCodec->GetStreamHandle(),
                      .pStatsTracker = settings.profiling & kRecordSubmissions ? m_pKESTOStatsTracker.get() : nullptr,
                      .pFeedbackTracer = m_pFeedbackTracer.get()});
  return Status::Ok;
}

void KESTOSession::Destroy(Device& device) {
  if (!CanDecode(device) || IsTossed(device, DecodeDebugFlags::SkipDestroy)) return;

  if (m_pCodec && m_pKESTOStatsTracker) static_cast<void>(m_pCodec->CollectFeedbackStatistics());
  if (m_pKestoCommand) NotifyStreamState(device, {kStreamClosed, 0, kAnySize, kAnySize});
  if (m_pCodec) {
    // The feature manager forgets the stream even when the engine could not be told.
    if (device.GetResourceCollector().GetDecodeEngineState() == 0) static_cast<void>(SendDestroyMessage(device));
    if (m_initialized) device.GetCmStrategy().UnregisterDecodeStream(device, m_pCodec->GetStreamHandle());
  }

  m_initialized = false;
  m_pCodec.reset();
  m_pConverter.reset();
  if (m_pKestoCommand) m_pKestoCommand->Release();
  m_pKestoCommand.reset();
  m_logger = {};
  m_pKESTOStatsTracker.reset();
  m_pFeedbackTracer.reset();
  m_params.mode = DecodeMode::None;
  m_pRenderTarget = m_pDecodeTarget = nullptr;
}

void KESTOSession::NotifyStreamState(Device& device, const WorkloadInfo& state) {
  const bool onJpegRing = m_params.mode == DecodeMode::Mjpeg && DecodeConfigOf(device).UsesSecondRing();
  if (CmdBuf* pCmdBuf = device.GetCmdBuf(onJpegRing ? JpegEngineOf(device) : DecodeEngineOf(device))) {
    pCmdBuf->GetService().SetWorkloadInfo(state);
  }
}

Status KESTOSession::SendCreateMessage(Device& device) {
  if (m_createMessageSent) return Status::Ok;
  ZYL_TRY(m_pCodec->SendCreateMessage());
  m_logger.DumpCreateMessage(device, m_pCodec->GetControlBuffer());
  return SubmitControlMessage(device, true);
}

Status KESTOSession::SendDestroyMessage(Device& device) {
  ZYL_TRY(m_pCodec->SendDestroyMessage());
  m_logger.DumpDestroyMessage(device, m_pCodec->GetControlBuffer());
  return SubmitControlMessage(device, false);
}

Status KESTOSession::SubmitControlMessage(Device& device, bool creates) {
  if (IsTossed(device, DecodeDebugFlags::SkipSubmit)) return Status::Ok;
  if (!m_pKestoCommand) return Status::Fail;

  Surface& message = m_pCodec->GetControlBuffer();
  ZYL_TRY(m_pKestoCommand->Submit(device, {.pMessage = &message, .pWorkBuffer = m_pCodec->GetWorkBuffer()}, false));
  m_createMessageSent = creates;
  // The message went to the decode engine, so the wait leaves the graphics work alone: on the threaded strategy this
  // runs on the creation thread, while the host's thread may be writing or flushing the graphics command buffer.
  const SurfaceLock waitForEngine(device, message, lock_flag::kNoFlush);
  return Status::Ok;
}

Status KESTOSession::Reconfigure(Device& device, uint32_t width, uint32_t height) {
  ZYL_TRY(SendDestroyMessage(device));
  if (m_pKestoCommand) ZYL_TRY(m_pKestoCommand->ResizeDecodeTargetAccess(width, height));
  ZYL_TRY(m_pCodec->SetPictureSize({width, height}));
  return SendCreateMessage(device);
}

Status KESTOSession::SetRenderTarget(Device& device, Surface* pTarget) {
  m_pRenderTarget = pTarget;
  if (pTarget) pTarget->InvalidateShadowOnWrite(device, gpu_access::kWrite);
  SetDecodeTarget(pTarget);
  return Status::Ok;
}

void KESTOSession::SetDecodeTarget(Surface* pTarget) {
  m_pDecodeTarget = pTarget;
  if (m_initialized) m_pCodec->SetTarget(pTarget);
}

Status KESTOSession::BeginFrame(Device&) {
  ++m_pendingFrames;
  return Status::Ok;
}

Status KESTOSession::Execute(Device& device, DecodeBufferList buffers) {
  if (CanDecode(device) && IsTossed(device, DecodeDebugFlags::SkipExecute)) {
    m_executed = true;
    return Status::Ok;
  }
  if (!m_initialized) return Status::Fail;
  ZYL_TRY(SendCreateMessage(device));
  ZYL_TRY(BeginCodecFrame());

  m_logger.DumpStreamBuffers(buffers, m_frameIndex);
  const Status parsed = m_pCodec->ExecuteBuffers(buffers);
  if (m_firstFrameTelemetry) SendFirstFrameTelemetry(buffers);
  const Status targeted = ChooseDecodeTarget(device);
  device.GetCmStrategy().NotifyDecodeActivity(device);
  m_executed = true;
  return targeted == Status::Ok ? parsed : targeted;
}

Status KESTOSession::BeginCodecFrame() {
  if (m_codecFrameBegun) return Status::Ok;
  ZYL_TRY(m_pCodec->BeginFrame());
  m_codecFrameBegun = true;
  SetDecodeTarget(m_pRenderTarget);
  return Status::Ok;
}

// Asked after every call of a frame, since it may be a later one that reveals the stream's format.
Status KESTOSession::ChooseDecodeTarget(Device& device) {
  if (!IsPostDecodeProcessingRequired(device)) {
    SetDecodeTarget(m_pRenderTarget);
    return Status::Ok;
  }
  if (m_pDecodeTarget && m_pDecodeTarget != m_pRenderTarget) return Status::Ok;

  if (!m_pConverter) m_pConverter = Make<PostDecodeConverter>(device);
  SetDecodeTarget(m_pConverter ? m_pConverter->AcquireDecodeTarget(*m_pRenderTarget, m_pCodec->GetTargetInfo(),
                                                                   m_pCodec->GetDecodedSampleIndex())
                               : nullptr);
  return ToStatus(m_pDecodeTarget != nullptr);
}

void KESTOSession::SendFirstFrameTelemetry(DecodeBufferList buffers) {
  for (const CompressedBuffer* pBuffer : buffers) {
    if (!pBuffer || !pBuffer->GetDataAddress()) continue;
    m_firstFrameTelemetry = false;
    const std::optional<Bytes> data = pBuffer->GetData();
    if (!data || pBuffer->GetFormat() != SurfaceFormatId::PictureParamsData) continue;

    const FirstPictureHeader header{platform::CurrentProcessId(), m_pCodec->GetPictureSize(), m_pCodec->GetTargetInfo(),
                                    m_params.mode};
    std::vector<std::byte> payload(sizeof(header) + data->size());
    WriteRecord(payload, header);
    std::ranges::copy(*data, payload.begin() + sizeof(header));
    TelemetryLog::WriteRecord(TelemetryCategory::Decode, kFirstPictureRecordId, payload);
  }
}

FrameStatus KESTOSession::EndFrame(Device& device) {
  m_lastEndFrameStatus = DecodeFrame(device);
  return m_lastEndFrameStatus == FrameStatus::NothingSubmitted ? FrameStatus::Ok : m_lastEndFrameStatus;
}

FrameStatus KESTOSession::DecodeFrame(Device& device) {
  if (CanDecode(device) && IsTossed(device, DecodeDebugFlags::SkipEndFrame)) {
    m_executed = m_codecFrameBegun = false;
    return FrameStatus::NothingSubmitted;
  }
  if (!m_initialized || m_pendingFrames == 0) return FrameStatus::Fail;
  --m_pendingFrames;
  if (!m_executed) return FrameStatus::NothingSubmitted;
  m_executed = m_codecFrameBegun = false;

  ZYL_TRY(ToFrameStatus(FollowStreamChange(device)));
  if (!m_pDecodeTarget) return FrameStatus::Fail;
  m_pCodec->RequestHistogram(m_histograms[0].pBuffer != nullptr);
  const FrameStatus status = m_pCodec->DecodeSubmit(*m_pDecodeTarget);
  if (status == FrameStatus::NoPicture) m_logger.DumpDecodeTarget(device, m_pDecodeTarget, m_frameIndex);
  return status == FrameStatus::Ok ? ToFrameStatus(SubmitFrame(device)) : status;
}

Status KESTOSession::FollowStreamChange(Device& device) {
  if (!m_pCodec->GetDecodeErrorFlag() || device.GetRegistry().IsOn(Setting::HWKESTO_DisableMemSizeChange)) {
    return Status::Ok;
  }
  const PictureSize size = m_pCodec->GetPictureSize();
  if (size.Pixels() == 0) return Status::Fail;
  if (const Status status = Reconfigure(device, size.width, size.height); status != Status::Ok) {
    Destroy(device);
    return status;
  }
  return device.GetCmStrategy().UpdateDecodeStream(device, size.width, size.height, m_pCodec->GetStreamHandle());
}

Status KESTOSession::SubmitFrame(Device& device) {
  DecodeSubmissionRecord record;
  m_pCodec->FillSubmissionRecord(record);
  record.pHistogram = m_histograms[0].pBuffer;
  record.histogramOffset = m_histograms[0].dataOffset;
  m_logger.DumpSubmission(device, record, m_frameIndex);

  m_pRenderTarget->UpdateUnderlayStatus(device, false);
  AnnounceFrameRate(device);
  Status status = Status::Ok;
  if (!IsTossed(device, DecodeDebugFlags::SkipSubmit)) {
    status = m_pKestoCommand ? m_pKestoCommand->Submit(device, record, true) : Status::Fail;
  }
  if (status == Status::Ok) {
    OriginRecord origin = m_pDecodeTarget->Records().Get<OriginRecord>();
    origin.decodedByEngine = true;
    ZYL_CHECK(m_pDecodeTarget->Records().SetRecord(origin) == Status::Ok);
    m_logger.DumpResults(device, record, m_frameIndex);
  }
  device.GetFrameTimeTracker().MeasureFrameRate();
  return status;
}

void KESTOSession::AnnounceFrameRate(Device& device) {
  if (const auto rateClass = device.GetFrameTimeTracker().TakeChangedRateClass()) {
    NotifyStreamState(device, {kFrameRateChanged, ToFramesPerSecond(*rateClass)});
  }
}

void KESTOSession::AdvanceFrame(Device& device) {
  if (m_initialized) m_logger.DumpDecodeTarget(device, m_pDecodeTarget, m_frameIndex);
  ++m_frameIndex;
}

bool KESTOSession::IsPostDecodeProcessingRequired(Device&) {
  return m_initialized && m_pRenderTarget &&
         m_pCodec->GetPostDecodeProcessingKind(*m_pRenderTarget) != PostDecodeKind::None;
}

Status KESTOSession::PostDecodeSubmit(Device& device) {
  if (!m_initialized || !ZYL_CHECK(m_pRenderTarget)) return Status::Fail;
  if (!IsPostDecodeProcessingRequired(device)) return Status::Ok;
  if (!m_pDecodeTarget || m_pDecodeTarget == m_pRenderTarget) return Status::Fail;
  return m_pConverter->Convert(m_pCodec->GetPostDecodeProcessingKind(*m_pRenderTarget), *m_pRenderTarget,
                               *m_pDecodeTarget, m_pCodec->GetDecodedSampleIndex());
}

Status KESTOSession::QueryDXVAStatus(Device& device, std::span<std::byte> reports) {
  if (CanDecode(device) && IsTossed(device, DecodeDebugFlags::SkipDxvaStatus)) return Status::Ok;
  return m_initialized ? m_pCodec->QueryDXVAStatus(reports) : Status::Fail;
}

Status KESTOSession::QueryDecodeStatus(Device& device, const Surface* pTarget, bool& done) {
  if (CanDecode(device) && IsTossed(device, DecodeDebugFlags::SkipDecodeStatus)) return Status::Ok;
  return m_initialized ? m_pCodec->QueryDecodeStatus(pTarget, done) : Status::Fail;
}

Status KESTOSession::SetDecoderDownsampling(Device& device, const DecodePictureDesc& output) {
  if (!m_initialized) return Status::Fail;
  const DecodeHWConfig& config = DecodeConfigOf(device);
  const DecodePictureDesc& coded = m_params.picture;
  if (!config.ValidateDownsampling(m_params.mode, coded, output)) return Status::Fail;

  std::optional<PictureSize> scaled;
  if (output.width != coded.width || output.height != coded.height) {
    scaled = {AlignDown(output.width, 2), AlignDown(output.height, 2)};
    if (scaled->Pixels() == 0) return Status::Fail;
    if (config.Traits().downsamplingInCodec &&
        m_pCodec->SetOutputScaling({output.width, output.height}) != Status::Ok) {
      return Status::Fail;
    }
  }
  m_pCodec->SetDownscaledSize(scaled);
  m_pCodec->Request8BitOutput(output.format != SurfaceFormatId::P010 &&
                              config.IsBitDepthConversionAllowed(m_params.mode, coded.format, output.format));

  ZYL_CHECK(device.GetCmStrategy().UpdateDecodeDownsampling(device, output, m_pCodec->GetStreamHandle()) == Status::Ok,
            "CM Notification failure");
  return Status::Ok;
}

Status KESTOSession::SetHistogramBuffer(uint32_t index, uint32_t dataOffset, Surface* pBuffer) {
  if (!pBuffer || index >= m_histograms.size()) return Status::Fail;
  m_histograms[index] = {pBuffer, dataOffset};
  return Status::Ok;
}

Status KESTOSession::BeginDecodeTargetAccess(Device& device, const TargetAccessRequest& request, uint32_t& pitch) {
  return m_pKestoCommand ? m_pKestoCommand->BeginDecodeTargetAccess(device, request, pitch) : Status::Fail;
}

void KESTOSession::EndDecodeTargetAccess(Device&) {
  if (m_initialized && m_pKestoCommand) m_pKestoCommand->EndDecodeTargetAccess();
}

Status KESTOSession::SetVPLockAcceleration(bool enable) {
  if (m_pKestoCommand) m_pKestoCommand->SetVPLockAcceleration(enable);
  return ToStatus(m_pKestoCommand || m_initialized);
}

void KESTOSession::SetDecodeLockAcceleration(bool enable) {
  if (m_initialized && m_pKestoCommand) m_pKestoCommand->SetDecodeLockAcceleration(enable);
}

uint32_t KESTOSession::GetPictureWidth() const { return m_initialized ? m_pCodec->GetPictureSize().width : 0; }
uint32_t KESTOSession::GetPictureHeight() const { return m_initialized ? m_pCodec->GetPictureSize().height : 0; }

}  // namespace zyl
