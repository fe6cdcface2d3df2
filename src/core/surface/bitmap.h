// A view of an uncompressed bitmap file of 24 or 32 bits per pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/geometry.h"

namespace zyl {

class Bitmap {
 public:
  static constexpr size_t kHeaderSize = 54;

  // The size that a file's header claims for it; nothing when `bytes` ends inside the header.
  static std::optional<uint32_t> GetDeclaredSize(std::span<const uint8_t> bytes);
  // Nothing unless `bytes` starts with a whole picture. The view refers to them.
  static std::optional<Bitmap> Parse(std::span<const uint8_t> bytes);

  Size GetSize() const { return m_size; }
  bool HasAlpha() const { return m_bytesPerPixel == 4; }
  size_t GetFileSize() const { return kHeaderSize + m_rows.size(); }
  // Row 0 is the top one. A picture without alpha is opaque.
  uint32_t GetArgb(uint32_t x, uint32_t y) const;

 private:
  Bitmap(Size size, uint32_t bytesPerPixel, std::span<const uint8_t> rows)
      : m_size(size), m_bytesPerPixel(bytesPerPixel), m_rows(rows) {}

  Size m_size;
  uint32_t m_bytesPerPixel;
  std::span<const uint8_t> m_rows;
};

}  // namespace zyl
