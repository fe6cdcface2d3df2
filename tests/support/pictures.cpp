/*
 * Paints test pictures by formula and measures how far two pictures lie apart. Compare walks both
 * once and gathers the worst error with its place and the sum of squares; the tolerance matcher
 * judges by the former, Psnr by the latter, and both matchers name the worst pixel when they
 * explain a result. Pictures that are not Comparable fail before any pixel is read.
 */
#include "support/pictures.h"

#include <cmath>
#include <ostream>
#include <random>

namespace zyl::test {
namespace {

using testing::PrintToString;

constexpr size_t kColorChannels = 3;

bool Comparable(const Picture& a, const Picture& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() && IsYuv(a.GetFormat()) == IsYuv(b.GetFormat());
}

struct Difference {
  uint32_t worstX = 0, worstY = 0;
  float worst = 0;
  double squaredSum = 0;
};

Difference Compare(const Picture& a, const Picture& b) {
  const size_t channels = HasAlpha(a.GetFormat()) && HasAlpha(b.GetFormat()) ? kColorChannels + 1 : kColorChannels;
  const sim::PictureView first = a.View(), second = b.View();
  Difference difference;
  for (uint32_t y = 0; y < first.height; ++y) {
    for (uint32_t x = 0; x < first.width; ++x) {
      const Pixel p = first.Get(x, y), q = second.Get(x, y);
      for (size_t i = 0; i < channels; ++i) {
        // A NaN loses every comparison and would never become the worst error; as infinity it
        // fails any finite tolerance.
        const float error = std::isnan(p[i] - q[i]) ? INFINITY : std::abs(p[i] - q[i]);
        // Alpha stays out of the sum, because Psnr divides by three samples a pixel.
        if (i < kColorChannels) difference.squaredSum += double{error} * error;
        // The whole struct is replaced, so the sum so far has to be passed along. Among equal
        // errors the first in row order stays.
        if (error > difference.worst) difference = {x, y, error, difference.squaredSum};
      }
    }
  }
  return difference;
}

void NameWorstPixel(const Picture& actual, const Picture& expected, const Difference& difference,
                    testing::MatchResultListener& listener) {
  const uint32_t x = difference.worstX, y = difference.worstY;
  listener << "whose worst pixel, at (" << x << ", " << y << "), is " << PrintToString(actual.Get(x, y)) << " and not "
           << PrintToString(expected.Get(x, y));
}

MATCHER_P2(IsWithin, expected, tolerance, "is within " + PrintToString(tolerance) + " of " + PrintToString(expected)) {
  if (arg == expected) return true;
  if (!Comparable(arg, expected)) return false;
  const Difference difference = Compare(arg, expected);
  NameWorstPixel(arg, expected, difference, *result_listener);
  // An error equal to the tolerance passes, which is what lets a tolerance of 0 work.
  return difference.worst <= tolerance;
}

MATCHER_P2(HasPsnr, expected, decibels, "is within " + PrintToString(decibels) + " dB of " + PrintToString(expected)) {
  if (!Comparable(arg, expected)) return false;
  const double psnr = Psnr(arg, expected);
  if (psnr >= decibels) return true;
  *result_listener << "which has " << psnr << " dB and ";
  NameWorstPixel(arg, expected, Compare(arg, expected), *result_listener);
  return false;
}

}  // namespace

Picture Gradient(Format format, uint32_t width, uint32_t height) {
  return Picture::Paint(format, width, height, [=](uint32_t x, uint32_t y) {
    // The first channel runs from 60 to just under 190, the other two stay between 104 and 152.
    const float across = static_cast<float>(x) / width, down = static_cast<float>(y) / height;
    return Pixel{60 + 90 * across + 40 * down, 104 + 48 * down, 152 - 48 * across, 255};
  });
}

Picture Noise(Format format, uint32_t width, uint32_t height, uint32_t seed) {
  // Seeds 0 and 1 give the same picture, as this generator turns a zero seed into 1.
  std::minstd_rand random(seed);
  // Quarter steps from 0 to 1020 / 4 = 255, all exact in a float.
  const auto next = [&] { return static_cast<float>(random() % 1021) / 4; };
  return Picture::Paint(format, width, height, [&](uint32_t, uint32_t) {
    return Pixel{next(), next(), next(), next()};
  });
}

Picture ColorBars(Format format, uint32_t width, uint32_t height) {
  constexpr float kOn = 191.25f;
  return Picture::Paint(Format::Rgba32F, width, height,
                        [=](uint32_t x, uint32_t) {
                          // Each bit of the bar's number turns one channel off: 1 blue, 2 red, 4
                          // green. At a width of 640, x = 80 is in bar 1, which lacks blue and is
                          // yellow; bar 6 keeps only blue.
                          const uint32_t bar = x * 8 / width;
                          return Pixel{bar & 2 ? 0 : kOn, bar & 4 ? 0 : kOn, bar & 1 ? 0 : kOn, 255};
                        })
      .Converted(format);
}

double Psnr(const Picture& a, const Picture& b) {
  if (!Comparable(a, b)) return 0;
  const double samples = static_cast<double>(a.Width()) * a.Height() * kColorChannels;
  // An error of 1 in every sample makes the sum equal to the sample count and gives 48.13 dB.
  return 10 * std::log10(255.0 * 255.0 * samples / Compare(a, b).squaredSum);
}

double PlanePsnr(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double difference = static_cast<double>(a[i]) - b[i];
    sum += difference * difference;
  }
  // A finite value for equal planes keeps averages over several planes finite. Empty planes count
  // as equal too.
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

testing::Matcher<const Picture&> PixelsNear(Picture expected, float tolerance) { return IsWithin(expected, tolerance); }

testing::Matcher<const Picture&> PsnrAtLeast(Picture expected, double decibels) { return HasPsnr(expected, decibels); }

testing::Matcher<const Pixel&> ColorNear(const Pixel& expected, float tolerance) {
  using testing::FloatNear;
  // ElementsAre wants a matcher for each of the four channels, so alpha gets one that accepts
  // anything.
  return testing::ElementsAre(FloatNear(expected[0], tolerance), FloatNear(expected[1], tolerance),
                              FloatNear(expected[2], tolerance), testing::_);
}

}  // namespace zyl::test

namespace zyl::sim {

// GoogleTest finds PrintTo through the argument's namespace, so these two must stay in the
// namespace of the types they print.
void PrintTo(const Picture& picture, std::ostream* pStream) {
  *pStream << "a " << picture.Width() << " x " << picture.Height() << " " << NameOf(picture.GetFormat()) << " picture";
}

void PrintTo(Format format, std::ostream* pStream) { *pStream << NameOf(format); }

}  // namespace zyl::sim
