// What serves the requests that come through the extension channel. A channel is opened for one parser, by its code.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "runtime/status.h"

namespace zyl {

class Device;
class Surface;

// The parser that loads the companion encoder library.
inline constexpr uint32_t kLoaderParserCode = 1;

class FunctionParser {
 public:
  virtual ~FunctionParser() = default;

  virtual Status Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) = 0;
  virtual void Release(Device& device) = 0;
};

}  // namespace zyl
