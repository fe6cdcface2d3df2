// What the Direct3D 11 colour spaces mean to the compositor, and between which of them it converts.
#pragma once

#include <cstdint>
#include <optional>

#include "core/surface/surface.h"
#include "core/video/video_process_params.h"
#include "zyl/d3d11/types.h"

namespace zyl {

struct ColorSpacePair {
  ColorDescription stream;
  ColorDescription output;
};

namespace ColorSpacePairTable {

std::optional<ColorSpacePair> Find(DxgiColorSpace stream, DxgiColorSpace output);
// Gamma 2.2 for a space that the table lacks.
TransferFunction GetTransfer(DxgiColorSpace space);

}  // namespace ColorSpacePairTable

// A colour space as the application last set it, in either of the two ways.
struct ColorSpaceSetting {
  enum class Kind { Unset, Bits, Dxgi };

  Kind kind = Kind::Unset;
  uint32_t value = 0;

  // Some rules read the value as a DXGI colour space whatever its kind.
  DxgiColorSpace AsDxgi() const { return DxgiColorSpace{value}; }
};

// For a setting of the kind `Bits`.
ColorDescription DescribeColorBits(uint32_t bits, const Surface& surface);
// Notes on a two-plane surface where its chroma samples lie.
void SetChromaSiting(Surface& surface, const ColorSpaceSetting& setting);
// Whether a blit from one to the other would have to stretch or squeeze the range of YUV values.
bool IsRangeMismatch(const ColorSpaceSetting& input, bool inputIsYuv, const ColorSpaceSetting& output,
                     bool outputIsYuv);
// Whether a blit from one YUV space to another of standard video would have to change the matrix or the primaries,
// which only the compositor does. Spaces of other curves are left to the tone mapping.
bool IsMatrixMismatch(const ColorSpaceSetting& input, const ColorSpaceSetting& output);

}  // namespace zyl
