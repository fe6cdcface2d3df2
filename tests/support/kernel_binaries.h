// Kernel binaries as an application would bring them, for kernels that are in no table of the driver.
#pragma once

#include <functional>
#include <vector>

#include "shaders/kernels/chunks.h"
#include "shaders/kernels/kernel_arguments.h"

namespace zyl::test {

// What the simulated GPU runs. Each writes to global buffer 0.
enum class TestKernel : uint16_t {
  NoCode = 0,
  MultiplyAdd = 0xFF00,  // buffer 0 += float at argument offset 32 * buffer 1
  DumpConstants,         // 256 bytes each of constant buffers 0, 1 and 2
  SampleBetweenTexels,   // the first channel of texture 0, a quarter of the way from texel 0 to texel 1
};

using WriteChunks = std::function<void(ChunkWriter&)>;

KernelArgument GlobalPointer(const char* name, uint32_t number, uint32_t offset);

// One kernel named "test". The two functions add chunks to the kernel and to the program.
std::vector<std::byte> MakeKernelBinary(TestKernel code, const std::vector<KernelArgument>& arguments,
                                        const WriteChunks& inKernel = {}, const WriteChunks& inProgram = {});
// For `MultiplyAdd`: (sums, values, factor).
std::vector<std::byte> MultiplyAddBinary();

}  // namespace zyl::test
