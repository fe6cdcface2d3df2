// Runs a Motion-JPEG session's pictures on the separate JPEG engine, which takes registers and no messages.
#pragma once

#include "decode/submit/decode_command.h"

namespace zyl {

struct JpegJob;

class JPEGCommand final : public DecodeCommand {
 public:
  using DecodeCommand::DecodeCommand;

  Status Submit(Device& device, const DecodeSubmissionRecord& record, bool kick) override;

 private:
  Status CreateContext() override;
  Status WriteJpegPackets(Device& device, Surface& bitstream, Surface& target, const JpegJob& job);
};

}  // namespace zyl
