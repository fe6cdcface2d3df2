// The simulated chips: one row of facts for each variant that the driver tells apart.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "zyl/adapter_info.h"

namespace zyl::sim {

// What kind of work a queue takes, whichever of the kernel driver's names it goes by.
enum class EngineClass { Graphics, Decode, Jpeg, Encode, Other, None };

EngineClass ClassOf(EngineType type);
std::string_view NameOf(EngineClass engineClass);

struct Chip {
  struct Revisions {
    uint32_t family = 0;
    uint32_t first = 0;
    uint32_t last = 0;
  };

  std::string_view name;
  uint32_t family = 0;
  uint32_t revision = 0;
  std::array<Revisions, 2> covers{};  // the chips that behave as this one
  uint16_t deviceId = 0;
  uint32_t computeUnits = 0;
  uint32_t engineMegahertz = 0;
  uint32_t memoryMegahertz = 0;
  uint32_t memoryMebibytes = 0;
  std::string_view memoryType;
  std::span<const EngineType> engines;

  bool Has(EngineClass engineClass) const;
  bool Has(EngineType type) const;
};

std::span<const Chip> Chips();

// The variant's row, with the family and revision asked for.
std::optional<Chip> FindChip(uint32_t family, uint32_t revision);

// The adapter's key under the local machine. The driver's settings are in its subkey "DXVA".
inline constexpr std::string_view kAdapterKey = "SYSTEM\\CurrentControlSet\\Control\\Video\\Zyl\\0000";

HostAdapterInfo DescribeForHost(const Chip& chip);
KernelAdapterInfo DescribeForKernel(const Chip& chip);

// Nothing for a register that the chip does not let be read.
std::optional<uint32_t> ReadRegister(const Chip& chip, uint32_t index);

}  // namespace zyl::sim
