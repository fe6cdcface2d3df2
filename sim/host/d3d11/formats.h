// The Direct3D 11 host's formats.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "sim/host/picture.h"
#include "zyl/d3d11/types.h"

namespace zyl::sim {

struct DxgiFormatRow {
  DxgiFormat dxgi;
  std::string_view name;
  Format layout;
};

std::span<const DxgiFormatRow> DxgiFormats();

// Throws for a format that this host does not have.
DxgiFormat ToDxgi(Format format);
std::optional<Format> LayoutOf(DxgiFormat format);

}  // namespace zyl::sim
