// The two decision cores. They choose the same modes, and differ in how they get the decode engine its power.
#pragma once

#include <atomic>

#include "capability/feature_core.h"

namespace zyl {

// For the older chips, whose decode engine has a few power states.
class CMCore final : public FeatureCore {
 public:
  bool IsPlatformSupported() const override;
  uint32_t GetFeatureFlags() const override { return GetOptionWord(); }
  void UpdatePerformanceMode(Device& device) override;

 private:
  static void LimitJorvaleClocks(Device& device, bool decoding);
};

// For the later chips, whose decode engine takes a clock.
class AFSCore final : public FeatureCore {
 public:
  Status Create(Adapter& adapter) override;
  bool IsPlatformSupported() const override { return true; }
  uint32_t GetFeatureFlags() const override { return 0; }
  void UpdatePerformanceMode(Device& device) override;

 private:
  std::atomic<uint32_t> m_decodeClock = 0;  // as last asked for
};

}  // namespace zyl
