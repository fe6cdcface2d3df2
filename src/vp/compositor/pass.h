// One composition pass: all that a back end needs to draw a few layers into one rectangle of the target.
#pragma once

#include "runtime/fixed_list.h"
#include "shaders/composition.h"
#include "vp/compositor/plane_queue.h"

namespace zyl {

// A surface that a pass samples. The background colour is no input.
struct PcomInput {
  Surface* surface = nullptr;
  bool isVideo = false;
  SampleIndex sample = SampleIndex::Frame;
  RectF source;
  RectF shown;  // the plane's whole source rectangle, which no sample leaves; it may run backward
  uint32_t rotation = 0;
  uint32_t alpha = kOpaqueAlpha;
  const CscMatrix* matrix = nullptr;
  const Matrix3x3* twist = &kIdentity3x3;  // to the output's primaries

  bool IsPacked() const { return surface->GetFormat() == SurfaceFormatId::Yuy2; }
};

struct PcomPass {
  // A video in another layout has neither a program nor a kernel. Its pass draws nothing, and succeeds.
  bool HasKnownVideoLayouts() const;

  ShaderId operation{};  // an operation bears the number of its pixel program
  FixedList<PcomInput, 5> inputs;
  uint32_t fillColor = 0;
  LumaKeyRange lumaKey;
  RectF dest;
  bool ownsPixels = false;  // no other pass of the frame touches `dest`
};

// How the output's pixels relate to RGB.
struct PcomOutputColors {
  CscMatrix fromRgb{ColorSpaceId::RgbToBt709Full};
  CscMatrix toRgb{ColorSpaceId::Bt709Full};
};

struct PcomOutput {
  Surface& surface;
  SurfaceFormatId format;
  const PcomOutputColors& colors;
};

// The video layers' curve: x to the power of `exponent`, with a straight toe.
struct GammaCurve {
  // Also tags the pending submission, when the curve is on.
  static GammaCurve Of(Device& device);

  bool IsOff() const { return exponent == 1; }

  float exponent = 1;
  float toeSlope = 0;
};

// Whether red lies in the lowest bits of a pixel. The programs and kernels work blue first.
bool IsRedFirst(SurfaceFormatId format);

// For Y, Cb and Cr: the weights of R, G and B, and the offset.
std::array<float, 12> RowsToYuv(const CscMatrix& fromRgb);

}  // namespace zyl
