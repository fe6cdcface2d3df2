#include "decode/submit/decode_command.h"

#include "core/surface/surface.h"
#include "runtime/check.h"

namespace zyl {

Status DecodeCommand::Init() {
  ZYL_TRY(CreateContext());
  m_cmdBuf.GetService().AddRef();
  return Status::Ok;
}

void DecodeCommand::Release() {
  EndDecodeTargetAccess();
  m_cmdBuf.GetService().Release(m_context);
}

Status DecodeCommand::BeginDecodeTargetAccess(Device&, const TargetAccessRequest& request, uint32_t&) {
  return ToStatus(request.size == TargetCopySize::AsTarget || (request.width != 0 && request.height != 0));
}

void DecodeCommand::MarkTarget(Device& device, Surface& target) const {
  UsageRecord usage = target.Records().Get<UsageRecord>();
  usage.decoded |= m_vpLockAcceleration;
  ZYL_CHECK(target.Records().SetRecord(usage) == Status::Ok);
  if (m_decodeLockAcceleration) {
    target.SetLocalLayoutBuilt(true);
    target.NotifyHost(device);
  }
}

}  // namespace zyl
