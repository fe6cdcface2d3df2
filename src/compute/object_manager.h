// The compute objects that the driver itself uses on a device. Each is made when first asked for, and then kept.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "compute/objects/base.h"
#include "core/device_parts.h"
#include "shaders/kernels/kernel_catalogue.h"

namespace zyl {

class MoravelKolmObjectManager final : public KolmObjectManager {
 public:
  explicit MoravelKolmObjectManager(KernelTable table);
  ~MoravelKolmObjectManager() override;

  static MoravelKolmObjectManager& Of(Device& device);

  KernelTable GetTable() const { return m_table; }

  Status Initialize(Device& device) override;
  void ReleaseResources(Device& device) override;

  // Null on failure, and without a report for what the chip does not have. The next call tries again.
  KolmContext* GetContext(Device& device);
  KolmCommandQueue* GetQueue(Device& device);
  KolmProgram* GetProgram(Device& device, uint32_t number);
  KolmKernel* GetKernel(Device& device, KernelId id);

  // These fill a gap in the chip's table. The binary and the name must outlive the manager.
  void RegisterExternalProgram(uint32_t number, std::span<const std::byte> binary);
  void RegisterExternalKernel(const KernelEntry& entry);

  // The first kernel of that name, or `None`.
  KernelId FindKernelNumber(std::string_view name) const;

 private:
  const KernelTable m_table;
  std::array<KernelEntry, kKernelIdCount> m_entries{};
  std::array<std::span<const std::byte>, kKernelProgramCount> m_externalBinaries{};

  Ref<KolmContext> m_context;
  Ref<KolmCommandQueue> m_queue;
  std::array<Ref<KolmProgram>, kKernelProgramCount> m_programs;
  std::array<Ref<KolmKernel>, kKernelIdCount> m_kernels;
};

}  // namespace zyl
