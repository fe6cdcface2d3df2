// The programs that filter a picture against the one before it.
#include "shaders/programs/denoise.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

// Both textures are read around the pixel's texel, clamped at the picture's edges.
auto Denoise(const Launch& launch) {
  const auto ramp = launch.Const<DenoiseRamp>(0);
  const Texture input = launch.Tex(0), history = launch.Tex(1);
  const bool updatesHistory = launch.Id() == ShaderId::DenoiseWithHistory;

  return [=](const Pixel& p) {
    const Int2 texel = input.TexelAt(p.Coord());
    const auto inputAt = [&](int dx, int dy) { return input.Load(texel + Int2{dx, dy}); };
    const auto historyAt = [&](int dx, int dy) { return history.Load(texel + Int2{dx, dy}); };
    const Float4 result = ramp.Blend(DenoiseWindow::Of(inputAt), DenoiseWindow::Of(historyAt), NoiseSurvey::Of(inputAt),
                                     NoiseSurvey::Of(historyAt));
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
