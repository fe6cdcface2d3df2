// The single draws of the Oldivar mosquito-noise and logo filters, and the colour and detail draws of the pixel-shader
// self-test.
#pragma once

#include <array>

#include "core/blt/csc_matrix.h"
#include "core/surface/plane.h"
#include "gpu/launch.h"
#include "runtime/status.h"

namespace zyl {

namespace OldivarMosquitoNRShader {

// A map of where mosquito noise is likely: near edges, then spread and weighted.
Status FindEdges(Device& device, const Plane& target, const Plane& source, float high, float low);
Status MapEdges(Device& device, const Plane& target, const Plane& source, float spread, float weight);

// A map of blockiness.
Status MeasureBlocks(Device& device, const Plane& target, const Plane& source);
Status MapBlocks(Device& device, const Plane& target, const Plane& source, float strength);

struct Smoothing {
  float threshold = 0;  // at or above the decay, every neighbour's weight is 0
  float decay = 0;      // of a neighbour's weight with its difference
  float mosquitoGain = 0;
  float mosquitoOffset = 0;
  float bias = 0;
  float blockGain = 0;
  float blockOffset = 0;
};

// The weight of a neighbour for each difference from 0 to 31 levels, from register `first` on: an exponential that
// falls from 1 to 0.
void AppendDecayRows(ShaderConstants& constants, uint32_t first, const Smoothing& smoothing);

// Smooths the source where the two maps say so.
Status Smooth(Device& device, const Plane& target, const Plane& source, const Plane& mosquitoMap, const Plane& blockMap,
              const Smoothing& smoothing);

}  // namespace OldivarMosquitoNRShader

namespace OldivarLogoShader {

struct Job {
  std::array<const Plane*, 3> targets;  // the luma's even rows, its odd rows, and the chroma
  const Plane& luma;
  const Plane& chroma;
  const Plane& logo;
  float fade;
  const CscMatrix& colorMatrix;
  std::array<float, 12> logoMatrix;  // four rows of three
  RectF rect;
};

Status Run(Device& device, const Job& job);

}  // namespace OldivarLogoShader

namespace PelvarColorEnhanceShader {

// The chroma pairs of `rect` of `src` through `table`, whose row is U and whose column V, into `dst` at `origin`, two
// pairs a word.
Status Run(Device& device, const Plane& dst, const Plane& src, const Plane& table, const RectF& rect, PointF origin);

}  // namespace PelvarColorEnhanceShader

namespace PelvarUtilityShaderA {

// Detail enhancement in three taps each way, of `rect` of `src` into `dst` at `origin`, four samples a word;
// `strength` runs from 0 (none) to 4.
Status Run(Device& device, const Plane& dst, const Plane& src, const RectF& rect, PointF origin, float strength);

}  // namespace PelvarUtilityShaderA

}  // namespace zyl
