/*
 * Keeps 32 border colours in a one-row surface that is made on first need. Bind puts the table's
 * address into the command stream, and SetBorderColor then writes single entries through the same
 * stream, so it works only once the table is bound.
 */
#include "gpu/packets/border_colors.h"

#include <bit>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "gpu/packets/packet_format.h"
#include "runtime/check.h"

namespace zyl {
namespace {

constexpr uint32_t kColorCount = 32;

}  // namespace

// ReleaseResources must have run by now; the table is not expected to live until destruction.
MoravelBorderColor::~MoravelBorderColor() { ZYL_CHECK(!m_pTable); }

const Plane* MoravelBorderColor::GetTable(Device& device) {
  if (!m_pTable) m_pTable = MakeSurface(device, kColorCount, 1, SurfaceFormatId::X32B32G32R32F);
  return m_pTable ? m_pTable->GetPlane() : nullptr;
}

void MoravelBorderColor::Bind(Device& device) {
  // Cleared first, so that a failed allocation or a lack of room leaves the table unbound and
  // SetBorderColor refuses.
  m_bound = false;
  const Plane* table = GetTable(device);
  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  // The flag counts as one more dword, for the second address register.
  if (!table || !cmdBuf.HasRoom(kOneRegisterDwords + m_wideAddress)) return;
  m_bound = true;

  // The registers take the address in units of 256 bytes: 0x12345600 is written as 0x123456.
  const uint64_t base = table->GetGpuAddress() >> 8;
  const RelocatedWord low = {Low32(base), RelocationKind::BufferLow, 2};
  if (m_wideAddress) {
    cmdBuf.AddSurfaceWideHandle({table->GetAllocation(), low, {High32(base), RelocationKind::BufferHigh, 3}});
    cmdBuf.WriteSeqContextRegs(cmd_reg::kBorderColorBase, std::array{Low32(base), High32(base)});
  } else {
    cmdBuf.AddSurfaceHandle({table->GetAllocation(), low});
    cmdBuf.WriteOneContextReg(cmd_reg::kBorderColorBase, Low32(base));
  }
}

Status MoravelBorderColor::SetBorderColor(Device& device, uint32_t index, const BorderColor& color) {
  if (!ZYL_CHECK(index < kColorCount)) return Status::InvalidArgument;
  // A table made after the preamble has no address in this session: a sampler would read from address 0.
  if (!m_pTable || !m_bound) return Status::Fail;
  device.GetGraphicsCmdBuf().WriteWriteDataCmd(
      {.destination = m_pTable->GetPlane()->GetLocation(index * sizeof(color)), .confirm = true},
      std::bit_cast<std::array<uint32_t, 4>>(color));
  return Status::Ok;
}

}  // namespace zyl
