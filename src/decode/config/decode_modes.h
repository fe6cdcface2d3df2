// What is known of each decode mode whatever the chip: its configurations, its buffers and its codec's limits.
#pragma once

#include <cstdint>

#include "core/decode_types.h"
#include "runtime/fixed_list.h"
#include "zyl/decode_message.h"

namespace zyl {

// The modes that share a size limit.
enum class SizeClass { Other, H264, Mjpeg, Hevc, Vp9, Av1, Count };

// How the size announced for a compressed buffer follows from BufferRule::bytes.
enum class BufferSizing {
  Fixed,
  PerMacroblock,  // and one more
  PerSliceColumn,
  PerH264SliceColumn,
  PerExtraView,  // and the multiview record's header
  Bitstream,
  H264Bitstream,
  HevcBitstream,
};

struct BufferRule {
  SurfaceFormatId kind{};
  BufferSizing sizing = BufferSizing::Fixed;
  uint32_t bytes = 0;
};

// The largest frame, and the steps by which the tiered pool's smaller buffers grow.
struct BitstreamSizes {
  uint32_t maximum = 0;
  uint32_t tierBase = 512'000;
  uint32_t tierStep = 51'200;
};

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;

  constexpr bool FitsIn(PictureSize limit) const { return width <= limit.width && height <= limit.height; }
  constexpr uint64_t Pixels() const { return uint64_t{width} * height; }
  constexpr bool operator==(const PictureSize&) const = default;
};

struct DecodeModeInfo {
  DecodeMode mode;
  SizeClass sizeClass = SizeClass::Other;
  FixedList<uint8_t, 4> capabilities{};
  bool hasBasicCapability = true;
  FixedList<BufferRule, 6> buffers{};

  // For the modes that have a codec. The default limit only keeps the buffer-size formulas within 64 bits.
  engine::CodecId codecId{};
  PictureSize codecLimit{1 << 24, 1 << 24};
  BitstreamSizes bitstream{};
  bool highBitDepth = false;
};

// Null for a value that is no mode.
const DecodeModeInfo* FindDecodeModeInfo(DecodeMode mode);

}  // namespace zyl
