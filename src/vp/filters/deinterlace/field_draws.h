// The pixel-shader passes of deinterlacing. Each has two forms: one writes the output's two fields, one its frame.
#pragma once

#include "vp/filters/deinterlace/field_planes.h"

namespace zyl {

enum class FieldOutput { Fields, Frame };

enum class MotionPass { Luma, DirectionalLuma, Chroma, HistoryOnly };

// The motion found at the missing lines of earlier fields. With frame output one plane holds both parities.
struct MotionHistory {
  const Plane& sameParity;  // read and rewritten
  const Plane& otherParity;
};

// Each fails, and draws nothing, when a plane that it needs is missing.
Status DrawBob(Device& device, FieldOutput output, const FieldPlanes& planes);
Status DrawAdaptive(Device& device, FieldOutput output, const FieldPlanes& planes);
Status DrawMotionPass(Device& device, MotionPass pass, FieldOutput output, const FieldPlanes& planes,
                      const MotionHistory& history);

}  // namespace zyl
