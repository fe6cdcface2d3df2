/*
 * Turns NV12 or P010 pictures into the bytes of planar video. A Y4M file is the result of
 * Y4mHeader once, then that of Y4mFrame for each picture, while PlanarBytes gives the same planes
 * with nothing before them. Both picture functions leave the unpacking to AppendPlanes, and
 * IsTenBit turns away other formats with an exception.
 */
#include "sim/media/y4m.h"

#include <string>
#include <string_view>

namespace zyl::sim {
namespace {

bool IsTenBit(const Picture& picture) {
  if (picture.GetFormat() != Format::Nv12 && picture.GetFormat() != Format::P010)
    throw std::invalid_argument("cannot write " + std::string(NameOf(picture.GetFormat())) + " as planar video");
  return picture.GetFormat() == Format::P010;
}

std::string TextOf(Rational ratio) { return std::to_string(ratio.numerator) + ":" + std::to_string(ratio.denominator); }

void AppendPlanes(std::vector<uint8_t>& bytes, const Picture& picture) {
  constexpr int kUnusedBits = 6;  // of a P010 word
  const size_t sampleBytes = IsTenBit(picture) ? 2 : 1;
  const auto append = [&](std::span<const uint8_t> plane, size_t first, size_t step) {
    for (size_t at = first * sampleBytes; at < plane.size(); at += step * sampleBytes) {
      // A P010 word keeps its value in the upper ten bits: the bytes 40 80 make 0x8040, which
      // shifted down by 6 is 0x201 and is written as 01 02.
      const int value = sampleBytes == 1 ? plane[at] : (plane[at] | plane[at + 1] << 8) >> kUnusedBits;
      for (size_t i = 0; i < sampleBytes; ++i) bytes.push_back(static_cast<uint8_t>(value >> 8 * i));
    }
  };

  const PlaneSize luma = PlaneSizes(picture.GetFormat(), picture.Width(), picture.Height())[0];
  const auto chroma = picture.Bytes().subspan(size_t{luma.rowBytes} * luma.rows);
  // Samples keep their size, so the planes never need more room than the picture's own bytes.
  bytes.reserve(bytes.size() + picture.Bytes().size());
  // Luma goes row by row, so that whatever a row holds beyond the picture's width is dropped.
  for (uint32_t y = 0; y < luma.rows; ++y)
    append(picture.Bytes().subspan(size_t{y} * luma.rowBytes, picture.Width() * sampleBytes), 0, 1);
  // U and V alternate in the chroma plane, so each is every second sample, with V starting one
  // sample later.
  append(chroma, 0, 2);
  append(chroma, 1, 2);
}

}  // namespace

bool IsFullRange(ColorSpace colorSpace) {
  using enum ColorSpace;
  return colorSpace == YcbcrFullG22P709X601 || colorSpace == YcbcrFullG22LeftP601 ||
         colorSpace == YcbcrFullG22LeftP709 || colorSpace == YcbcrFullG22LeftP2020 ||
         colorSpace == YcbcrFullHlgTopLeftP2020;
}

std::vector<uint8_t> Y4mHeader(const Y4mStream& stream, const Picture& first) {
  // Both tables are indexed by the number of an enumerator, so their order must follow the enums.
  constexpr const char* kInterlacing[] = {"p", "t", "b"};
  constexpr const char* kSitings[] = {" C420mpeg2", " C420jpeg", " C420paldv"};
  const std::string header = "YUV4MPEG2 W" + std::to_string(first.Width()) + " H" + std::to_string(first.Height()) +
                             " F" + TextOf(stream.frameRate) + " I" +
                             kInterlacing[static_cast<size_t>(stream.frameFormat)] + " A" +
                             TextOf(stream.sampleAspect) +
                             (IsTenBit(first) ? " C420p10" : kSitings[static_cast<size_t>(stream.chromaSiting)]) +
                             (stream.fullRange ? " XCOLORRANGE=FULL\n" : " XCOLORRANGE=LIMITED\n");
  return {header.begin(), header.end()};
}

std::vector<uint8_t> Y4mFrame(const Picture& picture) {
  // A string_view leaves out the literal's closing zero, which must not get into the file.
  constexpr std::string_view kMarker = "FRAME\n";
  std::vector<uint8_t> bytes(kMarker.begin(), kMarker.end());
  AppendPlanes(bytes, picture);
  return bytes;
}

std::vector<uint8_t> PlanarBytes(const Picture& picture) {
  std::vector<uint8_t> bytes;
  AppendPlanes(bytes, picture);
  return bytes;
}

}  // namespace zyl::sim
