/*
 * Decodes the GPU's descriptions of images, colour targets, buffers and samplers into addresses,
 * shapes and settings. Images, buffers and samplers come as descriptor words, while targets are
 * read from the job's registers, where each has its own block. The places of some fields depend on
 * the generation, so the helpers choose the layout and DecodeImage and DecodeTarget return the
 * same kind of plane for all of them. Unknown selects, address modes and filters end in Fail.
 */
#include "sim/gpu/descriptors.h"

#include <algorithm>

#include "sim/gpu/fault.h"
#include "zyl/bits.h"

namespace zyl::sim::gpu {
namespace {

using programs::Addressing;
using programs::Filtering;
using programs::ToInt;

constexpr uint32_t kImageType = 9;
constexpr uint32_t kUnbounded = 0xFFFFFFFF;
constexpr uint32_t kBorderFromTable = 3;
constexpr uint32_t kSrgbTarget = 6;  // targets have three bits for the number format

// Codes 0 and 1 are constants and 4 to 7 stand for the four channels, counted from 0, so 6 becomes
// channel 2. Codes 2 and 3 fail.
Select DecodeSelect(uint32_t code) {
  constexpr uint32_t kFirstChannel = 4;
  if (code >= kFirstChannel) return static_cast<Select>(code - kFirstChannel);
  if (code > 1) Fail("channel select %u is unknown", code);
  return code == 0 ? Select::Zero : Select::One;
}

// The word 0xFAC holds 4, 5, 6 and 7 from its low end, which leaves the channels in their own
// order.
Selects DecodeSelects(uint32_t word) {
  return {DecodeSelect(Bits(word, 0, 3)), DecodeSelect(Bits(word, 3, 3)), DecodeSelect(Bits(word, 6, 3)),
          DecodeSelect(Bits(word, 9, 3))};
}

Addressing DecodeAddressing(uint32_t code) {
  constexpr uint32_t kFirstBorderMode = 4;
  if (code >= kFirstBorderMode) return Addressing::Border;
  if (code > ToUnderlying(Addressing::Clamp)) Fail("address mode %u is unknown", code);
  return static_cast<Addressing>(code);
}

// Sizes are stored less one.
Int2 SizeFrom(uint32_t width, uint32_t height) { return ToInt(Uint2{width, height} + 1u); }

PlaneShape ImageShape(const Job& job, Descriptor d) {
  const TexelFormat format(static_cast<DataFormat>(Bits(d[1], 20, 6)), static_cast<NumberFormat>(Bits(d[1], 26, 4)));
  // The field counts texels less one and is two bits wider on Ostvald.
  const size_t pitch = Bits(d[4], 13, job.generation() == GpuGeneration::Ostvald ? 16 : 14) + 1;
  return {format, DecodeSelects(d[3]), SizeFrom(Bits(d[2], 0, 14), Bits(d[2], 14, 14)), pitch * format.bytes()};
}

// These descriptors have no pitch: the GPU and the allocator agree on the layout.
PlaneShape LussenImageShape(const Job& job, Descriptor d, GpuAddress address) {
  const TexelFormat format = TexelFormat::FromCombinedCode(Bits(d[1], 20, 9));
  // The width is split over two words: 1920 is stored as 1919, with 479 in d[2] and 3 in the top
  // bits of d[1], as 479 * 4 + 3 = 1919.
  const Int2 size = SizeFrom(Bits(d[2], 0, 14) << 2 | Bits(d[1], 30, 2), Bits(d[2], 14, 16));
  const size_t pitch = job.PitchAt(address, "image");
  // A pitch of zero from the job means rows that follow one another without a gap.
  return {format, DecodeSelects(d[3]), size, pitch ? pitch : static_cast<size_t>(size.x) * format.bytes()};
}

GpuAddress TargetAddress(const Job& job, uint32_t target, uint32_t block) {
  const Registers& registers = job.registers();
  // Stays zero for the generations before Ostvald, whose base is a single register.
  uint64_t high = 0;
  if (job.generation() == GpuGeneration::Ostvald) high = registers[block + reg::kOstvaldTargetBaseHigh];
  if (job.generation() == GpuGeneration::Lussen) high = registers[reg::kLussenTargetBaseHigh + target];
  return (high << 32 | registers[block + reg::kTargetBase]) << kAddressUnitBits;
}

Int2 TargetExtent(const Job& job, uint32_t target, uint32_t block) {
  const Registers& registers = job.registers();
  if (job.generation() >= GpuGeneration::Ostvald) {
    const uint32_t extent = registers[job.generation() == GpuGeneration::Lussen ? reg::kLussenTargetExtent + target
                                                                                : block + reg::kOstvaldTargetExtent];
    // The width is in the upper field here, the other way round than in an image descriptor.
    return SizeFrom(Bits(extent, 14, 14), Bits(extent, 0, 14));
  }
  // The pitch counts 8 texels and the slice 64, rounded down and less one.
  const uint32_t pitch = (Bits(registers[block + reg::kTargetPitch], 0, 14) + 1) * 8;
  // Adding 63 makes up for the rounding. With a pitch of 200 and 101 rows, 20200 texels are stored
  // as 315 slices less one; 315 * 64 + 63 = 20223, and dividing by 200 gives 101, where 20160
  // would give 100. The pitch also serves as the width.
  const uint64_t mostTexels = uint64_t{registers[block + reg::kTargetSlice] + 1} * 64 + 63;
  return {ToInt(pitch), ToInt(mostTexels / pitch)};
}

uint32_t BytesPerRecord(GpuGeneration generation, BufferUse use, uint32_t stride) {
  // Decides what the third word counts: with a stride of 16, a count of 100 means 100 bytes or
  // 1600.
  const bool countsBytes = use == BufferUse::Vertices || generation == GpuGeneration::Ostvald ||
                           (use == BufferUse::VertexConstants && generation == GpuGeneration::Lussen);
  return countsBytes ? 1 : stride;
}

}  // namespace

bool IsEmpty(Descriptor descriptor) {
  return std::ranges::all_of(descriptor, [](uint32_t word) { return word == 0; });
}

bool IsImage(Descriptor descriptor) { return Bits(descriptor[3], 28, 4) == kImageType; }

PlaneInMemory DecodeImage(const Job& job, Descriptor d) {
  // The length is tested first, because IsImage reads the fourth word.
  if (d.size() < kImageDescriptorWords || !IsImage(d)) Fail("a descriptor that should be an image's is not");
  const GpuAddress address = (uint64_t{Bits(d[1], 0, 8)} << 32 | d[0]) << kAddressUnitBits;
  const bool isLussen = job.generation() == GpuGeneration::Lussen;
  return {address, isLussen ? LussenImageShape(job, d, address) : ImageShape(job, d)};
}

bool IsTargetBound(const Job& job, int target) {
  return job.registers()[reg::kTargetBlock + target * reg::kTargetBlockSize + reg::kTargetInfo] != 0;
}

PlaneInMemory DecodeTarget(const Job& job, int target) {
  const uint32_t block = reg::kTargetBlock + target * reg::kTargetBlockSize;
  const uint32_t info = job.registers()[block + reg::kTargetInfo];
  if (info == 0) Fail("target %d is not bound", target);

  const uint32_t number = Bits(info, 8, 3);
  const TexelFormat format(static_cast<DataFormat>(Bits(info, 2, 5)),
                           number == kSrgbTarget ? NumberFormat::Srgb : static_cast<NumberFormat>(number));
  // Formats of one or two channels have no third to exchange, so these bits do not matter to them.
  const bool exchanged = Bits(info, 11, 2) != 0 && format.channels() > 2;
  const Int2 size = TargetExtent(job, target, block);
  return {
      TargetAddress(job, target, block),
      {format, exchanged ? kFirstAndThirdExchanged : kAsStored, size, static_cast<size_t>(size.x) * format.bytes()}};
}

BufferInMemory DecodeBuffer(GpuGeneration generation, Descriptor d, BufferUse use) {
  if (IsImage(d)) Fail("a descriptor that should be a buffer's is an image's");
  const uint32_t stride = Bits(d[1], 16, 14);
  // The size is multiplied in 64 bits, since a large count times the stride would not fit in 32.
  return {.address = uint64_t{Bits(d[1], 0, 16)} << 32 | d[0],
          .bytes = uint64_t{d[2]} * BytesPerRecord(generation, use, stride),
          .stride = stride,
          .isAbsolute = d[2] == kUnbounded};
}

// The driver sets one address mode for all axes and one filter for both directions of scale.
programs::Sampler DecodeSampler(const Job& job, Descriptor d) {
  const uint32_t addressing = Bits(d[0], 0, 3);
  const uint32_t filter = Bits(d[2], 20, 2);
  if (Bits(d[0], 3, 3) != addressing || Bits(d[2], 22, 2) != filter) Fail("a sampler mixes modes or filters");
  if (filter > ToUnderlying(Filtering::FourTap)) Fail("filter %u is unknown", filter);

  programs::Sampler sampler{.filtering = static_cast<Filtering>(filter),
                            .addressing = DecodeAddressing(addressing),
                            .pTaps = job.registers().fourTapFilter().tables()};
  // The table is read for this border type alone; for the others `border` keeps the Sampler's
  // default.
  if (Bits(d[3], 30, 2) == kBorderFromTable) {
    const GpuAddress table = job.registers().Pair(reg::kBorderColourTable) << kAddressUnitBits;
    sampler.border = job.Read<Float4>(table + Bits(d[3], 0, 12) * sizeof(Float4), "border colour");
  }
  return sampler;
}

}  // namespace zyl::sim::gpu
