// Test pictures, and matchers that compare pictures.
#pragma once

#include <gmock/gmock.h>

#include <iosfwd>
#include <span>

#include "sim/host/picture.h"

namespace zyl::test {

using sim::Format;
using sim::Picture;
using sim::Pixel;

// Smooth ramps that differ in every channel and in both directions, inside the legal range of YUV.
Picture Gradient(Format format, uint32_t width, uint32_t height);
// Repeatable random pixels, for paths that must be exact.
Picture Noise(Format format, uint32_t width, uint32_t height, uint32_t seed = 1);
// Eight upright bars at 75 %: white, yellow, cyan, green, magenta, red, blue, black. YUV is studio-range BT.709.
Picture ColorBars(Format format, uint32_t width, uint32_t height);

// Over the three colour channels, in decibels; infinite for equal pictures.
double Psnr(const Picture& a, const Picture& b);
// Of one plane's samples, of equal counts; 99 for equal planes.
double PlanePsnr(std::span<const uint8_t> a, std::span<const uint8_t> b);

// The matchers ask for the same size and the same kind of channels (YUV or RGB), and name the worst pixel. Alpha counts
// only where both formats have it.
testing::Matcher<const Picture&> PixelsNear(Picture expected, float tolerance);
inline testing::Matcher<const Picture&> SamePixels(Picture expected) { return PixelsNear(std::move(expected), 0); }
testing::Matcher<const Picture&> PsnrAtLeast(Picture expected, double decibels);

// Compares the three colour channels.
testing::Matcher<const Pixel&> ColorNear(const Pixel& expected, float tolerance);

}  // namespace zyl::test

namespace zyl::sim {

void PrintTo(const Picture& picture, std::ostream* pStream);
void PrintTo(Format format, std::ostream* pStream);

}  // namespace zyl::sim
