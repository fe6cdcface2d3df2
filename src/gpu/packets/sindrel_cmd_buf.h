// The packet writers of the Sindrel generation, and of Ruskel, which adds the JPEG ring's.
#pragma once

#include "gpu/packets/moravel_cmd_buf.h"

namespace zyl {

// Falls back to MoravelCmdBuf for whatever is not overridden, and calls its surface sync after
// adding an event in compute mode.
class SindrelCmdBuf : public MoravelCmdBuf {
 public:
  using MoravelCmdBuf::MoravelCmdBuf;

  void WriteSeqContextRegs(uint32_t firstRegister, std::span<const uint32_t> values) override;
  void WriteSeqUConfigRegs(uint32_t firstRegister, std::span<const uint32_t> values) override;
  void WritePrimitiveType(PrimitiveType type) override;
  void WriteWaitIdle() override;
  void WriteSurfaceSyncCmd(uint32_t size, uint32_t base, uint32_t control) override;
  void WriteCondExecCmd(GpuLocation condition, uint32_t dwordCount) override;
  void WriteCpDma(const DmaCopy& copy) override;

 protected:
  // The hook through which WriteSeqUConfigRegs gets the routing index; 0 stands for a plain write.
  virtual uint32_t GetUConfigIndex(uint32_t reg) const;
  void WritePrimitiveTypeRegister(PrimitiveType type);

  void WriteInitialGraphicsState() override;
  void WriteInitialComputeState() override;
};

// Writes graphics packets just as Sindrel does. Ostvald derives from this class, so a change here
// reaches that generation as well.
class RuskelCmdBuf : public SindrelCmdBuf {
 public:
  using SindrelCmdBuf::SindrelCmdBuf;

  void WriteRegData(uint32_t reg, uint32_t value) override;
  void WriteRegCopyImmediate(uint32_t reg, uint32_t value) override;
  void WriteWaitRegEqual(uint32_t reg, uint32_t reference, uint32_t mask) override;
  void WriteCondWriteReg(const ConditionalRegisterWrite& write) override;

 protected:
  // A bit of the WriteData control word: the destination address does not advance between values.
  static constexpr uint32_t kOneAddress = 0x10000;
  // A bit of the CopyData control word: the processor waits until the write is confirmed.
  static constexpr uint32_t kConfirm = 0x100000;

  // The packets of this ring all carry the compute bit.
  void EmitOnJpegRing(Opcode opcode, const FixedList<uint32_t, 8>& fields);
  // Takes a register number already cut to the width of the generation.
  void WriteRegisterWait(uint32_t registerField, uint32_t reference, uint32_t mask);
};

}  // namespace zyl
