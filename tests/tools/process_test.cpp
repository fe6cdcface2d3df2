#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "sim/media/picture_files.h"
#include "sim/media/y4m.h"
#include "support/clips.h"
#include "support/command.h"
#include "support/device_fixture.h"
#include "support/filter_rig.h"
#include "support/lavfi.h"
#include "support/shake.h"
#include "support/stream_file.h"

namespace zyl::test {
namespace {

using sim::FrameFormat;

class ProcessTest : public testing::Test {
 protected:
  ProcessTest() { std::filesystem::create_directories(m_folder); }
  ~ProcessTest() override { std::filesystem::remove_all(m_folder); }

  std::string Path(const std::string& name) const { return m_folder + "/" + name; }

  void Append(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(Path(name), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
  }

  void WriteInput(const Picture& picture, int frames, FrameFormat order = FrameFormat::Progressive) const {
    Append("in.y4m", sim::Y4mHeader({.frameFormat = order}, picture));
    for (int i = 0; i < frames; ++i) Append("in.y4m", sim::Y4mFrame(picture));
  }

  std::vector<Picture> Process(const std::string& output, const std::string& options) const {
    EXPECT_THAT(RunZyl("process " + Path("in.y4m") + " -o " + Path(output) + " " + options),
                testing::FieldsAre(0, "", ""));
    std::vector<Picture> pictures;
    sim::PictureReader reader(Path(output));
    while (auto picture = reader.NextPicture()) pictures.push_back(*picture);
    return pictures;
  }

 private:
  std::string m_folder = testing::TempDir() + "zyl_" + testing::UnitTest::GetInstance()->current_test_info()->name() +
                         std::to_string(getpid());
};

TEST_F(ProcessTest, WithoutOptionsTheFramesComeBackAsTheyWere) {
  const Picture picture = Noise(Format::Nv12, 48, 32);
  WriteInput(picture, 3);
  EXPECT_THAT(Process("out.y4m", "--frames 2"), testing::ElementsAre(SamePixels(picture), SamePixels(picture)));
}

// The picture is stretched over the output, so the output's samples take the aspect that keeps the input's shape.
TEST_F(ProcessTest, TheOutputsSampleAspectKeepsTheInputsShape) {
  const Picture picture = Noise(Format::Nv12, 48, 32);
  Append("in.y4m", sim::Y4mHeader({.sampleAspect = {16, 15}}, picture));
  Append("in.y4m", sim::Y4mFrame(picture));
  for (const auto& [options, aspect] : {std::pair{"", " A16:15 "},
                                        {"--size 24x16", " A16:15 "},
                                        {"--size 48x48", " A8:5 "},
                                        {"--rotate 90", " A15:16 "}}) {
    ASSERT_THAT(Process("out.y4m", options), testing::SizeIs(1)) << options;
    std::string header;
    std::getline(std::ifstream(Path("out.y4m")), header);
    EXPECT_THAT(header, testing::HasSubstr(aspect)) << options;
  }
}

// The processor leaves the chroma where it was, so the output names the input's siting: a reader that honours it
// would otherwise move the chroma by half a sample.
TEST_F(ProcessTest, TheOutputNamesTheChromaSitingOfTheInput) {
  const Picture picture = Noise(Format::Nv12, 48, 32);
  for (const auto& [input, output] : {std::pair{"C420jpeg", " C420jpeg "},
                                      {"C420", " C420jpeg "},
                                      {"C420paldv", " C420paldv "},
                                      {"C420mpeg2", " C420mpeg2 "}}) {
    std::filesystem::remove(Path("in.y4m"));
    const std::string header = "YUV4MPEG2 W48 H32 F25:1 Ip " + std::string(input) + "\nFRAME\n";
    Append("in.y4m", {header.begin(), header.end()});
    Append("in.y4m", sim::PlanarBytes(picture));
    ASSERT_THAT(Process("out.y4m", ""), testing::ElementsAre(SamePixels(picture))) << input;
    std::string written;
    std::getline(std::ifstream(Path("out.y4m")), written);
    EXPECT_THAT(written, testing::HasSubstr(output)) << input;
  }
}

TEST_F(ProcessTest, DeinterlacingGivesOneFramePerFieldInTheFilesOrder) {
  const auto flat = [](float luma) { return Picture::Solid(Format::Nv12, 48, 32, {luma, 128, 128, 255}); };
  WriteInput(Picture::Paint(Format::Nv12, 48, 32,
                            [](uint32_t, uint32_t y) {
                              return Pixel{y % 2 ? 200.0f : 50.0f, 128, 128, 255};
                            }),
             1, FrameFormat::BottomFieldFirst);
  EXPECT_THAT(Process("out.y4m", "--deinterlace bob"),
              testing::ElementsAre(SamePixels(flat(200)), SamePixels(flat(50))));
  EXPECT_THAT(Process("out.y4m", "--deinterlace off"), testing::SizeIs(1));
  // Every mode that a chip may offer has a name; the earliest chips have them all.
  for (const char* mode : {"adaptive", "motion", "motion-directional", "directional"}) {
    EXPECT_THAT(Process("out.y4m", std::string("--chip 110:20 --deinterlace ") + mode), testing::SizeIs(2)) << mode;
  }
}

TEST_F(ProcessTest, AnImageShowsRotationProcAmpAndOverlay) {
  WriteInput(Picture::Paint(Format::Nv12, 64, 32,
                            [](uint32_t x, uint32_t) {
                              return Pixel{x < 32 ? 16.0f : 126.0f, 128, 128, 255};
                            }),
             1);
  // A file's name may hold an @ of its own.
  Append("logo@2x.png", sim::EncodePng(Picture::Solid(Format::Xrgb, 8, 8, {255, 0, 0, 255})));

  const Picture image =
      Process("out.png", "--rotate 90 --procamp 10,1,0,1 --overlay " + Path("logo@2x.png") + "@16,8").at(0);
  ASSERT_EQ(image.View().Bounds(), (sim::Rect{0, 0, 32, 64}));
  EXPECT_THAT(image.Get(4, 8), ColorNear({12, 12, 12}, 3));
  EXPECT_THAT(image.Get(4, 56), ColorNear({140, 140, 140}, 3));
  EXPECT_THAT(image.Get(20, 12), ColorNear({255, 0, 0}, 3));
}

// Stripes turned and shrunk by the compositor of either generation come out as the grey between their two levels, as
// from any filtered shrink, and not as one of the levels, as where each output pixel took one sample: columns a pixel
// wide halved, and bright pairs of columns among dark pairs quartered, also by the later compositor's four-tap scaler
// into RGB output, whose weights alone pass what a shrink by four must stop.
TEST_F(ProcessTest, ACompositorThatShrinksATurnedPictureFiltersItsStripes) {
  const auto stripes = [](uint32_t period) {
    return Picture::Paint(Format::Nv12, 64, 32, [=](uint32_t x, uint32_t) {
      const bool bright = period == 2 ? x % 2 == 1 : x % 4 == 1 || x % 4 == 2;
      return Pixel{bright ? 200.0f : 40.0f, 128, 128, 255};
    });
  };
  const struct {
    const char* chip;
    uint32_t period, shrink;
    const char* output;
  } kCases[] = {{"142:1", 2, 2, "out.y4m"},  {"142:1", 2, 2, "out.png"},  {"142:1", 4, 4, "out.y4m"},
                {"142:1", 4, 4, "out.png"},  {"143:40", 2, 2, "out.y4m"}, {"143:40", 2, 2, "out.png"},
                {"143:40", 2, 4, "out.y4m"}, {"143:40", 4, 4, "out.y4m"}, {"143:40", 4, 4, "out.png"}};
  for (const auto& [chip, period, shrink, output] : kCases) {
    std::filesystem::remove(Path("in.y4m"));
    WriteInput(stripes(period), 1);
    const uint32_t width = 64 / shrink, height = 32 / shrink;
    const std::string options = "--rotate 180 --size " + std::to_string(width) + "x" + std::to_string(height);
    const Picture out = Process(output, options + " --chip " + chip).at(0);
    // The pixels next to the edges take in the nearest columns twice.
    const sim::Rect inside{1, 1, static_cast<int32_t>(width) - 1, static_cast<int32_t>(height) - 1};
    const Picture grey = Picture::Solid(Format::Nv12, width, height, {120, 128, 128, 255}).Converted(out.GetFormat());
    EXPECT_THAT(out.Crop(inside), PixelsNear(grey.Crop(inside), 8))
        << chip << " " << options << " of stripes of period " << period << " into " << output;
  }
}

// The later compositor's four-tap scaler centres each output pixel on what it covers of the source: a grey ramp turned
// and shrunk into RGB shows, in each column, the ramp's level at the middle of that column's source columns, as any
// filtered shrink gives it; mapped from first to last pixel centre, a shrink by four would miss by up to a source pixel
// and a half.
TEST_F(ProcessTest, TheFourTapScalerCentresEachPixelOnWhatItCovers) {
  constexpr uint32_t kWidth = 64;
  const auto level = [](float x) { return 16 + 3.4f * x; };
  WriteInput(Picture::Paint(Format::Nv12, kWidth, 32,
                            [&](uint32_t x, uint32_t) {
                              return Pixel{level(static_cast<float>(x)), 128, 128, 255};
                            }),
             1);
  for (const uint32_t shrink : {2u, 4u}) {
    const uint32_t width = kWidth / shrink, height = 32 / shrink;
    const Picture out = Process("out.png", "--rotate 180 --size " + std::to_string(width) + "x" +
                                               std::to_string(height) + " --chip 143:40")
                            .at(0);
    // Turned, column p covers source columns from 64 - (p + 1) * shrink to 64 - p * shrink; the first and last take
    // in their edge column twice.
    const Picture expected = Picture::Paint(Format::Xrgb, width, height, [&](uint32_t p, uint32_t) {
      const float middle = kWidth - (static_cast<float>(p) + 0.5f) * static_cast<float>(shrink) - 0.5f;
      const float grey = (level(middle) - 16) * 255 / 219;
      return Pixel{grey, grey, grey, 255};
    });
    const sim::Rect inside{1, 0, static_cast<int32_t>(width) - 1, static_cast<int32_t>(height)};
    EXPECT_THAT(out.Crop(inside), PixelsNear(expected.Crop(inside), 2)) << "shrunk by " << shrink;
  }
}

// A decoder's surface is taller than a picture of 360 rows, and what its rows below the picture hold shows nowhere, on
// the chips of either compositor.
TEST_F(ProcessTest, TheRowsBelowADecodedPictureDoNotShowUnderAnOverlay) {
  const StreamFile stream("mkv", {.encoder = "libx265",
                                  .options = "x265-params=log-level=none:pools=none:frame-threads=1",
                                  .width = 640,
                                  .height = 360,
                                  .frames = 1});
  const sim::Rect kLastRows = {0, 356, 640, 360};
  const Picture decoded = sim::DecodeInSoftware(stream.Path()).at(0).Converted(Format::Xrgb).Crop(kLastRows);
  Append("logo.png", sim::EncodePng(Picture::Solid(Format::Xrgb, 8, 8, {255, 0, 0, 255})));
  for (const char* chip : {"142:1", "143:40"}) {
    ASSERT_THAT(RunZyl("process " + stream.Path() + " -o " + Path("out.png") + " --overlay " + Path("logo.png") +
                       "@8,8 --input-colour bt709,sdr --chip " + chip),
                testing::FieldsAre(0, "", ""));
    // Some 41 dB; 20 where the last row takes in the rows below it.
    EXPECT_THAT(sim::PictureReader(Path("out.png")).NextPicture()->Crop(kLastRows), PsnrAtLeast(decoded, 35)) << chip;
  }
}

// A PQ master of 1,000 cd/m² shown on displays of 100 and 1,000 cd/m².
TEST_F(ProcessTest, PqVideoIsToneMappedForTheDisplaysPeak) {
  const auto pq = [](double nits) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32, power = std::pow(nits / 10000, m1);
    return std::pow((c1 + c2 * power) / (1 + c3 * power), m2);
  };
  constexpr double kNits[] = {10, 100, 1000};
  WriteInput(Picture::Paint(Format::P010, 96, 16,
                            [&](uint32_t x, uint32_t) {
                              return Pixel{static_cast<float>((64 + 876 * pq(kNits[x / 32])) / 4), 128, 128, 255};
                            }),
             1);
  // BT.2390 on the 100 cd/m² display; its own brightness on the other, through the BT.709 OETF.
  const Picture mapped = Process("out.y4m", "--input-colour bt2020,pq,1000").at(0);
  EXPECT_EQ(mapped.GetFormat(), Format::Nv12);
  EXPECT_THAT((std::array{mapped.Get(16, 8)[0], mapped.Get(48, 8)[0], mapped.Get(80, 8)[0]}),
              testing::Pointwise(testing::FloatNear(1), std::array{80.0f, 199.0f, 235.0f}));
  const Picture bright = Process("out.y4m", "--input-colour bt2020,pq,1000 --display-peak 1000").at(0);
  EXPECT_THAT(bright.Get(48, 8)[0], testing::FloatNear(16 + 219 * (1.099 * std::pow(0.1, 0.45) - 0.099), 1));
  EXPECT_THAT(Process("out.y4m", "--input-colour bt2020,pq,1000 --output-colour pq").at(0).Get(80, 8)[0],
              testing::FloatNear((64 + 876 * pq(1000)) / 4, 0.5));
}

TEST_F(ProcessTest, AMistakeGivesOneLineThatNamesItAndNoFile) {
  WriteInput(Noise(Format::Nv12, 48, 32), 1);
  const std::pair<const char*, const char*> kCases[] = {{"--size 0x4", "WxH"},
                                                        {"--size 33x20", "even"},
                                                        {"--procamp 1,2", "B,C,H,S"},
                                                        {"--overlay missing.png", "missing.png"},
                                                        {"--overlay logo.png@nan,nan", "--overlay takes IMAGE@X,Y"},
                                                        {"--overlay logo.png@8", "whole numbers of pixels"},
                                                        {"--overlay logo.png@8,8,8", "not logo.png@8,8,8"},
                                                        {"--overlay logo.png@0x8,1e1", "such as logo.png@32,32"},
                                                        {"--input-colour bt709,pq", "BT.2020"},
                                                        {"--input-colour bt2020,log", "PRIMARIES,TRANSFER"}};
  for (const auto& [options, word] : kCases) {
    const CommandResult result = RunZyl("process " + Path("in.y4m") + " -o " + Path("out.y4m") + " " + options);
    EXPECT_THAT(result, testing::FieldsAre(1, "", testing::HasSubstr(word))) << options;
    EXPECT_EQ(std::ranges::count(result.messages, '\n'), 1) << options;
    EXPECT_FALSE(std::filesystem::exists(Path("out.y4m"))) << options;
  }
}

TEST_F(ProcessTest, APictureThatTheDirect3d9ProcessorCannotTakeIsRefusedByName) {
  Append("in.png", sim::EncodePng(Noise(Format::Xrgb, 48, 32)));
  for (const char* output : {"out.png", "out.y4m"}) {
    const CommandResult result = RunZyl("process " + Path("in.png") + " -o " + Path(output) + " --host d3d9");
    EXPECT_THAT(result, testing::FieldsAre(1, "",
                                           testing::HasSubstr("takes no 8-bit RGB video, such as " + Path("in.png") +
                                                              ", into any output; --host d3d11 takes it")))
        << output;
    EXPECT_FALSE(std::filesystem::exists(Path(output))) << output;
  }
  EXPECT_THAT(RunZyl("process " + Path("in.png") + " -o " + Path("out.png")), testing::FieldsAre(0, "", ""));
}

// Each of these the driver refuses, or would show without its tone mapping. A refusal names a way that does all that
// the command asks, which is then taken, or says that none does.
TEST_F(ProcessTest, WhatTheHostOrTheChipCannotComposeIsRefusedByOptionNamingAWayThatIsTaken) {
  WriteInput(Noise(Format::Nv12, 48, 32), 1);
  Append("deep.y4m", sim::Y4mHeader({}, Noise(Format::P010, 48, 32)));
  Append("deep.y4m", sim::Y4mFrame(Noise(Format::P010, 48, 32)));
  Append("logo.png", sim::EncodePng(Picture::Solid(Format::Xrgb, 8, 8, {255, 0, 0, 255})));
  const std::string logo = " --overlay " + Path("logo.png");
  const std::string pq = " --input-colour bt2020,pq,1000";
  const std::string none = "; no chip does all that the command asks, on either host";
  struct Case {
    std::string input, output, options, words;
    std::string way;  // that the refusal names; none where it says that none does
  };
  const Case kCases[] = {
      {"in.y4m", "out.y4m", "--output-colour pq", "no chip has --output-colour pq into Y4M for 8-bit video"},
      {"deep.y4m", "out.png", pq + " --chip 110:20", "chip 110:20 has no tone mapping for HDR video", "--chip 130:80"},
      {"deep.y4m", "out.y4m", " --input-colour bt2020,hlg --chip 130:20", "; --chip 130:80 has it", "--chip 130:80"},
      // PQ into PQ stays as it is only at its own size; otherwise the tone mapper converts it.
      {"deep.y4m", "out.y4m", pq + " --output-colour pq --size 24x16 --chip 110:20",
       "chip 110:20 has no --size for HDR video into PQ output, which goes through the tone mapper; --chip 130:80 has "
       "it",
       "--chip 130:80"},
      {"deep.y4m", "out.y4m", " --input-colour bt2020,hlg --output-colour pq --chip 120:20",
       "chip 120:20 has no HLG video into PQ output, which goes through the tone mapper; --chip 130:80 has it",
       "--chip 130:80"},
      {"deep.y4m", "out.y4m", pq + " --host d3d9", "--host d3d9 has no high dynamic range", "--host d3d11"},
      // Direct3D 11 has it, but not for 8-bit video into Y4M.
      {"in.y4m", "out.y4m", "--output-colour pq --host d3d9",
       "--host d3d9 has no high dynamic range (HDR video, --output-colour pq or --display-peak)" + none},
      {"in.y4m", "out.png", "--display-peak 400 --host d3d9", "--host d3d11 has it", "--host d3d11"},
      {"in.y4m", "out.png", "--rotate 90 --host d3d9", "--host d3d9 has no --rotate; --host d3d11 has it",
       "--host d3d11"},
      {"deep.y4m", "out.png", logo + "@8,8 --host d3d9", "--host d3d9 has no --overlay over 10-bit video",
       "--host d3d11"},
      {"in.y4m", "out.y4m", logo + "@8,8 --chip 143:40",
       "chip 143:40 has no --overlay into Y4M output through Direct3D 11; --chip 110:5 has it, as do --host d3d9 and "
       "PNG output",
       "--chip 110:5"},
      {"in.y4m", "out.y4m", logo + "@8,8 --chip 142:1 --set EnablePCOMShaders=1",
       "; without --set EnablePCOMShaders=1 has it", "without --set EnablePCOMShaders=1"},
      {"in.y4m", "out.png", logo + "@99999,99999", "--overlay puts the image at 99999,99999, outside the 48x32"},
      {"in.y4m", "out.png", logo + "@-8,0", "outside"},
      {"deep.y4m", "out.y4m", logo + "@8,8 --chip 110:20", "no chip has --overlay into 10-bit Y4M output"},
      {"deep.y4m", "out.y4m", "--rotate 90", "no chip has --rotate into 10-bit Y4M output"},
      {"deep.y4m", "out.y4m", "--rotate 90" + pq + " --output-colour pq", "into 10-bit Y4M output; PNG output has it"},
      // No compositor maps the tones.
      {"deep.y4m", "out.png", logo + "@8,8" + pq, "no chip has --overlay for HDR video into SDR output"},
      {"deep.y4m", "out.png", logo + "@8,8" + pq + " --chip 130:80 --set EnablePCOMShaders=1",
       "no chip has --overlay for HDR video into SDR output: its compositor would show the video without tone mapping"},
      {"deep.y4m", "out.y4m", logo + "@8,8" + pq + " --chip 130:80 --set EnablePCOMShaders=1",
       "no chip has --overlay for HDR video into SDR output"},
      {"deep.y4m", "out.y4m", "--rotate 90" + pq + " --chip 130:80", "no chip has --rotate for HDR video"},
      {"in.y4m", "out.png", pq + " --chip 142:1", "chip 142:1 has no tone mapping for 8-bit HDR video into PNG",
       "--chip 143:1"},
      {"deep.y4m", "out.y4m", "--output-colour bt709 --chip 143:40", "no 10-bit SDR video into 8-bit Y4M output",
       "--chip 110:5"},
      {"deep.y4m", "out.png", logo + "@8,8 --chip 146:1", "chip 146:1 has no --overlay over 10-bit video",
       "--chip 110:5"},
      {"in.y4m", "out.png", "--output-colour pq", "no chip has --output-colour pq into PNG output for SDR video"},
      {"deep.y4m", "out.y4m", "--output-colour pq --chip 120:20", "chip 120:20 has no --output-colour pq for SDR",
       "--chip 130:80"},
      // The way has all that is asked: the first chip with the stage would not map the tones, nor turn on Direct3D 9.
      {"deep.y4m", "out.y4m", "--deblock 1" + pq + " --chip 143:1", "chip 143:1 has no --deblock; --chip 130:80",
       "--chip 130:80"},
      {"in.y4m", "out.png", "--deblock 1 --rotate 90 --host d3d9 --chip 143:1", "--chip 110:5 --host d3d11 has it",
       "--chip 110:5 --host d3d11"},
      {"in.y4m", "out.png", "--deblock 1" + pq + " --chip 110:20", "as the stream or --input-colour says)" + none},
  };
  for (const Case& test : kCases) {
    std::filesystem::remove(Path(test.output));
    const std::string arguments = "process " + Path(test.input) + " -o " + Path(test.output) + " " + test.options;
    EXPECT_THAT(RunZyl(arguments), testing::FieldsAre(1, "", testing::HasSubstr(test.words))) << test.options;
    EXPECT_FALSE(std::filesystem::exists(Path(test.output))) << test.options;
    if (!test.way.empty())
      EXPECT_THAT(RunZyl(WithWay(arguments, test.way)), testing::FieldsAre(0, "", "")) << test.options;
  }
  EXPECT_THAT(RunZyl("process " + Path("deep.y4m") + " -o " + Path("out.y4m") + " --output-colour pq"),
              testing::FieldsAre(0, "", ""));
  // The other ways that the refusal of an overlay into Y4M names.
  for (const char* way : {"out.y4m --host d3d9", "out.png"}) {
    EXPECT_THAT(RunZyl("process " + Path("in.y4m") + logo + "@8,8 --chip 143:40 -o " + Path(way)),
                testing::FieldsAre(0, "", ""))
        << way;
  }
  EXPECT_THAT(
      RunZyl("process " + Path("deep.y4m") + " -o " + Path("out.y4m") + pq + " --output-colour pq --chip 110:20"),
      testing::FieldsAre(0, "", ""));
  // The way round that the refusal of HDR composition gives.
  EXPECT_THAT(RunZyl("process " + Path("deep.y4m") + " -o " + Path("sdr.y4m") + pq), testing::FieldsAre(0, "", ""));
  EXPECT_THAT(RunZyl("process " + Path("sdr.y4m") + " -o " + Path("out.png") + logo +
                     "@8,8 --input-colour bt709,sdr --chip 130:80 --set EnablePCOMShaders=1"),
              testing::FieldsAre(0, "", ""));
  // In PQ the compositor keeps the curve.
  EXPECT_THAT(RunZyl("process " + Path("deep.y4m") + " -o " + Path("out.png") + logo + "@8,8 --rotate 90" + pq +
                     " --output-colour pq --chip 130:80 --set EnablePCOMShaders=1"),
              testing::FieldsAre(0, "", ""));
}

// A viewer takes a PNG image that names no colours for sRGB, and would show PQ washed out.
TEST_F(ProcessTest, APqImageNamesItsColoursInItsChunkOfCodePoints) {
  const Picture deep = Noise(Format::P010, 48, 32);
  Append("deep.y4m", sim::Y4mHeader({}, deep));
  Append("deep.y4m", sim::Y4mFrame(deep));
  const std::string pq = " --input-colour bt2020,pq,1000 --chip 130:80";
  for (const auto& [options, marked] : {std::pair{pq + " --output-colour pq", true}, {pq, false}}) {
    std::filesystem::remove(Path("out.png"));
    ASSERT_THAT(RunZyl("process " + Path("deep.y4m") + " -o " + Path("out.png") + options),
                testing::FieldsAre(0, "", ""));
    std::ifstream file(Path("out.png"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // After the signature and the header chunk: BT.2020 primaries, the PQ curve, RGB, full range.
    const std::string chunk = std::string("\0\0\0\4cICP", 8) + "\x09\x10" + std::string("\0\1", 2);
    EXPECT_EQ(bytes.find("cICP") != std::string::npos, marked) << options;
    if (marked) EXPECT_EQ(bytes.substr(33, chunk.size()), chunk);
    EXPECT_THAT(RunShell("ffmpeg -v error -nostdin -err_detect crccheck+explode -i " + Path("out.png") + " -f null -"),
                testing::IsEmpty());
  }
}

// A stream that says PQ, with its mastering display, taken as SDR as --input-colour says.
TEST_F(ProcessTest, InputColourOverridesTheStreamsHighDynamicRange) {
  const StreamFile hdr10("mkv", {.encoder = "libx265",
                                 .options = "x265-params=log-level=none:pools=none:frame-threads=1:hdr10=1:"
                                            "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
                                            "L(10000000,1):colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc",
                                 .pixelFormat = "yuv420p10le",
                                 .frames = 1});
  for (const char* output : {"out.y4m", "out.png"})
    EXPECT_THAT(RunZyl("process " + hdr10.Path() + " -o " + Path(output) + " --input-colour bt709,sdr --host d3d9"),
                testing::FieldsAre(0, "", ""))
        << output;
}

// The Direct3D 11 processor gives no BT.601 output of 10-bit video, and Y4M output keeps the input's space; a 10-bit
// stream of standard definition that names no matrix is BT.601. The host named keeps the decoded samples.
TEST_F(ProcessTest, TenBitBt601VideoIntoY4mIsRefusedNamingTheHostThatTakesIt) {
  const std::string quiet = "x265-params=log-level=none:pools=none:frame-threads=1";
  const StreamFile unnamed("mp4", {.encoder = "libx265", .options = quiet, .pixelFormat = "yuv420p10le", .frames = 2});
  const StreamFile bt709("mp4", {.encoder = "libx265",
                                 .options = quiet + ":colormatrix=bt709:colorprim=bt709:transfer=bt709",
                                 .pixelFormat = "yuv420p10le",
                                 .frames = 1});
  const std::vector<Picture> decoded = sim::DecodeInSoftware(unnamed.Path());
  ASSERT_EQ(decoded.size(), 2u);
  Append("deep.y4m", sim::Y4mHeader({}, decoded[0]));
  Append("deep.y4m", sim::Y4mFrame(decoded[0]));
  const std::string refusal = "the Direct3D 11 video processor takes no 10-bit BT.601 video, such as ";
  const std::string unnamedRefusal = refusal + unnamed.Path() +
                                     ", into Y4M output, which keeps the video's BT.601 (a stream that names no "
                                     "matrix is BT.601 up to 576 rows); --host d3d9 takes it";
  const std::pair<std::string, std::string> kCases[] = {
      {unnamed.Path() + " --chip 130:80", unnamedRefusal},
      {unnamed.Path() + " --chip 142:1 --size 64x48", unnamedRefusal},
      {unnamed.Path() + " --chip 143:40 --frames 1", unnamedRefusal},
      {Path("deep.y4m") + " --input-colour bt601,sdr --chip 143:40",
       refusal + Path("deep.y4m") + ", into Y4M output, which keeps the video's BT.601; --host d3d9 takes it"},
  };
  for (const auto& [options, words] : kCases) {
    const std::string arguments = "process " + options + " -o " + Path("out.y4m");
    const CommandResult result = RunZyl(arguments);
    EXPECT_THAT(result, testing::FieldsAre(1, "", testing::HasSubstr(words))) << options;
    EXPECT_EQ(std::ranges::count(result.messages, '\n'), 1) << options;
    EXPECT_FALSE(std::filesystem::exists(Path("out.y4m"))) << options;
    EXPECT_THAT(RunZyl(arguments + " --host d3d9"), testing::FieldsAre(0, "", "")) << options;
    std::filesystem::remove(Path("out.y4m"));
  }
  ASSERT_THAT(RunZyl("process " + unnamed.Path() + " -o " + Path("out.y4m") + " --chip 142:1 --host d3d9"),
              testing::FieldsAre(0, "", ""));
  sim::PictureReader reader(Path("out.y4m"));
  for (const Picture& picture : decoded) EXPECT_THAT(reader.NextPicture().value(), SamePixels(picture));
  // 10-bit BT.709 video goes through, and BT.601 video into RGB output.
  for (const std::string& options :
       {bt709.Path() + " -o " + Path("out.y4m"), unnamed.Path() + " -o " + Path("out.png")})
    EXPECT_THAT(RunZyl("process " + options), testing::FieldsAre(0, "", "")) << options;
}

TEST_F(ProcessTest, AStreamThatTheChipCannotDecodeNamesAChipThatCan) {
  const StreamFile vp9("ivf", {.encoder = "libvpx-vp9", .frames = 1});
  const CommandResult result = RunZyl("process " + vp9.Path() + " --chip 130:80 -o " + Path("out.png"));
  EXPECT_THAT(result, testing::FieldsAre(1, "", testing::HasSubstr("does not decode VP9; --chip 142:1 does")));
  EXPECT_FALSE(std::filesystem::exists(Path("out.png")));
}

// The stages take a level from 0 to 1, and a chip without one's programs names one that has them. The picture is tall
// enough for the motion search that the denoiser follows.
TEST_F(ProcessTest, ThePictureStagesRunOnTheChipsThatHaveThem) {
  const Picture clean = Picture::Paint(Format::Nv12, 64, 48, [](uint32_t x, uint32_t y) {
    return Pixel{60.0f + 2 * static_cast<float>(x) + static_cast<float>(y), 128, 128, 255};
  });
  for (int frame = 0; frame < 4; ++frame) {
    const Picture noisy = Noise(Format::Nv12, 64, 48, frame + 1);
    Picture picture = clean;
    for (uint32_t y = 0; y < 48; ++y)
      for (uint32_t x = 0; x < 64; ++x)
        picture.Set(x, y, {clean.Get(x, y)[0] + (noisy.Get(x, y)[0] - 128) / 16, 128, 128, 255});
    if (frame == 0) Append("in.y4m", sim::Y4mHeader({}, picture));
    Append("in.y4m", sim::Y4mFrame(picture));
  }
  const std::vector<Picture> plain = Process("plain.y4m", "--chip 110:20");
  const std::vector<Picture> denoised = Process("denoised.y4m", "--chip 110:20 --denoise 1");
  EXPECT_GT(MeanPsnr(denoised, Clip(4, clean), 2, 4), MeanPsnr(plain, Clip(4, clean), 2, 4) + 1);

  const CommandResult result =
      RunZyl("process " + Path("in.y4m") + " -o " + Path("out.y4m") + " --chip 143:40 --detail 1");
  EXPECT_THAT(result, testing::FieldsAre(1, "", testing::HasSubstr("chip 143:40 has no --detail; --chip 1")));
  EXPECT_THAT(RunZyl("process " + Path("in.y4m") + " -o " + Path("out.y4m") + " --denoise 2"),
              testing::FieldsAre(testing::Ne(0), "", testing::HasSubstr("--denoise")));
}

// A camera panning over noisy detail: the denoiser follows the motion that the search measured in each frame, where
// without a motion field it would pass the frames on as they came.
TEST_F(ProcessTest, ANoisyPanIsDenoisedAlongItsMotion) {
  constexpr int32_t kWidth = 192, kHeight = 112;
  const Picture still = Generated("mandelbrot=size=320x200:rate=25:start_scale=1.5", 1)[0];
  Clip clean;
  for (int32_t i = 0; i < 12; ++i) clean.push_back(still.Crop({3 * i, i, 3 * i + kWidth, i + kHeight}));
  const Clip noisy = WithNoise(clean, 8);
  Append("in.y4m", sim::Y4mHeader({}, noisy[0]));
  for (const Picture& frame : noisy) Append("in.y4m", sim::Y4mFrame(frame));

  const auto lumas = [](const Clip& clip) {
    Clip planes;
    for (const Picture& picture : clip) planes.push_back(LumaOf(picture));
    return planes;
  };
  // From the fourth frame, once the history has settled.
  const auto psnr = [&](const Clip& clip) { return MeanPsnr(lumas(clip), lumas(clean), 3, clean.size()); };
  const double input = psnr(noisy), anchor = psnr(Filtered(noisy, "hqdn3d"));
  for (const char* chip : {"110:20", "130:80"}) {
    const double ours = psnr(Process("out.y4m", std::string("--denoise 1 --chip ") + chip));
    EXPECT_GT(ours, input + 1.5) << chip;
    EXPECT_GT(ours, anchor) << chip;
  }
}

// The output has the new rate and all its frames, and shows the input's frames at their times.
TEST_F(ProcessTest, AFrameRateConversionKeepsTheInputsFramesInPlace) {
  const Clip frames = MovingScene(Format::Nv12, 64, 32, 6, 2);
  Append("in.y4m", sim::Y4mHeader({.frameRate = {15, 1}}, frames[0]));
  for (const Picture& frame : frames) Append("in.y4m", sim::Y4mFrame(frame));

  const std::vector<Picture> doubled = Process("doubled.y4m", "--frame-rate 30");
  ASSERT_EQ(doubled.size(), 12u);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_THAT(doubled[2 * i], SamePixels(frames[i])) << i;
  std::ifstream file(Path("doubled.y4m"));
  std::string header;
  std::getline(file, header);
  EXPECT_THAT(header, testing::HasSubstr(" F30:1 "));
  EXPECT_THAT(Process("fives.y4m", "--frame-rate 75/2"), testing::SizeIs(15));

  for (const auto& [options, words] :
       {std::pair{"--frame-rate 40", "twice the input's rate or to 5/2"},
        std::pair{"--frame-rate 30 --chip 143:40", "has no --frame-rate"},
        std::pair{"--frame-rate 30 --host d3d9", "--host d3d9 has no --frame-rate; --host d3d11 has it"},
        std::pair{"--frame-rate 0/1", "N or N/D"}}) {
    const CommandResult result = RunZyl("process " + Path("in.y4m") + " -o " + Path("out.y4m") + " " + options);
    EXPECT_THAT(result, testing::FieldsAre(1, "", testing::HasSubstr(words))) << options;
  }
}

TEST_F(ProcessTest, FalseContoursOfABandedGradientAreSmoothed) {
  const auto ramp = [](float quantum) {
    return Picture::Paint(Format::Nv12, 96, 32, [=](uint32_t x, uint32_t y) {
      const float level = 60 + 24 * static_cast<float>(x) / 96 + 8 * static_cast<float>(y) / 32;
      return Pixel{quantum * std::floor(level / quantum) + (quantum > 1 ? quantum / 2 : 0), 128, 128, 255};
    });
  };
  const Picture smooth = ramp(1), banded = ramp(4);
  WriteInput(banded, 2);
  const auto psnr = [&](const Picture& picture) { return MeanPsnr({LumaOf(picture)}, {LumaOf(smooth)}, 0, 1); };
  EXPECT_GT(psnr(Process("out.y4m", "--chip 130:80 --false-contour 1").back()), psnr(banded) + 2);
}

// The artefact filter deblocks on the managed chips, the older detail filter's pre-pass before them.
TEST_F(ProcessTest, AShakingCameraIsSteadiedWithTheLogoThatTheSystemInstalled) {
  const Picture scene = Noise(Format::Nv12, 320, 256);
  const std::pair<int, int> kShake[] = {{0, 0}, {6, -4}, {-5, 3}, {4, 5}, {-6, -3}, {3, -6}, {-4, 4}, {5, 2}};
  std::vector<Picture> frames;
  for (const auto& [dx, dy] : kShake) {
    frames.push_back(Picture::Paint(Format::Nv12, 256, 192,
                                    [&](uint32_t x, uint32_t y) { return scene.Get(x + 32 + dx, y + 32 + dy); }));
  }
  Append("in.y4m", sim::Y4mHeader({}, frames[0]));
  for (const Picture& frame : frames) Append("in.y4m", sim::Y4mFrame(frame));
  for (const std::string chip : {"130:80", "110:20"}) {
    const std::vector<Picture> out =
        Process(chip + ".y4m", "--stabilise 1 --chip " + chip + " --set CameraShakeDisplayLogo_DEF=1");
    EXPECT_EQ(out.size(), frames.size()) << chip;
  }
}

// Windows of a still cut by a known shake come out steadier than they went in, on both stabilisers: nearer to the
// steady window once the smoothing has settled (by about 2 dB, through the zoom that the option asks for).
TEST_F(ProcessTest, StabilisingBringsAShakenCameraNearerToTheSteadyWindow) {
  constexpr int kFrames = 40, kSettled = 24;
  const Picture still = ShakeBackdrop();
  const Picture steady = SteadyWindow(still);
  const Clip shaken = Shaken(still, kFrames);
  Append("in.y4m", sim::Y4mHeader({}, shaken[0]));
  for (const Picture& frame : shaken) Append("in.y4m", sim::Y4mFrame(frame));
  double input = 0;
  for (int n = kSettled; n < kFrames; ++n) input += CentreLumaPsnr(shaken[n], steady) / (kFrames - kSettled);
  for (const std::string chip : {"110:20", "130:80"}) {
    const std::vector<Picture> out = Process(chip + ".y4m", "--stabilise 1 --chip " + chip);
    ASSERT_EQ(out.size(), shaken.size()) << chip;
    double output = 0;
    for (int n = kSettled; n < kFrames; ++n) output += CentreLumaPsnr(out[n], steady) / (kFrames - kSettled);
    EXPECT_GE(output, input + 1) << chip << ": input " << input << " dB, steadied " << output << " dB";
  }
}

TEST_F(ProcessTest, BlockStepsAreSmoothedOnEitherRoad) {
  const auto level = [](uint32_t x, uint32_t y) {
    return 70 + 0.5f * static_cast<float>(x) + 0.3f * static_cast<float>(y) + (x >= 32 ? 80.0f : 0.0f);
  };
  const Picture smooth = Picture::Paint(Format::Nv12, 64, 48, [&](uint32_t x, uint32_t y) {
    return Pixel{std::round(level(x, y)), 128, 128, 255};
  });
  const Picture blocky = Picture::Paint(Format::Nv12, 64, 48, [&](uint32_t x, uint32_t y) {
    const float offset = static_cast<float>(((x / 8) * 7 + (y / 8) * 3) % 5) - 2;
    return Pixel{std::round(level(x, y) + 1.5f * offset), 128, 128, 255};
  });
  WriteInput(blocky, 2);
  const auto psnr = [&](const Picture& picture) { return MeanPsnr({LumaOf(picture)}, {LumaOf(smooth)}, 0, 1); };
  for (const char* chip : {"130:80", "110:20"})
    EXPECT_GT(psnr(Process("out.y4m", std::string("--deblock 1 --chip ") + chip).back()), psnr(blocky) + 1) << chip;
  EXPECT_THAT(RunZyl("process " + Path("in.y4m") + " -o " + Path("out.y4m") + " --chip 143:40 --deblock 1"),
              testing::FieldsAre(1, "", testing::HasSubstr("chip 143:40 has no --deblock; --chip 1")));
}

}  // namespace
}  // namespace zyl::test
