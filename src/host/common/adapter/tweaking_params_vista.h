// Reads the tuning tool's values from the memory that it shares with every process.
#pragma once

#include <array>
#include <memory>

#include "core/adapter/tweaking_params.h"
#include "platform/shared_memory.h"
#include "platform/thread.h"
#include "runtime/status.h"

namespace zyl {

class Registry;

class TweakingParamsVista final : public TweakingParams {
 public:
  static constexpr const char* kMemoryName = "TweakingParameterDataName";
  static constexpr const char* kMutexName = "TweakingParameterMutexName";
  static constexpr size_t kEntryCount = 1024;

  // The list ends at the first entry without a name.
  struct Entry {
    std::array<char, 60> name;
    float value;
  };

  // Stays inactive unless the setting TPActive is 1. Fails only when it is left attached half-way.
  Status Init(const Registry& registry);

 private:
  float Find(std::string_view name, float fallback) const override;

  std::unique_ptr<platform::SharedMemory> m_pMemory;
  std::unique_ptr<platform::NamedMutex> m_pMutex;
};

}  // namespace zyl
