/*
 * Turns the kernels that the catalogue lists for one table and program into a tree of tagged
 * chunks. BuildKernelBinary opens the file and program containers, and WriteKernel adds one
 * container per kernel, filled from the interface that InterfaceOf returns for its id. The lambdas
 * passed to Container write a chunk's contents, so the nesting of the calls is the nesting of the
 * data. In place of instructions a kernel carries a small header with its stage, table and number.
 */
#include "shaders/kernels/kernel_binary.h"

#include <string>

#include "shaders/kernels/chunks.h"
#include "shaders/kernels/kernel_code.h"
#include "shaders/kernels/kernel_interface.h"
#include "shaders/shader_code.h"
#include "shaders/shader_registers.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr std::string_view kToolVersion = ":3:1:111";
// Indexed by the value of the table, so the order must follow the enumerators; ruskel stands
// twice, for Ruskel and RuskelLate.
constexpr const char* kDeviceNames[] = {"moravel", "jorvale", "ruskel", "ruskel", "ostvald", "lussen10", "lussen21"};

// Every kernel declares one block of each kind of register.
constexpr uint32_t kVectorRegisters = 4;
constexpr uint32_t kScalarRegisters = 8;
constexpr uint32_t kResourceWord = 0xC0000;

// Name and slot derive from the image, so a texture and its sampler share a number: a filtered
// image called source in slot 1 gives sourceSampler in slot 1 with the value 0x4 | 0x20 = 0x24,
// and an unfiltered one has 0x14.
void WriteSampler(ChunkWriter& out, const KernelArgument& image) {
  using namespace sampler_literal;
  out.Container(ChunkTag::Sampler, [&] {
    out.Text(ChunkTag::SamplerName, std::string(image.name) + "Sampler");
    out.Value(ChunkTag::SamplerSlot, image.slot);
    out.Value(ChunkTag::SamplerIsLiteral, 1);
    out.Value(ChunkTag::SamplerValue, kClampToEdge | (image.isFiltered ? kLinear : kNearest));
  });
}

void WriteKernel(ChunkWriter& out, KernelTable table, const KernelEntry& entry) {
  const KernelInterface kernel = InterfaceOf(entry.id);
  out.Container(ChunkTag::Kernel, [&] {
    out.Text(ChunkTag::KernelName, entry.name);
    out.Bytes(ChunkTag::Version, std::as_bytes(std::span(kToolVersion)));
    out.Text(ChunkTag::DeviceName, kDeviceNames[ToUnderlying(table)]);
    out.Value(ChunkTag::LocalSize, kernel.localBytes);
    out.Value(ChunkTag::PrivateSize, 0);
    // All zeros stand for no required size, and then the chunk is left out.
    if (kernel.requiredGroupSize != Uint3{}) out.Value(ChunkTag::GroupSize, kernel.requiredGroupSize);
    for (const KernelArgument& argument : kernel.arguments) {
      if (argument.access == ArgumentAccess::Read) WriteSampler(out, argument);
      WriteArgument(out, argument);
    }
    WriteCodeAndState(out, table, kernel);
  });
}

}  // namespace

void WriteArgument(ChunkWriter& out, const KernelArgument& argument) {
  const bool isPointer = argument.memory != ArgumentMemory::None;
  out.Container(ChunkTag::Argument, [&] {
    out.Text(ChunkTag::ArgumentName, argument.name);
    out.Value(ChunkTag::ArgumentType, argument.type);
    out.Value(ChunkTag::ArgumentAccess, argument.access);
    out.Value(ChunkTag::VectorSize, argument.vectorSize);
    // The same field goes out under one of two tags: as a buffer number for a pointer, as a slot
    // for anything else.
    out.Value(isPointer ? ChunkTag::BufferNumber : ChunkTag::ArgumentSlot, argument.slot);
    out.Value(ChunkTag::ConstBufferNumber, kArgumentConstBuffer);
    out.Value(ChunkTag::ConstBufferOffset, argument.offset);
    out.Value(ChunkTag::MemoryType, argument.memory);
    out.Value(ChunkTag::DataAlignment, argument.alignment);
    out.Value(ChunkTag::IsPointer, uint32_t{isPointer});
  });
}

void WriteCodeAndState(ChunkWriter& out, KernelTable table, const KernelInterface& kernel) {
  // The last element must hold the highest registers, since its end gives the count: 6 + 2 = 8.
  const UserDataElement& last = std::end(kKernelUserData)[-1];
  const uint32_t userRegisters = last.startUserReg + last.regCount;
  const Uint3 threads = kernel.requiredGroupSize;
  const uint32_t registers[] = {kResourceWord, userRegisters << shader_reg::kUserRegCountShift, threads.x, threads.y,
                                threads.z};
  // The number is cut to 16 bits, so ids must stay below 65536.
  const CodeHeader code{.stage = CodeStage::Kernel, .table = table, .number = static_cast<uint16_t>(kernel.id)};
  out.Container(ChunkTag::CodeAndState, [&] {
    out.Value(ChunkTag::ScratchSize, 0);
    out.Value(ChunkTag::Registers, registers);
    out.Value(ChunkTag::UserElementCount, static_cast<uint32_t>(std::size(kKernelUserData)));
    out.Value(ChunkTag::UserElements, kKernelUserData);
    out.Value(ChunkTag::Instructions, code);
    out.Value(ChunkTag::VectorRegisterCount, kVectorRegisters);
    out.Value(ChunkTag::ScalarRegisterCount, kScalarRegisters);
  });
}

std::vector<std::byte> BuildKernelBinary(KernelTable table, uint32_t program) {
  const std::vector<KernelEntry> kernels = KernelsOfBinary(table, program);
  if (kernels.empty()) return {};
  ChunkWriter out;
  out.Container(ChunkTag::File, [&] {
    out.Container(ChunkTag::Program, [&] {
      for (const KernelEntry& kernel : kernels) WriteKernel(out, table, kernel);
    });
  });
  return out.Take();
}

}  // namespace zyl
