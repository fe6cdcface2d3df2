/*
 * Opens the graphics command buffer's session on construction and closes it on destruction, so the
 * object's lifetime bounds the commands written in between.
 */
#include "gpu/shading/shader_session.h"

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/performance.h"
#include "runtime/check.h"

namespace zyl {
namespace {

constexpr uint32_t kSessionDwords = 5000;

}  // namespace

ShaderSession::ShaderSession(Device& device) : m_device(device) { Begin(); }

ShaderSession::~ShaderSession() { End(); }

void ShaderSession::Begin() {
  CmdBuf* cmdBuf = m_device.GetCmdBuf(Engine::Graphics);
  ZYL_CHECK(cmdBuf);
  m_device.GetPerformance().Setup(m_device);
  if (cmdBuf) cmdBuf->BeginSession(kSessionDwords);
}

void ShaderSession::End() {
  CmdBuf* cmdBuf = m_device.GetCmdBuf(Engine::Graphics);
  if (!ZYL_CHECK(cmdBuf)) return;
  Performance& performance = m_device.GetPerformance();
  // The timing ends while the session is still open; SubmitOnDraw follows only after it has
  // closed.
  performance.EndShader(m_device);
  cmdBuf->EndSession();
  performance.SubmitOnDraw(m_device);
}

}  // namespace zyl
