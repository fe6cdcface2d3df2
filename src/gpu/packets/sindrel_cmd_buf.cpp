/*
 * Turns register writes, cache syncs, DMA copies and conditional execution into packets for two
 * generations. The register writers choose a routing index from the first register of a run and
 * hand it to WriteRegisters; the user config one asks a virtual method, so a later generation can
 * change the choice alone. The Ruskel writers lay out their own fields and meet in EmitOnJpegRing.
 */
#include "gpu/packets/sindrel_cmd_buf.h"

#include "core/device.h"
#include "core/resource_collector.h"

namespace zyl {

void SindrelCmdBuf::WriteSeqContextRegs(uint32_t firstRegister, std::span<const uint32_t> values) {
  // One index serves the whole run, so a register that needs one must come first: 0xA2D6 written
  // as the second register of a run from 0xA2D5 would go out with index 0.
  uint32_t index = 0;
  if (firstRegister == cmd_reg::kContextPrimitiveGrouping) index = 1;
  if (firstRegister == cmd_reg::kPatchConfig) index = 2;
  if (firstRegister == cmd_reg::kRasterConfig && GetDevice().GetResourceCollector().UsesIndexedRasterConfig())
    index = 3;
  WriteRegisters(kContextSpace, firstRegister, values, index);
}

void SindrelCmdBuf::WriteSeqUConfigRegs(uint32_t firstRegister, std::span<const uint32_t> values) {
  WriteRegisters(kUConfigSpace, firstRegister, values, GetUConfigIndex(firstRegister));
}

uint32_t SindrelCmdBuf::GetUConfigIndex(uint32_t reg) const { return reg == cmd_reg::kPrimitiveType ? 1 : 0; }

void SindrelCmdBuf::WritePrimitiveType(PrimitiveType type) {
  // Each change of type also resets the grouping and patch registers, so a caller with its own
  // values must write them afterwards.
  WriteEach({{cmd_reg::kContextPrimitiveGrouping, 0xFF}, {cmd_reg::kPatchConfig, 0}});
  WritePrimitiveTypeRegister(type);
}

// Kept apart from WritePrimitiveType so that a later generation can write another grouping
// register first and still share this step.
void SindrelCmdBuf::WritePrimitiveTypeRegister(PrimitiveType type) {
  WriteOneUConfigReg(cmd_reg::kPrimitiveType, Field(ToUnderlying(type), 0, 6));
}

void SindrelCmdBuf::WriteWaitIdle() {
  // The event has to come before the sync, or dispatches still running could dirty the caches
  // again after it.
  WriteEventWriteCmd(gpu_event::kComputeIdle);
  WriteFullCacheSync();
}

void SindrelCmdBuf::WriteSurfaceSyncCmd(uint32_t size, uint32_t base, uint32_t control) {
  // The synchronisation packet does not wait for dispatches.
  if (IsComputeMode()) WriteEventWriteCmd(gpu_event::kComputeIdle);
  MoravelCmdBuf::WriteSurfaceSyncCmd(size, base, control);
}

void SindrelCmdBuf::WriteCondExecCmd(GpuLocation condition, uint32_t dwordCount) {
  // The shared part of the packet holds the condition; this generation appends a zero and the
  // count. The count has 14 bits, so at most 16383 dwords can depend on one condition.
  Packet packet = MakeCondExecPacket(condition);
  packet.fields.push_back(0);
  packet.fields.push_back(Field(dwordCount, 0, 14));
  Emit(packet);
}

void SindrelCmdBuf::WriteCpDma(const DmaCopy& copy) {
  CheckDma(copy);
  // For a fill, the source words carry the value itself in place of an address.
  const uint64_t source = copy.sourceSelect == DmaSelect::Data ? copy.data : copy.source.address;
  const uint32_t control = Field(copy.byFetcher, 0, 1) | Field(ToUnderlying(copy.destinationSelect), 20, 2) |
                           Field(ToUnderlying(copy.sourceSelect), 29, 2) | Field(copy.sync, 31, 1);
  Packet packet{Opcode::Dma,
                {control, Low32(source), High32(source), Low32(copy.destination.address),
                 High32(copy.destination.address), MakeDmaCountWord(copy)}};
  AddDmaAddresses(packet, copy, 2, 1);
  Emit(packet);
}

void SindrelCmdBuf::WriteInitialGraphicsState() {
  const ResourceCollector& collector = GetDevice().GetResourceCollector();
  // The two raster registers come from the collector and the target mask from this buffer; the
  // other values are fixed.
  WriteEach({{0xA100, kAllBits},
             {0xA2F9, 0x2C},
             {0xA204, 0x90000},
             {0xA205, 4},
             {0xA206, 0x300},
             {cmd_reg::kRasterConfig, collector.GetRasterConfig()},
             {cmd_reg::kRasterConfig1, collector.GetRasterConfig1()},
             {0xA30E, kAllBits},
             {0xA30F, kAllBits},
             {0xA001, 1},
             {0xA202, 0xCC0010},
             {cmd_reg::kTargetWriteMask, GetTargetWriteMask()},
             {0x2C07, 0xFFFF},
             {0x2C46, 0xFFFF},
             {0xA101, 0},
             {0xA102, 0}});
  WriteNumInstancesCmd(1);
}

void SindrelCmdBuf::WriteInitialComputeState() {
  WriteEach({{0x2E04, 0},
             {0x2E05, 0},
             {0x2E06, 0},
             {0x2E15, 0},
             {0x2E16, kAllBits},
             {0x2E17, kAllBits},
             {0x2E19, kAllBits},
             {0x2E1A, kAllBits},
             {cmd_reg::kComputeScratchSize, 0}});
  WriteComputeRegReset();
}

// The compute bit is set here whatever mode the buffer is in. The list holds eight fields, and the
// conditional write uses all eight, so a longer packet needs a larger list.
void RuskelCmdBuf::EmitOnJpegRing(Opcode opcode, const FixedList<uint32_t, 8>& fields) {
  Emit({.opcode = opcode, .fields = fields, .compute = true});
}

void RuskelCmdBuf::WriteRegData(uint32_t reg, uint32_t value) {
  // The zero is the upper half of the destination, which a register number does not need.
  EmitOnJpegRing(Opcode::WriteData, {kOneAddress, reg, 0, value});
}

void RuskelCmdBuf::WriteRegCopyImmediate(uint32_t reg, uint32_t value) {
  constexpr uint32_t kToPrivilegedRegister = 0x400;
  EmitOnJpegRing(Opcode::CopyData,
                 {kConfirm | kToPrivilegedRegister | ToUnderlying(DataSelect::Immediate), value, 0, reg, 0});
}

void RuskelCmdBuf::WriteWaitRegEqual(uint32_t reg, uint32_t reference, uint32_t mask) {
  // The register is cut to 16 bits here and not in WriteRegisterWait, because Ostvald passes 18
  // bits through the same helper.
  WriteRegisterWait(Field(reg, 0, 16), reference, mask);
}

// The wait ends when the register, masked, equals the reference. The reference must therefore have
// no bits outside the mask: with mask 0xF and reference 0x10 it would never end.
void RuskelCmdBuf::WriteRegisterWait(uint32_t registerField, uint32_t reference, uint32_t mask) {
  constexpr uint32_t kPollInterval = 4;
  EmitOnJpegRing(Opcode::WaitRegMem,
                 {ToUnderlying(CompareFunction::Equal), registerField, 0, reference, mask, kPollInterval});
}

void RuskelCmdBuf::WriteCondWriteReg(const ConditionalRegisterWrite& write) {
  const bool memory = write.writeSpace == PacketSpace::Memory;
  // A memory destination is rounded down to a dword, so 0x1007 becomes 0x1004, and keeps 40
  // address bits in the packet. A register destination keeps 16 bits, which leaves the upper word
  // 0.
  const uint64_t destination = memory ? AlignDown(write.writeAddress, 4) : Bits(write.writeAddress, 0, 16);
  EmitOnJpegRing(Opcode::CondWrite,
                 {ToUnderlying(CompareFunction::NotEqual) | Field(memory, 8, 1), Bits(write.poll, 0, 16), 0,
                  write.reference, write.mask, Low32(destination), Bits(destination, 32, 8), write.data});
}

}  // namespace zyl
