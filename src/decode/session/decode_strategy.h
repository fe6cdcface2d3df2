// How a host decoder drives its session: on the caller's thread, or with the creation moved to a thread of its own.
#pragma once

#include <memory>

#include "decode/session/kesto_session.h"

namespace zyl {

// The host owns both objects and tears down in the order Terminate, strategy, session.
class DecodeStrategy {
 public:
  explicit DecodeStrategy(KESTOSession& session) : m_session(session) {}
  virtual ~DecodeStrategy() = default;

  virtual Status Initialize(Device& device, const DecodeCreateParams& params) = 0;
  virtual void Terminate(Device& device) = 0;
  bool IsInitialized() const { return m_session.IsInitialized(); }

  Status SetRenderTarget(Device& device, Surface* pTarget);
  Status BeginFrame(Device& device);
  Status Execute(Device& device, DecodeBufferList buffers);
  virtual FrameStatus EndFrame(Device& device);
  void AdvanceFrame(Device& device);
  bool IsPostDecodeProcessingRequired(Device& device) { return m_session.IsPostDecodeProcessingRequired(device); }
  Status PostDecodeSubmit(Device& device) { return m_session.PostDecodeSubmit(device); }

  Status QueryDXVAStatus(Device& device, std::span<std::byte> reports) {
    return m_session.QueryDXVAStatus(device, reports);
  }
  Status QueryDecodeStatus(Device& device, const Surface* pTarget, bool& done) {
    return m_session.QueryDecodeStatus(device, pTarget, done);
  }

  Status SetDecoderDownsampling(Device& device, const DecodePictureDesc& output);
  Status SetHistogramBuffer(uint32_t index, uint32_t dataOffset, Surface* pBuffer) {
    return m_session.SetHistogramBuffer(index, dataOffset, pBuffer);
  }
  void ClearHistogramBuffer() { m_session.ClearHistogramBuffer(); }

  Status BeginDecodeTargetAccess(Device& device, const TargetAccessRequest& request, uint32_t& pitch);
  void EndDecodeTargetAccess(Device& device);
  virtual Status SetVPLockAcceleration(bool enable) { return m_session.SetVPLockAcceleration(enable); }
  virtual void SetDecodeLockAcceleration(bool enable) { m_session.SetDecodeLockAcceleration(enable); }

  FrameStatus GetLastEndFrameStatus() const { return m_session.GetLastEndFrameStatus(); }
  uint32_t GetPictureWidth() const { return m_session.GetPictureWidth(); }
  uint32_t GetPictureHeight() const { return m_session.GetPictureHeight(); }
  Surface* GetDecodeTarget();
  Surface* GetRenderTarget();

 protected:
  Status CreateDecoder(Device& device, const DecodeCreateParams& params);
  void DestroyDecoder(Device& device) { m_session.Destroy(device); }
  virtual void WaitForCreation() {}

  KESTOSession& m_session;
};

// A DecodeStrategyThreaded or a DecodeStrategyDirect, ready for Initialize; null when out of memory.
std::unique_ptr<DecodeStrategy> CreateDecodeStrategy(KESTOSession& session, bool threaded);

}  // namespace zyl
