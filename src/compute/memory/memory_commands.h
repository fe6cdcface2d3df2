// The commands on buffers and images. The CPU moves data to and from the application; kernels copy and fill.
#pragma once

#include "compute/memory/image.h"

namespace zyl {

enum class Transfer { Read, Write };

// host_transfers.cpp
cl::Error EnqueueBufferTransfer(Transfer direction, const cl::BufferTransferCall& call);
cl::Error EnqueueImageTransfer(Transfer direction, const cl::ImageTransferCall& call);
cl::Error EnqueueMap(const cl::MapBufferCall& call, void*& pMapped);
cl::Error EnqueueMap(const cl::MapImageCall& call, void*& pMapped);
cl::Error EnqueueUnmap(const cl::UnmapCall& call);

// device_copies.cpp
cl::Error EnqueueCopyBuffer(const cl::CopyBufferCall& call);
cl::Error EnqueueCopyRect(const cl::CopyBufferRectCall& call);
cl::Error EnqueueFillBuffer(const cl::FillBufferCall& call);
cl::Error EnqueueCopyImage(const cl::CopyImageCall& call);
cl::Error EnqueueFillImage(const cl::FillImageCall& call);
cl::Error EnqueueCopyToBuffer(const cl::CopyImageToBufferCall& call);
cl::Error EnqueueCopyFromBuffer(const cl::CopyBufferToImageCall& call);

// Nothing when either is missing or the origin lies outside the first slice.
inline std::optional<ImageRect> ToImageRect(const cl::Size3* pOrigin, const cl::Size3* pRegion) {
  if (!pOrigin || !pRegion || pOrigin->z != 0) return std::nullopt;
  return ImageRect{pOrigin->x, pOrigin->y, pRegion->x, pRegion->y};
}

// base + count * step; nothing when that, or the base, is beyond 64 bits.
constexpr std::optional<uint64_t> Advance(std::optional<uint64_t> base, uint64_t count, uint64_t step) {
  if (!base || (step != 0 && count > (UINT64_MAX - *base) / step)) return std::nullopt;
  return *base + count * step;
}

}  // namespace zyl
