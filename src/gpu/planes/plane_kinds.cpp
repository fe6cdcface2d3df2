/*
 * Maps each plane kind to the class that implements it and to the constant values by which it
 * differs from its relatives. MakePlane looks the kind up in one table and passes the table's own
 * traits to the new plane, which keeps a reference to them.
 */
#include "gpu/planes/plane_kinds.h"

#include "gpu/planes/generation_planes.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

// A format given without a second value counts its size in bytes, as sizeUnit defaults to 1.
constexpr ShaderCoreTraits kMoravelCore = {
    .constants = {0x00074FAC, 16},
    .vertexConstants = {0x00074FAC, 16},
    .internalGlobal = {0x00EA7FAC},
    .raw = {0x00027FAC, 4},
    .vertices = {0x00000FAC},
    .rawNamesElementSize = true,
    .targetCaches = 0x06807FC0,
    .syncBaseIndex = 3,
};

// Starts as a copy of the Moravel values, so a change to those reaches Ruskel too, except for the
// two members replaced here.
constexpr ShaderCoreTraits kRuskelCore = [] {
  ShaderCoreTraits core = kMoravelCore;
  core.vertices = {0x00008FAC};
  core.targetCaches = 0x06847FC0;
  return core;
}();

constexpr ShaderCoreTraits kOstvaldCore = {
    .constants = {0x00074FAC},
    .vertexConstants = {0x00074FAC},
    .internalGlobal = {0x00E27FAC},
    .raw = {0x00027FAC},
    .vertices = {0x00008FAC},
    .targetCaches = 0x7EC4FFF8,
    .syncBaseIndex = 7,
};

// The units differ by role: 512 bytes of constants are 32 records for compute but 512 for the
// vertex shader.
constexpr ShaderCoreTraits kLussenCore = {
    .constants = {0x2104BFAC, 16},
    .vertexConstants = {0x2104BFAC},
    .internalGlobal = {0x21E16FAC},
    .raw = {0x21016FAC, 4},
    .vertices = {0x01001FAC},
    .targetCaches = 0x7EC4FFF8,
    .syncBaseIndex = 8,
};

template <typename Generation>
std::unique_ptr<Plane> MakeAs(const PlaneTraits& traits) {
  return Make<Generation>(traits);
}

struct PlaneVariant {
  PlaneKind kind;
  // The signature does not depend on the generation, so this one pointer type fits every instance
  // of MakeAs.
  decltype(&MakeAs<MoravelPlane>) make;
  PlaneTraits traits;
};

// The entries must outlive all planes, and the address of an entry's traits also serves to tell
// kinds apart in kept setups.
constexpr PlaneVariant kVariants[] = {
    {PlaneKind::Moravel, MakeAs<MoravelPlane>, {kMoravelCore, Engine::Decode, JpegDialect::None}},
    {PlaneKind::Ruskel, MakeAs<MoravelPlane>, {kRuskelCore, Engine::Decode, JpegDialect::Ruskel}},
    {PlaneKind::RuskelLate, MakeAs<MoravelPlane>, {kRuskelCore, Engine::Decode, JpegDialect::RuskelLate}},
    {PlaneKind::Ostvald, MakeAs<OstvaldPlane>, {kOstvaldCore, Engine::Decode, JpegDialect::Ostvald}},
    {PlaneKind::OstvaldDualKesto, MakeAs<OstvaldPlane>, {kOstvaldCore, Engine::Decode, JpegDialect::DualKesto}},
    {PlaneKind::Corvash, MakeAs<OstvaldPlane>, {kOstvaldCore, Engine::SecondDecode, JpegDialect::Corvash}},
    {PlaneKind::CorvashLate, MakeAs<OstvaldPlane>, {kOstvaldCore, Engine::SecondDecode, JpegDialect::Lussen10}},
    {PlaneKind::Lussen10, MakeAs<LussenPlane>, {kLussenCore, Engine::SecondDecode, JpegDialect::Lussen10}},
    {PlaneKind::Lussen21, MakeAs<LussenPlane>, {kLussenCore, Engine::SecondDecode, JpegDialect::Lussen21}},
};

}  // namespace

std::unique_ptr<Plane> MakePlane(PlaneKind kind) {
  // Has to iterate by reference, since a plane made from a copy would refer to traits that are
  // gone after the loop. A kind without an entry gives null.
  for (const PlaneVariant& variant : kVariants) {
    if (variant.kind == kind) return variant.make(variant.traits);
  }
  return nullptr;
}

}  // namespace zyl
