// The steps that work for the decode engine and for the JPEG engines has in common.
#pragma once

#include <initializer_list>

#include "core/cmd/cmd_buf.h"

namespace zyl {

inline constexpr SchedulerContextRequest kVideoContextRequest{.commandBufferSize = 32'768, .handleEntries = 128};

// What CmdBuf::SetJobTag calls the video engines' kinds of work.
namespace job_tag {
inline constexpr uint32_t kDecode = 4;
inline constexpr uint32_t kJpegOnDecodeCore = 5;
inline constexpr uint32_t kJpegDecode = 6;
inline constexpr uint32_t kJpegEncode = 7;
}  // namespace job_tag

// Submits what the engine's buffer holds, ordered against other engines' use of the surfaces that it writes.
// Null surfaces are skipped.
void FlushSynchronized(Device& device, CmdBuf& cmdBuf, std::initializer_list<Surface*> written);

}  // namespace zyl
