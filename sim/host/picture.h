// Pictures in plain memory: what goes into a surface and what comes out of it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace zyl::sim {

enum class Format {
  Nv12,
  P010,
  Yv12,
  Yuy2,
  Uyvy,
  Ayuv,
  Xrgb,   // bytes B, G, R, unused
  Argb,   // bytes B, G, R, A
  Abgr,   // bytes R, G, B, A
  Rgb10,  // ten bits each of R, G and B from the lowest on, and two of A
  Rgba16,
  Rgba16F,
  Rgba32F,
  R8,
  Rg8,
  R32,
  Rg32,
};

std::string_view NameOf(Format format);
bool IsYuv(Format format);
bool HasAlpha(Format format);

// R, G, B, A or Y, U, V, A. Every format is seen on the scale of eight bits, so that one tolerance fits all: a ten-bit
// luma of 941 reads 235.25, and a floating-point 1.0 reads 255. The channels of R32 and Rg32 are plain integers.
using Pixel = std::array<float, 4>;

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct PlaneSize {
  uint32_t rowBytes = 0;
  uint32_t rows = 0;
};

// The planes of a format, in the order of memory.
std::vector<PlaneSize> PlaneSizes(Format format, uint32_t width, uint32_t height);

// Pixels that lie in someone else's memory.
struct PictureView {
  struct Plane {
    uint8_t* pData = nullptr;
    uint32_t pitch = 0;

    uint8_t* Row(uint32_t y) const { return pData + size_t{y} * pitch; }
  };

  Format format = Format::Nv12;
  uint32_t width = 0;
  uint32_t height = 0;
  std::array<Plane, 3> planes{};

  Rect Bounds() const { return {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)}; }

  // Pixels that share a chroma sample all read it, and all write it.
  Pixel Get(uint32_t x, uint32_t y) const;
  void Set(uint32_t x, uint32_t y, const Pixel& pixel) const;
};

// Owns its pixels: the planes one after the other, without padding, as in a raw video file.
class Picture {
 public:
  using Painter = std::function<Pixel(uint32_t x, uint32_t y)>;

  Picture() = default;
  Picture(Format format, uint32_t width, uint32_t height);  // all bytes 0
  explicit Picture(const PictureView& pixels);

  static Picture Solid(Format format, uint32_t width, uint32_t height, const Pixel& pixel);
  // A shared chroma sample takes the colour of its top left pixel.
  static Picture Paint(Format format, uint32_t width, uint32_t height, const Painter& painter);

  Format GetFormat() const { return m_format; }
  uint32_t Width() const { return m_width; }
  uint32_t Height() const { return m_height; }
  std::span<uint8_t> Bytes() { return m_bytes; }
  std::span<const uint8_t> Bytes() const { return m_bytes; }
  PictureView View() const;

  Pixel Get(uint32_t x, uint32_t y) const { return View().Get(x, y); }
  void Set(uint32_t x, uint32_t y, const Pixel& pixel) { View().Set(x, y, pixel); }

  Picture Crop(const Rect& rect) const;
  // In another format and size, as StretchPixels makes it.
  Picture Converted(Format format, uint32_t width, uint32_t height) const;
  Picture Converted(Format format) const { return Converted(format, m_width, m_height); }

  bool operator==(const Picture&) const = default;

 private:
  Format m_format = Format::Nv12;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  std::vector<uint8_t> m_bytes;
};

// What a display driver's blit and fill do. Both rectangles must lie inside their pictures. A stretch is bilinear, and
// converts between YUV and RGB by BT.709 with studio-range YUV; one that changes neither format nor size is exact.
void StretchPixels(const PictureView& target, const Rect& targetRect, const PictureView& source,
                   const Rect& sourceRect);
void FillPixels(const PictureView& target, const Rect& rect, const Pixel& pixel);

}  // namespace zyl::sim
