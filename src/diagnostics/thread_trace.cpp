/*
 * Drives the shader engines' trace hardware by recording register writes into the graphics command
 * buffer. Start points each engine at its own buffer and switches the trace on, Switch pauses and
 * resumes it, and Stop switches it off and has the GPU copy each engine's final registers into the
 * status surface. GetWrittenSize later reads that surface. The state kept here follows what has
 * been recorded, not what the GPU has already executed.
 */
#include "diagnostics/thread_trace.h"

#include <algorithm>
#include <cstring>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "core/surface/surface_srv.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kSessionDwords = 2000;
constexpr uint32_t kMarkerDwords = 100;
// The base and size registers count in units of 256 bytes, so buffers have to start on such a
// boundary; the write position counts in units of 32.
constexpr uint32_t kBufferUnit = 256;
constexpr uint32_t kPositionUnit = 32;
constexpr uint32_t kTraceBufferRelocation = 48;

void WriteRegister(CmdBuf& cmdBuf, uint32_t reg, uint32_t value) {
  constexpr uint32_t kFirstUConfigRegister = 0xC000;
  // The two hardware tables place registers on both sides of this limit: engineSelect is 0x2200 in
  // one and 0xC200 in the other, and each range has its own write command.
  if (reg >= kFirstUConfigRegister)
    cmdBuf.WriteOneUConfigReg(reg, value);
  else
    cmdBuf.WriteOneConfigReg(reg, value);
}

}  // namespace

uint32_t ThreadTrace::GetShaderEngineCount(const Device& device) {
  return std::max(device.GetResourceCollector().GetShaderEngineCount(), 1u);
}

bool ThreadTrace::ValidateParameters(const Device& device, const ThreadTraceParameters& parameters) {
  const uint32_t shaderArrays = std::max(device.GetResourceCollector().GetDescription().shaderArrayCount, 1u);
  // The limits on the compute unit and the capture mode also keep them inside the 4-bit and 2-bit
  // fields that Start and WriteMode pack them into.
  return parameters.computeUnit < 16 && parameters.shaderArray < shaderArrays && parameters.captureMode <= 2 &&
         parameters.highWaterMark >= 15;
}

bool ThreadTrace::SelectCounter(uint32_t counterId, uint32_t slot) {
  // Valid ids run from 0 to one below the count, so a count of 399 allows 398 at most.
  if (counterId >= m_hardware.counterIdCount) return false;
  if (slot < kCounterSlots) m_counters[slot] = counterId;
  return true;
}

Status ThreadTrace::CreateStatusSurface(Device& device) {
  if (m_pStatus) return Status::Ok;
  // Each engine has 12 bytes, so four engines need 48.
  const uint32_t bytes = GetShaderEngineCount(device) * sizeof(EngineStatus);
  SurfacePtr status = MakeSurface(device, bytes, 1, SurfaceFormatId::X8, {.pool = MemoryPool::Cached});
  if (!status) return Status::Fail;
  const SurfaceLock lock(device, *status);
  ZYL_TRY(lock.GetStatus());
  // Zeroing makes GetWrittenSize report 0 for every engine until a stop has saved real positions.
  std::memset(lock.Data(), 0, bytes);
  m_pStatus = std::move(status);
  return Status::Ok;
}

uint32_t ThreadTrace::GetWrittenSize(Device& device, uint32_t engine) const {
  if (!m_pStatus || engine >= GetShaderEngineCount(device)) return 0;
  const SurfaceLock lock(device, *m_pStatus, lock_flag::kReadOnly);
  // A saved position of 100 means 3200 bytes. If the surface cannot be locked, the answer is 0,
  // the same as for an empty trace.
  return lock ? lock.Data<EngineStatus>()[engine].writePosition * kPositionUnit : 0;
}

