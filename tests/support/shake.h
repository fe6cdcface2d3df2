// Camera shake by a known path, for the tests of image stabilisation: windows of a larger still, and the measure of
// how steady a picture is.
#pragma once

#include <cstdint>
#include <utility>

#include "support/clips.h"

namespace zyl::test {

// Where the window lies in the still: the margins are its place when the camera is steady.
struct ShakeWindow {
  uint32_t width = 320, height = 180;
  int32_t marginX = 32, marginY = 18;
};

// The window's offset in frame n, whole pixels; about 7.6 pixels RMS from one frame to the next.
std::pair<int32_t, int32_t> ShakeAt(int n);
// A still of fine detail everywhere, 384 x 216, from which the windows are cut.
Picture ShakeBackdrop();
Clip Shaken(const Picture& still, int frames, const ShakeWindow& window = {});
Picture SteadyWindow(const Picture& still, const ShakeWindow& window = {});

// As FFmpeg's psnr filter measures it, on the luma of the picture's centre: an eighth of each side left out.
double CentreLumaPsnr(const Picture& a, const Picture& b);

// The mean of that measure against the steady window, for the shaken input and the steadied output, over the frames
// from `settled` on. The output shows the input of `delay` frames before.
struct Steadiness {
  double input = 0, output = 0;
};
// Plays `frames` shaken windows of the backdrop through the host's video processor.
Steadiness PlayShaken(sim::Host& host, int frames, int settled, int delay);

}  // namespace zyl::test
