/*
 * Turns a kernel's argument records into the textures, images and buffers that it receives, and
 * fits its routine to the geometry held in constants. Textures and images go by slot alone, a
 * buffer by address first. ApplyGeometry compares the constants with the dispatch before it wraps
 * the routine.
 */
#include "shaders/programs/kernel.h"

namespace zyl::programs::detail {
namespace {

// The registers of the geometry constants that kernels read.
constexpr int kGlobalSizeRegister = 0;
constexpr int kLocalSizeRegister = 1;
constexpr int kGroupCountRegister = 2;
constexpr int kGlobalOffsetRegister = 6;

}  // namespace

Texture Receive(ReadImage, const Launch& launch, const KernelArgument& argument) {
  return launch.Tex(ToInt(argument.slot));
}
Texture Receive(FilteredImage, const Launch& launch, const KernelArgument& argument) {
  return launch.Tex(ToInt(argument.slot));
}
Image Receive(WriteImage, const Launch& launch, const KernelArgument& argument) {
  return launch.Img(ToInt(argument.slot));
}

// Buffers that share a number are bound over all memory, and the argument holds the address.
Buffer ReceiveBuffer(const Launch& launch, const KernelArgument& argument) {
  // A load outside the bound constants also gives 0, which selects the slot.
  const auto address = launch.ConstBuf(kArgumentConstBuffer).LoadAt<uint64_t>(argument.offset);
  if (address != 0) return launch.bindings().memoryAt(address);
  const int slot = ToInt(argument.slot);
  return argument.memory == ArgumentMemory::Constant ? launch.ConstBuf(slot) : launch.Buf(slot);
}

Routine ApplyGeometry(const Launch& launch, Routine routine) {
  const auto geometry = [&](int r) { return launch.ConstBuf(kGeometryConstBuffer).Load<Int4>(r).xyz(); };
  if (geometry(kLocalSizeRegister) != launch.GroupSize() || geometry(kGroupCountRegister) != launch.Groups() ||
      geometry(kGlobalSizeRegister) != launch.Groups() * launch.GroupSize()) {
    throw Fault("the geometry constants differ from the dispatch");
  }
  const Int3 offset = geometry(kGlobalOffsetRegister);
  if (offset == Int3{}) return routine;
  // Testing the sign first keeps the subtraction from overflowing. With a global size of 64,
  // offsets up to 2147483583 pass.
  if (MinOf(offset) < 0 || MinOf(INT32_MAX - offset - geometry(kGlobalSizeRegister)) < 0) {
    throw Fault("the global offset is too large");
  }
  return GroupRoutine([offset, run = std::get<GroupRoutine>(std::move(routine))](Group& group) {
    // ForEachThread adds local to origin, so this shifts every thread id while group.id and
    // thread.local stay unshifted.
    group.origin += offset;
    run(group);
  });
}

}  // namespace zyl::programs::detail
