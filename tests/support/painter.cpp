/*
 * Composes planes over a canvas one pixel at a time. Paint takes the planes in order, gets from
 * PixelOf the RGB and alpha that a plane shows at a place, and blends it over what the earlier
 * planes left. YUV pixels pass a luma key, a BT.709 conversion and a gamma curve on the way; RGB
 * ones skip all three. RandomPlane draws planes for such a stack from the caller's generator.
 */
#include "support/painter.h"

#include <algorithm>
#include <cmath>

namespace zyl::test {
namespace {

Pixel FromBt709(const Pixel& yuv) {
  const float y = (yuv[0] - 16) * 255 / 219, u = (yuv[1] - 128) * 255 / 224, v = (yuv[2] - 128) * 255 / 224;
  Pixel rgb = {y + 1.5748f * v, y - 0.1873f * u - 0.4681f * v, y + 1.8556f * u, 255};
  for (float& channel : rgb) channel = std::clamp(channel, 0.0f, 255.0f);
  return rgb;
}

Pixel Curved(Pixel rgb, float gamma) {
  constexpr float kToe = 0.018f;
  // The line meets the curve at 0.018. With gamma 0.5 the slope is about 7.45: at 0.01 the line's
  // 0.075 is below the curve's 0.1 and wins, at 0.25 the curve's 0.5 wins. Above 1 the curve bends
  // the other way, hence the maximum.
  const float slope = std::pow(kToe, gamma) / kToe;
  for (int c = 0; c < 3; ++c) {
    const float x = rgb[c] / 255, curve = std::pow(x, gamma), line = x * slope;
    rgb[c] = 255 * (gamma < 1 ? std::min(curve, line) : std::max(curve, line));
  }
  return rgb;
}

// In RGB, with the alpha of that pixel alone.
Pixel PixelOf(const PaintedPlane& plane, int x, int y) {
  if (!plane.picture) return {plane.color[0], plane.color[1], plane.color[2], 255};
  int width = plane.dest.Width(), height = plane.dest.Height();
  for (int turn = 0; turn < plane.quarterTurns; ++turn) {
    // Each step undoes one clockwise quarter turn. In a 4 x 2 destination the top right place (3,
    // 0) becomes (0, 0) of a 2 x 4 picture.
    x = std::exchange(y, width - 1 - x);
    std::swap(width, height);
  }
  Pixel pixel = plane.picture->Get(x, y);
  if (!sim::IsYuv(plane.picture->GetFormat())) {
    if (plane.ignoresPixelAlpha) pixel[3] = 255;
    return pixel;
  }
  // The key looks at the stored luma, before conversion, with both bounds included. A keyed pixel
  // has alpha 0 and so leaves the canvas as it was.
  const bool keyed = plane.lumaKey && pixel[0] >= plane.lumaKey->first && pixel[0] <= plane.lumaKey->second;
  return keyed ? Pixel{} : Curved(FromBt709(pixel), plane.gamma);
}

}  // namespace

Picture Paint(Picture canvas, const sim::Rect& clip, std::span<const PaintedPlane> planes) {
  for (const PaintedPlane& plane : planes) {
    for (int y = std::max(clip.top, plane.dest.top); y < std::min(clip.bottom, plane.dest.bottom); ++y) {
      for (int x = std::max(clip.left, plane.dest.left); x < std::min(clip.right, plane.dest.right); ++x) {
        const Pixel top = PixelOf(plane, x - plane.dest.left, y - plane.dest.top);
        const float cover = top[3] / 255 * static_cast<float>(plane.alpha.value_or(255)) / 255;
        Pixel pixel = canvas.Get(x, y);
        // The canvas keeps its own alpha.
        for (int c = 0; c < 3; ++c) pixel[c] += (top[c] - pixel[c]) * cover;
        canvas.Set(x, y, pixel);
      }
    }
  }
  return canvas;
}

PaintedPlane RandomPlane(std::mt19937& random, int targetWidth, int targetHeight, bool mayTurn) {
  const auto below = [&](int limit) { return static_cast<int>(random() % limit); };
  const auto level = [&](int low, int high) { return static_cast<float>(low + below(high - low + 1)); };

  const Format format = std::array{Format::Nv12, Format::Yuy2, Format::Argb, Format::Argb}[below(4)];
  const int width = 16 + 2 * below(targetWidth / 3), height = 16 + 2 * below(targetHeight / 3);
  const float u = level(90, 170), v = level(90, 170);

  PaintedPlane plane;
  plane.picture = Picture::Paint(format, width, height, [&](uint32_t, uint32_t) {
    return sim::IsYuv(format) ? Pixel{level(40, 210), u, v, 255}
                              : Pixel{level(0, 255), level(0, 255), level(0, 255), level(0, 255)};
  });
  plane.quarterTurns = mayTurn ? below(4) : 0;
  const bool turned = plane.quarterTurns % 2 == 1;
  // From -10 up: even the smallest plane, 16 wide, then ends at 6, inside the target.
  const int left = below(targetWidth - 4) - 10, top = below(targetHeight - 4) - 10;
  plane.dest = {left, top, left + (turned ? height : width), top + (turned ? width : height)};
  if (below(4) != 0) plane.alpha = 40 + below(200);
  if (plane.alpha && sim::IsYuv(format) && below(2) == 0) plane.lumaKey = {{60, 61 + below(90)}};
  return plane;
}

}  // namespace zyl::test
