// The stabilisation logo: which logo an output gets and where, its file's scramble, and its fade over time.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "platform/control.h"
#include "sim/host/system_files.h"
#include "support/filter_rig.h"
#include "vp/filters/motion/logo_manager_filter.h"

namespace zyl::test {
namespace {

using Logo = OldivarLogoManagerFilter;

// Each pair of neighbouring heights pins a boundary: a class takes in its upper height, so 360 is
// still class 0 and 361 is class 1. Up to 240 there is no class at all, which is a different
// answer from class 0.
TEST(StabilizationLogo, TheOutputsHeightChoosesTheLogoAndItsMargin) {
  const std::pair<uint32_t, std::optional<uint32_t>> kClasses[] = {
      {240, std::nullopt}, {241, 0}, {360, 0}, {361, 1}, {480, 1}, {481, 2}, {720, 2}, {721, 3}, {2160, 3}};
  for (const auto& [height, heightClass] : kClasses) EXPECT_EQ(Logo::HeightClassOf(height), heightClass) << height;
  // The last argument is the margin at a height of 1080, scaled by the height and held to at least
  // the second argument: 30 * 480 / 1080 gives 13, raised to 14, and 30 * 360 / 1080 gives 10,
  // raised to 12.
  EXPECT_EQ(Logo::MarginOf(1080, 12, 30), 30u);
  EXPECT_EQ(Logo::MarginOf(480, 12, 30), 14u) << "13, made even";
  EXPECT_EQ(Logo::MarginOf(360, 12, 30), 12u) << "the smallest";
}

TEST(StabilizationLogo, TheScrambleUndoesItself) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  Logo::Unscramble(bytes);
  // The mask is XORed in over four-byte words, low byte first. Word 0 takes the seed and word 1
  // the seed plus the addend, so bytes 0 and 4 show the low byte of each mask. Because XOR is its
  // own inverse, the same call both scrambles and restores, provided the mask starts afresh on
  // each call.
  EXPECT_EQ(bytes[0], 1 ^ (Logo::kScrambleSeed & 0xFF));
  EXPECT_EQ(bytes[4], 5 ^ ((Logo::kScrambleSeed + Logo::kScrambleAddend) & 0xFF));
  Logo::Unscramble(bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  std::vector<uint8_t> odd = {1, 2, 3};
  Logo::Unscramble(odd);
  EXPECT_EQ(odd, (std::vector<uint8_t>{1, 2, 3})) << "not a whole number of words";
}

// A bitmap file of one colour, 32 bits a pixel.
std::vector<uint8_t> SolidBitmap(uint32_t width, uint32_t height, uint32_t argb) {
  // The pixels start at byte 54, after a 14-byte file header and a 40-byte information header. A
  // 64 x 32 bitmap therefore has 8192 bytes of pixels and 8246 in all. Rows of 32-bit pixels need
  // no padding.
  const uint32_t pixels = 4 * width * height, size = 54 + pixels;
  std::vector<uint8_t> file(size);
  const auto put = [&](size_t at, uint32_t value, int bytes) {
    // Bitmap fields are little-endian, so the lowest byte goes first whatever the byte order of
    // the machine running the test.
    for (int b = 0; b < bytes; ++b) file[at + b] = static_cast<uint8_t>(value >> (8 * b));
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, width, 4);
  // A positive height means rows stored bottom up. With a single colour the row order cannot show,
  // so the pixel loop ignores it.
  put(22, height, 4);
  put(26, 1, 2);
  put(28, 32, 2);
  put(34, pixels, 4);
  // Header fields not written above stay zero from the vector's construction, among them the
  // compression field, where zero means plain pixels.
  for (uint32_t i = 0; i < width * height; ++i) put(54 + 4 * i, argb, 4);
  return file;
}

class LogoDisplay : public FilterRig {
 protected:
  LogoDisplay() {
    options.settings = {{Setting::PAVONextVideoSettings_NA, 1},
                        {Setting::CmSupp_CameraShake, 3},
                        {Setting::CmMode_CameraShake, 2},
                        {Setting::CameraShakeDisplayLogo_DEF, 1}};
    // The members' own initialisers run before this body, so the folder already exists when it is
    // named as the system folder here.
    platform::control::SetSystemFacts({.systemFolder = m_folder.string()});
    // With the clock frozen, the fades depend on the amounts passed to AdvanceClock and not on how
    // long the test takes to run.
    platform::control::FreezeClock(true);
  }
  ~LogoDisplay() override {
    // The clock is process-wide state, so it must run again before the next test begins.
    platform::control::FreezeClock(false);
    std::filesystem::remove_all(m_folder);
  }

