// The escape by which the kernel-mode driver reads or writes one registry value.
#pragma once

#include <array>
#include <cstdint>

#include "zyl/layout.h"

namespace zyl {

#pragma pack(push, 4)
struct RegistryRequest {
  enum class Function : uint32_t { Read = 0x40010D, Write = 0x400116 };
  static constexpr uint32_t kLocalMachine = 0x80000002;

  uint32_t size = 96;
  uint32_t headerSize = 16;
  Function function = Function::Read;
  std::array<uint32_t, 2> reserved0{};
  uint32_t bodySize = 80;
  uint32_t valueType = 0;
  const char* valueName = nullptr;
  uint32_t dataSize = 0;
  uint32_t reserved1 = 0;
  void* data = nullptr;             // filled by a read; text arrives as UTF-16
  const char* keySuffix = nullptr;  // below the adapter's key
  uint32_t root = kLocalMachine;
  std::array<uint32_t, 9> reserved2{};
};
#pragma pack(pop)
ZYL_SIZE(RegistryRequest, 100);
ZYL_OFFSET(RegistryRequest, valueName, 28);
ZYL_OFFSET(RegistryRequest, data, 44);
ZYL_OFFSET(RegistryRequest, root, 60);

struct RegistryReply {
  uint32_t size = 80;
  std::array<uint32_t, 20> reserved{};
};
ZYL_SIZE(RegistryReply, 84);

}  // namespace zyl
