// What the files of the catalogue share.
#pragma once

#include <optional>

#include "shaders/shader_descriptor.h"

namespace zyl::records {

// Sets of tables, a bit each.
using Tables = uint32_t;
constexpr Tables Only(ShaderTable table) { return 1u << static_cast<uint32_t>(table); }
constexpr bool Holds(Tables tables, ShaderTable table) { return (tables & Only(table)) != 0; }

constexpr Tables kMoravel = Only(ShaderTable::Moravel);
constexpr Tables kJorvale = Only(ShaderTable::Jorvale);
constexpr Tables kRuskelLate = Only(ShaderTable::RuskelLate);
constexpr Tables kRuskel = Only(ShaderTable::Ruskel) | kRuskelLate;
constexpr Tables kOstvald = Only(ShaderTable::Ostvald);
constexpr Tables kLussen10 = Only(ShaderTable::Lussen10);
constexpr Tables kLussen21 = Only(ShaderTable::Lussen21);
constexpr Tables kEarly = kMoravel | kJorvale;
constexpr Tables kLater = kRuskel | kOstvald;
constexpr Tables kLussen = kLussen10 | kLussen21;
constexpr Tables kBeforeOstvald = kEarly | kRuskel;
constexpr Tables kAllLarge = kEarly | kLater;

// What came out of compiling a pixel or compute program for one table.
struct CodeFigures {
  // Colour exports stand at the end of the code, target 0 last. These are the dwords from one to the next.
  struct ExportSpacing {
    uint16_t first = 6;
    uint16_t rest = 5;
  };

  uint32_t size = 0;
  uint32_t resources1 = 0;
  ShaderMetrics metrics{};
  ExportSpacing exportSpacing{};
};

CodeFigures FiguresOf(ShaderTable table, ShaderId id);

// The bits of a stage's second resource word that tell how many user-data registers its list covers.
uint32_t UserRegCountBits(std::span<const UserDataElement> userData);

std::optional<ShaderDescriptor> DescribeGraphics(ShaderTable table, ShaderId id);
std::optional<ShaderDescriptor> DescribeCompute(ShaderTable table, ShaderId id);

}  // namespace zyl::records