Status ThreadTrace::Start(Device& device, std::span<Plane* const> buffers, uint32_t bufferSize) {
  const auto fits = [bufferSize](const Plane* plane) {
    return plane && plane->GetGpuAddress() % kBufferUnit == 0 && plane->GetSize() >= bufferSize;
  };
  // Everything is checked before a command is recorded: the trace is idle, there is exactly one
  // buffer for each engine, and each buffer is aligned and large enough.
  if (m_state != State::Idle || buffers.size() != GetShaderEngineCount(device) ||
      !std::all_of(buffers.begin(), buffers.end(), fits))
    return Status::Fail;

  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  CmdSession session(cmdBuf, kSessionDwords);
  ZYL_TRY(cmdBuf.Reserve());
  cmdBuf.WriteWaitIdle();
  const ThreadTraceParameters& p = m_parameters;
  for (uint32_t engine = 0; engine < buffers.size(); ++engine) {
    // Dividing by 256 lets a 32-bit register hold an address of up to 40 bits: 0x1234567800
    // becomes 0x12345678.
    const uint32_t base = Low32(buffers[engine]->GetGpuAddress() / kBufferUnit);
    SelectEngine(cmdBuf, engine);
    buffers[engine]->FillWithCmdBuf(device, base, kTraceBufferRelocation, 0);
    WriteRegister(cmdBuf, m_hardware.bufferBase, base);
    WriteRegister(cmdBuf, m_hardware.bufferSize, bufferSize / kBufferUnit);
    WriteRegister(cmdBuf, m_hardware.writePosition, 0);
  }
  // From here on the writes go to all engines at once, as the masks, the counters and the mode are
  // common to them.
  SelectEngine(cmdBuf, std::nullopt);
  WriteRegister(cmdBuf, m_hardware.unitMask,
                Field(p.computeUnit, 0, 4) | Field(p.shaderArray, 4, 4) | Field(p.laneMask, 8, 4) |
                    Field(p.addressSpaceMask, 12, 4) | Field(p.randomSeed, 16, 16));
  WriteRegister(cmdBuf, m_hardware.tokenMask, Field(p.tokenMask, 0, 16) | Field(p.registerMask, 16, 8));
  WriteCounters(cmdBuf);
  // The mode comes last, so no engine starts to record before its buffer, masks and counters are
  // set.
  WriteMode(cmdBuf, State::Running);
  session.End();
  m_state = State::Running;
  return Status::Ok;
}

Status ThreadTrace::Stop(Device& device) {
  if (m_state == State::Idle) return Status::Fail;
  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  CmdSession session(cmdBuf, kSessionDwords);
  cmdBuf.WriteWaitIdle();
  // The trace is switched off before the registers are copied, so the saved positions are final.
  WriteMode(cmdBuf, State::Idle);
  for (uint32_t engine = 0; m_pStatus && engine < GetShaderEngineCount(device); ++engine) SaveStatus(cmdBuf, engine);
  // SaveStatus leaves a single engine selected; without this, later register writes would reach
  // only the last one.
  SelectEngine(cmdBuf, std::nullopt);
  session.End();
  m_state = State::Idle;
  return Status::Ok;
}

Status ThreadTrace::Switch(Device& device, State from, State to) {
  // Capture mode 0 cannot pause, so both directions are refused for it, as is a call from any
  // other state than the expected one.
  if (m_state != from || m_parameters.captureMode == 0) return Status::Fail;
  CmdSession session(device.GetGraphicsCmdBuf(), kMarkerDwords, false);
  WriteMode(device.GetGraphicsCmdBuf(), to);
  session.End();
  m_state = to;
  return Status::Ok;
}

void ThreadTrace::InsertMarker(Device& device, uint32_t marker) const {
  CmdSession session(device.GetGraphicsCmdBuf(), kMarkerDwords, false);
  WriteRegister(device.GetGraphicsCmdBuf(), m_hardware.marker, marker);
  session.End();
}

// Later register writes reach one engine, or all of them.
void ThreadTrace::SelectEngine(CmdBuf& cmdBuf, std::optional<uint32_t> engine) const {
  constexpr uint32_t kAllEngines = 1u << 31;
  WriteRegister(cmdBuf, m_hardware.engineSelect, engine.value_or(kAllEngines));
}

void ThreadTrace::WriteMode(CmdBuf& cmdBuf, State state) const {
  // The state goes into bits 0 and 1 and the capture mode into bits 2 and 3: running in mode 1 is
  // 5, paused is 6. The values of State are therefore part of the register's format.
  WriteRegister(cmdBuf, m_hardware.mode, Field(ToUnderlying(state), 0, 2) | Field(m_parameters.captureMode, 2, 2));
}

void ThreadTrace::WriteCounters(CmdBuf& cmdBuf) const {
  uint32_t enabled = 0;
  for (uint32_t slot = 0; slot < kCounterSlots; ++slot) {
    if (!m_counters[slot]) continue;
    WriteRegister(cmdBuf, m_hardware.firstCounterSelect + slot, *m_counters[slot]);
    enabled |= 1u << slot;
  }
  // Slots 0 and 3 in use give a mask of 9. The mask is written even when it is 0, which turns off
  // counters from an earlier start.
  WriteRegister(cmdBuf, m_hardware.counterEnable, enabled);
}

void ThreadTrace::SaveStatus(CmdBuf& cmdBuf, uint32_t engine) const {
  SelectEngine(cmdBuf, engine);
  uint32_t offset = engine * sizeof(EngineStatus);
  // The order must match the fields of EngineStatus, because each register lands four bytes after
  // the one before: engine 2 fills offsets 24, 28 and 32.
  for (uint32_t reg : {m_hardware.writePosition, m_hardware.status, m_hardware.droppedCount}) {
    cmdBuf.WriteCopyDataCmd({.sourceSelect = DataSelect::Register,
                             .source = {nullptr, reg},
                             .destination = m_pStatus->GetPlane()->GetLocation(offset)});
    offset += sizeof(uint32_t);
  }
}

}  // namespace zyl
