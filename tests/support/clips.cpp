/*
 * Paints test clips, alters them, plays them through a host's video processor and scores the
 * results. Scenes are computed from the pixel position and the noise has a fixed seed, so the
 * input is the same on every run. Interlace weaves pairs of pictures into frames, Play turns
 * frames back into pictures, and MeanPsnr and ExpectTheInputOrder compare two clips picture by
 * picture.
 */
#include "support/clips.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace zyl::test {

Picture Scene(Format format, uint32_t width, uint32_t height, int position) {
  return Picture::Paint(format, width, height, [=](uint32_t x, uint32_t y) {
    const float stripes = std::sin(static_cast<float>(y) * 1.3f + static_cast<float>(x) * 0.05f);
    Pixel pixel = {80 + 40 * stripes, 128 + 20 * stripes, 100 + static_cast<float>(x % 64), 255};

    constexpr Pixel kBar = {225, 70, 190, 255};
    constexpr float kHalfWidth = 12;
    const int lap = static_cast<int>(width);
    // The second remainder keeps the result in 0 to lap - 1 when the difference is negative, so
    // the bar wraps round. With a width of 64 and position 10, the top left pixel gives -10, then
    // 54.
    const int along = ((static_cast<int>(x + 2 * y) - position) % lap + lap) % lap;
    // The bar is solid up to 10 pixels from its middle and fades out by 12, with half cover at 11,
    // which softens its edges.
    const float cover = std::clamp((kHalfWidth - std::abs(static_cast<float>(along - lap / 2))) / 2, 0.0f, 1.0f);
    for (size_t i = 0; i < pixel.size(); ++i) pixel[i] = std::round(std::lerp(pixel[i], kBar[i], cover));
    return pixel;
  });
}

Clip MovingScene(Format format, uint32_t width, uint32_t height, int pictures, int speed) {
  Clip clip;
  for (int i = 0; i < pictures; ++i) clip.push_back(Scene(format, width, height, i * speed));
  return clip;
}

Clip Interlace(const Clip& pictures, sim::FrameFormat order) {
  Clip frames;
  // A picture left over at the end of an odd count is dropped.
  for (size_t i = 0; i + 1 < pictures.size(); i += 2) {
    const sim::PictureView frame = frames.emplace_back(pictures[i]).View(), later = pictures[i + 1].View();
    const std::vector<sim::PlaneSize> sizes = PlaneSizes(frame.format, frame.width, frame.height);
    for (size_t plane = 0; plane < sizes.size(); ++plane) {
      // The comparison gives 1 or 0 as the first row. With the top field first, the later picture
      // supplies the odd rows, and otherwise the even ones; the rest stay as copied from the
      // earlier picture.
      for (uint32_t y = order == sim::FrameFormat::TopFieldFirst; y < sizes[plane].rows; y += 2) {
        std::memcpy(frame.planes[plane].Row(y), later.planes[plane].Row(y), sizes[plane].rowBytes);
      }
    }
  }
  return frames;
}

Clip FlatFields(const std::vector<float>& fields, uint32_t width, uint32_t height) {
  Clip pictures;
  for (size_t t = 0; t < fields.size(); ++t) {
    pictures.push_back(Picture::Paint(Format::Nv12, width, height, [&](uint32_t, uint32_t y) {
      return Pixel{y % 2 == t % 2 ? fields[t] : 0.0f, 128, 128, 255};
    }));
  }
  return pictures;
}

testing::Matcher<const std::vector<float>&> LevelsNear(std::initializer_list<float> values, float tolerance) {
  std::vector<testing::Matcher<float>> matchers;
  for (float value : values) matchers.push_back(testing::FloatNear(value, tolerance));
  return testing::ElementsAreArray(matchers);
}

Clip WithNoise(Clip clip, float deviation) {
  // The fixed seed gives the same noise on every call.
  std::mt19937 random(1);
  std::normal_distribution<float> noise(0, deviation);
  for (Picture& picture : clip) {
    for (uint8_t& sample : picture.Bytes()) {
      sample = static_cast<uint8_t>(std::clamp(std::round(sample + noise(random)), 0.0f, 255.0f));
    }
  }
  return clip;
}

Clip Play(sim::Host& host, const Clip& frames, sim::BlitStream stream) {
  const Picture& model = frames.front();
  const uint32_t picturesPerFrame = stream.frameFormat == sim::FrameFormat::Progressive ? 1 : 2;
  const auto processor = host.CreateProcessor({.inputWidth = model.Width(),
                                               .inputHeight = model.Height(),
                                               .outputWidth = model.Width(),
                                               .outputHeight = model.Height(),
                                               .frameFormat = stream.frameFormat,
                                               .outputRate = {30 * picturesPerFrame, 1}});
  const auto target =
      host.CreateSurface({.format = model.GetFormat(), .width = model.Width(), .height = model.Height()});
  const sim::ReferenceCounts references = processor->References();
  std::vector<std::unique_ptr<sim::HostSurface>> surfaces;
  for (const Picture& frame : frames) surfaces.push_back(host.Upload(frame));

  Clip pictures;
  for (uint32_t i = 0; i < surfaces.size(); ++i) {
    stream.pSurface = surfaces[i].get();
    stream.inputFrame = i * picturesPerFrame;
    stream.past.clear();
    stream.future.clear();
    // Past pictures go in oldest first and future ones nearest first. With two past references,
    // picture 3 gets 1 and 2, and picture 1 gets only 0; at the ends of the clip the lists are
    // shorter, not padded.
    for (uint32_t k = std::min(references.past, i); k > 0; --k) stream.past.push_back(surfaces[i - k].get());
    for (uint32_t k = 1; k <= references.future && i + k < surfaces.size(); ++k) {
      stream.future.push_back(surfaces[i + k].get());
    }
    for (stream.outputIndex = 0; stream.outputIndex < picturesPerFrame; ++stream.outputIndex) {
      processor->Blit(*target, stream, {.frame = static_cast<uint32_t>(pictures.size())});
      // The same target is used for every blit, so it has to be read back before the next one
      // overwrites it.
      pictures.push_back(target->ReadBack());
    }
  }
  return pictures;
}

double MeanPsnr(const Clip& a, const Clip& b, size_t first, size_t end) {
  double sum = 0;
  // Identical pictures have an infinite PSNR, which would swamp the mean without the cap. `end`
  // must be greater than `first`, since the sum is divided by their difference.
  for (size_t i = first; i < end; ++i) sum += std::min(Psnr(a.at(i), b.at(i)), 99.0);
  return sum / static_cast<double>(end - first);
}

void ExpectTheInputOrder(const Clip& decoded, const Clip& clip) {
  // Stops here on a difference in length, because the loop indexes both clips by the same number.
  ASSERT_EQ(decoded.size(), clip.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    const double own = Psnr(decoded[i], clip[i]);
    EXPECT_GT(own, 30) << "picture " << i;
    if (i > 0) EXPECT_GT(own, Psnr(decoded[i], clip[i - 1])) << "picture " << i;
    if (i + 1 < decoded.size()) EXPECT_GT(own, Psnr(decoded[i], clip[i + 1])) << "picture " << i;
  }
}

}  // namespace zyl::test
