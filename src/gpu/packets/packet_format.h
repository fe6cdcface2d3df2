// The command processor's packet headers and register spaces.
#pragma once

#include <cstdint>

#include "zyl/bits.h"

namespace zyl {

enum class Opcode : uint32_t {
  Nop = 0x10,
  ResetState = 0x12,
  Dispatch = 0x15,
  CondExec = 0x22,
  DrawIndexed = 0x27,
  StateControl = 0x28,
  IndexType = 0x2A,
  DrawAuto = 0x2D,
  NumInstances = 0x2F,
  WriteData = 0x37,
  WaitRegMem = 0x3C,
  CopyData = 0x40,
  ShortDma = 0x41,
  SyncFetcher = 0x42,
  SurfaceSync = 0x43,
  CondWrite = 0x45,
  EventWrite = 0x46,
  EndOfPipe = 0x47,
  WideEndOfPipe = 0x49,
  Dma = 0x50,
  WideSurfaceSync = 0x58,
  SetConfigRegs = 0x68,
  SetContextRegs = 0x69,
  SetShaderRegs = 0x76,
  SetShaderRegOffset = 0x77,
  SetUConfigRegs = 0x79,
  SetIndexedShaderReg = 0x9B,
};

// `dwords` counts the header too.
constexpr uint32_t MakePacketHeader(Opcode opcode, uint32_t dwords, bool compute) {
  constexpr uint32_t kPacketType = 3;
  return Field(kPacketType, 30, 2) | Field(dwords - 2, 16, 14) | Field(ToUnderlying(opcode), 8, 8) |
         Field(compute, 1, 1);
}

// The header of a run of plain register writes, as the decode engine takes them.
constexpr uint32_t MakeRegisterHeader(uint32_t firstRegister, uint32_t count) {
  return Field(count - 1, 16, 14) | Field(firstRegister, 0, 16);
}

struct RegisterSpace {
  Opcode opcode;
  uint32_t first;
  uint32_t end;

  constexpr bool Contains(uint32_t reg) const { return reg >= first && reg < end; }
  // Some registers take an index that tells the command processor how to route the write.
  constexpr uint32_t Offset(uint32_t reg, uint32_t index = 0) const {
    return Field(reg - first, 0, 16) | Field(index, 28, 4);
  }
};

inline constexpr RegisterSpace kConfigSpace = {Opcode::SetConfigRegs, 0x2000, 0x2B00};
inline constexpr RegisterSpace kShaderSpace = {Opcode::SetShaderRegs, 0x2C00, 0x2FFF};
inline constexpr RegisterSpace kContextSpace = {Opcode::SetContextRegs, 0xA000, 0xA400};
inline constexpr RegisterSpace kUConfigSpace = {Opcode::SetUConfigRegs, 0xC000, 0x10000};

// A packet that sets one register of any of these spaces.
inline constexpr uint32_t kOneRegisterDwords = 3;

// The registers that the packet writers compute values for.
namespace cmd_reg {
inline constexpr uint32_t kWaitUntil = 0x2010;
inline constexpr uint32_t kConfigPrimitiveType = 0x2256;
inline constexpr uint32_t kThreadsX = 0x2E07;
inline constexpr uint32_t kThreadsY = 0x2E08;
inline constexpr uint32_t kThreadsZ = 0x2E09;
inline constexpr uint32_t kLastWave = 0x2E0B;
inline constexpr uint32_t kComputeReset = 0x2E14;
inline constexpr uint32_t kComputeScratchSize = 0x2E18;
inline constexpr uint32_t kComputeUserData = 0x2E40;
inline constexpr uint32_t kBorderColorBase = 0xA020;
inline constexpr uint32_t kTargetWriteMask = 0xA08E;
inline constexpr uint32_t kRasterConfig = 0xA0D4;
inline constexpr uint32_t kRasterConfig1 = 0xA0D5;
inline constexpr uint32_t kContextPrimitiveGrouping = 0xA2AA;
inline constexpr uint32_t kPatchConfig = 0xA2D6;
inline constexpr uint32_t kPrimitiveType = 0xC242;
inline constexpr uint32_t kPrimitiveGrouping = 0xC258;
inline constexpr uint32_t kLussenPrimitiveGrouping = 0xC25B;
}  // namespace cmd_reg

// All registers of colour target 0 on Lussen, in the order in which they are cleared.
inline constexpr uint32_t kLussenFirstTargetRegisters[] = {0xA31A, 0xA320, 0xA322, 0xA318, 0xA390, 0xA3B0,
                                                           0xA31B, 0xA31C, 0xA31D, 0xA31E, 0xA31F, 0xA398,
                                                           0xA321, 0xA3A0, 0xA323, 0xA324, 0xA325};

// Where the registers of a video core lie on the chips that can have two.
constexpr uint32_t GetKestoRegisterBase(int32_t instance) { return instance == 1 ? 0x9000 : 0x7E00; }

}  // namespace zyl
