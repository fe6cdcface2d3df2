// How a draw's vertices lie in their buffer.
#pragma once

#include <cstdint>
#include <span>

namespace zyl {

class Surface;

// Numbered as the vertex-declaration types of Direct3D 9.
enum class VertexFormat : uint32_t {
  Float1,
  Float2,
  Float3,
  Float4,
  Color,
  UByte4,
  Short2,
  Short4,
  UByte4Norm,
  Short2Norm,
  Short4Norm,
  UShort2Norm,
  UShort4Norm,
  UDec3,
  Dec3Norm,
  Half2,
  Half4,
};

struct VertexElement {
  uint32_t stream = 0;
  VertexFormat format = VertexFormat::Float2;
  uint32_t offset = 0;  // in bytes
};

// Element i feeds input i of the vertex shader.
using VertexLayout = std::span<const VertexElement>;

// The manager's own quad, whose vertices carry their corner number.
inline constexpr VertexElement kQuadVertexLayout[] = {{.format = VertexFormat::Float2}};

// The compositor's vertices: a position of two shorts, then seven coordinate pairs.
inline constexpr VertexElement kPelvarVertexLayout[] = {
    {.format = VertexFormat::Short2},
    {.offset = 4},
    {.offset = 12},
    {.offset = 20},
    {.offset = 28},
    {.offset = 36},
    {.offset = 44},
    {.offset = 52},
};
constexpr uint32_t kPelvarVertexDwords = 15;

// Rectangles out of a caller's vertex buffer, three consecutive vertices each.
struct RectangleList {
  const Surface* vertexBuffer = nullptr;
  uint32_t vertexCount = 0;
  uint32_t dwordsPerVertex = kPelvarVertexDwords;
  std::span<const uint32_t> firstVertices{};
};

}  // namespace zyl
