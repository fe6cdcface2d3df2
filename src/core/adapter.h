// One GPU as the host sees it: the services that all of its devices share.
#pragma once

#include <cstdint>
#include <memory>

#include "core/adapter/scaler_taps_notifier.h"
#include "runtime/settings.h"
#include "runtime/status.h"

namespace zyl {

class AdapterEvents;
class AsicCaps;
class CapManager;
class CMAdapterContext;
class CmStrategy;
class DecodeHWConfig;
class Device;
class DisplayTarget;
class Factory;
class PAVOManager;
class ResourceCollector;
class TweakingParams;
class VoltraneInterface;
struct AdapterExtension;
enum class CmStrategyKind : uint32_t;

class Adapter {
 public:
  virtual ~Adapter();

  // Copes with any part missing, so it also follows a failed start.
  void ReleaseResources();

  // Both hosts call these: after Device::Init, and before Device::ReleaseResources.
  void AttachDevice(Device& device);
  void DetachDevice(Device& device);
  // Ends the power changes that still refer to the device.
  void ForgetDevice(Device& device);

  // References are valid from a successful start to ReleaseResources.
  Registry& GetRegistry() const { return *m_pRegistry; }
  ResourceCollector& GetResourceCollector() const { return *m_pResourceCollector; }
  DisplayTarget& GetDisplayTarget() const { return *m_pDisplayTarget; }
  AdapterEvents& GetEvents() const { return *m_pEvents; }
  VoltraneInterface& GetPowerInterface() const { return *m_pPowerInterface; }
  TweakingParams& GetTweakingParams() const { return *m_pTweakingParams; }
  PAVOManager& GetPavoManager() const { return *m_pPavoManager; }
  CMAdapterContext& GetCmAdapterContext() const { return *m_pCmAdapterContext; }
  Factory& GetFactory() const { return *m_pFactory; }
  CapManager& GetCapManager() const { return *m_pCapManager; }
  CmStrategy& GetCmStrategy() const { return *m_pCmStrategy; }
  // None before the adapter is initialised, or after it is released.
  CmStrategy* FindCmStrategy() const { return m_pCmStrategy.get(); }
  AsicCaps& GetAsicCaps() const { return *m_pAsicCaps; }
  const ScalerTapsNotifier& GetScalerTapsNotifier() const { return m_scalerTapsNotifier; }
  DecodeHWConfig* GetDecodeHWConfig() const { return m_pDecodeHWConfig.get(); }
  bool HasExtension() const { return m_pExtension != nullptr; }
  CmStrategyKind GetCmStrategyKind() const { return m_cmStrategyKind; }

  // Whether one of the two public HEVC decoder profiles is on offer, which the HEVC encoders depend on.
  virtual bool OffersHevcDecoding() = 0;

 protected:
  explicit Adapter(CmStrategyKind wantedKind);

  // Runs once the host layer has made the registry and the resource collector.
  Status Init();

  // The host layer's objects, in the order in which Init asks for them. Null fails the start.
  virtual std::unique_ptr<DisplayTarget> AllocateDisplayTarget() = 0;
  virtual std::unique_ptr<AdapterEvents> AllocateEvents() = 0;
  virtual std::unique_ptr<VoltraneInterface> AllocatePowerInterface() = 0;
  virtual std::unique_ptr<TweakingParams> AllocateTweakingParams() = 0;
  virtual std::unique_ptr<PAVOManager> AllocatePavoManager() = 0;
  virtual std::unique_ptr<Factory> AllocateFactory() = 0;

  std::unique_ptr<Registry> m_pRegistry;
  std::unique_ptr<ResourceCollector> m_pResourceCollector;

 private:
  void ApplyLogSettings();
  Status CreateHostServices();
  Status CreateFeatureManager();
  Status CreateCmStrategy(CmStrategyKind kind);
  Status CreateChipObjects();

  CmStrategyKind m_cmStrategyKind;
  bool m_holdsLogLevels = false;
  ScalerTapsNotifier m_scalerTapsNotifier;
  std::unique_ptr<DisplayTarget> m_pDisplayTarget;
  std::unique_ptr<AdapterEvents> m_pEvents;
  std::unique_ptr<VoltraneInterface> m_pPowerInterface;
  std::unique_ptr<TweakingParams> m_pTweakingParams;
  std::unique_ptr<PAVOManager> m_pPavoManager;
  std::unique_ptr<CMAdapterContext> m_pCmAdapterContext;
  std::unique_ptr<Factory> m_pFactory;
  std::unique_ptr<CapManager> m_pCapManager;
  std::unique_ptr<CmStrategy> m_pCmStrategy;
  std::unique_ptr<DecodeHWConfig> m_pDecodeHWConfig;
  std::unique_ptr<AsicCaps> m_pAsicCaps;
  std::unique_ptr<AdapterExtension> m_pExtension;
};

}  // namespace zyl
