// What every unit of the GPU works with while one command buffer runs: generation, registers, memory and threads.
#pragma once

#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "sim/gpu/registers.h"
#include "sim/gpu/worker_pool.h"
#include "sim/kernel/engine.h"

namespace zyl::sim::gpu {

// Those whose packets, descriptors or instructions differ.
enum class GpuGeneration { Moravel, Sindrel, Ruskel, Ostvald, Lussen };

// Programs, images, targets and the border-colour table are addressed in units of 256 bytes.
inline constexpr int kAddressUnitBits = 8;

// A kernel as it starts: its number, the argument constants that it reads, and the groups that run it.
struct KernelLaunch {
  uint32_t kernel = 0;
  std::vector<std::byte> arguments;
  Uint3 groups{};
  Uint3 groupSize{};
};
using KernelLaunchListener = std::function<void(const KernelLaunch&)>;
// A compute shader as it starts: its number, the grid constants that it reads first and the arguments after them.
struct ShaderLaunch {
  uint32_t shader = 0;
  std::vector<std::byte> grid;       // constant buffer 0 as bound
  std::vector<std::byte> arguments;  // constant buffer 1 as bound
  Uint3 groups{};
  Uint3 groupSize{};
  std::vector<uint64_t> bufferBytes;  // bound to each buffer as the program numbers them, 0 where none is
};
using ShaderLaunchListener = std::function<void(const ShaderLaunch&)>;
// Told the number of the pixel program of each draw.
using DrawListener = std::function<void(uint32_t pixelProgram)>;

// Every operation throws a Fault for memory that is not the submission's.
class Job {
 public:
  Job(const Submission& submission, Registers& registers, WorkerPool& workers,
      const KernelLaunchListener& kernelListener, const ShaderLaunchListener& shaderListener,
      const DrawListener& drawListener);

  GpuGeneration generation() const { return m_generation; }
  Registers& registers() const { return m_registers; }
  WorkerPool& workers() const { return m_workers; }
  const KernelLaunchListener& kernelListener() const { return m_kernelListener; }
  const ShaderLaunchListener& shaderListener() const { return m_shaderListener; }
  const DrawListener& drawListener() const { return m_drawListener; }

  std::span<std::byte> Memory(GpuAddress address, uint64_t size, const char* pWhat) const;
  std::span<std::byte> MemoryToEnd(GpuAddress address, const char* pWhat) const;
  // The row pitch in bytes with which the allocation was laid out; 0 for a buffer.
  uint32_t PitchAt(GpuAddress address, const char* pWhat) const;
  uint64_t TimeStamp() const;

  template <class T>
  T Read(GpuAddress address, const char* pWhat) const {
    T value;
    std::memcpy(&value, Memory(address, sizeof value, pWhat).data(), sizeof value);
    return value;
  }

  template <class T>
  void Write(GpuAddress address, const T& value, const char* pWhat) const {
    std::memcpy(Memory(address, sizeof value, pWhat).data(), &value, sizeof value);
  }

  // Descriptor tables travel in no-op packets, and end where their packet ends.
  void NoteEmbeddedData(std::span<const uint32_t> words) { m_embedded.push_back(words); }
  std::span<const uint32_t> EmbeddedTable(GpuAddress address) const;
  GpuAddress CommandBufferAddress() const { return m_submission.BufferAddress(); }

 private:
  const Submission& m_submission;
  Registers& m_registers;
  WorkerPool& m_workers;
  const KernelLaunchListener& m_kernelListener;
  const ShaderLaunchListener& m_shaderListener;
  const DrawListener& m_drawListener;
  GpuGeneration m_generation;
  std::vector<std::span<const uint32_t>> m_embedded;
};

}  // namespace zyl::sim::gpu
