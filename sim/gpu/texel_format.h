// How the bytes of a texel or vertex element become four channels, and back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "shaders/vectors.h"

namespace zyl::sim::gpu {

// The widths of the channels, x in the lowest bits.
enum class DataFormat : uint32_t {
  X8 = 1,
  X16 = 2,
  X8Y8 = 3,
  X32 = 4,
  X16Y16 = 5,
  X10Y10Z10W2 = 9,
  X8Y8Z8W8 = 10,
  X32Y32 = 11,
  X16Y16Z16W16 = 12,
  X32Y32Z32 = 13,
  X32Y32Z32W32 = 14,
  X5Y6Z5 = 16,
  X5Y5Z5W1 = 17,
  VideoX8 = 61,
  VideoX8Y8 = 62,
};

// A scaled number is the stored integer as a float.
enum class NumberFormat : uint32_t { Unorm, Snorm, Uscaled, Sscaled, Uint, Sint, Float = 7, Srgb = 9 };

class TexelFormat {
 public:
  // Both throw a Fault for a code that names no format.
  TexelFormat(DataFormat data, NumberFormat number);
  // From family 143 on, one code stands for both.
  static TexelFormat FromCombinedCode(uint32_t code);

  DataFormat data() const { return m_data; }
  NumberFormat number() const { return m_number; }
  int bytes() const { return m_bytes; }
  int channels() const { return m_channels; }

  // A channel that the format lacks reads as 0, or as 1 if it is w.
  Float4 Decode(const std::byte* pTexel) const;
  Uint4 DecodeBits(const std::byte* pTexel) const;
  void Encode(Float4 value, std::byte* pTexel) const;
  void EncodeBits(Uint4 value, std::byte* pTexel) const;

 private:
  bool IsSigned() const;
  float ToNumber(uint32_t bits, int channel) const;
  uint32_t FromNumber(float value, int channel) const;

  DataFormat m_data;
  NumberFormat m_number;
  std::array<int, 4> m_widths{};
  int m_channels = 0;
  int m_bytes = 0;
};

}  // namespace zyl::sim::gpu
