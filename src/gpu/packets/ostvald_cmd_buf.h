// The packet writers of the Ostvald generation.
#pragma once

#include "gpu/packets/sindrel_cmd_buf.h"

namespace zyl {

// Overrides only what differs from Ruskel; WriteCondExecCmd, WriteCpDma and WriteWaitIdle still
// run as SindrelCmdBuf defines them.
class OstvaldCmdBuf : public RuskelCmdBuf {
 public:
  using RuskelCmdBuf::RuskelCmdBuf;

  void WritePrimitiveType(PrimitiveType type) override;
  void WriteSurfaceSyncCmd(uint32_t size, uint32_t base, uint32_t control) override;
  void WriteEventWriteEopCmd(const EndOfPipeWrite& write) override;

  void WriteRegData(uint32_t reg, uint32_t value) override;
  void WriteRegCopyImmediate(uint32_t reg, uint32_t value) override;
  void WriteWaitRegEqual(uint32_t reg, uint32_t reference, uint32_t mask) override;
  void WriteCondWriteReg(const ConditionalRegisterWrite& write) override;
  // Condition and type take four bits each, above an 18-bit register number.
  void WriteJpegRegPacket(uint32_t reg, uint32_t condition, uint32_t type, uint32_t value) override;

 protected:
  // Receives the first register of a run and falls back to the inherited choice for all but one
  // register.
  uint32_t GetUConfigIndex(uint32_t reg) const override;
  void WriteInitialGraphicsState() override;
};

}  // namespace zyl
