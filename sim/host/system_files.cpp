#include "sim/host/system_files.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zyl::sim {
namespace {

// The installer's scramble: each little-endian word is XORed with a running key, which grows by the addend after
// each word.
constexpr uint32_t kScrambleSeed = 0x5EB7A3C1;
constexpr uint32_t kScrambleAddend = 0x9E3779B9;

struct LogoSize {
  uint32_t width;
  uint32_t height;
};
// One for each class of output height, from the smallest.
constexpr std::array<LogoSize, 4> kLogoSizes = {{{48, 24}, {64, 32}, {96, 48}, {144, 72}}};

void Put(std::vector<uint8_t>& file, size_t at, uint32_t value, int bytes) {
  for (int b = 0; b < bytes; ++b) file[at + b] = static_cast<uint8_t>(value >> (8 * b));
}

// How much of the pixel at (x, y) lies inside the rounded rectangle [x0, x1) × [y0, y1) with corners of radius r:
// one pixel of soft edge.
float Inside(float x, float y, float x0, float y0, float x1, float y1, float r) {
  const float dx = std::max({x0 + r - x, x - (x1 - r), 0.0f});
  const float dy = std::max({y0 + r - y, y - (y1 - r), 0.0f});
  return std::clamp(r + 0.5f - std::hypot(dx, dy), 0.0f, 1.0f) *
         std::clamp(std::min({x - x0, x1 - x, y - y0, y1 - y}) + 0.5f, 0.0f, 1.0f);
}

float InRing(float x, float y, float cx, float cy, float outer, float inner) {
  const float d = std::hypot(x - cx, y - cy);
  return std::clamp(outer + 0.5f - d, 0.0f, 1.0f) * std::clamp(d - inner + 0.5f, 0.0f, 1.0f);
}

// The logo in ARGB, row 0 at the top.
uint32_t LogoPixel(float x, float y, const LogoSize& size, bool plate) {
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height), u = h / 24;
  const float body = Inside(x, y, w / 2 - 11 * u, 6 * u, w / 2 + 11 * u, 19 * u, 2 * u);
  const float finder = Inside(x, y, w / 2 - 8 * u, 4 * u, w / 2 - 3 * u, 7 * u, u);
  const float lens = InRing(x, y, w / 2, 12.5f * u, 4.5f * u, 0.0f);
  const float glass = InRing(x, y, w / 2, 12.5f * u, 2.5f * u, 0.0f);
  // White camera, its lens a dark ring around a white glass.
  const float white = std::max(std::max(body, finder) * (1 - lens), glass);
  const float background = plate ? 0.5f * Inside(x, y, 0, 0, w, h, 4 * u) : 0.0f;
  const float alpha = std::max(std::max(body, finder), background);
  const float level = alpha > 0 ? (white + (1 - white) * 0.1f * std::min(background + lens, 1.0f)) : 0.0f;
  const auto a = static_cast<uint32_t>(std::lround(255 * alpha));
  const auto v = static_cast<uint32_t>(std::lround(255 * std::clamp(level, 0.0f, 1.0f)));
  return a << 24 | v << 16 | v << 8 | v;
}

std::vector<uint8_t> Bitmap(const LogoSize& size, bool plate) {
  const uint32_t pixels = 4 * size.width * size.height, fileSize = 54 + pixels;
  std::vector<uint8_t> file(fileSize);
  file[0] = 'B';
  file[1] = 'M';
  Put(file, 2, fileSize, 4);
  Put(file, 10, 54, 4);
  Put(file, 14, 40, 4);
  Put(file, 18, size.width, 4);
  Put(file, 22, size.height, 4);  // rows from the bottom up
  Put(file, 26, 1, 2);
  Put(file, 28, 32, 2);
  Put(file, 34, pixels, 4);
  for (uint32_t row = 0; row < size.height; ++row)
    for (uint32_t x = 0; x < size.width; ++x) {
      const float cy = static_cast<float>(size.height - 1 - row) + 0.5f, cx = static_cast<float>(x) + 0.5f;
      Put(file, 54 + 4 * (row * size.width + x), LogoPixel(cx, cy, size, plate), 4);
    }
  return file;
}

void Scramble(std::vector<uint8_t>& bytes) {
  uint32_t key = kScrambleSeed;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4, key += kScrambleAddend)
    for (size_t b = 0; b < 4; ++b) bytes[i + b] ^= static_cast<uint8_t>(key >> (8 * b));
}

}  // namespace

std::vector<uint8_t> StabilisationLogoFile(bool firstVersion) {
  std::vector<uint8_t> file;
  for (const LogoSize& size : kLogoSizes) {
    const std::vector<uint8_t> bitmap = Bitmap(size, !firstVersion);
    file.insert(file.end(), bitmap.begin(), bitmap.end());
  }
  Scramble(file);
  return file;
}

}  // namespace zyl::sim
