/*
 * Gathers descriptors into one table per kind, then emits them either straight into user-data
 * registers or as a block inside the command stream with a pointer to it. The Setup methods end in
 * Store, which keeps each table's count and its gaps in order. WriteImmed and WriteEmbedded read
 * the tables and announce every address through Relocate before they write the packet that holds
 * it. ResetTables comes before a new program's bindings; the kept textures outlast it, so that a
 * texture met again skips the building of its descriptors.
 */
#include "gpu/shading/constant_manager.h"

#include <algorithm>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using Table = ConstantManager::Table;

constexpr uint32_t kImageDwords = 8;
constexpr uint32_t kBufferDwords = 4;

// The top bits of the fourth dword hold an image's type, and are clear in a buffer.
bool IsImage(std::span<const uint32_t> descriptor) {
  // The size test comes first, so a sampler or a four-dword buffer is never taken for an image. An
  // empty eight-dword slot is all zero and therefore counts as a buffer.
  return descriptor.size() == kImageDwords && Bits(descriptor[3], 28, 4) != 0;
}

uint32_t CalculatePaddingDwordsForEmbeddedData(uint32_t byteOffset, uint32_t alignmentDwords) {
  // Counts in dwords from a byte offset. At byte 36 with an alignment of 8, dword 9 rounds up to
  // 16 and the padding is 7; an aligned offset needs none.
  return AlignUp(byteOffset / 4, alignmentDwords) - byteOffset / 4;
}

}  // namespace

ConstantManager::ConstantManager(ShaderGeneration generation) : m_lussen(IsLussen(generation)) {
  // Only these two tables can hold images, so their slots are eight dwords wide even for a buffer.
  // The others keep the default of four.
  for (Table table : {Table::Resource, Table::Uav}) m_tables[ToUnderlying(table)].entryDwords = kImageDwords;
}

// Every launch starts here, so what was bound stays in the tables: what lies past a table's count is never read.
void ConstantManager::ResetTables() {
  for (DescriptorTable& table : m_tables) table.count = 0;
  // The formats have no count to hide old values behind, so they must be cleared: GetExportFormats
  // reads as many targets as it is asked for.
  m_outputFormats = {};
}

// Slots may be set in any order, and setting one again replaces it. The descriptor must be as long
// as the table's entries, which the array types of the Setup methods ensure.
void ConstantManager::Store(Table kind, uint32_t slot, const Allocation* allocation,
                            std::span<const uint32_t> descriptor) {
  if (!ZYL_CHECK(slot < kTableCapacity)) return;
  DescriptorTable& table = m_tables[ToUnderlying(kind)];
  // The slots that this one passes over are bound to nothing.
  if (slot > table.count) {
    // With a count of 2 and a slot of 5 in the resource table, this clears words 16 to 39 and
    // allocations 2 to 4. Without it, leftovers of an earlier program would come back to life once
    // the count passes them.
    std::fill(&table.words[table.count * table.entryDwords], &table.words[slot * table.entryDwords], 0);
    std::fill(&table.allocations[table.count], &table.allocations[slot], nullptr);
  }
  std::copy(descriptor.begin(), descriptor.end(), &table.words[slot * table.entryDwords]);
  table.allocations[slot] = allocation;
  table.count = std::max(table.count, slot + 1);
}

void ConstantManager::SetupResource(const Allocation* allocation, const ResourceDescriptor& descriptor, uint32_t slot) {
  Store(Table::Resource, slot, allocation, descriptor);
}

void ConstantManager::SetupUav(const Allocation* allocation, const ResourceDescriptor& descriptor, uint32_t slot) {
  Store(Table::Uav, slot, allocation, descriptor);
}

void ConstantManager::SetupSampler(const SamplerDescriptor& descriptor, uint32_t slot) {
  // A sampler holds no address, so it has no allocation, and Relocate passes over its table.
  Store(Table::Sampler, slot, nullptr, descriptor);
}

void ConstantManager::SetupConstBuffer(const Allocation* allocation, const BufferDescriptor& descriptor,
                                       uint32_t slot) {
  Store(Table::ConstBuffer, slot, allocation, descriptor);
}

void ConstantManager::SetupInternalGlobalBuffer(const Allocation* allocation, const BufferDescriptor& descriptor,
                                                uint32_t slot) {
  Store(Table::InternalGlobalBuffer, slot, allocation, descriptor);
}

