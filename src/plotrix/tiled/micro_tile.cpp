#include "plotrix/tiled/micro_tile.h"

namespace zyl::plotrix {
namespace {

struct OrderRow {
  MicroTileType type;
  uint32_t bits;  // 0: any
  BitOrder order;
};

using enum MicroTileType;

constexpr OrderRow kOrders[] = {
    {Display, 8, "x0 x1 x2 y1 y0 y2"},       {Display, 16, "x0 x1 x2 y0 y1 y2"},
    {Display, 32, "x0 x1 y0 x2 y1 y2"},      {Display, 96, "x0 x1 y0 x2 y1 y2"},
    {Display, 64, "x0 y0 x1 x2 y1 y2"},      {Display, 128, "y0 x0 x1 x2 y1 y2"},
    {Square, 0, "x0 y0 x1 y1 x2 y2"},        {Depth, 0, "x0 y0 x1 y1 x2 y2"},
    {Rotated, 8, "y0 y1 y2 x1 x0 x2"},       {Rotated, 16, "y0 y1 y2 x0 x1 x2"},
    {Rotated, 32, "y0 y1 x0 y2 x1 x2"},      {Rotated, 64, "y0 x0 y1 x1 x2 y2"},
    {Thick, 8, "x0 y0 x1 y1 z0 z1 x2 y2"},   {Thick, 16, "x0 y0 x1 y1 z0 z1 x2 y2"},
    {Thick, 32, "x0 y0 x1 z0 y1 z1 x2 y2"},  {Thick, 64, "x0 y0 z0 x1 y1 z1 x2 y2"},
    {Thick, 128, "x0 y0 z0 x1 y1 z1 x2 y2"},
};

const BitOrder* FindOrder(MicroTileType type, uint32_t bitsPerElement, uint32_t thickness) {
  if (type == Thick && thickness == 1) return nullptr;
  for (const OrderRow& row : kOrders) {
    if (row.type == type && (row.bits == 0 || row.bits == bitsPerElement)) return &row.order;
  }
  return nullptr;
}

}  // namespace

bool HasMicroTileOrder(MicroTileType type, uint32_t bitsPerElement, uint32_t thickness) {
  return FindOrder(type, bitsPerElement, thickness) != nullptr;
}

BitOrder MicroTileOrder(MicroTileType type, uint32_t bitsPerElement, uint32_t thickness) {
  const BitOrder* listed = FindOrder(type, bitsPerElement, thickness);
  BitOrder order = listed ? *listed : BitOrder{};
  while (1u << order.size() < kMicroTileElements) order.Append({});
  while (1u << order.size() < kMicroTileElements * thickness) order.AppendNext(Axis::Z);
  return order;
}

uint32_t MicroTile::BitOffsetOf(const Coord& at) const {
  const auto index = static_cast<uint32_t>(MicroTileOrder(type, bitsPerElement, thickness).IndexOf(at));
  if (!samplesTogether) return index * bitsPerElement + at.sample * (Bits() / samples);
  return (index * samples + at.sample) * (componentBits ? componentBits : bitsPerElement) + componentBase;
}

Coord MicroTile::MicroElementCoord(uint32_t bitOffset) const {
  const uint32_t element = (bitOffset - componentBase) / (componentBits ? componentBits : bitsPerElement);
  const uint32_t perSample = thickness * kMicroTileElements;
  const uint32_t index = samplesTogether ? element / samples : element % perSample;
  Coord at = MicroTileOrder(type, bitsPerElement, thickness).CoordOf(index);
  at.sample = samplesTogether ? element % samples : element / perSample;
  return at;
}

}  // namespace zyl::plotrix
