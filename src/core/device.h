// What both hosts' devices share: everything a video call needs on one adapter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/adapter.h"
#include "core/caps/cm_context.h"
#include "core/cmd/engine.h"
#include "core/device_parts.h"
#include "core/owned.h"
#include "runtime/bytes.h"
#include "runtime/events.h"
#include "runtime/mutex.h"
#include "runtime/status.h"
#include "runtime/threads/event_object.h"
#include "zyl/escape.h"

namespace zyl {

class BltSrv;
class CmdBuf;
class CmdBufSrv;
class Demo;
class DeviceCapsInfo;
class DeviceCapsQuery;
class EncodeSurfaceSync;
class EngineSessionTable;
struct HevcEncConfig;
class JPEGDecoder;
class Performance;
class PresentNotifier;
class PresentService;
class SarnConfig;
class ShaderManagerBase;
class SurfaceSrv;
class TilingManager;

// The host operations that must not overlap with themselves. The numbers are those of their event types.
enum class DeviceLock : uint32_t { VideoProcess = 0, DecodeEndFrame = 1, Overlay = 2, DecoderLifetime = 3, Escape = 4 };

// Whether the kernel-mode driver must idle the GPU before it serves an escape.
enum class EscapeAccess { Software, Hardware };

class Device : public ZylEventReceiver {
 public:
  static constexpr size_t kLocks = 5;

  ~Device() override;

  // Never releases on failure: the host calls ReleaseResources, which copes with any part missing.
  virtual Status Init();
  virtual void ReleaseResources();

  void HandleEvent(const ZylEvent& event) override;

  // Escapes to the kernel-mode driver answer kEscapeOk on success. The output goes in with what the caller put there.
  virtual uint32_t Escape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output,
                          EscapeAccess access) = 0;
  template <EscapeRequest Request>
  uint32_t Send(const Request& request, typename Request::Reply& reply, EscapeAccess access = EscapeAccess::Software) {
    return Escape(Request::kCode, BytesOf(request), WritableBytesOf(reply), access);
  }
  // The reply, or nothing when the escape fails.
  template <EscapeRequest Request>
  std::optional<typename Request::Reply> Query(const Request& request, EscapeAccess access = EscapeAccess::Software) {
    typename Request::Reply reply{};
    if (Send(request, reply, access) != kEscapeOk) return std::nullopt;
    return reply;
  }

  // 0 when the kernel-mode driver does not answer.
  virtual uint32_t ReadRegister(uint32_t index);
  // Neither host lets user mode write a register.
  void WriteRegister(uint32_t /*index*/, uint32_t /*value*/) {}
  virtual Status SetFullScreenOptimization(bool /*on*/) { return Status::Fail; }
  // Null where the host lets no compositor present by itself.
  virtual PresentService* GetPresentService() { return nullptr; }
  virtual PresentNotifier* GetPresentNotifier() { return nullptr; }
  // Null where the host does not track the encode engines' use of surfaces.
  virtual EncodeSurfaceSync* GetEncodeSurfaceSync() { return nullptr; }
  // Whether the host spreads the device over several GPUs, and whether those take turns with the frames.
  virtual bool IsLinkedDevice() { return false; }
  virtual bool AlternatesFrames() { return false; }
  // The host's scheduler sets the clocks: they are read from the adapter's table and not requested by escape.
  bool UsesCachedClocks() const;
  // What the encoders tell clients of the GPU's pace now: its engine clock in MHz and its activity, both as the power
  // interface reads them (zero where it keeps no count).
  struct EncodePerformanceFigures {
    uint32_t engineClock = 0;
    uint32_t activity = 0;
  };
  Status GetEncodePerformanceFigures(EncodePerformanceFigures& figures);

  // The lock that a host entry holds around its operation and the two phases of its event.
  Mutex& GetLock(DeviceLock id) { return m_locks[static_cast<size_t>(id)]; }
  // A second set, of which the escapes take theirs.
  Mutex& GetMutex(DeviceLock id) { return m_mutexes[static_cast<size_t>(id)]; }
  void LockMutex(DeviceLock id) { GetMutex(id).lock(); }
  void UnlockMutex(DeviceLock id) { GetMutex(id).unlock(); }

  // Marks the event's operation as running or as over, for WaitWhileProcessing.
  void SetOperationPhase(const ZylEvent& event);
  // False when the operation is still running after the time-out.
  bool WaitWhileProcessing(DeviceLock operation, uint32_t timeoutMs);

  // An application's private request to the feature manager, and its way to read back what it has stored there.
  Status HandleCmPrivateRequest(std::span<const std::byte> request);
  static Status ReadCmPrivateValues(std::span<std::byte> record);

  uint32_t GetSerialNumber() const { return m_serialNumber; }

  // The adapter and its services.
  Adapter& GetAdapter() const { return *m_pAdapter; }
  Registry& GetRegistry() const { return m_pAdapter->GetRegistry(); }
  ResourceCollector& GetResourceCollector() const { return m_pAdapter->GetResourceCollector(); }
  Factory& GetFactory() const { return m_pAdapter->GetFactory(); }
  CapManager& GetCapManager() const { return m_pAdapter->GetCapManager(); }
  CmStrategy& GetCmStrategy() const { return m_pAdapter->GetCmStrategy(); }
  PAVOManager& GetPavoManager() const { return m_pAdapter->GetPavoManager(); }
  TweakingParams& GetTweakingParams() const { return m_pAdapter->GetTweakingParams(); }
  DecodeHWConfig* GetDecodeHWConfig() const { return m_pAdapter->GetDecodeHWConfig(); }
  // The setting's raw value: 0xFFFFFFFF when it is not set.
  uint32_t GetRegistryValue(Setting setting) const;

