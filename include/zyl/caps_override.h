// The private request by which an application reviews, and may replace, the feature manager's decisions.
#pragma once

#include <cstdint>

#include "zyl/layout.h"
#include "zyl/split_u64.h"

namespace zyl {

enum class CapsOverrideMode : uint32_t { PerQuery = 1, Table = 2 };

struct CapsOverrideEntry {
  uint32_t capability = 0;
  uint32_t value = 0;
};

// Entry k belongs to capability k + 1. The callback changes the values in place.
struct CapsOverrideNotice {
  uint32_t processorNumber = 0;
  uint32_t deviceNumber = 0;
  CapsOverrideEntry* entries = nullptr;
  uint32_t entryCount = 0;
};
ZYL_OFFSET(CapsOverrideNotice, entryCount, 16);

using CapsQueryCallback = uint32_t (*)(void* context, uint32_t capability, uint32_t value, uint32_t testContext,
                                       uint32_t offered);
using CapsTableCallback = void (*)(void* context, CapsOverrideNotice* notice);

enum class CmPrivateRequestKind : uint32_t { SetHook = 1, Command = 2 };

struct CapsOverrideHook {
  uint32_t size = sizeof(CapsOverrideHook);
  CmPrivateRequestKind kind = CmPrivateRequestKind::SetHook;
  CapsOverrideMode mode = CapsOverrideMode::PerQuery;
  SplitU64 callback{};  // of the mode's type
  SplitU64 context{};
};
ZYL_SIZE(CapsOverrideHook, 28);

struct CmPrivateCommand {
  static constexpr uint32_t kFirstRefresh = 1;  // 1 to 5 make the feature manager decide anew
  static constexpr uint32_t kLastRefresh = 5;
  static constexpr uint32_t kStoreValues = 6;

  uint32_t size = sizeof(CmPrivateCommand);
  CmPrivateRequestKind kind = CmPrivateRequestKind::Command;
  uint32_t command = 0;
  SplitU64 values[2]{};
  uint32_t store = 0;  // 0 clears the stored values
};
ZYL_SIZE(CmPrivateCommand, 32);
ZYL_OFFSET(CmPrivateCommand, values, 12);

}  // namespace zyl
