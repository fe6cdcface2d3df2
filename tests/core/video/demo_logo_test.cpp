/*
 * Checks where the demo logo is drawn, how it is scaled and coloured, and what happens when its
 * file is damaged. Draw writes a small bitmap into a folder of its own, presents that as the
 * system folder, lets DemoLogo draw on a new surface and reads the pixels back.
 */
#include "core/video/demo_logo.h"

#include <filesystem>
#include <fstream>

#include "core/surface/surface_srv.h"
#include "platform/control.h"
#include "platform/process.h"
#include "support/bitmap_file.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

// The top byte is zero, and the comparisons on an Argb8888 target include it: the logo's pixels
// arrive there without alpha.
constexpr uint32_t kUpperColor = 0x102030;
constexpr uint32_t kLowerColor = 0xC0B0A0;

class DemoLogoTest : public DeviceTest {
 protected:
  ~DemoLogoTest() override { std::filesystem::remove_all(m_folder); }

  // Draws a logo of 6 by 4 pixels, from a file that lacks its last `missingBytes`, and answers the target's pixels.
  std::vector<uint32_t> Draw(uint32_t targetWidth, size_t missingBytes = 0,
                             SurfaceFormatId format = SurfaceFormatId::Argb8888) {
    const auto file = BitmapFile(6, 4, 24, [](uint32_t, uint32_t y) { return y < 2 ? kUpperColor : kLowerColor; });
    std::filesystem::create_directories(m_folder);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the logo is read.
    std::ofstream(m_folder + "lumetrae.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size() - missingBytes));

    const SurfacePtr target = MakeSurface(device(), targetWidth, kHeight, format, {MemoryPool::PreferVisible});
    platform::control::SetSystemFacts({.systemFolder = m_folder});
    m_logo.DrawLogo(device(), *target, target->GetRect());

    const SurfaceLock lock(device(), *target);
    std::vector<uint32_t> pixels;
    // Rows are copied without the pitch's padding, so pixel (x, y) is at y * targetWidth + x.
    for (uint32_t y = 0; y < kHeight; ++y) {
      const uint32_t* row = target->GetPlane()->GetRow<uint32_t>(y);
      pixels.insert(pixels.end(), row, row + targetWidth);
    }
    return pixels;
  }

  static constexpr uint32_t kHeight = 10;
  // The process id keeps test processes that run side by side from removing each other's files.
  const std::string m_folder = testing::TempDir() + "zyl_logo_" + std::to_string(platform::CurrentProcessId()) + "/";
  // Lives as long as the test, so a second Draw meets the state that the first one left.
  DemoLogo m_logo;
};

// On 640 pixels the logo keeps its size and starts at 640 - 6 = 634. On 48 it grows to a quarter,
// 12 pixels, so it starts at 36 and its 4 rows become 8, ending in row 7.
TEST_F(DemoLogoTest, SitsInTheTopRightCornerAndTakesAQuarterOfANarrowTarget) {
  const auto wide = Draw(640);
  EXPECT_EQ(wide[634], kUpperColor);
  EXPECT_EQ(wide[3 * 640 + 639], kLowerColor);
  EXPECT_EQ(std::count(wide.begin(), wide.end(), kUpperColor), 6 * 2);

  const auto narrow = Draw(48);
  EXPECT_EQ(narrow[36], kUpperColor);
  EXPECT_NE(narrow[35], kUpperColor);
  EXPECT_EQ(narrow[7 * 48 + 47], kLowerColor);
}

TEST_F(DemoLogoTest, OnAYuvTargetItHasTheStandardColoursInAyuvBytes) {
  // Full-range BT.601 of 0x102030: Y 29.04, U 138.2, V 118.2.
  EXPECT_EQ(Draw(640, 0, SurfaceFormatId::Ayuv8888)[634], 0xFF1D8A76u);
}

TEST_F(DemoLogoTest, ACutFileSwitchesItOffForGood) {
  // One missing byte is enough to draw nothing. The next Draw writes the whole file, but the
  // failure is remembered.
  EXPECT_THAT(Draw(640, 1), testing::Not(testing::Contains(kUpperColor)));
  EXPECT_THAT(Draw(640), testing::Not(testing::Contains(kUpperColor)));
}

}  // namespace
}  // namespace zyl::test
