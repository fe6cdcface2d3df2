// Memory that every process which opens the same name shares.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace zyl::platform {

class SharedMemory {
 public:
  // Creates it, zero-filled, or opens it. Null on failure.
  static std::unique_ptr<SharedMemory> Open(const std::string& name, size_t bytes);
  virtual ~SharedMemory() = default;

  virtual std::span<std::byte> Bytes() = 0;
};

}  // namespace zyl::platform
