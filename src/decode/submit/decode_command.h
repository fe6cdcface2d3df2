// A session's hold on the engine that decodes for it: the scheduler context, and the way submissions get there.
#pragma once

#include "core/cmd/cmd_buf.h"
#include "decode/session/session_types.h"
#include "decode/submit/submission_record.h"

namespace zyl {

class DecodeCommand {
 public:
  explicit DecodeCommand(CmdBuf& cmdBuf) : m_cmdBuf(cmdBuf) {}
  virtual ~DecodeCommand() = default;

  Status Init();
  // Follows a successful Init.
  void Release();
  // 0 when the host gave none.
  uint32_t GetContextId() const { return m_context.id; }

  // `kick` starts the engine on a picture; the create and destroy messages go without.
  virtual Status Submit(Device& device, const DecodeSubmissionRecord& record, bool kick) = 0;

  // Only the decode engine's targets are read through copies; here a request is merely checked.
  virtual Status BeginDecodeTargetAccess(Device& device, const TargetAccessRequest& request, uint32_t& pitch);
  virtual void EndDecodeTargetAccess() {}
  virtual Status ResizeDecodeTargetAccess(uint32_t /*width*/, uint32_t /*height*/) { return Status::Ok; }

  void SetVPLockAcceleration(bool enable) { m_vpLockAcceleration = enable; }
  void SetDecodeLockAcceleration(bool enable) { m_decodeLockAcceleration = enable; }

 protected:
  virtual Status CreateContext() = 0;

  // Tells a later CPU lock of the target, or of what is processed from it, which path to take.
  void MarkTarget(Device& device, Surface& target) const;

  CmdBuf& m_cmdBuf;
  EngineSession m_context;

 private:
  bool m_vpLockAcceleration = false;
  bool m_decodeLockAcceleration = false;
};

}  // namespace zyl
