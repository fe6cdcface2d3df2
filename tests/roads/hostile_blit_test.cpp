// Blits that no sane application asks for. The driver may refuse them; the simulator and the sanitizers judge the rest.

#include "support/device_fixture.h"

namespace zyl::test {
namespace {

class HostileBlit : public EveryChipTest {
 protected:
  HostileBlit() { AllowAssertions(); }

  void Blit(const sim::SurfaceDesc& from, const sim::SurfaceDesc& to, sim::BlitStream stream = {},
            const sim::BlitOutput& output = {}) {
    const auto pSource = host().CreateSurface(from), pTarget = host().CreateSurface(to);
    stream.pSurface = pSource.get();
    const auto pProcessor = host().CreateProcessor({from.width, from.height, to.width, to.height, stream.frameFormat});
    static_cast<void>(ResultOf([&] { pProcessor->Blit(*pTarget, stream, output); }));
    host().Flush();
  }
};
INSTANTIATE_CHIPS(HostileBlit, OnePerGeneration());

TEST_P(HostileBlit, APlaneWithoutRowsOrColumnsIsNotReadAsAHugeOne) {
  for (const dxx::Size size : {dxx::Size{16, 1}, {1, 16}})
    Blit({Format::Nv12, 32, 32}, {Format::Argb, 32, 32}, {}, {.constriction = size});
  Blit({Format::Nv12, 32, 2}, {Format::Argb, 32, 32}, {.frameFormat = sim::FrameFormat::TopFieldFirst});
}

}  // namespace
}  // namespace zyl::test
