// The programs that filter a picture against the one before it.
#include "shaders/programs/denoise.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

// The coordinates are those of the pixel, then two lines up and down, then one line up and down.
auto Denoise(const Launch& launch) {
  const auto ramp = launch.Const<DenoiseRamp>(0);
  const Texture input = launch.Tex(0), history = launch.Tex(1);
  const bool updatesHistory = launch.Id() == ShaderId::DenoiseWithHistory;

  return [=](const Pixel& p) {
    const auto differenceAt = [&](int k) { return input.Sample(p.Coord(k)) - history.Sample(p.Coord(k)); };
    const Float4 now = input.Sample(p.Coord()), before = history.Sample(p.Coord());
    const ColumnChange change(now - before, differenceAt(3), differenceAt(4), differenceAt(1), differenceAt(2));

    const Float4 result = ramp.Blend(before, now, change);
    p.Write(0, result);
    if (updatesHistory) p.Write(1, result);
  };
}
ZYL_PROGRAM(Denoise, ShaderId::Denoise, ShaderId::DenoiseWithHistory);

// Linear overdrive: each change overshoots by a part of itself. The history keeps the level that was meant.
void Overdrive(const Pixel& p) {
  const Float4 before = p.Sample(0, p.Coord()), now = p.Sample(1, p.Coord());
  p.Write(0, now + (now - before) * p.Const(0).x);
  p.Write(1, now);
}
ZYL_PROGRAM(Overdrive, ShaderId::Lrtc);

}  // namespace
}  // namespace zyl::programs
