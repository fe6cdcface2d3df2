// Named values that a tuning tool outside the process may change while the driver runs.
#pragma once

#include <cstdint>
#include <string_view>

namespace zyl {

// Every getter gives `fallback` for a name that the tool has not set.
class TweakingParams {
 public:
  virtual ~TweakingParams() = default;

  // Filters ask dozens of times a frame, and while no tool is attached they are answered without a search.
  float GetFloat(std::string_view name, float fallback) const { return m_attached ? Find(name, fallback) : fallback; }
  bool GetBool(std::string_view name, bool fallback) const { return GetFloat(name, fallback ? 1.0f : 0.0f) > 0; }
  // These truncate toward zero.
  int64_t GetInt64(std::string_view name, int64_t fallback) const {
    return m_attached ? FindInt(name, fallback) : fallback;
  }
  int32_t GetInt(std::string_view name, int32_t fallback) const {
    return static_cast<int32_t>(GetInt64(name, fallback));
  }
  uint32_t GetUInt(std::string_view name, uint32_t fallback) const {
    return static_cast<uint32_t>(GetInt64(name, fallback));
  }
  // While the tool is attached, its values may change between any two questions.
  bool IsAttached() const { return m_attached; }

 protected:
  // The tool's value, or `fallback`, while one is attached.
  virtual float Find(std::string_view name, float fallback) const = 0;
  void SetAttached(bool attached) { m_attached = attached; }

 private:
  int64_t FindInt(std::string_view name, int64_t fallback) const;

  bool m_attached = false;
};

}  // namespace zyl
