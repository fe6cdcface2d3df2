// What the runtime keeps of a kernel binary: its kernels with their arguments, samplers and code.
#pragma once

#include <array>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/status.h"
#include "shaders/kernels/kernel_arguments.h"
#include "shaders/shader_descriptor.h"
#include "zyl/compute/api.h"

namespace zyl {

// The most arguments that a kernel may take.
inline constexpr size_t kMaxKernelArguments = 64;

struct DornKernelArg {
  std::string name;
  ArgumentType type = ArgumentType::None;
  ArgumentAccess access = ArgumentAccess::None;
  uint32_t vectorSize = 0;
  uint32_t slot = 0;
  uint32_t constBuffer = 0;
  uint32_t constOffset = 0;
  ArgumentMemory memory = ArgumentMemory::None;
  uint32_t bufferNumber = 0;
  uint32_t alignment = 0;  // of what a pointer points to
  uint32_t isVolatile = 0;
  uint32_t isRestrict = 0;
  uint32_t isPointer = 0;

  // Bytes; 0 for what is neither a scalar nor a vector.
  uint32_t GetComponentSize() const;
  std::string GetTypeName() const;
  cl::AddressQualifier GetAddressQualifier() const;
};

struct DornSampler {
  std::string name;
  uint32_t slot = 0;
  uint32_t isLiteral = 0;  // otherwise the argument of the same name supplies it
  uint32_t value = 0;
};

struct DornKernel {
  std::string name;
  uint32_t localBytes = 0;
  uint32_t privateBytes = 0;
  std::optional<std::array<uint32_t, 3>> requiredGroupSize;
  std::vector<DornKernelArg> arguments;
  std::vector<DornSampler> samplers;
  uint32_t dataSegmentSlot = 0;
  // Two global buffers have the same number, so all are reached by address.
  bool sharesBufferNumber = false;

  uint32_t scratchSize = 0;
  std::vector<uint32_t> registers;
  std::vector<UserDataElement> userData;
  std::vector<std::byte> code;  // empty in a record that is only a name
};

// Constants that all the kernels of a program share.
struct DornDataSegment {
  enum class Location : uint32_t { None, ConstBuffer, RawBuffer };

  Location location = Location::None;
  uint32_t constBuffer = 0;
  std::vector<std::byte> bytes;
};

class DornProgram {
 public:
  using Bytes = std::span<const std::byte>;

  // Whether the bytes begin like a binary at all.
  static bool IsBinary(Bytes bytes);
  // Reads nothing outside the binary. After a failure the records are incomplete.
  Status ParseFile(Bytes binary);

  const std::list<DornKernel>& GetKernels() const { return m_kernels; }
  const DornKernel* FindKernel(std::string_view name) const;
  const DornDataSegment& GetDataSegment() const { return m_dataSegment; }

 private:
  bool ParseProgram(Bytes chunks);
  bool ParseDataSegment(Bytes chunks);
  bool ParseKernel(Bytes chunks);
  DornKernel* AddKernel(std::string_view name);

  std::list<DornKernel> m_kernels;
  DornDataSegment m_dataSegment;
};

}  // namespace zyl
