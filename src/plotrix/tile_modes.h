// The tile modes of the engines before 13, and what follows from each.
#pragma once

#include <cstdint>

namespace zyl::plotrix {

enum class TileMode : uint32_t {
  LinearUnaligned,
  LinearAligned,
  // Tiles of 8 x 8 elements, row by row. Thick tiles hold 4 slices, extra-thick ones 8.
  MicroThin,
  MicroThick,
  // Micro tiles spread over pipes and banks. Tall macro tiles trade width for height.
  MacroThin,
  MacroTall2,
  MacroTall4,
  MacroThick,
  // The banks change places along a row.
  SwappedThin,
  SwappedTall2,
  SwappedTall4,
  SwappedThick,
  // The pipes rotate from slice to slice.
  RotatedThin,
  RotatedThick,
  RotatedSwappedThin,
  RotatedSwappedThick,
  MacroExtraThick,
  RotatedExtraThick,
  // Linear blocks of 64 bytes, dealt out so that a row touches few pipes.
  Interleaved,
  // For partially resident surfaces. In the plain two, every macro tile is laid out alike.
  SparseThin,
  SparseMacroThin,
  SparseRotatedThin,
  SparseThick,
  SparseMacroThick,
  SparseRotatedThick,
  // Asks the library to choose.
  Automatic,
};

// The order of the elements inside a micro tile.
enum class MicroTileType : uint32_t {
  Display,
  Square,
  Depth,  // as Square, with the samples of a pixel stored together
  Rotated,
  Thick,
};

struct TileModeProperties {
  uint32_t thickness = 1;
  bool linear = false;
  bool micro = false;
  bool macro = false;
  bool rotated = false;
  bool sparse = false;
  bool tilesAlike = false;
  bool bankSwapped = false;
};

inline constexpr TileModeProperties kTileModeProperties[] = {
    /* LinearUnaligned */ {.linear = true},
    /* LinearAligned */ {.linear = true},
    /* MicroThin */ {.micro = true},
    /* MicroThick */ {.thickness = 4, .micro = true},
    /* MacroThin */ {.macro = true},
    /* MacroTall2 */ {.macro = true},
    /* MacroTall4 */ {.macro = true},
    /* MacroThick */ {.thickness = 4, .macro = true},
    /* SwappedThin */ {.macro = true, .bankSwapped = true},
    /* SwappedTall2 */ {.macro = true, .bankSwapped = true},
    /* SwappedTall4 */ {.macro = true, .bankSwapped = true},
    /* SwappedThick */ {.thickness = 4, .macro = true, .bankSwapped = true},
    /* RotatedThin */ {.macro = true, .rotated = true},
    /* RotatedThick */ {.thickness = 4, .macro = true, .rotated = true},
    /* RotatedSwappedThin */ {.macro = true, .rotated = true, .bankSwapped = true},
    /* RotatedSwappedThick */ {.thickness = 4, .macro = true, .rotated = true, .bankSwapped = true},
    /* MacroExtraThick */ {.thickness = 8, .macro = true},
    /* RotatedExtraThick */ {.thickness = 8, .macro = true, .rotated = true},
    /* Interleaved */ {},
    /* SparseThin */ {.macro = true, .sparse = true, .tilesAlike = true},
    /* SparseMacroThin */ {.macro = true, .sparse = true},
    /* SparseRotatedThin */ {.macro = true, .rotated = true, .sparse = true},
    /* SparseThick */ {.thickness = 4, .macro = true, .sparse = true, .tilesAlike = true},
    /* SparseMacroThick */ {.thickness = 4, .macro = true, .sparse = true},
    /* SparseRotatedThick */ {.thickness = 4, .macro = true, .rotated = true, .sparse = true},
};

// A number that names no layout is of no kind.
constexpr TileModeProperties PropertiesOf(TileMode mode) {
  return mode < TileMode::Automatic ? kTileModeProperties[static_cast<uint32_t>(mode)] : TileModeProperties{};
}

constexpr uint32_t Thickness(TileMode mode) { return PropertiesOf(mode).thickness; }
constexpr bool IsThick(TileMode mode) { return Thickness(mode) > 1; }
constexpr bool IsLinear(TileMode mode) { return PropertiesOf(mode).linear; }
constexpr bool IsMicroTiled(TileMode mode) { return PropertiesOf(mode).micro; }
constexpr bool IsMacroTiled(TileMode mode) { return PropertiesOf(mode).macro; }
constexpr bool IsRotated(TileMode mode) { return PropertiesOf(mode).rotated; }
constexpr bool IsSparse(TileMode mode) { return PropertiesOf(mode).sparse; }
constexpr bool IsBankSwapped(TileMode mode) { return PropertiesOf(mode).bankSwapped; }

constexpr TileMode MicroForm(TileMode mode) { return IsThick(mode) ? TileMode::MicroThick : TileMode::MicroThin; }

constexpr TileMode ThinForm(TileMode mode) {
  using enum TileMode;
  switch (mode) {
    case MicroThick: return MicroThin;
    case MacroThick:
    case MacroExtraThick: return MacroThin;
    case SwappedThick: return SwappedThin;
    case RotatedThick:
    case RotatedExtraThick: return RotatedThin;
    case RotatedSwappedThick: return RotatedSwappedThin;
    case SparseThick: return SparseThin;
    case SparseMacroThick: return SparseMacroThin;
    case SparseRotatedThick: return SparseRotatedThin;
    default: return mode;
  }
}

// The mode with 4 slices to a tile in place of 8.
constexpr TileMode HalvedForm(TileMode extraThick) {
  return IsRotated(extraThick) ? TileMode::RotatedThick : TileMode::MacroThick;
}

}  // namespace zyl::plotrix
