/*
 * Builds the packets whose layout changes from the Ruskel class beneath it and inherits all the
 * rest. Surface syncs and end-of-pipe writes use the wide opcodes, and the register packets go out
 * through the inherited EmitOnJpegRing, except for the JPEG register packet, which is two raw
 * dwords without a header. GetUConfigIndex is called back from the inherited WriteSeqUConfigRegs,
 * so a change to it affects every run written there.
 */
#include "gpu/packets/ostvald_cmd_buf.h"

#include <array>

#include "runtime/check.h"

namespace zyl {
namespace {

// Register numbers grew to 18 bits.
constexpr uint32_t RegisterField(uint32_t reg) { return Field(reg, 0, 18); }

}  // namespace

uint32_t OstvaldCmdBuf::GetUConfigIndex(uint32_t reg) const {
  // RegisterSpace::Offset puts the index in bits 28 to 31: register 0xC258 with index 4 gives
  // 0x40000258.
  return reg == cmd_reg::kPrimitiveGrouping ? 4 : RuskelCmdBuf::GetUConfigIndex(reg);
}

void OstvaldCmdBuf::WritePrimitiveType(PrimitiveType type) {
  WriteOneUConfigReg(cmd_reg::kPrimitiveGrouping, 0x000D00FF);
  WritePrimitiveTypeRegister(type);
}

void OstvaldCmdBuf::WriteSurfaceSyncCmd(uint32_t size, uint32_t base, uint32_t control) {
  // The zeros are the upper halves of size and base. This does not pass through SindrelCmdBuf, so
  // no kComputeIdle event precedes the packet.
  WriteSurfaceSyncPacket(Opcode::WideSurfaceSync, {control | kSyncByExecutor, size, 0, base, 0, kSyncPollInterval});
}

void OstvaldCmdBuf::WriteEventWriteEopCmd(const EndOfPipeWrite& write) {
  const auto [allocation, address] = write.destination;
  ZYL_CHECK(address % 4 == 0);
  const uint32_t selects = Field(write.interruptSelect, 24, 3) | Field(ToUnderlying(write.select), 29, 3);
  const uint32_t fields[] = {MakeEndOfPipeEventWord(write),
                             selects,
                             Low32(address),
                             High32(address),
                             Low32(write.data),
                             High32(write.data),
                             0};
  // The 3 counts the header: header 0, event word 1, selects 2, low address 3, with the high
  // address right behind it. Moving a field means changing this index too.
  Emit(Opcode::WideEndOfPipe, fields, {allocation, 3, RelocationKind::EndOfPipeLow, RelocationKind::EndOfPipeHigh});
}

void OstvaldCmdBuf::WriteRegData(uint32_t reg, uint32_t value) {
  EmitOnJpegRing(Opcode::WriteData, {kOneAddress, RegisterField(reg), value});
}

void OstvaldCmdBuf::WriteRegCopyImmediate(uint32_t reg, uint32_t value) {
  EmitOnJpegRing(Opcode::CopyData, {kConfirm | ToUnderlying(DataSelect::Immediate), value, 0, RegisterField(reg), 0});
}

void OstvaldCmdBuf::WriteWaitRegEqual(uint32_t reg, uint32_t reference, uint32_t mask) {
  WriteRegisterWait(RegisterField(reg), reference, mask);
}

void OstvaldCmdBuf::WriteCondWriteReg(const ConditionalRegisterWrite& write) {
  // The destination space goes in as its own two-bit value, where Ruskel sets a single bit for
  // memory.
  const uint32_t control = ToUnderlying(CompareFunction::NotEqual) | Field(ToUnderlying(write.writeSpace), 8, 2);
  EmitOnJpegRing(Opcode::CondWrite, {control, Low32(write.poll), High32(write.poll), write.reference, write.mask,
                                     Low32(write.writeAddress) >> 2, High32(write.writeAddress), write.data});
}

void OstvaldCmdBuf::WriteJpegRegPacket(uint32_t reg, uint32_t condition, uint32_t type, uint32_t value) {
  // Register 0x4000 with condition 3 and type 2 gives 0x23004000, followed by the value.
  WriteDwords(std::array{RegisterField(reg) | Field(condition, 24, 4) | Field(type, 28, 4), value});
}

// This list replaces the Sindrel one instead of extending it, so a register that both generations
// need must be kept in both.
void OstvaldCmdBuf::WriteInitialGraphicsState() {
  WriteEach({{0xC248, kAllBits},
             {0xA2F9, 0x2C},
             {0xA204, 0x90000},
             {0xA205, 4},
             {0xA206, 0x300},
             {0xA30E, kAllBits},
             {0xA30F, kAllBits},
             {0xA001, 1},
             {0xA202, 0xCC0011},
             {cmd_reg::kTargetWriteMask, GetTargetWriteMask()},
             {0x2C07, 0xFFFF},
             {0x2C46, 0xFFFF},
             {0xC249, 0},
             {0xC24A, 0}});
  WriteNumInstancesCmd(1);
  WriteEach({{0xA2D5, 0x10000},
             {0xC24B, 0},
             {0xA2B2, 0},
             {0xA20C, 0},
             {0xA003, 0x2A},
             {0xA109, 0x12},
             {0xA201, 0x10000},
             {0xA293, 0x060201B8}});
}

}  // namespace zyl
