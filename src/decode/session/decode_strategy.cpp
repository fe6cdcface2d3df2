#include "decode/session/decode_strategy.h"

#include <atomic>

#include "core/performance.h"
#include "core/surface/surface.h"
#include "decode/decode_device.h"
#include "platform/clock.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/threads/thread_object.h"

namespace zyl {
namespace {

constexpr uint32_t kDecodedFramesCounter = 2;

class DecodeStrategyDirect final : public DecodeStrategy {
 public:
  using DecodeStrategy::DecodeStrategy;

  Status Initialize(Device& device, const DecodeCreateParams& params) override {
    if (IsInitialized()) return Status::Fail;
    ZYL_TRY(SetRenderTarget(device, nullptr));
    ZYL_TRY(m_session.Open(device, params));
    return CreateDecoder(device, params);
  }

  void Terminate(Device& device) override { DestroyDecoder(device); }
};

// The host's create call returns before the engine is set up; a failure shows only in the calls that follow.
class DecodeStrategyThreaded final : public DecodeStrategy {
 public:
  using DecodeStrategy::DecodeStrategy;
  ~DecodeStrategyThreaded() override { WaitForCreation(); }

  Status Initialize(Device& device, const DecodeCreateParams& params) override;
  void Terminate(Device& device) override;
  FrameStatus EndFrame(Device& device) override;
  Status SetVPLockAcceleration(bool enable) override;
  void SetDecodeLockAcceleration(bool enable) override;

 private:
  void CreateDecoderThread(Device& device, const DecodeCreateParams& params);
  void WaitForCreation() override;
  void ApplyLockAcceleration();

  Mutex m_creationMutex;  // guards the thread object
  std::unique_ptr<ThreadObjectVista> m_pThread;
  bool m_threadStarted = false;
  // Until the thread has been joined. Every call of a frame waits for creation, which then costs no lock.
  std::atomic<bool> m_creationPending = false;

  Mutex m_wishMutex;  // guards the host's wishes, which wait for the session to exist
  bool m_vpLockAcceleration = false;
  bool m_decodeLockAcceleration = false;

  uint32_t m_throttledFrames = 0;
};

Status DecodeStrategyThreaded::Initialize(Device& device, const DecodeCreateParams& params) {
  if (m_threadStarted) return Status::Ok;
  ZYL_TRY(m_session.Open(device, params));
  ZYL_TRY(SetRenderTarget(device, nullptr));

  auto pThread = Make<ThreadObjectVista>();
  if (!pThread || !pThread->BeginThread([this, &device, params] { CreateDecoderThread(device, params); })) {
    return Status::Fail;
  }
  m_pThread = std::move(pThread);
  m_threadStarted = true;
  m_creationPending.store(true, std::memory_order_release);
  return Status::Ok;
}

void DecodeStrategyThreaded::CreateDecoderThread(Device& device, const DecodeCreateParams& params) {
  if (CreateDecoder(device, params) != Status::Ok) return;
  const std::scoped_lock lock(m_wishMutex);
  ApplyLockAcceleration();
}

void DecodeStrategyThreaded::WaitForCreation() {
  if (!m_creationPending.load(std::memory_order_acquire)) return;
  const std::scoped_lock lock(m_creationMutex);
  if (m_pThread) m_pThread->WaitForExit();
  m_pThread.reset();
  m_creationPending.store(false, std::memory_order_release);
}

void DecodeStrategyThreaded::Terminate(Device& device) {
  const std::scoped_lock lock(m_creationMutex);
  WaitForCreation();
  DestroyDecoder(device);
}

Status DecodeStrategyThreaded::SetVPLockAcceleration(bool enable) {
  const std::scoped_lock lock(m_wishMutex);
  m_vpLockAcceleration = enable;
  ApplyLockAcceleration();
  return Status::Ok;
}

void DecodeStrategyThreaded::SetDecodeLockAcceleration(bool enable) {
  const std::scoped_lock lock(m_wishMutex);
  m_decodeLockAcceleration = enable;
  ApplyLockAcceleration();
}

void DecodeStrategyThreaded::ApplyLockAcceleration() {
  if (!IsInitialized()) return;
  ZYL_CHECK(m_session.SetVPLockAcceleration(m_vpLockAcceleration) == Status::Ok);
  m_session.SetDecodeLockAcceleration(m_decodeLockAcceleration);
}

// Each of the first few frames is waited for, so that a stream's start does not flood the engine.
FrameStatus DecodeStrategyThreaded::EndFrame(Device& device) {
  const FrameStatus status = DecodeStrategy::EndFrame(device);
  if (!IsInitialized() || m_throttledFrames >= DecodeConfigOf(device).GetDelayedSubmissionCount()) return status;

  ++m_throttledFrames;
  if (Surface* pTarget = GetDecodeTarget()) {
    while (SurfaceLock(device, *pTarget, lock_flag::kDoNotWait | lock_flag::kNoFlush).GetStatus() == Status::Busy) {
      platform::Sleep(1);
    }
  }
  return status;
}

}  // namespace

Status DecodeStrategy::CreateDecoder(Device& device, const DecodeCreateParams& params) {
  const Status status = m_session.Create(device, params);
  ZYL_CHECK(status == Status::Ok);
  return status;
}

Status DecodeStrategy::SetRenderTarget(Device& device, Surface* pTarget) {
  if (pTarget) WaitForCreation();
  return m_session.SetRenderTarget(device, pTarget);
}

Status DecodeStrategy::BeginFrame(Device& device) {
  device.GetPerformance().IncrementSoftwareCounter(device, kDecodedFramesCounter);
  return m_session.BeginFrame(device);
}

Status DecodeStrategy::Execute(Device& device, DecodeBufferList buffers) {
  WaitForCreation();
  return m_session.Execute(device, buffers);
}

FrameStatus DecodeStrategy::EndFrame(Device& device) {
  WaitForCreation();
  return m_session.EndFrame(device);
}

void DecodeStrategy::AdvanceFrame(Device& device) {
  WaitForCreation();
  m_session.AdvanceFrame(device);
}

Status DecodeStrategy::SetDecoderDownsampling(Device& device, const DecodePictureDesc& output) {
  WaitForCreation();
  return m_session.SetDecoderDownsampling(device, output);
}

Status DecodeStrategy::BeginDecodeTargetAccess(Device& device, const TargetAccessRequest& request, uint32_t& pitch) {
  WaitForCreation();
  return m_session.BeginDecodeTargetAccess(device, request, pitch);
}

void DecodeStrategy::EndDecodeTargetAccess(Device& device) {
  WaitForCreation();
  m_session.EndDecodeTargetAccess(device);
}

Surface* DecodeStrategy::GetDecodeTarget() {
  WaitForCreation();
  return m_session.GetDecodeTarget();
}

Surface* DecodeStrategy::GetRenderTarget() {
  WaitForCreation();
  return m_session.GetRenderTarget();
}

std::unique_ptr<DecodeStrategy> CreateDecodeStrategy(KESTOSession& session, bool threaded) {
  if (threaded) return Make<DecodeStrategyThreaded>(session);
  return Make<DecodeStrategyDirect>(session);
}

}  // namespace zyl
