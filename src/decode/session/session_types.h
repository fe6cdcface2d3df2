// Results and requests that pass between a host decoder and its session.
#pragma once

#include <cstdint>

#include "core/decode_types.h"
#include "runtime/status.h"

namespace zyl {

enum class [[nodiscard]] FrameStatus : uint32_t {
  Fail = 0,
  Ok = 1,
  NothingSubmitted = 2,  // no buffers came; kept as the last status while EndFrame itself answers Ok
  NoPicture = 3,         // buffers came, but not enough of them to decode
  OutOfMemory = 4,
};

constexpr FrameStatus ToFrameStatus(Status status) {
  if (status == Status::Ok) return FrameStatus::Ok;
  return status == Status::OutOfMemory ? FrameStatus::OutOfMemory : FrameStatus::Fail;
}

// The size of the CPU-visible copies of decode targets.
enum class TargetCopySize : uint32_t { AsTarget = 0, Scaled = 1, ScaledWithFilter = 2 };

struct TargetAccessRequest {
  SurfaceFormatId format{};
  TargetCopySize size = TargetCopySize::AsTarget;
  uint32_t width = 0;
  uint32_t height = 0;

  bool operator==(const TargetAccessRequest&) const = default;
};

}  // namespace zyl
