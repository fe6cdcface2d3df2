// Super resolution by repeated unsharp masking. Every stage steepens edges further, but stays near the range that
// each pixel's neighbours had in the first picture, so halos do not build up.
#include "shaders/programs/program.h"
#include "shaders/super_resolution_constants.h"

namespace zyl::programs {
namespace {

// A row takes `words` whole words with no padding after them, so the row step in elements is the
// same for float and byte buffers. It must not be mixed up with the plane's own pitch.
template <class T>
Rows<T> WorkBuffer(const Buffer& buffer, const SuperResolutionPicture& picture) {
  return {buffer, picture.words * kPixelsPerWord, picture.size};
}

// Here `pitch` counts words, not bytes, and may differ from `words`.
Rows<uint8_t> LumaPlane(const Buffer& buffer, const SuperResolutionPicture& picture) {
  return {buffer, picture.pitch * kPixelsPerWord, picture.size};
}

// Three buffers in a row: the sharpened luma, then each pixel's low and high. The writing stage
// and the reading one both go through this constructor, which keeps their order the same.
struct Handover {
  Handover(const Launch& launch, int firstBuffer, const SuperResolutionPicture& picture)
      : luma(WorkBuffer<float>(launch.Buf(firstBuffer), picture)),
        low(WorkBuffer<uint8_t>(launch.Buf(firstBuffer + 1), picture)),
        high(WorkBuffer<uint8_t>(launch.Buf(firstBuffer + 2), picture)) {}

  Rows<float> luma;
  Rows<uint8_t> low;
  Rows<uint8_t> high;
};

struct Neighbourhood {
  float centre = 0;
  float blurred = 0;  // by the 3 x 3 binomial
  // The bounds start at the wrong ends of the 8-bit range, so that the first sample replaces both.
  float low = 255;
  float high = 0;
};

template <class T>
Neighbourhood Around(const Rows<T>& rows, Int2 pixel) {
  Neighbourhood around{.centre = ToFloat(rows.Load(pixel))};
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      const float value = ToFloat(rows.Load(pixel + Int2{x, y}));
      // The weights are 4 for the centre, 2 for each side and 1 for each corner, which add up to
      // 16.
      around.blurred += value * ToFloat((2 - Abs(x)) * (2 - Abs(y))) / 16;
      around.low = Min(around.low, value);
      around.high = Max(around.high, value);
    }
  }
  return around;
}

// With centre 130, blurred 100, low 80, high 130, gain 1, maxChange 12 and overshoot 0.1, the
// change of 15 is cut to 12, giving 142. The margin is 5, so the result is 135. Where low equals
// high the margin is 0, and the pixel comes out at that level.
float Sharpen(const Neighbourhood& around, const SharpeningStrength& strength) {
  const float change = strength.gain / 2 * (around.centre - around.blurred);
  const float margin = strength.overshoot * (around.high - around.low);
  return Clamp(around.centre + Clamp(change, -strength.maxChange, strength.maxChange), around.low - margin,
               around.high + margin);
}

// The buffers are the result, what the stage hands over, the picture, and what it was handed.
auto SharpeningStage(const Launch& launch) {
  // The ids must stay consecutive and in stage order, as their distance from the first indexes the
  // shapes.
  const int stage = static_cast<int>(launch.Id()) - static_cast<int>(ShaderId::SuperResolutionFirst);
  const StageShape shape = kStageShapes[stage];
  const auto c = launch.ConstBuf(1).LoadAt<StageConstants>(shape.constantsOffset);
  const bool isLast = launch.Id() == ShaderId::SuperResolutionThird;
  // The last stage hands nothing over, so its picture moves up to buffer 1 and the previous
  // handover to 2 to 4. Otherwise buffers 1 to 3 are the next handover, 4 the picture and 5 to 7
  // the previous one.
  const int pictureBuffer = isLast ? 1 : 4;

  const Rows<float> result = WorkBuffer<float>(launch.Buf(0), c.picture);
  const Rows<uint8_t> picture = LumaPlane(launch.Buf(pictureBuffer), c.picture);
  const auto next = isLast ? std::nullopt : std::optional(Handover(launch, 1, c.picture));
  const auto previous = stage == 0 ? std::nullopt : std::optional(Handover(launch, pictureBuffer + 1, c.picture));

  const auto process = [=](Int2 pixel) {
    Neighbourhood around = previous ? Around(previous->luma, pixel) : Around(picture, pixel);
    if (previous) {
      // Only the centre and blur come from the sharpened luma. Its own range has already grown by
      // the overshoot, and using that would let the margins add up from stage to stage.
      around.low = previous->low.Load(pixel);
      around.high = previous->high.Load(pixel);
    }
    const float sharpened = Sharpen(around, c.strength);
    result.Store(pixel, sharpened);
    if (!next) return;
    next->luma.Store(pixel, sharpened);
    // The bounds began as 8-bit samples and are passed on unchanged, so the cast loses nothing.
    next->low.Store(pixel, static_cast<uint8_t>(around.low));
    next->high.Store(pixel, static_cast<uint8_t>(around.high));
  };
  return [=](const Thread& t) {
    // The shared words are the next group's to write.
    const int ownWords = kStageThreads - shape.overlap;
    // Groups start `ownWords` apart. With 64 threads and an overlap of 2, group 1 would start at
    // word 62, where threads 62 and 63 of group 0 stop. The last group across has no successor and
    // keeps them.
    if (t.local.x >= ownWords && t.group.x + 1 < t.Groups().x) return;
    const Int2 first{(t.group.x * ownWords + t.local.x) * kPixelsPerWord, t.group.y * shape.rowsPerGroup};
    const Int2 end = Min(first + Int2{kPixelsPerWord, shape.rowsPerGroup}, c.picture.size);
    for (int y = first.y; y < end.y; ++y)
      for (int x = first.x; x < end.x; ++x) process({x, y});
  };
}
ZYL_PROGRAM(SharpeningStage, IdRange{ShaderId::SuperResolutionFirst, ShaderId::SuperResolutionThird});

auto WriteOutput(const Launch& launch) {
  const auto c = launch.ConstBuf(1).LoadAt<OutputConstants>(OutputConstants::kOffset);
  const Rows<uint8_t> dest = LumaPlane(launch.Buf(0), c.picture);
  const Rows<float> result = WorkBuffer<float>(launch.Buf(1), c.picture);
  return [=](const Thread& t) {
    for (int k = 0; k < kPixelsPerWord; ++k) {
      // The launch is one-dimensional, with a thread for each word: at 480 words a row, thread
      // 1000 takes word 40 of row 2.
      const Int2 pixel{t.id.x % c.picture.words * kPixelsPerWord + k, t.id.x / c.picture.words};
      // Sharpened values can fall below 0 or above 255, and converting such a float to a byte is
      // undefined, so the clamp comes first and its limits must lie within 0 to 255.
      dest.Store(pixel, static_cast<uint8_t>(Round(Clamp(result.Load(pixel), c.limits.x, c.limits.y))));
    }
  };
}
ZYL_PROGRAM(WriteOutput, ShaderId::SuperResolutionOutput);

}  // namespace
}  // namespace zyl::programs
