/*
 * Makes and keeps the context, queue, programs and kernels with which the driver runs its own
 * compute work. A request for a kernel pulls in what it needs: GetKernel asks GetProgram, which
 * asks GetContext, and each result stays in a member so that later calls return it at once.
 * Initialize must run first, because it fills the table that GetKernel reads, and ReleaseResources
 * must run before destruction. Callers get plain pointers and no reference.
 */
#include "compute/object_manager.h"

#include "compute/programs/kernel.h"
#include "compute/queues/command_queue.h"
#include "core/device.h"
#include "runtime/check.h"
#include "shaders/kernels/kernel_binary.h"
#include "zyl/bits.h"

namespace zyl {

MoravelKolmObjectManager::MoravelKolmObjectManager(KernelTable table) : m_table(table) {}

MoravelKolmObjectManager::~MoravelKolmObjectManager() { ZYL_CHECK(!m_context && !m_queue); }

MoravelKolmObjectManager& MoravelKolmObjectManager::Of(Device& device) {
  return static_cast<MoravelKolmObjectManager&>(*device.GetKolmObjectManager());
}

Status MoravelKolmObjectManager::Initialize(Device&) {
  // Number 0 is skipped and its entry stays empty. A number that the table does not describe gets
  // an empty entry too, a gap that RegisterExternalKernel can fill.
  for (uint32_t number = 1; number < kKernelIdCount; ++number)
    m_entries[number] = DescribeKernel(m_table, static_cast<KernelId>(number)).value_or(KernelEntry{});
  return Status::Ok;
}

void MoravelKolmObjectManager::ReleaseResources(Device&) {
  for (Ref<KolmKernel>& kernel : m_kernels) kernel = {};
  for (Ref<KolmProgram>& program : m_programs) program = {};
  m_queue = {};
  m_context = {};
}

KolmContext* MoravelKolmObjectManager::GetContext(Device& device) {
  if (m_context) return m_context.get();
  // The context holds its own count on the info, so the info outlives this local reference.
  if (const Ref<KolmInfo> info = KolmInfo::Create(device)) m_context = KolmContext::Create(*info).object;
  ZYL_CHECK(m_context, "Failed to create KOLM context");
  return m_context.get();
}

KolmCommandQueue* MoravelKolmObjectManager::GetQueue(Device& device) {
  if (m_queue) return m_queue.get();
  if (KolmContext* pContext = GetContext(device))
    m_queue = KolmCommandQueue::Create(*pContext, cl::kQueueImmediate).object;
  ZYL_CHECK(m_queue, "Failed to create KOLM command queue");
  return m_queue.get();
}

KolmProgram* MoravelKolmObjectManager::GetProgram(Device& device, uint32_t number) {
  if (!ZYL_CHECK(number < kKernelProgramCount)) return nullptr;
  if (m_programs[number]) return m_programs[number].get();

  const std::vector<std::byte> builtIn = BuildKernelBinary(m_table, number);
  // A registered binary wins over the chip's own. The span may view builtIn, so that vector has to
  // live until the program is created.
  const std::span<const std::byte> binary = m_externalBinaries[number].empty() ? builtIn : m_externalBinaries[number];
  if (binary.empty()) return nullptr;

  Ref<KolmProgram> program;
  if (KolmContext* pContext = GetContext(device)) program = KolmProgram::CreateWithBinary(*pContext, binary).object;
  if (!ZYL_CHECK(program && program->Build() == cl::Error::Ok, "Failed to create/build KOLM program")) return nullptr;
  m_programs[number] = std::move(program);
  return m_programs[number].get();
}

KolmKernel* MoravelKolmObjectManager::GetKernel(Device& device, KernelId id) {
  const uint32_t number = ToUnderlying(id);
  if (!ZYL_CHECK(number < kKernelIdCount)) return nullptr;
  Ref<KolmKernel>& kernel = m_kernels[number];
  const KernelEntry& entry = m_entries[number];
  if (kernel || entry.program == 0 || !entry.name) return kernel.get();

  if (KolmProgram* pProgram = GetProgram(device, entry.program))
    kernel = KolmKernel::Create(*pProgram, entry.name).object;
  ZYL_CHECK(kernel, "Failed to create KOLM kernel");
  return kernel.get();
}

// Has to come before the first GetProgram for this number: a program that is already kept is
// returned without a look at the binaries.
void MoravelKolmObjectManager::RegisterExternalProgram(uint32_t number, std::span<const std::byte> binary) {
  if (!ZYL_CHECK(number != 0 && number < kKernelProgramCount)) return;
  ZYL_CHECK(m_externalBinaries[number].empty() && KernelsOfBinary(m_table, number).empty());
  m_externalBinaries[number] = binary;
}

// Has to come after Initialize, which overwrites the entries from 1 upwards.
void MoravelKolmObjectManager::RegisterExternalKernel(const KernelEntry& entry) {
  const uint32_t number = ToUnderlying(entry.id);
  if (!ZYL_CHECK(number != 0 && number < kKernelIdCount)) return;
  ZYL_CHECK(!m_entries[number].name);
  m_entries[number] = entry;
}

KernelId MoravelKolmObjectManager::FindKernelNumber(std::string_view name) const {
  // Empty entries have a null name, which must not reach the comparison.
  for (const KernelEntry& entry : m_entries)
    if (entry.name && entry.name == name) return entry.id;
  return KernelId::None;
}

}  // namespace zyl
