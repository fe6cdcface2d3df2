// The planes that the chips have between them.
#pragma once

#include <memory>

namespace zyl {

class Plane;

enum class PlaneKind {
  Moravel,
  Ruskel,
  RuskelLate,
  Ostvald,
  OstvaldDualKesto,
  Corvash,
  CorvashLate,
  Lussen10,
  Lussen21,
};

std::unique_ptr<Plane> MakePlane(PlaneKind kind);

}  // namespace zyl
