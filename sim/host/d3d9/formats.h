// The Direct3D 9 host's formats.
#pragma once

#include <span>
#include <string_view>

#include "sim/host/picture.h"
#include "zyl/d3d9/types.h"

namespace zyl::sim {

struct D3d9FormatRow {
  d3d9::Format code;
  std::string_view name;
  Format layout;
};

std::span<const D3d9FormatRow> D3d9Formats();

// Both throw for a format that this host does not have.
d3d9::Format ToD3d9(Format format);
Format LayoutOf(d3d9::Format format);

constexpr d3d9::Rect ToD3d9(const Rect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
constexpr Rect RectOf(const d3d9::Rect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

}  // namespace zyl::sim
