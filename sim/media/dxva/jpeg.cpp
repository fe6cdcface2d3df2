/*
 * Wraps a whole JPEG file as one picture, after walking its marker segments to the frame header
 * and reading the size there.
 */
#include "sim/media/dxva/mapping.h"
#include "zyl/decode_profiles.h"

namespace zyl::sim {
namespace {

enum Marker : uint8_t {
  kBaselineFrame = 0xC0,
  kProgressiveFrame = 0xC2,
  kStartOfImage = 0xD8,
  kEndOfImage = 0xD9,
  kEscape = 0xFF
};

// What follows the frame header's length; empty when there is none.
ByteView FindFrameHeader(ByteView file) {
  while (file.size() >= 4 && file[0] == kEscape) {
    if (file[1] >= kBaselineFrame && file[1] <= kProgressiveFrame) return file.subspan(4);
    // A fill byte is skipped alone, and the start of the image has no length. Otherwise the length
    // counts its own two bytes but not the marker, so FF E0 00 10 takes 18 bytes.
    const size_t length = file[1] == kEscape ? 1 : file[1] == kStartOfImage ? 2 : 2 + (file[2] << 8 | file[3]);
    // A length beyond the end leaves nothing, which ends the loop.
    file = file.subspan(std::min(length, file.size()));
  }
  return {};
}

}  // namespace

std::optional<DxvaPicture> MapJpegFile(ByteView file) {
  BitReader header(FindFrameHeader(file));
  header.Bits(8);  // precision
  const uint32_t height = header.Bits(16);
  const uint32_t width = header.Bits(16);
  if (width == 0 || height == 0) return std::nullopt;

  constexpr uint8_t kEnd[] = {kEscape, kEndOfImage};
  DxvaPicture picture{.decoder = {profile::kMjpeg, width, height},
                      .incomplete = std::ranges::find_end(file, kEnd).empty(),
                      .bitstream = {file.begin(), file.end()}};
  // Counted in samples here and not in macroblocks: 640x480 gives 639 and 479.
  AppendRecord(picture.parameters, dxva::PictureParameters{.picWidthInMbMinus1 = static_cast<uint16_t>(width - 1),
                                                           .picHeightInMbMinus1 = static_cast<uint16_t>(height - 1),
                                                           .picStructure = dxva::kFrame});
  return picture;
}

}  // namespace zyl::sim
