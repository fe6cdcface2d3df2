// Synthetic video, and a player that takes it through a host's video processor.
#pragma once

#include <gmock/gmock.h>

#include <vector>

#include "sim/host/host.h"
#include "support/pictures.h"

namespace zyl::test {

using Clip = std::vector<Picture>;

// A still backdrop of fine horizontal detail, with a bright slanted bar that has come `position` pixels to the right.
Picture Scene(Format format, uint32_t width, uint32_t height, int position);
// The bar moves `speed` pixels from each picture to the next.
Clip MovingScene(Format format, uint32_t width, uint32_t height, int pictures, int speed);

// Takes one field from each picture, and makes a frame of every two.
Clip Interlace(const Clip& pictures, sim::FrameFormat order = sim::FrameFormat::TopFieldFirst);
// NV12 pictures of flat fields: picture t has the luma `fields[t]` in its rows of parity t % 2, and black in the
// others.
Clip FlatFields(const std::vector<float>& fields, uint32_t width, uint32_t height);
// Matches 8-bit levels, each within `tolerance` of its value.
testing::Matcher<const std::vector<float>&> LevelsNear(std::initializer_list<float> values, float tolerance = 1);
// Gaussian, in every sample of an 8-bit format.
Clip WithNoise(Clip clip, float deviation);

// Plays the frames through one processor, each with its neighbours, into their own format. Interlaced frames give two
// pictures. `stream` supplies all but the surfaces and the counters.
Clip Play(sim::Host& host, const Clip& frames, sim::BlitStream stream = {});

// The mean PSNR of the pictures from `first` up to `end`. An exact one counts as 99 dB.
double MeanPsnr(const Clip& a, const Clip& b, size_t first, size_t end);
// Each decoded picture is the one of its place in the clip, and nearer to it than to its neighbours.
void ExpectTheInputOrder(const Clip& decoded, const Clip& clip);

}  // namespace zyl::test
