// Pictures with the artefacts of coarse coding that the noise filters remove, each beside the clean picture it was
// made from, and the measure of how close a filtered picture comes back.
#pragma once

#include <cmath>

#include "support/clips.h"
#include "support/filter_rig.h"
#include "support/pictures.h"

namespace zyl::test {

inline double LumaPsnr(const Picture& a, const Picture& b) { return MeanPsnr({LumaOf(a)}, {LumaOf(b)}, 0, 1); }

// A level quantised to `step`, at the middle of its step, as a coarse encoder leaves it.
inline float Quantised(float level, float step) { return step * std::floor(level / step) + (step > 1 ? step / 2 : 0); }

// A smooth ramp from 60 that rises by `rise` across the picture and by 8 down it.
inline float RampLevel(uint32_t x, uint32_t y, uint32_t width, uint32_t height, float rise) {
  return 60 + rise * static_cast<float>(x) / static_cast<float>(width) + 8 * static_cast<float>(y) / height;
}

struct Damaged {
  Picture clean;
  Picture damaged;
};

// A gentle gradient whose 8 x 8 blocks were each shifted by a few levels, with one real edge down the middle.
inline Damaged BlockyGradient(uint32_t width, uint32_t height) {
  const auto level = [width](uint32_t x, uint32_t y) {
    return 70 + 0.5f * static_cast<float>(x) + 0.3f * static_cast<float>(y) + (x >= width / 2 ? 80.0f : 0.0f);
  };
  return {Picture::Paint(Format::Nv12, width, height,
                         [&](uint32_t x, uint32_t y) {
                           return Pixel{std::round(level(x, y)), 128, 128, 255};
                         }),
          Picture::Paint(Format::Nv12, width, height, [&](uint32_t x, uint32_t y) {
            const float offset = static_cast<float>(((x / 8) * 7 + (y / 8) * 3) % 5) - 2;
            return Pixel{std::round(level(x, y) + 1.5f * offset), 128, 128, 255};
          })};
}

// A bright square from 24 to 40 on a grey picture of 64 x 64, with ringing of a few levels in the flat blocks next to
// its edges.
inline Damaged RingingSquare() {
  constexpr uint32_t kSize = 64;
  const auto inside = [](uint32_t x, uint32_t y) { return x >= 24 && x < 40 && y >= 24 && y < 40; };
  Picture clean = Picture::Paint(Format::Nv12, kSize, kSize, [&](uint32_t x, uint32_t y) {
    return Pixel{inside(x, y) ? 200.0f : 90.0f, 128, 128, 255};
  });
  const Picture noise = Noise(Format::Nv12, kSize, kSize, 3);
  Picture ringing = Picture::Paint(Format::Nv12, kSize, kSize, [&](uint32_t x, uint32_t y) {
    const bool nearEdge = !inside(x, y) && x >= 16 && x < 48 && y >= 16 && y < 48;
    const float ring = nearEdge ? (noise.Get(x, y)[0] - 128) / 20 : 0;
    return Pixel{clean.Get(x, y)[0] + std::round(ring), 128, 128, 255};
  });
  return {std::move(clean), std::move(ringing)};
}

}  // namespace zyl::test
