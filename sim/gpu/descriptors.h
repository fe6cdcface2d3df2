// Decoding of the image, buffer and sampler descriptors and of the colour-target registers of each generation.
#pragma once

#include <span>

#include "sim/gpu/job.h"
#include "sim/gpu/plane_view.h"

namespace zyl::sim::gpu {

using Descriptor = std::span<const uint32_t>;

inline constexpr size_t kImageDescriptorWords = 8;
inline constexpr size_t kBufferDescriptorWords = 4;
inline constexpr size_t kSamplerDescriptorWords = 4;

// A table entry that nothing was bound to.
bool IsEmpty(Descriptor descriptor);
bool IsImage(Descriptor descriptor);

struct PlaneInMemory {
  GpuAddress address;
  PlaneShape shape;
};

PlaneInMemory DecodeImage(const Job& job, Descriptor descriptor);
bool IsTargetBound(const Job& job, int target);
// Its width is its pitch: the registers know no other.
PlaneInMemory DecodeTarget(const Job& job, int target);

// What the size field counts depends on the generation and on who reads the buffer.
enum class BufferUse { Vertices, VertexConstants, Constants, ReadWrite };

struct BufferInMemory {
  GpuAddress address;
  uint64_t bytes;
  uint32_t stride;
  bool isAbsolute;  // covers all memory
};

BufferInMemory DecodeBuffer(GpuGeneration generation, Descriptor descriptor, BufferUse use);

programs::Sampler DecodeSampler(const Job& job, Descriptor descriptor);

}  // namespace zyl::sim::gpu
