// The tuning tool as it sets values for a driver whose setting TPActive is 1: the values stand until the tool goes.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shared_memory.h"

namespace zyl::test {

class TuningTool {
 public:
  // Replaces every value that was set before.
  void Set(const std::vector<std::pair<std::string_view, float>>& values);

 private:
  std::unique_ptr<platform::SharedMemory> m_pMemory;
};

}  // namespace zyl::test