void ConstantManager::SetupVertexShaderConstBuffer(const Allocation* allocation, const BufferDescriptor& descriptor) {
  Store(Table::VertexShaderConstBuffer, 0, allocation, descriptor);
}

void ConstantManager::SetupVertexBuffer(const Allocation* allocation, const BufferDescriptor& descriptor) {
  Store(Table::VertexBuffer, 0, allocation, descriptor);
}

Status ConstantManager::SetupSamplerState(Device& device, uint32_t slot, const SamplerState& state) {
  constexpr uint32_t kLussenAlwaysSet = 1 << 29;
  constexpr uint32_t kBorderFromTable = 3u << 30;

  const uint32_t mode = ToUnderlying(state.addressMode);
  // This profiling switch overrides the filter that the caller chose.
  const bool unfiltered = device.GetBltProfilingSettings().profiling & BltProfilingSettings::kPointFiltering;
  const uint32_t filter = ToUnderlying(unfiltered ? TextureFilter::Nearest : state.filter);
  // The mode is repeated for each axis: a mode of 2 gives 2 | 2 << 3 | 2 << 6 = 0x92. The filter
  // is likewise written twice.
  SamplerDescriptor descriptor = {
      Field(mode, 0, 3) | Field(mode, 3, 3) | Field(mode, 6, 3), 0,
      Field(filter, 20, 2) | Field(filter, 22, 2) | (m_lussen ? kLussenAlwaysSet : 0),
      Field(slot, 0, 12),  // its entry in the border-colour table
  };
  // The comparison relies on the border modes standing last in AddressMode. Without a colour, or a
  // device table to put it in, the sampler keeps the border type of zero. A failure returns before
  // SetupSampler, so the slot then stays as it was.
  if (state.addressMode >= AddressMode::ClampHalfBorder && state.borderColor && device.GetBorderColor()) {
    ZYL_TRY(device.GetBorderColor()->SetBorderColor(device, slot, *state.borderColor));
    descriptor[3] |= kBorderFromTable;
  }
  SetupSampler(descriptor, slot);
  return Status::Ok;
}

void ConstantManager::SetupOutputFormat(uint32_t exportFormat, uint32_t target) {
  if (ZYL_CHECK(target < m_outputFormats.size())) m_outputFormats[target] = exportFormat;
}

uint32_t ConstantManager::GetExportFormats(uint32_t targetCount) const {
  uint32_t formats = 0;
  // Target 0 takes the lowest bits: formats 4 and 9 for targets 0 and 1 give 0x94. The word has
  // room for eight targets.
  for (uint32_t target = 0; target < targetCount; ++target) formats |= Field(m_outputFormats[target], 4 * target, 4);
  return formats;
}

// Call this after the resource and the sampler have been set up at the same slot, since it copies
// what the tables hold now. A slot not set reads as zeros and a null allocation.
void ConstantManager::KeepTexture(uint32_t slot, const TextureSetup& setup) {
  if (slot >= kTableCapacity) return;
  const DescriptorTable& resources = m_tables[ToUnderlying(Table::Resource)];
  const DescriptorTable& samplers = m_tables[ToUnderlying(Table::Sampler)];
  KeptTexture& kept = m_keptTextures[slot];
  kept.setup = setup;
  std::ranges::copy(resources.Entry(slot), kept.resource.begin());
  kept.allocation = resources.AllocationAt(slot);
  std::ranges::copy(samplers.Entry(slot), kept.sampler.begin());
}

bool ConstantManager::SetupKeptTexture(uint32_t slot, const TextureSetup& setup) {
  // A slot that has kept nothing holds an empty optional, which equals no setup. On false the
  // tables are untouched, and the caller has to build the descriptors itself.
  if (slot >= kTableCapacity || m_keptTextures[slot].setup != setup) return false;
  const KeptTexture& kept = m_keptTextures[slot];
  SetupResource(kept.allocation, kept.resource, slot);
  SetupSampler(kept.sampler, slot);
  return true;
}

