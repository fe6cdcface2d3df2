// Copies and fills.
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

void Copy(const Pixel& p) { p.Write(p.Sample(0, p.Coord())); }
ZYL_PROGRAM(Copy, ShaderId::Copy);

void Fill(const Pixel& p) { p.Write(p.Const(0)); }
ZYL_PROGRAM(Fill, ShaderId::Fill);

// The coordinate moves half a field row for each frame row, and the second field lies on the halves.
void WeaveFields(const Pixel& p) {
  const int frameRow = ToInt(Round(2 * p.Coord().y * ToFloat(p.Tex(0).Size().y)));
  p.Write(p.Sample(frameRow & 1, p.Coord()));
}
ZYL_PROGRAM(WeaveFields, ShaderId::WeaveFields);

}  // namespace
}  // namespace zyl::programs
