// The channel through which a test tool describes a video to the feature manager, and reads what it decides.
#pragma once

#include "host/d3d9/channels/video_process_channel_vista.h"
#include "zyl/d3d9/channels.h"

namespace zyl {

class CmTestChannelVista final : public VideoProcessChannelVista {
 public:
  static constexpr Guid kGuid = d3d9::kCmTestChannel;

  // Answers `False` when the description was taken, and `Ok` when it was refused or there was none.
  HResult Blt(Device& device, const d3d9::VideoProcessBltArgs& args) override;
};

}  // namespace zyl
