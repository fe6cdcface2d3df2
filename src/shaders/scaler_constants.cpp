/*
 * Copies scaler constants to and from the block of words that a program reads. Each program has a
 * Layout that records where its values begin; LayoutOf picks it by shader id and table, and
 * ForEachValue walks it. Pack and Unpack share that walk and differ only in the direction of the
 * copy, so a value placed there is written and read at the same word.
 */
#include "shaders/scaler_constants.h"

#include <cstring>
#include <optional>

#include "shaders/shader_descriptor.h"

namespace zyl {
namespace {

// The word at which each value begins.
struct Layout {
  using Index = std::optional<uint8_t>;

  // An index is optional because 0 is a real position: kNv12Half keeps destWidth in word 0, while
  // an empty index means that the program has no such value.
  Index areas{};  // the source's, then the destination's
  Index ratio{};
  Index horizontalTaps{};
  Index ringingShift{};
  Index inverseGamma{};
  Index chromaOffset{};
  Index flip{};
  Index destWidth{};
  Index destHeight{};
  Index rowCount{};
  Index rowsPerThread{};
  Index rowSpan{};
  Index rowWidth{};
  Index columnsPerThread{};
  Index rowBytes{};
};

// clang-format off
constexpr Layout kNv12Taps2 = {.areas = 16, .ratio = 24};
// The areas fill eight words and the ratio two, so here words 20 to 27 hold the areas, 28 and 29
// the ratio, and 30 and 31 stay unused.
constexpr Layout kNv12Taps4 = {.areas = 20, .ratio = 28, .rowCount = 32, .rowsPerThread = 36, .rowSpan = 40, .rowBytes = 48};
constexpr Layout kNv12Half = {.destWidth = 0, .destHeight = 1};
constexpr Layout kNv12Taps8 = {.areas = 28, .ratio = 36, .horizontalTaps = 40, .ringingShift = 44,
                               .rowWidth = 48, .columnsPerThread = 52, .rowBytes = 60};
constexpr Layout kNv12Adaptive = {.areas = 24, .ratio = 32, .rowWidth = 36, .columnsPerThread = 40};

constexpr Layout kRgbTaps2 = {.areas = 20, .ratio = 28, .inverseGamma = 32};
constexpr Layout kRgbTaps4 = {.areas = 24, .ratio = 32, .inverseGamma = 36,
                              .rowCount = 40, .rowsPerThread = 44, .rowSpan = 48, .rowBytes = 56};
constexpr Layout kRgbTaps8 = {.areas = 32, .ratio = 40, .horizontalTaps = 44, .ringingShift = 48, .inverseGamma = 52,
                              .rowWidth = 56, .columnsPerThread = 60, .rowBytes = 68};
constexpr Layout kRgbAdaptive = {.areas = 28, .ratio = 36, .inverseGamma = 40,
                                 .rowWidth = 44, .columnsPerThread = 48, .rowBytes = 56};

// From Lussen on the programs also flip, and heed the chroma siting.
constexpr Layout kLussenNv12Taps2 = {.areas = 16, .ratio = 40,
                                     .chromaOffset = 36, .flip = 24, .destWidth = 28, .destHeight = 32};
// The destination's size lies here twice: in words 26 and 27 as the end of the areas, and again in
// words 32 and 36.
constexpr Layout kLussenNv12Taps4 = {.areas = 20, .ratio = 44,
                                     .chromaOffset = 40, .flip = 28, .destWidth = 32, .destHeight = 36,
                                     .rowCount = 48, .rowsPerThread = 52, .rowSpan = 56, .rowBytes = 64};
constexpr Layout kLussenRgbTaps2 = {.areas = 20, .ratio = 28, .inverseGamma = 32,
                                    .chromaOffset = 36, .flip = 40, .destWidth = 44, .destHeight = 48};
// Word 72 is the furthest position in these layouts. Each value must end within the 76 words of
// ScalerConstants::Words, since the copies check no bounds.
constexpr Layout kLussenRgbTaps4 = {.areas = 24, .ratio = 32, .inverseGamma = 36,
                                    .chromaOffset = 40, .flip = 44, .destWidth = 48, .destHeight = 52,
                                    .rowCount = 56, .rowsPerThread = 60, .rowSpan = 64, .rowBytes = 72};
// clang-format on

const Layout& LayoutOf(ShaderId id, ShaderTable table) {
  using enum ShaderId;
  // Relies on the order of ShaderTable: Lussen10 and whatever follows it take the Lussen layouts.
  const bool isLussen = table >= ShaderTable::Lussen10;
  switch (id) {
    case ScaleNv12Taps2x2: return isLussen ? kLussenNv12Taps2 : kNv12Taps2;
    case ScaleNv12Taps4x4: return isLussen ? kLussenNv12Taps4 : kNv12Taps4;
    // The eight-tap and adaptive programs keep one layout in all tables.
    case ScaleNv12Taps8x4:
    case ScaleNv12Taps8x8: return kNv12Taps8;
    case ScaleNv12Adaptive: return kNv12Adaptive;
    case ScaleToRgbTaps2x2: return isLussen ? kLussenRgbTaps2 : kRgbTaps2;
    case ScaleToRgbTaps4x4: return isLussen ? kLussenRgbTaps4 : kRgbTaps4;
    case ScaleToRgbTaps8x4:
    case ScaleToRgbTaps8x8: return kRgbTaps8;
    case ScaleToRgbAdaptive: return kRgbAdaptive;
    // An id without a case gets the layout that holds the destination's size alone.
    default: return kNv12Half;
  }
}

// Calls visit(word index, value) for each value that the layout holds.
template <class Constants, class Visit>
void ForEachValue(const Layout& at, Constants& c, Visit visit) {
  const auto place = [&](Layout::Index index, auto& value, size_t wordsOn = 0) {
    if (index) visit(*index + wordsOn, value);
  };
  place(at.areas, c.source);
  // A PixelArea is 16 bytes, or four words, so with areas at 16 the destination starts at word 20.
  place(at.areas, c.dest, sizeof(PixelArea) / sizeof(uint32_t));
  place(at.ratio, c.ratio);
  place(at.horizontalTaps, c.horizontalTaps);
  place(at.ringingShift, c.ringingShift);
  place(at.inverseGamma, c.inverseGamma);
  place(at.chromaOffset, c.chromaOffset);
  place(at.flip, c.flip);
  // Comes after the areas, so where a layout holds both, Unpack ends with the size read from here.
  place(at.destWidth, c.dest.size.x);
  place(at.destHeight, c.dest.size.y);
  place(at.rowCount, c.rowCount);
  place(at.rowsPerThread, c.rowsPerThread);
  place(at.rowSpan, c.rowSpan);
  place(at.rowWidth, c.rowWidth);
  place(at.columnsPerThread, c.columnsPerThread);
  place(at.rowBytes, c.rowBytes);
}

}  // namespace

ScalerConstants::Words ScalerConstants::Pack(ShaderId id, ShaderTable table) const {
  // Words that the layout doesn't name stay zero.
  Words words{};
  ForEachValue(LayoutOf(id, table), *this,
               [&](size_t index, const auto& value) { std::memcpy(&words[index], &value, sizeof value); });
  return words;
}

ScalerConstants ScalerConstants::Unpack(ShaderId id, ShaderTable table, const Words& words) {
  // Starts from the defaults, which remain for each value that the layout lacks.
  ScalerConstants constants;
  ForEachValue(LayoutOf(id, table), constants, [&](size_t index, auto& value) {
    // The vector types have default initialisers and thus no trivial constructor, but they are
    // trivially copyable, so copying their bytes is valid.
    std::memcpy(static_cast<void*>(&value), &words[index], sizeof value);
  });
  return constants;
}

}  // namespace zyl
