/*
 * Prints text on a small green canvas through `QADVisualizer::PrintText` and compares the whole
 * picture read back, so a stray pixel outside the text's box fails too. Drawing needs the
 * EnableVisualizer setting, which a test puts into the options before it first uses the device.
 * Where nothing is to be drawn, the call still returns Ok.
 */
#include "vp/qad_visualizer.h"

#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "host/d3d11/resources/surface_dxx.h"
#include "sim/host/d3d11/d3d11_surface.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

class QadVisualizerTest : public DeviceTest {
 protected:
  // Red text on blue, over green.
  Picture Print(std::string_view text) {
    const auto pSurface = host().Upload(kCanvas);
    Surface& surface = *sim::D3d11Surface::Of(*pSurface).Resource();
    EXPECT_EQ(QADVisualizer::PrintText(device(), surface, text, 4, 2, 0x0000FFFF, 0xFF000000), Status::Ok);
    return pSurface->ReadBack();
  }

  const Picture kCanvas = Picture::Solid(Format::Argb, 32, 32, {0, 255, 0, 255});
};

TEST_F(QadVisualizerTest, NothingIsDrawnUnlessASettingAsks) { EXPECT_THAT(Print("T"), SamePixels(kCanvas)); }

TEST_F(QadVisualizerTest, LinesOfTextFillTheirBoxAndNoMore) {
  options.settings = {{Setting::EnableVisualizer, 1}};
  EXPECT_THAT(Print("\x80_\n|"), SamePixels(Picture::Paint(Format::Argb, 32, 32, [](uint32_t x, uint32_t y) {
                // Each character has a cell of 8 x 11 pixels, and the box is as wide as the
                // longest line: 2 x 8 = 16 across and 2 x 11 = 22 down. The first character, \x80,
                // leaves its cell blank, which puts the underscore at 4 + 8.
                const bool underscore = y == 2 + 9 && x >= 4 + 8 && x < 4 + 13;
                const bool bar = x == 4 + 2 && y >= 2 + 11 && y < 2 + 20;
                if (underscore || bar) return Pixel{255, 0, 0, 255};
                return x >= 4 && x < 4 + 16 && y >= 2 && y < 2 + 22 ? Pixel{0, 0, 255, 255} : Pixel{0, 255, 0, 255};
              })));
}

// A surface that holds its fields one after the other has no frame to write on.
TEST_F(QadVisualizerTest, StackedFieldsAreLeftAlone) {
  options.settings = {{Setting::EnableVisualizer, 1}};
  const SurfacePtr pFields = MakeSurface(device(), 32, 16, SurfaceFormatId::Nv12Stacked);
  ASSERT_TRUE(pFields);
  EXPECT_EQ(QADVisualizer::PrintText(device(), *pFields, "T", 4, 2, 0x0000FFFF, 0xFF000000), Status::Ok);
}

}  // namespace
}  // namespace zyl::test