  // Four white logos, of 64 x 32 for the smallest outputs and larger for the others.
  void WriteLogoFile() {
    std::vector<uint8_t> bytes;
    for (uint32_t k = 0; k < Logo::kHeightClasses; ++k) {
      // Each class doubles both sides: 64 x 32, 128 x 64, 256 x 128 and 512 x 256. The bitmaps
      // follow one another in class order with nothing between them.
      const std::vector<uint8_t> bitmap = SolidBitmap(64 << k, 32 << k, 0xFFFFFFFF);
      bytes.insert(bytes.end(), bitmap.begin(), bitmap.end());
    }
    // The mask runs over the joined file and does not restart at each bitmap. Joining first also
    // matters for the length: one bitmap of 8246 bytes is two bytes over a whole number of words,
    // while the four together make 696536 bytes, which divides by four.
    Logo::Unscramble(bytes);
    std::FILE* file = std::fopen((m_folder / "sorvedl.dat").c_str(), "wb");
    // A failed ASSERT returns from this helper alone, and the macro requires the function to
    // return void.
    ASSERT_TRUE(file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }

  // The luma at the logo's middle, in the bottom right corner of a grey 640 x 360 output, a margin of 12 inside.
  float LumaAfter(Logo& logo, uint32_t advance, bool show = true) {
    platform::control::AdvanceClock(advance);
    // A fresh grey output for each call keeps one blend from piling on the last, so the luma read
    // back depends on this call's opacity alone.
    Surface& output = Upload(Picture::Solid(Format::Nv12, 640, 360, {100, 128, 128, 255}));
    EXPECT_EQ(logo.Execute(device(), output, show), Status::Ok);
    // This is pixel (596, 332). It holds for the 64 x 32 logo and the margin of 12 that a height
    // of 360 gets; another output size or logo size needs another point.
    return Read(output).Get(640 - 12 - 32, 360 - 12 - 16)[0];
  }

  // The fixture's address in the name keeps two fixtures alive in one process from sharing a
  // folder.
  std::filesystem::path m_folder = std::filesystem::temp_directory_path() /
                                   ("zyl-logo-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                    "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  // Members are initialised in the order of their declaration, so this must stay below m_folder,
  // whose path it creates.
  bool m_made = std::filesystem::create_directories(m_folder);
};
INSTANTIATE_CHIPS(LogoDisplay, (std::vector<ChipId>{{120, 20}}));

TEST_P(LogoDisplay, TheLogoFadesInStaysAndFadesOutThenRests) {
  WriteLogoFile();
  Logo logo;
  // Advances are in milliseconds and add up. The calls below land at 0, 1, 2, 8, 9 and 10 s, which
  // shows the default timing: two seconds in, six at full strength, two out. Half strength gives
  // (100 + 255) / 2 = 177.5.
  EXPECT_EQ(LumaAfter(logo, 0), 100) << "the request starts the clock";
  EXPECT_NEAR(LumaAfter(logo, 1000), (100 + 255) / 2.0, 4) << "1 s: half faded in";
  EXPECT_NEAR(LumaAfter(logo, 1000), 255, 1) << "2 s";
  EXPECT_NEAR(LumaAfter(logo, 6000), 255, 1) << "8 s";
  EXPECT_NEAR(LumaAfter(logo, 1000), (100 + 255) / 2.0, 4) << "9 s: half faded out";
  EXPECT_EQ(LumaAfter(logo, 1000), 100) << "10 s: resting";
  EXPECT_EQ(logo.GetState(), Logo::State::Resting);
  // The request is dropped from here on, since a request during the rest would start it again.
  // 170000 and 10000 add up to exactly 180 s, which still counts as resting; one more millisecond
  // ends it.
  EXPECT_EQ(LumaAfter(logo, 170000, false), 100);
  EXPECT_EQ(LumaAfter(logo, 10000, false), 100);
  EXPECT_EQ(logo.GetState(), Logo::State::Resting) << "rested for 180 s exactly";
  EXPECT_EQ(LumaAfter(logo, 1, false), 100);
  EXPECT_EQ(logo.GetState(), Logo::State::Idle) << "rested for more than 180 s";
  logo.ReleaseResources(device());
}

// A request that stays set while the logo rests starts the rest again: the logo comes back only once the request has
// been gone for more than 180 s.
TEST_P(LogoDisplay, ARequestThatStaysSetKeepsTheLogoResting) {
  WriteLogoFile();
  Logo logo;
  EXPECT_EQ(LumaAfter(logo, 0), 100);
  EXPECT_EQ(LumaAfter(logo, 10000), 100) << "10 s: resting";
  // This request comes at 210 s and moves the start of the rest there from 10 s. The 180 s below
  // are counted from this call, so the logo is still resting at 390 s and idle one millisecond
  // later.
  EXPECT_EQ(LumaAfter(logo, 200000), 100) << "still asked for";
  EXPECT_EQ(LumaAfter(logo, 180000, false), 100);
  EXPECT_EQ(logo.GetState(), Logo::State::Resting) << "180 s after the last request";
  EXPECT_EQ(LumaAfter(logo, 1, false), 100);
  EXPECT_EQ(LumaAfter(logo, 0), 100) << "idle, and shown from now";
  EXPECT_NEAR(LumaAfter(logo, 2000), 255, 1);
  logo.ReleaseResources(device());
}

// By default the margin is 30 pixels at a height of 1080 and shrinks with the height: 20 at 720.
TEST_P(LogoDisplay, TheDefaultMarginFollowsTheHeight) {
  WriteLogoFile();
  for (const auto& [width, height, margin] : {std::tuple{1920u, 1080u, 30u}, {1280u, 720u, 20u}}) {
    Logo logo;
    Surface& output = Upload(Picture::Solid(Format::Nv12, width, height, {100, 128, 128, 255}));
    // The first call starts the clock and draws at zero strength, leaving the grey as it was. The
    // second, two seconds on, can then draw the full logo on the same output.
    EXPECT_EQ(logo.Execute(device(), output, true), Status::Ok);
    platform::control::AdvanceClock(2000);
    EXPECT_EQ(logo.Execute(device(), output, true), Status::Ok);
    const Picture shown = Read(output);
    // At 1080 the last covered pixel is (1889, 1049). The next two checks step one pixel right and
    // one pixel down, so an error of one pixel in either margin fails.
    EXPECT_NEAR(shown.Get(width - margin - 1, height - margin - 1)[0], 255, 1) << height << ": the logo's corner";
    EXPECT_EQ(shown.Get(width - margin, height - margin - 1)[0], 100) << height << ": beside it";
    EXPECT_EQ(shown.Get(width - margin - 1, height - margin)[0], 100) << height << ": below it";
    logo.ReleaseResources(device());
  }
}

// Each fade takes its own time: in over one second and out over four, the last four of the ten shown.
TEST_P(LogoDisplay, EachFadeTakesItsOwnTime) {
  // The settings are added before the body first calls device().
  options.settings.push_back({Setting::CameraShakeTimeFadeIn, 1000});
  options.settings.push_back({Setting::CameraShakeTimeFadeOut, 4000});
  WriteLogoFile();
  Logo logo;
  EXPECT_EQ(LumaAfter(logo, 0), 100);
  EXPECT_NEAR(LumaAfter(logo, 500), (100 + 255) / 2.0, 4) << "0.5 s: half faded in";
  // Fading out starts at 10 - 4 = 6 s, so this is the last moment at full strength. At 9 s a
  // quarter of the 155 between grey and white is left, about 139.
  EXPECT_NEAR(LumaAfter(logo, 5500), 255, 1) << "6 s";
  EXPECT_NEAR(LumaAfter(logo, 2000), (100 + 255) / 2.0, 4) << "8 s: half faded out";
  EXPECT_NEAR(LumaAfter(logo, 1000), 100 + 155 / 4.0, 4) << "9 s: a quarter left";
  EXPECT_EQ(LumaAfter(logo, 1000), 100) << "10 s: resting";
  logo.ReleaseResources(device());
}

// The corner setting puts the logo a margin inside one corner, clockwise from the top left; another value means the
// top left.
TEST_P(LogoDisplay, TheCornerSettingPlacesTheLogo) {
  WriteLogoFile();
  // The middles of the 64 x 32 logo in each corner of a 640 x 360 output, 12 pixels inside.
  constexpr std::array<std::pair<uint32_t, uint32_t>, 4> kMiddles = {
      {{12 + 32, 12 + 16}, {640 - 12 - 32, 12 + 16}, {640 - 12 - 32, 360 - 12 - 16}, {12 + 32, 360 - 12 - 16}}};
  for (uint32_t corner : {0u, 1u, 2u, 3u, 4u}) {
    // The value changes within the test, so it goes through the device's registry, and a new logo
    // is made for each corner to start from idle.
    device().GetRegistry().Set(Setting::CameraShakeDispCorner, corner);
    Logo logo;
    Surface& output = Upload(Picture::Solid(Format::Nv12, 640, 360, {100, 128, 128, 255}));
    EXPECT_EQ(logo.Execute(device(), output, true), Status::Ok);
    platform::control::AdvanceClock(2000);
    EXPECT_EQ(logo.Execute(device(), output, true), Status::Ok);
    const Picture shown = Read(output);
    for (uint32_t k = 0; k < kMiddles.size(); ++k) {
      const auto [x, y] = kMiddles[k];
      // The remainder stands in for the top-left rule because 4 is the one value outside the
      // corners tested here. Adding 5 to the list would make this expect the top right, against
      // that rule.
      EXPECT_EQ(shown.Get(x, y)[0], k == corner % 4 ? 255 : 100) << "corner " << corner << ", middle " << k;
    }
    // The logo's own corners are covered and the pixels just outside it are not.
    const int32_t left = static_cast<int32_t>(kMiddles[corner % 4].first) - 32,
                  top = static_cast<int32_t>(kMiddles[corner % 4].second) - 16;
    // Each uncovered point lies one pixel beyond a different edge and within the logo's span on
    // the other axis, so the four edges are tested separately. For corner 2 the logo covers
    // columns 564 to 627 and rows 316 to 347.
    for (const auto& [x, y, covered] : {std::tuple{left, top, true},
                                        {left + 63, top + 31, true},
                                        {left - 1, top, false},
                                        {left, top - 1, false},
                                        {left + 64, top + 31, false},
                                        {left + 63, top + 32, false}})
      EXPECT_NEAR(shown.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y))[0], covered ? 255 : 100, 1)
          << "corner " << corner << " at " << x << ", " << y;
    logo.ReleaseResources(device());
  }
}

TEST_P(LogoDisplay, TheInstalledFileShowsACameraOnAPlate) {
  const std::vector<uint8_t> bytes = sim::StabilisationLogoFile(false);
  // The stream is a temporary that closes at the end of the statement, so the whole file is on
  // disk before the logo is first drawn.
  std::ofstream(m_folder / sim::kLogoFileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
  Logo logo;
  Surface& output = Upload(Picture::Solid(Format::Nv12, 640, 360, {100, 128, 128, 255}));
  ASSERT_EQ(logo.Execute(device(), output, true), Status::Ok);
  platform::control::AdvanceClock(2000);
  ASSERT_EQ(logo.Execute(device(), output, true), Status::Ok);
  // The 48 x 24 logo of the smallest outputs, 12 pixels inside the bottom right corner, its lens 12 rows down.
  const Picture shown = Read(output);
  // Takes positions within the logo: its top left is at 640 - 12 - 48 = 580 and 360 - 12 - 24 =
  // 324.
  const auto at = [&](uint32_t x, uint32_t y) { return shown.Get(580 + x, 324 + y)[0]; };
  EXPECT_GT(at(24, 12), 240) << "the lens's glass";
  EXPECT_LT(at(27, 12), 40) << "its dark ring";
  EXPECT_GT(at(15, 16), 240) << "the body";
  EXPECT_THAT(at(2, 2), testing::AllOf(testing::Gt(35), testing::Lt(75))) << "the plate dims the video by half";
  EXPECT_EQ(shown.Get(570, 336)[0], 100) << "beside the logo";
  logo.ReleaseResources(device());
}

// The decode engine's layout has no fields to draw the luma through; its logo is the same.
TEST_P(LogoDisplay, AFrameWithoutFieldsGetsTheSameLogo) {
  options.settings.push_back({Setting::HWKESTO_OverrideTiling, 1});
  const std::vector<uint8_t> bytes = sim::StabilisationLogoFile(false);
  std::ofstream(m_folder / sim::kLogoFileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
  // The luma changes along both axes and the chroma down the rows, so a blend that reads or writes
  // the wrong pixel shows up, as it would not on a flat grey.
  const Picture video = Picture::Paint(Format::Nv12, 640, 360, [](uint32_t x, uint32_t y) {
    return Pixel{static_cast<float>(60 + (x + 3 * y) % 90), static_cast<float>(100 + y % 50), 140, 255};
  });
  const auto shown = [&](SurfaceFormatId layout) {
    Logo logo;
    Surface& output = Upload(video, layout);
    EXPECT_EQ(logo.Execute(device(), output, true), Status::Ok);
    // Stopping at half strength makes the result depend on the video beneath as well as on the
    // logo.
    platform::control::AdvanceClock(1000);
    EXPECT_EQ(logo.Execute(device(), output, true), Status::Ok);
    logo.ReleaseResources(device());
    return Read(output);
  };
  const Picture withFields = shown(SurfaceFormatId::Nv12);
  // The video's luma never exceeds 149, so a value above 150 proves that a logo was drawn. Without
  // this check two frames with no logo would also match.
  ASSERT_GT(withFields.Get(580 + 24, 324 + 12)[0], 150) << "the lens's glass, half faded in";
  EXPECT_THAT(shown(SurfaceFormatId::Nv12Tiled), SamePixels(withFields));
}

TEST_P(LogoDisplay, WithoutTheFileOnlySmallOutputsSucceed) {
  Logo logo;
  // A height of 240 has no logo class, so the absent file does not matter. 242 is the next even
  // height, as NV12's halved chroma rows call for, and falls in class 0, which needs the file.
  EXPECT_EQ(logo.Execute(device(), Upload(Picture::Solid(Format::Nv12, 320, 240, {100, 128, 128, 255})), true),
            Status::Ok);
  EXPECT_EQ(logo.Execute(device(), Upload(Picture::Solid(Format::Nv12, 320, 242, {100, 128, 128, 255})), true),
            Status::Fail);
  logo.ReleaseResources(device());
}

}  // namespace
}  // namespace zyl::test