  // The device's own parts. References are valid from a successful start to ReleaseResources.
  CmdBuf* GetCmdBuf(Engine engine) const;  // null when the host has no service for the engine
  CmdBuf& GetGraphicsCmdBuf() const { return *m_cmdBufs[0]; }
  SurfaceSrv& GetSurfaceSrv() const { return *m_pSurfaceSrv; }
  BltSrv& GetBltSrv() const { return *m_pBltSrv; }
  ShaderManagerBase& GetShaderManager() const { return *m_pShaderManager; }
  TilingManager* GetTilingManager() const { return m_pTilingManager.get(); }  // null on the hardware emulator
  BorderColorTable* GetBorderColor() const { return m_pBorderColor.get(); }
  KolmObjectManager* GetKolmObjectManager() const { return m_pKolmObjectManager.get(); }
  Performance& GetPerformance() const { return *m_pPerformance; }
  Performance* FindPerformance() const { return m_pPerformance.get(); }  // null while the device starts and stops
  Demo& GetDemo() const { return *m_pDemo; }
  EngineSessionTable& GetEngineSessionTable() const { return *m_pEngineSessionTable; }
  CMDeviceContext& GetCmDeviceContext() { return m_cmContext; }
  const CMDeviceContext& GetCmDeviceContext() const { return m_cmContext; }
  JPEGDecoder* GetJpegDecoder() const { return m_pJpegDecoder.get(); }  // null until the first JPEG query
  void SetJpegDecoder(Owned<JPEGDecoder> pDecoder) { m_pJpegDecoder = std::move(pDecoder); }
  FrameTimeTracker& GetFrameTimeTracker() { return m_frameTimeTracker; }
  const BltProfilingSettings& GetBltProfilingSettings() const { return m_bltProfiling; }
  BltProfilingSettings& GetBltProfilingSettings() { return m_bltProfiling; }
  DynamicContrastStore& GetDynamicContrastStore() { return m_dynamicContrastStore; }
  DeviceValueList& GetValueList() { return m_valueList; }
  AppProfile* GetAppProfile() const { return m_pAppProfile.get(); }

  // The engines' settings; null until the host has made them.
  DeviceCapsQuery* GetDeviceCapsQuery() const { return m_pDeviceCapsQuery.get(); }
  DeviceCapsInfo* GetDeviceCapsInfo() const { return m_pDeviceCapsInfo.get(); }
  const SarnConfig* GetSarnConfig() const { return m_pSarnConfig.get(); }
  const HevcEncConfig* GetHevcEncConfig() const { return m_pHevcEncConfig.get(); }

 protected:
  // A host whose device owns the adapter passes null here and sets m_pAdapter before Init.
  explicit Device(Adapter* adapter);

  // Null when there is no memory.
  virtual std::unique_ptr<CmdBufSrv> CreateCmdBufSrv(Engine engine) = 0;

  // The last step of both hosts' start: makes DeviceCapsInfo, SarnConfig and HevcEncConfig.
  Status InitEncoderSettings();

  // The host makes these, before or after Init; ReleaseResources deletes them.
  Adapter* m_pAdapter;
  std::unique_ptr<AppProfile> m_pAppProfile;
  std::unique_ptr<SurfaceSrv> m_pSurfaceSrv;
  std::unique_ptr<BltSrv> m_pBltSrv;
  std::unique_ptr<DeviceCapsQuery> m_pDeviceCapsQuery;

 private:
  Status CreateCmdBufs();
  Status CreateServices();
  Status CreateTilingManager();
  void ReleaseCmdBufs();
  void RegisterEvents();
  void UnregisterEvents();

  const uint32_t m_serialNumber;
  bool m_eventsRegistered = false;
  std::array<Mutex, kLocks> m_locks;
  std::array<Mutex, kLocks> m_mutexes;
  std::array<EventObjectVista, kLocks> m_idleEvents;

  std::array<std::unique_ptr<CmdBufSrv>, kEngineCount> m_cmdBufSrvs;
  std::array<std::unique_ptr<CmdBuf>, kEngineCount> m_cmdBufs;
  std::unique_ptr<EngineSessionTable> m_pEngineSessionTable;
  std::unique_ptr<ShaderManagerBase> m_pShaderManager;
  std::unique_ptr<TilingManager> m_pTilingManager;
  std::unique_ptr<Demo> m_pDemo;
  std::unique_ptr<BorderColorTable> m_pBorderColor;
  std::unique_ptr<Performance> m_pPerformance;
  std::unique_ptr<KolmObjectManager> m_pKolmObjectManager;

  std::unique_ptr<DeviceCapsInfo> m_pDeviceCapsInfo;
  std::unique_ptr<SarnConfig> m_pSarnConfig;
  std::unique_ptr<HevcEncConfig> m_pHevcEncConfig;

  Owned<JPEGDecoder> m_pJpegDecoder;
  CMDeviceContext m_cmContext{*this};
  FrameTimeTracker m_frameTimeTracker;
  BltProfilingSettings m_bltProfiling;
  DeviceValueList m_valueList;
  DynamicContrastStore m_dynamicContrastStore{};
};

}  // namespace zyl
