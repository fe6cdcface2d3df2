// One application's hold on the JPEG encode engine, and the programming of a job on it.
#pragma once

#include <span>

#include "core/cmd/cmd_buf.h"
#include "zyl/jpeg_encode.h"

namespace zyl {

class JPEGENCProcess {
 public:
  // None of them is null, and each has a first plane.
  using JobSurfaces = std::span<Surface* const, jpeg_encode::kSurfaceCount>;

  explicit JPEGENCProcess(CmdBuf& cmdBuf) : m_cmdBuf(cmdBuf) {}
  ~JPEGENCProcess();

  Status Initialize();
  void Release();

  // Returns when the engine has finished the job.
  Status JobSubmit(Device& device, const jpeg_encode::JobParameters& job, JobSurfaces surfaces);

 private:
  void WriteJob(const jpeg_encode::JobParameters& job, JobSurfaces surfaces);
  void WriteReset();
  void WriteAddress(uint32_t lowRegister, const Surface& surface);
  void WriteAddressSlot(const Surface& surface, uint32_t size, uint32_t control, uint32_t doneMask);
  void Write(uint32_t reg, uint32_t value) { m_cmdBuf.WriteJpegRegPacket(reg, 0, 0, value); }
  void Poll(uint32_t reg, uint32_t mask);

  CmdBuf& m_cmdBuf;
  EngineSession m_context;
  bool m_initialized = false;
};

}  // namespace zyl
