// Makes the bytes of a bitmap file.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace zyl::test {

// `argbAt` gives the pixel at (x, y), with row 0 at the top.
template <typename Function>
std::vector<uint8_t> BitmapFile(uint32_t width, uint32_t height, uint32_t bitsPerPixel, Function argbAt) {
  constexpr uint32_t kHeaderSize = 54;
  const uint32_t pixelSize = bitsPerPixel / 8;
  const uint32_t pitch = (width * pixelSize + 3) / 4 * 4;
  std::vector<uint8_t> file(kHeaderSize + pitch * height);
  const auto put = [&file](size_t offset, uint32_t value, size_t size) { std::memcpy(&file[offset], &value, size); };

  put(2, static_cast<uint32_t>(file.size()), 4);
  put(18, width, 4);
  put(22, height, 4);
  put(28, bitsPerPixel, 2);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x)
      put(kHeaderSize + (height - 1 - y) * pitch + x * pixelSize, argbAt(x, y), pixelSize);
  }
  return file;
}

}  // namespace zyl::test
