// The vertex programs that all draws share. Pixel programs read the exported pairs, in the order given here, as
// Coord(0), Coord(1) and so on.
#include <initializer_list>

#include "shaders/programs/program.h"
#include "shaders/shader_descriptor.h"

namespace zyl::programs {
namespace {

// Constant registers 0 to 3 hold (x, y, u, v) of the corners; the one after them is the program's own.
constexpr int kExtraRegister = 4;

int CornerNumber(const Vertex& v) { return ToInt(v.inputs[0].x); }

// Places the vertex and gives its texture coordinate.
Float2 Corner(Vertex& v) {
  const Float4 corner = v.Const(CornerNumber(v));
  v.position = corner.xy();
  return corner.zw();
}

void Export(Vertex& v, std::initializer_list<Float2> pairs) {
  int k = 0;
  for (Float2 pair : pairs) {
    Float4& output = v.outputs[k / 2];
    output = k++ % 2 == 0 ? Join(pair, Float2{}) : Join(output.xy(), pair);
  }
}

constexpr Float2 Across(float x) { return {x, 0}; }
constexpr Float2 Down(float y) { return {0, y}; }

void Coord(Vertex& v) { Export(v, {Corner(v)}); }
ZYL_PROGRAM(Coord, VertexShader::RectVsCoord);

void CoordShift(Vertex& v) {
  const Float2 uv = Corner(v);
  Export(v, {uv, uv + Down(v.Const(kExtraRegister).y)});
}
ZYL_PROGRAM(CoordShift, VertexShader::RectVsCoordShift);

void CoordOffset(Vertex& v) {
  const Float2 uv = Corner(v);
  Export(v, {uv, uv + v.Const(kExtraRegister).xy()});
}
ZYL_PROGRAM(CoordOffset, VertexShader::RectVsCoordOffset);

// For blending onto a target that is also texture 0: the position within the target's size, then the source.
void CoordNormalize(Vertex& v) {
  const Float2 uv = Corner(v);
  Export(v, {v.position / v.Const(kExtraRegister).xy(), uv});
}
ZYL_PROGRAM(CoordNormalize, VertexShader::RectVsCoordNormalize);

// The same for a packed 4:2:2 target: its width is given in pixels, and an element covers two source texels.
void TwoCoordNormalize(Vertex& v) {
  const Float2 uv = Corner(v);
  const Float4 extra = v.Const(kExtraRegister);
  Export(v, {v.position / Float2{extra.x / 2, extra.y}, uv, uv + Across(extra.z)});
}
ZYL_PROGRAM(TwoCoordNormalize, VertexShader::RectVsTwoCoordNormalize);

// Registers 0 and 1 hold the four positions, registers 2 to 5 two coordinate pairs for each corner.
void FourValues(Vertex& v) {
  const int corner = CornerNumber(v);
  v.position = v.ConstBuf(0).Load<Float2>(corner);
  v.outputs[0] = v.Const(2 + corner);
}
ZYL_PROGRAM(FourValues, VertexShader::RectVsVector);

// Four consecutive rows.
void TwoCoordShift(Vertex& v) {
  const Float2 uv = Corner(v);
  const Float2 row = Down(v.Const(kExtraRegister).y);
  Export(v, {uv, uv + row, uv + 2.0f * row, uv + 3.0f * row});
}
ZYL_PROGRAM(TwoCoordShift, VertexShader::RectVsTwoCoordShift);

// The four samples that one packed element of the target holds.
void TwoCoordOffset(Vertex& v) {
  const Float2 uv = Corner(v);
  const Float2 step = v.Const(kExtraRegister).xy();
  Export(v, {uv, uv + step, uv + 2.0f * step, uv + 3.0f * step});
}
ZYL_PROGRAM(TwoCoordOffset, VertexShader::RectVsTwoCoordOffset);

// The texture coordinate, the position, and the place within the rectangle, from (0, 0) at its first corner to
// (1, 1) at the third, for a second layer that covers the rectangle.
void TwoCoordDirect(Vertex& v) {
  constexpr Float2 kPlaces[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const Float2 uv = Corner(v);
  Export(v, {uv, v.position, kPlaces[CornerNumber(v) & 3]});
}
ZYL_PROGRAM(TwoCoordDirect, VertexShader::RectVsTwoCoordDirect);

// This element and the next one, in three consecutive rows.
void ThreeCoord(Vertex& v) {
  const Float2 uv = Corner(v);
  const Float2 next = Across(v.Const(kExtraRegister).x);
  const Float2 row = Down(v.Const(kExtraRegister).y);
  Export(v, {uv, uv + next, uv + row, uv + row + next, uv + 2.0f * row, uv + 2.0f * row + next});
}
ZYL_PROGRAM(ThreeCoord, VertexShader::RectVsThreeCoord);

// A cross: the centre, above, below, left, right.
void TapsA(Vertex& v) {
  const Float2 uv = Corner(v);
  const Float4 step = v.Const(kExtraRegister);
  Export(v, {uv, uv + Down(step.z), uv + Down(step.w), uv + Across(step.x), uv + Across(step.y)});
}
ZYL_PROGRAM(TapsA, VertexShader::RectVsTapsA);

// A column: the centre and four other rows.
void TapsB(Vertex& v) {
  const Float2 uv = Corner(v);
  const Float4 step = v.Const(kExtraRegister);
  Export(v, {uv, uv + Down(step.x), uv + Down(step.y), uv + Down(step.z), uv + Down(step.w)});
}
ZYL_PROGRAM(TapsB, VertexShader::RectVsTapsB);

// This element and one beside it, in this row and three others.
void TapsWide(Vertex& v) {
  const Float2 uv = Corner(v);
  const Float4 step = v.Const(kExtraRegister);
  const Float2 beside = uv + Across(step.x);
  Export(v, {uv, beside, uv + Down(step.y), beside + Down(step.y), uv + Down(step.z), beside + Down(step.z),
             uv + Down(step.w), beside + Down(step.w)});
}
ZYL_PROGRAM(TapsWide, VertexShader::RectVsTapsWide);

// The compositor's vertices bring their position and one pair for each texture.
void Composition(Vertex& v) {
  const auto& in = v.inputs;
  v.position = in[0].xy();
  Export(v, {in[1].xy(), in[2].xy(), in[3].xy(), in[4].xy(), in[5].xy(), in[6].xy(), in[7].xy()});
}
ZYL_PROGRAM(Composition, VertexShader::CompositionVs);

}  // namespace
}  // namespace zyl::programs
