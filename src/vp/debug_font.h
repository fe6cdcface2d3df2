// The bitmap font of the debug text.
#pragma once

#include <cstdint>

namespace zyl::debug_font {

// A character's cell, which includes the gap to its neighbour.
inline constexpr uint32_t kWidth = 8;
inline constexpr uint32_t kHeight = 11;

// Of a pixel inside the cell. A character without a glyph has no ink.
bool IsInk(char character, uint32_t x, uint32_t y);

}  // namespace zyl::debug_font
