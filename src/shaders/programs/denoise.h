// The arithmetic of motion-adaptive recursive denoising, for pixel programs and kernels alike.
#pragma once

#include "shaders/programs/vocabulary/intrinsics.h"

namespace zyl::programs {

// How a sample has changed, from the signed differences to the history in its column: its own, and the two at one and
// at two lines' distance.
struct ColumnChange {
  ColumnChange(Float4 own, Float4 aboveOne, Float4 belowOne, Float4 aboveTwo, Float4 belowTwo) {
    // The mean of the absolute differences steadies the noise; the sample's own difference still counts, so that a
    // thin line or moving texture, whose differences vary from line to line, is followed.
    mean = (2.0f * (Abs(own) + Abs(aboveOne) + Abs(belowOne)) + Abs(aboveTwo) + Abs(belowTwo)) / 8.0f;
    this->own = Abs(own);
    // The mean of the signed differences, which noise hardly moves, shows where a whole area moves, or flickers.
    // Samples two apart are of one kind, luma or the same chroma component.
    const Float4 column = (2.0f * (own + aboveOne + belowOne) + aboveTwo + belowTwo) / 8.0f;
    coherent = Abs(Float4{column.x + column.z, column.y + column.w, column.x + column.z, column.y + column.w} * 0.5f);
  }

  Float4 mean;
  Float4 own;
  Float4 coherent;
};

// The weight of the new sample rises in a line with the change, as the strength sets it; however strong, a coherent
// change of a few levels is followed at once, as motion.
struct DenoiseRamp {
  static constexpr float kQuietChange = 1.5f / 255;
  static constexpr float kFollowedChange = 6.0f / 255;

  Float4 slope;
  Float4 offset;
  Float4 least;

  Float4 Blend(Float4 history, Float4 input, const ColumnChange& change) const {
    // A strong filter lets large changes through only in part, so that it must see motion sooner: from half the
    // sample's own difference at a gentle strength to one and a half times it at the strongest.
    const Float4 reach = 0.9f / Max(slope, 1e-6f);  // from the quiet change to the one followed whole
    const Float4 ownShare = Clamp(reach * (255.0f / 20), 0.5f, 1.5f);
    const Float4 measured = Max(change.mean, change.own * ownShare);
    const Float4 byStrength = Clamp(measured * slope + offset, least, 1.0f);
    const Float4 asMotion = Saturate((change.coherent - kQuietChange) / (kFollowedChange - kQuietChange));
    return Lerp(history, input, Max(byStrength, asMotion));
  }
};

}  // namespace zyl::programs
