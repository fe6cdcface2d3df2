/*
 * Measures image stabilisation against a known shake. PlayShaken cuts moving windows from one
 * still, plays them through the host, and scores both input and output against the window that
 * does not move, so a higher output score means a steadier picture.
 */
#include "support/shake.h"

#include <cmath>

#include "support/lavfi.h"

namespace zyl::test {

std::pair<int32_t, int32_t> ShakeAt(int n) {
  // Adding 0.5 before the floor rounds to the nearest pixel. The offset reaches at most 8 across
  // and 6 down, well inside the default margins of 32 and 18.
  const auto x = static_cast<int32_t>(std::floor(5 * std::sin(2.1 * n) + 3 * std::sin(5.3 * n) + 0.5));
  const auto y = static_cast<int32_t>(std::floor(4 * std::sin(1.3 * n + 1) + 2 * std::sin(4.7 * n) + 0.5));
  return {x, y};
}

Picture ShakeBackdrop() {
  // The default 320 x 180 window plus its margins on both sides.
  return Generated("mandelbrot=size=384x216:rate=25:start_scale=0.6:start_x=-0.75:start_y=0.1", 1)[0];
}

Clip Shaken(const Picture& still, int frames, const ShakeWindow& window) {
  Clip clip;
  for (int n = 0; n < frames; ++n) {
    const auto [x, y] = ShakeAt(n);
    const int32_t left = window.marginX + x, top = window.marginY + y;
    clip.push_back(
        still.Crop({left, top, left + static_cast<int32_t>(window.width), top + static_cast<int32_t>(window.height)}));
  }
  return clip;
}

Picture SteadyWindow(const Picture& still, const ShakeWindow& window) {
  return still.Crop({window.marginX, window.marginY, window.marginX + static_cast<int32_t>(window.width),
                     window.marginY + static_cast<int32_t>(window.height)});
}

double CentreLumaPsnr(const Picture& a, const Picture& b) {
  // For 320 x 180 this leaves out 40 columns and 22 rows at each edge, and 240 x 136 samples
  // count.
  const uint32_t w = a.Width(), h = a.Height(), left = w / 8, top = h / 8;
  double sum = 0;
  for (uint32_t y = top; y < h - top; ++y)
    for (uint32_t x = left; x < w - left; ++x) sum += std::pow(a.Get(x, y)[0] - b.Get(x, y)[0], 2);
  const double samples = double(w - 2 * left) * (h - 2 * top);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * samples / sum);
}

Steadiness PlayShaken(sim::Host& host, int frames, int settled, int delay) {
  const Picture still = ShakeBackdrop();
  const Picture steady = SteadyWindow(still);
  const Clip shaken = Shaken(still, frames);
  const Clip steadied = Play(host, shaken);
  Steadiness steadiness;
  for (int n = settled; n < frames; ++n) {
    // `settled` must be at least `delay`, or the index goes negative, and below `frames`, or the
    // mean divides by zero.
    steadiness.input += CentreLumaPsnr(shaken[n - delay], steady);
    steadiness.output += CentreLumaPsnr(steadied[n], steady);
  }
  steadiness.input /= frames - settled;
  steadiness.output /= frames - settled;
  return steadiness;
}

}  // namespace zyl::test
