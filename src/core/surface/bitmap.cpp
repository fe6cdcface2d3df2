/*
 * Reads the packed file header and hands out pixels straight from the caller's bytes, which must
 * outlive the view. Parse does the checking, and GetArgb relies on it.
 */
#include "core/surface/bitmap.h"

#include "runtime/bytes.h"
#include "zyl/bits.h"
#include "zyl/layout.h"

namespace zyl {
namespace {

#pragma pack(push, 2)
// Packing to 2 bytes keeps `fileSize` at offset 2 and `width` at 18, as in the file.
struct BitmapHeader {
  uint16_t signature;
  uint32_t fileSize;
  uint32_t reserved0[3];
  uint32_t width;
  uint32_t height;
  uint16_t planes;
  uint16_t bitsPerPixel;
  uint32_t compression;
  uint32_t reserved1[5];
};
#pragma pack(pop)
ZYL_SIZE(BitmapHeader, Bitmap::kHeaderSize);
ZYL_OFFSET(BitmapHeader, width, 18);

}  // namespace

std::optional<uint32_t> Bitmap::GetDeclaredSize(std::span<const uint8_t> bytes) {
  const auto header = ReadRecord<BitmapHeader>(std::as_bytes(bytes));
  if (!header) return std::nullopt;
  return uint32_t{header->fileSize};
}

std::optional<Bitmap> Bitmap::Parse(std::span<const uint8_t> bytes) {
  const auto header = ReadRecord<BitmapHeader>(std::as_bytes(bytes));
  if (!header || header->compression != 0 || header->width == 0 || header->height == 0) return std::nullopt;
  if (header->bitsPerPixel != 24 && header->bitsPerPixel != 32) return std::nullopt;

  const uint32_t bytesPerPixel = header->bitsPerPixel / 8;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes and a pitch of 16.
  const uint64_t pitch = AlignUp(uint64_t{header->width} * bytesPerPixel, 4);
  const std::span<const uint8_t> rows = bytes.subspan(kHeaderSize);
  // Dividing avoids the overflow that pitch times height could reach.
  if (header->height > rows.size() / pitch) return std::nullopt;
  return Bitmap({header->width, header->height}, bytesPerPixel, rows.first(pitch * header->height));
}

uint32_t Bitmap::GetArgb(uint32_t x, uint32_t y) const {
  const size_t pitch = m_rows.size() / m_size.height;
  // Rows are stored bottom-up, so y = 0 reads the last one. Neither coordinate is checked here.
  const uint8_t* pixel = &m_rows[(m_size.height - 1 - y) * pitch + size_t{x} * m_bytesPerPixel];
  return Field(pixel[0], 0, 8) | Field(pixel[1], 8, 8) | Field(pixel[2], 16, 8) |
         Field(HasAlpha() ? pixel[3] : 0xFF, 24, 8);
}

}  // namespace zyl
