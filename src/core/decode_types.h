// The vocabulary that hosts, the feature manager and the decoder share: decode modes and decoder descriptions.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace zyl {

enum class SurfaceFormatId : uint32_t;

// What kind of decoder a profile names. One bit each, so that a chip's abilities are a set of them.
enum class DecodeMode : uint32_t {
  None = 0,
  Mpeg2Idct = 0x1,
  H264 = 0x2,
  Vc1 = 0x4,
  Mpeg2 = 0x8,
  Mpeg2IdctAndVld = 0x9,  // only asked about, never created
  Mpeg4Private = 0x10,
  H264Perf = 0x20,  // not a decoder: the H.264 modes use the engine's faster path
  NoCodec = 0x40,
  H264Mvc = 0x80,
  Vc1Idct = 0x200,
  Mjpeg = 0x400,
  ExtensionChannel = 0x800,
  H264Stereo = 0x1000,
  Mpeg4 = 0x2000,
  SessionOnly = 0x4000,
  ComputeChannel = 0x8000,
  Hevc = 0x10000,
  HevcMain10 = 0x20000,
  JpegInstance = 0x80000,  // not a decoder: an engine instance has a JPEG engine
  Vp9 = 0x100000,
  Vp9Profile2 = 0x200000,
  Av1 = 0x400000,
  ShaderTestChannel = 0x800000,
};

class DecodeModeSet {
 public:
  constexpr DecodeModeSet() = default;
  constexpr DecodeModeSet(std::initializer_list<DecodeMode> modes) {
    for (DecodeMode mode : modes) m_bits |= static_cast<uint32_t>(mode);
  }

  // True when every bit of the mode is in the set; never for DecodeMode::None.
  constexpr bool Has(DecodeMode mode) const {
    const auto bits = static_cast<uint32_t>(mode);
    return bits != 0 && (m_bits & bits) == bits;
  }
  constexpr void Add(DecodeModeSet modes) { m_bits |= modes.m_bits; }
  constexpr void Remove(DecodeModeSet modes) { m_bits &= ~modes.m_bits; }
  constexpr uint32_t Bits() const { return m_bits; }
  constexpr bool operator==(const DecodeModeSet&) const = default;

 private:
  uint32_t m_bits = 0;
};

struct DecodeFrequency {
  uint32_t numerator = 0;
  uint32_t denominator = 0;
};

// A decoder's pictures: as coded when it is created, or as they shall come out when it downsamples.
struct DecodePictureDesc {
  uint32_t width = 0;
  uint32_t height = 0;
  SurfaceFormatId format{};
  DecodeFrequency sampleFrequency{};  // both zero on the Direct3D 11 path
  DecodeFrequency frameFrequency{};
};

struct DecodeCreateParams {
  DecodePictureDesc picture;
  DecodeMode mode = DecodeMode::None;
};

}  // namespace zyl