// Announces the address in the descriptor at `slot`, which will stand `position` dwords into the next packet.
void ConstantManager::Relocate(CmdBuf& cmdBuf, Table kind, uint32_t slot, uint32_t position,
                               Placement placement) const {
  using enum RelocationKind;
  if (kind == Table::Sampler) return;
  const DescriptorTable& table = m_tables[ToUnderlying(kind)];
  const Allocation* allocation = table.AllocationAt(slot);
  const std::span<const uint32_t> descriptor = table.Entry(slot);

  const bool uav = kind == Table::Uav;
  // Before Lussen, a UAV table in the command stream has its own relocation kind for a buffer's
  // high word, and its unbound slots are not announced at all.
  const bool oldUavTable = uav && placement == Placement::Embedded && !m_lussen;
  if (oldUavTable && !allocation) return;

  // The address spans the first two dwords of the descriptor, so its high part stands one dword
  // after the low one.
  RelocatedWord low{descriptor[0], BufferLow, position};
  RelocatedWord high{descriptor[1], oldUavTable ? DmaDestinationHigh : BufferHigh, position + 1};
  if (IsImage(descriptor)) {
    low.kind = uav ? TargetBase : ImageBase;
    high.kind = uav ? TargetBaseHigh : ImageBaseHigh;
    // Before Lussen an image is announced by its low word alone. On Lussen it falls through and
    // both words are announced, as for a buffer.
    if (!m_lussen) return cmdBuf.AddSurfaceHandle({allocation, low});
  }
  cmdBuf.AddSurfaceWideHandle({allocation, low, high});
}

void ConstantManager::WriteImmed(CmdBuf& cmdBuf, Table kind, uint32_t firstReg, uint32_t regCount,
                                 uint32_t slot) const {
  constexpr uint32_t kPacketHeadDwords = 2;

  // Slot and count can come from an application's kernel binary.
  if (!ZYL_CHECK(slot < kTableCapacity)) return;
  const std::span<const uint32_t> descriptor = m_tables[ToUnderlying(kind)].Entry(slot);
  ZYL_CHECK(regCount == (IsImage(descriptor) ? kImageDwords : kBufferDwords));
  // Keeps first() below within the entry even when the check above has failed: eight registers
  // asked of a four-dword table become four.
  regCount = std::min(regCount, static_cast<uint32_t>(descriptor.size()));

  // Tested before Relocate, so that no address is announced for a packet that is then not written.
  // The descriptor follows two head dwords, hence its position of 2.
  if (!cmdBuf.HasRoom(kPacketHeadDwords + regCount)) return;
  Relocate(cmdBuf, kind, slot, kPacketHeadDwords, Placement::Immediate);
  cmdBuf.WriteSeqShaderRegs(firstReg, descriptor.first(regCount));
}

void ConstantManager::WriteEmbedded(CmdBuf& cmdBuf, Table kind, uint32_t firstReg, uint32_t regCount) const {
  constexpr uint32_t kPointerPacketDwords = 4;
  ZYL_CHECK(regCount == 2);
  const DescriptorTable& table = m_tables[ToUnderlying(kind)];
  const std::span<const uint32_t> words = std::span(table.words).first(table.count * table.entryDwords);

  // The table follows the packet's header and its padding.
  const uint32_t packetOffset = cmdBuf.GetWriteOffset();
  // The 4 added bytes are the packet's header. At offset 100 the header ends at dword 26, which
  // rounds up to 32: the padding is 6, the lead 7, and the table starts at byte 100 + 4 * 7 = 128.
  const uint32_t padding = CalculatePaddingDwordsForEmbeddedData(packetOffset + 4, kind == Table::Sampler ? 4 : 8);
  const uint32_t lead = 1 + padding;
  // The room is claimed for both packets together, so the table never goes in without the pointer
  // to it.
  if (!cmdBuf.HasRoom(lead + static_cast<uint32_t>(words.size()) + kPointerPacketDwords)) return;

  // The positions count from the start of the next packet, so this loop must run before
  // WriteEmbeddedData moves the write offset.
  for (uint32_t slot = 0; slot < table.count; ++slot)
    Relocate(cmdBuf, kind, slot, lead + slot * table.entryDwords, Placement::Embedded);
  cmdBuf.WriteEmbeddedData(padding, words);
  // Uses the offset taken before the data was written, as the table lies behind the current end of
  // the buffer.
  cmdBuf.WriteShaderRegOffset(firstReg, packetOffset + 4 * lead);
}

}  // namespace zyl
