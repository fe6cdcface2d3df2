// The depths of the pixel formats in which the kernel-mode driver reports a display.

#include <algorithm>
#include <span>

#include "host/common/adapter/resource_collector_vista.h"

namespace zyl {
namespace {

struct Codes {
  constexpr Codes(uint32_t only) : first(only), last(only) {}
  constexpr Codes(uint32_t first, uint32_t last) : first(first), last(last) {}
  // A four-character code.
  constexpr Codes(const char (&text)[5]) : Codes(text[0] | text[1] << 8 | text[2] << 16 | text[3] << 24) {}

  uint32_t first;
  uint32_t last;
};

constexpr Codes k1Bit[] = {118, 402};
constexpr Codes k2Bits[] = {73};
constexpr Codes k8Bits[] = {{27, 28}, 41,     50,     52,     85,     {397, 401}, {407, 412}, {423, 428},
                            "NV12",   "NV21", "YV12", "DXT2", "DXT3", "DXT4",     "DXT5",     "BC5U"};
constexpr Codes k16Bits[] = {{23, 26}, {29, 30}, 40,         51,         {60, 61},   70,     72,     {80, 81}, 101,
                             111,      117,      {387, 396}, {404, 406}, {413, 418}, "UYVY", "YUY2", "DXT1",   "BC4U"};
constexpr Codes k24Bits[] = {20};
constexpr Codes k32Bits[] = {{21, 22}, {31, 35}, {62, 65},   67,  71,         {74, 79}, {82, 83}, 102,   112,
                             114,      119,      {370, 386}, 403, {419, 422}, "AYUV",   "RGBG",   "GRGB"};
constexpr Codes k64Bits[] = {36, 110, 113, 115, {357, 367}};
constexpr Codes k128Bits[] = {116, {350, 352}};

struct Depth {
  uint32_t bits;
  std::span<const Codes> formats;
};

constexpr Depth kDepths[] = {{1, k1Bit},    {2, k2Bits},   {8, k8Bits},   {16, k16Bits},
                             {24, k24Bits}, {32, k32Bits}, {64, k64Bits}, {128, k128Bits}};

}  // namespace

uint32_t GetBitsPerPixel(uint32_t hostFormat) {
  const auto holdsFormat = [hostFormat](const Codes& codes) {
    return codes.first <= hostFormat && hostFormat <= codes.last;
  };
  for (const Depth& depth : kDepths) {
    if (std::any_of(depth.formats.begin(), depth.formats.end(), holdsFormat)) return depth.bits;
  }
  return 0;
}

}  // namespace zyl
