// The arguments of the command packets that take more than a few.
#pragma once

#include <cstdint>

#include "core/surface/allocation.h"

namespace zyl {

// One register of a shader's constant buffer.
struct ShaderConstant {
  uint32_t index = 0;
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;
};

enum class PrimitiveType : uint32_t { PointList = 1, RectList = 17 };

enum class PacketSpace : uint32_t { Register = 0, Memory = 1 };

enum class CompareFunction : uint32_t {
  Always = 0,
  Less = 1,
  LessEqual = 2,
  Equal = 3,
  NotEqual = 4,
  GreaterEqual = 5,
  Greater = 6,
};

namespace gpu_event {
inline constexpr uint32_t kComputeIdle = 7;
inline constexpr uint32_t kBottomOfPipe = 40;
}  // namespace gpu_event

enum class EndOfPipeData : uint32_t { None = 0, Value32 = 1, Value64 = 2, Timestamp = 3 };

// A write that happens when all earlier work is done.
struct EndOfPipeWrite {
  uint32_t event = gpu_event::kBottomOfPipe;
  EndOfPipeData select = EndOfPipeData::None;
  uint32_t interruptSelect = 0;
  uint64_t data = 0;
  GpuLocation destination;
};

// In register space the address is the register's number.
struct WaitCondition {
  PacketSpace space = PacketSpace::Memory;
  CompareFunction function = CompareFunction::Equal;
  GpuLocation poll;
  uint32_t reference = 0;
  uint32_t mask = 0xFFFFFFFF;
};

// Writes `data` when the polled word, masked, compares as asked with `reference`.
struct ConditionalWrite {
  const Allocation* allocation = nullptr;  // holds both addresses
  uint64_t pollAddress = 0;
  uint64_t writeAddress = 0;
  uint32_t mask = 0xFFFFFFFF;
  uint32_t data = 0;
  CompareFunction function = CompareFunction::Equal;
  PacketSpace writeSpace = PacketSpace::Memory;
  PacketSpace pollSpace = PacketSpace::Memory;
  uint32_t reference = 0;
};

// The two ends of a word copy and the destination of a data write.
enum class DataSelect : uint32_t { Register = 0, Memory = 1, Immediate = 5, MemoryUncached = 5 };

struct DataWrite {
  GpuLocation destination;
  DataSelect select = DataSelect::Memory;
  bool oneAddress = false;
  uint32_t engine = 0;
  bool confirm = false;
};

// An end that is not memory carries its register number or its value as the address.
struct DataCopy {
  DataSelect sourceSelect = DataSelect::Memory;
  GpuLocation source;
  DataSelect destinationSelect = DataSelect::Memory;
  GpuLocation destination;
  bool twoWords = false;
  bool confirm = false;
};

enum class DmaSpace : uint32_t { Memory = 0, Register = 1 };
enum class DmaSelect : uint32_t { Address = 0, SharedData = 1, Data = 2 };

// A copy, or with `DmaSelect::Data` a fill, by the command processor.
struct DmaCopy {
  GpuLocation destination;
  DmaSpace destinationSpace = DmaSpace::Memory;
  DmaSelect sourceSelect = DmaSelect::Address;
  DmaSelect destinationSelect = DmaSelect::Address;
  uint32_t data = 0;
  GpuLocation source;
  DmaSpace sourceSpace = DmaSpace::Memory;
  uint32_t byteCount = 0;
  bool sync = false;       // later packets wait for the copy
  bool byFetcher = false;  // the fetching stage copies, not the executing one
};

// On the JPEG ring: writes `data` when the polled register, masked, differs from `reference`.
struct ConditionalRegisterWrite {
  uint64_t poll = 0;
  uint32_t reference = 0;
  uint32_t mask = 0xFFFFFFFF;
  PacketSpace writeSpace = PacketSpace::Memory;
  uint64_t writeAddress = 0;
  uint32_t data = 0;
};

}  // namespace zyl
