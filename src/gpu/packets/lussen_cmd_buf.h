// The packet writers of both Lussen generations, which differ only in the decode engine's registers.
#pragma once

#include "gpu/packets/ostvald_cmd_buf.h"

namespace zyl {

class LussenCmdBuf final : public OstvaldCmdBuf {
 public:
  using OstvaldCmdBuf::OstvaldCmdBuf;

  void WriteSeqShaderRegs(uint32_t firstRegister, std::span<const uint32_t> values) override;
  void WritePrimitiveType(PrimitiveType type) override;
  void WriteSurfaceSyncCmd(uint32_t size, uint32_t base, uint32_t control) override;

 private:
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): this generation goes back to the older register index.
  uint32_t GetUConfigIndex(uint32_t reg) const override { return SindrelCmdBuf::GetUConfigIndex(reg); }
  void WriteOneIndexedShReg(uint32_t reg, uint32_t value);

  void WriteInitialGraphicsState() override;
  void WriteInitialComputeState() override;
};

}  // namespace zyl
