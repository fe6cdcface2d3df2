/*
 * Supplies small compute kernels in two halves that meet in a TestKernel number. The routines are
 * registered under that number before main() runs, and MakeKernelBinary() writes a program binary
 * whose code refers to it, so launching the binary's kernel runs the routine. The argument offsets
 * in the binary must agree with those the routine reads.
 */
#include "support/kernel_binaries.h"

#include "shaders/kernels/kernel_binary.h"
#include "shaders/programs/kernel.h"

namespace zyl::test {
namespace {

using programs::Thread;

// Follows the two buffer arguments, which start at offsets 0 and 16.
constexpr uint32_t kFactorOffset = 32;

void MultiplyAdd(const Thread& t) {
  const auto buffer = [&](uint32_t number) {
    // Must give the same slot and offset as the arguments in MultiplyAddBinary().
    return programs::detail::ReceiveBuffer(t, GlobalPointer("", number, 16 * number));
  };
  const float factor = t.ConstBuf(kArgumentConstBuffer).LoadAt<float>(kFactorOffset);
  // Each thread handles the element of its own x: a sum of 1, a value of 3 and a factor of 2 leave
  // 7.
  buffer(0).Store(t.id.x, buffer(0).Load<float>(t.id.x) + factor * buffer(1).Load<float>(t.id.x));
}

void DumpConstants(const Thread& t) {
  // One thread writes the whole dump, however many are launched.
  if (t.id != Int3{}) return;
  // Three constant buffers of 64 words each, end to end: word 70 of the output is word 6 of buffer
  // 1.
  for (int word = 0; word < 3 * 64; ++word) t.Buf(0).Store(word, t.ConstBuf(word / 64).Load<uint32_t>(word % 64));
}

// With normalized coordinates and two texels across, 0.375 lies a quarter of the way from the
// first center to the second, so linear filtering mixes them 3 to 1 and nearest filtering gives
// the first.
void SampleBetweenTexels(const Thread& t) { t.Buf(0).Store(0, t.Tex(0).Sample({0.375f, 0.5f}).x); }

template <auto body>
bool Register(TestKernel kernel) {
  programs::Register(programs::Numbering::Kernel, static_cast<uint16_t>(kernel),
                     [](const programs::Launch&) { return programs::detail::MakeRoutine(body); });
  return true;
}

// Initializing this constant is what registers the routines. Register() returns true each time, so
// the chain runs to its end.
[[maybe_unused]] const bool kRegistered = Register<MultiplyAdd>(TestKernel::MultiplyAdd) &&
                                          Register<DumpConstants>(TestKernel::DumpConstants) &&
                                          Register<SampleBetweenTexels>(TestKernel::SampleBetweenTexels);

}  // namespace

KernelArgument GlobalPointer(const char* name, uint32_t number, uint32_t offset) {
  return {.name = name,
          .type = ArgumentType::Float,
          .memory = ArgumentMemory::Global,
          .alignment = 4,
          .slot = number,
          .offset = offset};
}

std::vector<std::byte> MakeKernelBinary(TestKernel code, const std::vector<KernelArgument>& arguments,
                                        const WriteChunks& inKernel, const WriteChunks& inProgram) {
  ChunkWriter out;
  out.Container(ChunkTag::File, [&] {
    out.Container(ChunkTag::Program, [&] {
      out.Container(ChunkTag::Kernel, [&] {
        out.Text(ChunkTag::KernelName, "test");
        for (const KernelArgument& argument : arguments) WriteArgument(out, argument);
        // With NoCode the kernel still has its name and arguments, but nothing to run.
        if (code != TestKernel::NoCode) WriteCodeAndState(out, KernelTable::Moravel, {static_cast<KernelId>(code)});
        if (inKernel) inKernel(out);
      });
      // These chunks become siblings of the kernel, while those of `inKernel` go inside it, after
      // the code.
      if (inProgram) inProgram(out);
    });
  });
  return out.Take();
}

std::vector<std::byte> MultiplyAddBinary() {
  return MakeKernelBinary(TestKernel::MultiplyAdd,
                          {GlobalPointer("sums", 0, 0),
                           GlobalPointer("values", 1, 16),
                           {.name = "factor", .type = ArgumentType::Float, .offset = kFactorOffset}});
}

}  // namespace zyl::test
