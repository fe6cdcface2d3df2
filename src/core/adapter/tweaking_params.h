// Named values that a tuning tool outside the process may change while the driver runs.
#pragma once

#include <cstdint>
#include <string_view>

namespace zyl {

// Every getter gives `fallback` for a name that the tool has not set.
class TweakingParams {
 public:
  virtual ~TweakingParams() = default;

  virtual float GetFloat(std::string_view name, float fallback) const = 0;
  bool GetBool(std::string_view name, bool fallback) const { return GetFloat(name, fallback ? 1.0f : 0.0f) > 0; }
  // These truncate toward zero.
  int64_t GetInt64(std::string_view name, int64_t fallback) const;
  int32_t GetInt(std::string_view name, int32_t fallback) const {
    return static_cast<int32_t>(GetInt64(name, fallback));
  }
  uint32_t GetUInt(std::string_view name, uint32_t fallback) const {
    return static_cast<uint32_t>(GetInt64(name, fallback));
  }
};

}  // namespace zyl
