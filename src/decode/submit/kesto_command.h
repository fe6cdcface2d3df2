// Writes a session's submissions into the decode engine's command buffer.
#pragma once

#include "decode/submit/decode_command.h"
#include "decode/submit/target_access.h"

namespace zyl {

class KESTOCommand final : public DecodeCommand {
 public:
  using DecodeCommand::DecodeCommand;

  Status Submit(Device& device, const DecodeSubmissionRecord& record, bool kick) override;

  Status BeginDecodeTargetAccess(Device& device, const TargetAccessRequest& request, uint32_t& pitch) override;
  void EndDecodeTargetAccess() override { m_access.reset(); }
  Status ResizeDecodeTargetAccess(uint32_t width, uint32_t height) override {
    return m_access ? m_access->Resize(width, height) : Status::Ok;
  }

 private:
  Status CreateContext() override;
  Status WriteAndFlush(Device& device, const DecodeSubmissionRecord& record, bool kick);
  void WriteClassicForm(Device& device, const DecodeSubmissionRecord& record, bool kick);
  void WriteEnginePreamble(const Device& device);
  void WriteRegisterBlock(const Device& device, const DecodeSubmissionRecord& record);
  void AnnouncePictureBuffers(const DecodeSubmissionRecord& record);
  void Pad(uint32_t alignment);

  std::optional<DecodeTargetAccess> m_access;
};

}  // namespace zyl
