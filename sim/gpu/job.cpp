/*
 * Gives the GPU's units checked access to the submission's memory and finds the descriptor tables
 * inside the command buffer. Memory, MemoryToEnd and PitchAt turn an empty answer from the
 * submission into a Fault, so callers need no check of their own. EmbeddedTable depends on the
 * packets passed to NoteEmbeddedData before it is called.
 */
#include "sim/gpu/job.h"

#include "platform/clock.h"
#include "sim/gpu/fault.h"

namespace zyl::sim::gpu {
namespace {

GpuGeneration GenerationOf(const Chip& chip) {
  struct Row {
    uint32_t firstFamily;
    GpuGeneration generation;
  };
  using enum GpuGeneration;
  // The rows must stay in descending order, as the first match wins: family 135 skips 143 and 141
  // and gives Ruskel. Families below 120 fall through to Moravel.
  for (const Row& row : {Row{143, Lussen}, {141, Ostvald}, {130, Ruskel}, {120, Sindrel}}) {
    if (chip.family >= row.firstFamily) return row.generation;
  }
  return Moravel;
}

// The submission has reported why.
[[noreturn]] void FailUnreachable(const char* pWhat) { Fail("cannot reach the %s", pWhat); }

}  // namespace

Job::Job(const Submission& submission, Registers& registers, WorkerPool& workers,
         const KernelLaunchListener& kernelListener, const ShaderLaunchListener& shaderListener,
         const DrawListener& drawListener)
    : m_submission(submission),
      m_registers(registers),
      m_workers(workers),
      m_kernelListener(kernelListener),
      m_shaderListener(shaderListener),
      m_drawListener(drawListener),
      m_generation(GenerationOf(submission.GetChip())) {}

std::span<std::byte> Job::Memory(GpuAddress address, uint64_t size, const char* pWhat) const {
  const std::span<std::byte> memory = m_submission.Access(address, size, pWhat);
  if (memory.empty()) FailUnreachable(pWhat);
  return memory;
}

std::span<std::byte> Job::MemoryToEnd(GpuAddress address, const char* pWhat) const {
  const std::span<std::byte> memory = m_submission.AccessToEnd(address, pWhat);
  if (memory.empty()) FailUnreachable(pWhat);
  return memory;
}

uint32_t Job::PitchAt(GpuAddress address, const char* pWhat) const {
  const Allocation* pAllocation = m_submission.Find(address, 1, pWhat);
  if (!pAllocation) FailUnreachable(pWhat);
  return pAllocation->PitchAt(address);
}

std::span<const uint32_t> Job::EmbeddedTable(GpuAddress address) const {
  const auto* pFirst = reinterpret_cast<const uint32_t*>(MemoryToEnd(address, "descriptor table").data());
  // A launch's tables are among the last.
  for (auto data = m_embedded.rbegin(); data != m_embedded.rend(); ++data) {
    const uint32_t* pEnd = data->data() + data->size();
    // A start in the middle of a packet is allowed: word 4 of 16 gives the last 12 words, and a
    // start at the very end gives an empty table. The function object is needed because the
    // built-in comparison of pointers into different arrays has no specified result.
    if (std::less_equal()(data->data(), pFirst) && std::less_equal()(pFirst, pEnd)) return {pFirst, pEnd};
  }
  Fail("a descriptor table lies in no no-op packet");
}

uint64_t Job::TimeStamp() const { return platform::PerformanceCounter(); }

}  // namespace zyl::sim::gpu
