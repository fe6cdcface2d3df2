/*
 * Converts texels of any supported layout to and from four channels, either as raw integers or as
 * numbers. Construction looks up the channel widths and rejects pairs of data and number format
 * that do not go together, so the conversions need no checks of their own. Decode unpacks with
 * DecodeBits and then interprets each channel with ToNumber; Encode goes the other way through
 * FromNumber and EncodeBits. EncodeBits also does the final saturation to a channel's width.
 */
#include "sim/gpu/texel_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/gpu/fault.h"
#include "zyl/bits.h"

namespace zyl::sim::gpu {
namespace {

using namespace programs;

constexpr int kAlpha = 3;
constexpr int kHalfBits = 16;
constexpr int kMaxTexelBytes = 16;

// Widths run from the lowest bits of the texel upwards. Channels not listed get width 0, by which
// the constructor tells how many there are. A value outside the enumeration matches no case and
// fails at the end.
std::array<int, 4> ChannelWidths(DataFormat data) {
  using enum DataFormat;
  switch (data) {
    case X8:
    case VideoX8: return {8};
    case X16: return {16};
    case X32: return {32};
    case X8Y8:
    case VideoX8Y8: return {8, 8};
    case X16Y16: return {16, 16};
    case X32Y32: return {32, 32};
    case X5Y6Z5: return {5, 6, 5};
    case X32Y32Z32: return {32, 32, 32};
    case X5Y5Z5W1: return {5, 5, 5, 1};
    case X8Y8Z8W8: return {8, 8, 8, 8};
    case X10Y10Z10W2: return {10, 10, 10, 2};
    case X16Y16Z16W16: return {16, 16, 16, 16};
    case X32Y32Z32W32: return {32, 32, 32, 32};
  }
  Fail("data format %u is unknown", ToUnderlying(data));
}

// Combined codes come in runs: one data format with the number formats from `first` on, in their order.
struct CodeRun {
  uint32_t code;
  uint32_t count;
  DataFormat data;
  NumberFormat first;
};

constexpr CodeRun kCodeRuns[] = {
    {1, 6, DataFormat::X8, NumberFormat::Unorm},
    {7, 7, DataFormat::X16, NumberFormat::Unorm},
    {14, 6, DataFormat::X8Y8, NumberFormat::Unorm},
    {20, 3, DataFormat::X32, NumberFormat::Uint},
    {23, 7, DataFormat::X16Y16, NumberFormat::Unorm},
    {50, 6, DataFormat::X10Y10Z10W2, NumberFormat::Unorm},
    {56, 6, DataFormat::X8Y8Z8W8, NumberFormat::Unorm},
    {62, 3, DataFormat::X32Y32, NumberFormat::Uint},
    {65, 7, DataFormat::X16Y16Z16W16, NumberFormat::Unorm},
    {72, 3, DataFormat::X32Y32Z32, NumberFormat::Uint},
    {75, 3, DataFormat::X32Y32Z32W32, NumberFormat::Uint},
    {128, 1, DataFormat::X8, NumberFormat::Srgb},
    {129, 1, DataFormat::X8Y8, NumberFormat::Srgb},
    {133, 1, DataFormat::X5Y6Z5, NumberFormat::Unorm},
    {134, 1, DataFormat::X5Y5Z5W1, NumberFormat::Unorm},
};

// Halves have 5 exponent and 10 fraction bits.
constexpr int kHalfFractionBits = 10;
constexpr int kHalfMinExponent = -14;
constexpr uint32_t kHalfSign = 0x8000;
constexpr uint32_t kHalfInfinity = 0x7C00;
constexpr uint32_t kHalfNan = 0x7E00;

// Expects nothing above the low 16 bits. 0x3C00 has exponent 15 and significand 1024, scaled by
// 2^-10 to 1.
float HalfToFloat(uint32_t half) {
  const uint32_t magnitude = half & ~kHalfSign;
  const int exponent = static_cast<int>(magnitude >> kHalfFractionBits);
  // The leading bit is implied except at exponent 0. Those subnormal values share the scale of
  // exponent 1, which is why the next line stops at 0: 0x0001 is 2^-24.
  const uint32_t significand = Bits(magnitude, 0, kHalfFractionBits) | (exponent > 0) << kHalfFractionBits;
  float value = std::ldexp(ToFloat(significand), std::max(exponent - 1, 0) + kHalfMinExponent - kHalfFractionBits);
  // The top exponent is no number: with an empty fraction it is infinity, otherwise NaN.
  if (magnitude >= kHalfInfinity) value = magnitude == kHalfInfinity ? INFINITY : NAN;
  return half & kHalfSign ? -value : value;
}

// Values too large become infinity, and ones too small for a normal half become subnormal or zero.
// Zero needs no case of its own: ilogb's hugely negative answer is raised to kHalfMinExponent and
// the significand is 0.
uint32_t FloatToHalf(float value) {
  if (std::isnan(value)) return kHalfNan;
  const uint32_t sign = std::signbit(value) ? kHalfSign : 0;
  if (std::isinf(value)) return sign | kHalfInfinity;
  // The significand's leading bit adds one to the exponent field, and so does a carry out of the rounding.
  const int exponent = std::max(std::ilogb(value), kHalfMinExponent);
  // For 1.0 the exponent is 0 and this is 1024, so the sum below is (14 << 10) + 1024 = 0x3C00.
  // For 65520 it is 2047.5, rounded to the even 2048, and the carry makes exactly kHalfInfinity.
  const uint32_t significand = ToUint(std::nearbyint(std::ldexp(std::abs(value), kHalfFractionBits - exponent)));
  return sign | std::min((ToUint(exponent - kHalfMinExponent) << kHalfFractionBits) + significand, kHalfInfinity);
}

// The transfer curve of IEC 61966-2-1.
float SrgbToLinear(float v) { return v <= 0.04045f ? v / 12.92f : Pow((v + 0.055f) / 1.055f, 2.4f); }
float LinearToSrgb(float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * Pow(v, 1 / 2.4f) - 0.055f; }

// In 64 bits, because a width of 32 overflows an int. SignedMax of a one-bit channel is 0, which
// ToNumber must not divide by.
constexpr int64_t UnsignedMax(int width) { return (int64_t{1} << width) - 1; }
constexpr int64_t SignedMax(int width) { return UnsignedMax(width - 1); }

}  // namespace

TexelFormat::TexelFormat(DataFormat data, NumberFormat number)
    : m_data(data), m_number(number), m_widths(ChannelWidths(data)) {
  int bits = 0;
  for (int width : m_widths) {
    bits += width;
    m_channels += width > 0;
  }
  m_bytes = bits / 8;
  // Float demands a first channel of 16 bits or more. The layouts that pass have only channels of
  // 16 or 32 bits, the two cases that ToNumber and FromNumber handle.
  const bool isValid = number <= NumberFormat::Sint || (number == NumberFormat::Float && m_widths[0] >= kHalfBits) ||
                       (number == NumberFormat::Srgb && m_widths[0] == 8);
  if (!isValid) Fail("data format %u has no number format %u", ToUnderlying(data), ToUnderlying(number));
}

// The offset into a run is added to the run's first number format. Combined codes put Float
// straight after Sint, so that one value is translated instead of cast: code 22 is 2 past the Uint
// of the run at 20, and means X32 with Float.
TexelFormat TexelFormat::FromCombinedCode(uint32_t code) {
  for (const CodeRun& run : kCodeRuns) {
    if (code < run.code || code >= run.code + run.count) continue;
    const uint32_t number = ToUnderlying(run.first) + code - run.code;
    const bool followsSint = number == ToUnderlying(NumberFormat::Sint) + 1;
    return {run.data, followsSint ? NumberFormat::Float : static_cast<NumberFormat>(number)};
  }
  Fail("format code %u is unknown", code);
}

// Float is left out on purpose, as its bits must pass through untouched. The half for -1 is
// 0xBC00, or 48128, which EncodeBits would cut to 32767 if it took it for a signed integer.
bool TexelFormat::IsSigned() const {
  return m_number == NumberFormat::Snorm || m_number == NumberFormat::Sscaled || m_number == NumberFormat::Sint;
}

// Missing channels read as 0, 0, 0 and the integer 1.
Uint4 TexelFormat::DecodeBits(const std::byte* pTexel) const {
  uint32_t words[kMaxTexelBytes / sizeof(uint32_t)] = {};
  std::memcpy(words, pTexel, m_bytes);
  Uint4 value{0, 0, 0, 1};
  // No channel straddles two words.
  for (int channel = 0, bit = 0; channel < m_channels; bit += m_widths[channel++]) {
    const int unused = 32 - m_widths[channel];
    // Shifting the channel to the top of the word drops its higher neighbours, and shifting back
    // drops the lower ones. The way back copies the sign bit for signed formats, so that a byte of
    // 0xFF becomes -1. Widths here are at least 1, which keeps the shift below 32.
    const uint32_t atTop = words[bit / 32] >> bit % 32 << unused;
    value[channel] = IsSigned() ? ToUint(ToInt(atTop) >> unused) : atTop >> unused;
  }
  return value;
}

// Saturates instead of wrapping: in 8 bits, 300 is stored as 255 if unsigned and 127 if signed,
// and -200 as -128. The 64-bit comparison leaves room for the largest unsigned 32-bit value. The
// whole texel is overwritten.
void TexelFormat::EncodeBits(Uint4 value, std::byte* pTexel) const {
  uint32_t words[kMaxTexelBytes / sizeof(uint32_t)] = {};
  for (int channel = 0, bit = 0; channel < m_channels; bit += m_widths[channel++]) {
    const int width = m_widths[channel];
    const int64_t saturated = IsSigned()
                                  ? std::clamp<int64_t>(ToInt(value[channel]), -SignedMax(width) - 1, SignedMax(width))
                                  : std::min<int64_t>(value[channel], UnsignedMax(width));
    words[bit / 32] |= Field(static_cast<uint64_t>(saturated), bit % 32, width);
  }
  std::memcpy(pTexel, words, m_bytes);
}

float TexelFormat::ToNumber(uint32_t bits, int channel) const {
  const int width = m_widths[channel];
  switch (m_number) {
    case NumberFormat::Unorm: return ToFloat(bits) / ToFloat(UnsignedMax(width));
    // The lowest code lies just beyond -1, as -128 / 127 does, and is raised to -1. The inner Max
    // gives a one-bit channel a divisor of 1, so that its codes mean 0 and -1.
    case NumberFormat::Snorm: return Max(ToFloat(ToInt(bits)) / ToFloat(Max(SignedMax(width), 1)), -1);
    // Alpha is stored without the transfer curve, here and in FromNumber.
    case NumberFormat::Srgb: return channel == kAlpha ? ToFloat(bits) / 255 : SrgbToLinear(ToFloat(bits) / 255);
    case NumberFormat::Float: return width == kHalfBits ? HalfToFloat(bits) : AsFloat(bits);
    default: return IsSigned() ? ToFloat(ToInt(bits)) : ToFloat(bits);
  }
}

// Adding a half and truncating rounds properly only for values that are never negative, so the
// signed formats call Round. Snorm maps -1 to -127 in 8 bits and never produces -128. Integer
// formats may still exceed the channel's width here; EncodeBits caps them.
uint32_t TexelFormat::FromNumber(float value, int channel) const {
  const int width = m_widths[channel];
  switch (m_number) {
    case NumberFormat::Unorm: return ToUint(Saturate(value) * ToFloat(UnsignedMax(width)) + 0.5f);
    case NumberFormat::Snorm: return ToUint(ToInt(Round(Clamp(value, -1.0f, 1.0f) * ToFloat(SignedMax(width)))));
    case NumberFormat::Srgb: return ToUint(Saturate(channel == kAlpha ? value : LinearToSrgb(value)) * 255 + 0.5f);
    case NumberFormat::Float: return width == kHalfBits ? FloatToHalf(value) : AsUint(value);
    default: return IsSigned() ? ToUint(ToInt(Round(value))) : ToUint(Round(value));
  }
}

Float4 TexelFormat::Decode(const std::byte* pTexel) const {
  const Uint4 bits = DecodeBits(pTexel);
  Float4 value{0, 0, 0, 1};
  // Stops at the channels that exist, so a missing fourth stays 1.0 and is not scaled like a
  // stored code.
  for (int channel = 0; channel < m_channels; ++channel) value[channel] = ToNumber(bits[channel], channel);
  return value;
}

void TexelFormat::Encode(Float4 value, std::byte* pTexel) const {
  Uint4 bits;
  // Channels beyond m_channels are not converted, and EncodeBits does not read them.
  for (int channel = 0; channel < m_channels; ++channel) bits[channel] = FromNumber(value[channel], channel);
  EncodeBits(bits, pTexel);
}

}  // namespace zyl::sim::gpu
