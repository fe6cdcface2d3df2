// zyl encode --bitrate, as a user runs it: the stream keeps to the rate whatever layers or fields it codes.

#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/media/y4m.h"
#include "support/clips.h"
#include "support/command.h"
#include "support/lavfi.h"
#include "support/stream_checks.h"

namespace zyl::test {
namespace {

constexpr uint32_t kRate = 300'000;
constexpr int kFramesPerSecond = 30;

struct RateCase {
  const char* codec;
  uint32_t layers;
  bool fields;
  const char* chip;
  uint32_t gop = 0;     // 0: an IDR picture at the start only
  bool still = false;   // a still camera's picture with grain, at a rate that leaves few bits a pixel
  bool second = false;  // the second HEVC encoder
  bool floor = false;   // a faster zoom at a rate below what its pictures take at the coarsest QP
};

// Where a still camera's intra picture costs many pictures' shares and the inter pictures little.
constexpr uint32_t kStillRate = 150'000;
// The faster zoom in four layers takes 1.2 to 1.3 times this at QP 51.
constexpr uint32_t kFloorRate = 32'000;

std::string Name(const testing::TestParamInfo<RateCase>& info) {
  std::string chip = info.param.chip;
  chip[chip.find(':')] = '_';
  return std::string(info.param.codec) + "_" + std::to_string(info.param.layers) + "Layers" +
         (info.param.fields ? "Fields" : "") + (info.param.gop != 0 ? "Gop" + std::to_string(info.param.gop) : "") +
         (info.param.still ? "Still" : "") + (info.param.second ? "Second" : "") + (info.param.floor ? "Floor" : "") +
         "_" + chip;
}

class EncodeRateTest : public testing::TestWithParam<RateCase> {
 protected:
  ~EncodeRateTest() override { std::filesystem::remove_all(m_folder); }

  // A zoom with grain, as a camera gives it; fields are woven from pictures of twice the rate.
  void WriteInput() const {
    const bool fields = GetParam().fields;
    const Clip pictures =
        Generated(GetParam().still ? "mandelbrot=size=320x180:rate=30:start_scale=0.3:end_scale=0.3,noise=alls=3:allf=t"
                  : GetParam().floor ? "mandelbrot=size=320x180:rate=30:start_scale=1.5:end_pts=60,noise=alls=2:allf=t"
                                     : "mandelbrot=size=320x180:rate=30:start_scale=1.5,noise=alls=2:allf=t",
                  fields ? 2 * kFrames : kFrames);
    const Clip frames = fields ? Interlace(pictures) : pictures;
    std::filesystem::create_directories(m_folder);
    std::ofstream file(m_folder / "in.y4m", std::ios::binary);
    const auto write = [&](const std::vector<uint8_t>& bytes) {
      file.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
    };
    const auto format = fields ? sim::FrameFormat::TopFieldFirst : sim::FrameFormat::Progressive;
    write(sim::Y4mHeader({.frameRate = {kFramesPerSecond, 1}, .frameFormat = format}, frames[0]));
    for (const Picture& frame : frames) write(sim::Y4mFrame(frame));
  }

  // The stream of the case at the rate.
  std::filesystem::path Encode() const {
    const RateCase& rate = GetParam();
    WriteInput();
    const std::filesystem::path out = m_folder / "out.bin";
    const CommandResult result = RunZyl(
        "encode " + (m_folder / "in.y4m").string() + " -o " + out.string() + " --codec " + rate.codec + " --chip " +
        rate.chip + " --bitrate " + std::to_string(Rate()) + " --layers " + std::to_string(rate.layers) + " --gop " +
        std::to_string(rate.gop) + (rate.second ? " --encoder second" : ""));
    // The second HEVC encoder writes no timing, and says so; the others say nothing.
    using Text = testing::Matcher<const std::string&>;
    EXPECT_THAT(result, testing::FieldsAre(0, "",
                                           rate.second ? Text(testing::HasSubstr("writes no timing information"))
                                                       : Text(testing::IsEmpty())));
    return out;
  }
  static uint32_t Rate() { return GetParam().still ? kStillRate : GetParam().floor ? kFloorRate : kRate; }

  static constexpr int kFrames = 45;
  const std::filesystem::path m_folder =
      std::filesystem::temp_directory_path() / ("zyl-encode-rate-" + std::to_string(getpid()) + "-" +
                                                testing::UnitTest::GetInstance()->current_test_info()->name());
};

// Every layer's bank and every field takes its own share of the rate, so the whole stream holds it, and so it does when
// IDR pictures come often: each takes only what the pictures up to the next can give back. A still camera's intra
// picture may take more than the peak's share of one picture, since the peak holds over the buffer, and the inter
// pictures give back what it took or spend what it saved. Below what the coarsest QP codes, the H.264 coders keep to it
// and weigh bits more heavily in their choices, so that more of the picture skips.
TEST_P(EncodeRateTest, TheStreamHoldsTheRate) {
  const std::filesystem::path out = Encode();
  const double bitsPerSecond = 8.0 * std::filesystem::file_size(out) * kFramesPerSecond / kFrames;
  EXPECT_NEAR(bitsPerSecond, Rate(), Rate() / 10);
}

INSTANTIATE_TEST_SUITE_P(On, EncodeRateTest,
                         testing::Values(RateCase{"h264", 1, false, "143:40"}, RateCase{"h264", 2, false, "143:40"},
                                         RateCase{"h264", 3, false, "142:1"}, RateCase{"h264", 4, false, "143:40"},
                                         RateCase{"h264", 1, true, "142:1"}, RateCase{"h264", 1, true, "143:40"},
                                         RateCase{"hevc", 2, false, "143:40"}, RateCase{"hevc", 3, false, "142:1"},
                                         RateCase{"hevc", 4, false, "143:40"}, RateCase{"h264", 3, false, "130:20"},
                                         RateCase{"h264", 4, false, "141:1"}, RateCase{"h264", 1, false, "143:40", 2},
                                         RateCase{"h264", 1, false, "141:1", 3},
                                         RateCase{"h264", 1, false, "143:40", 0, true},
                                         RateCase{"hevc", 1, false, "142:1", 0, true},
                                         RateCase{"hevc", 1, false, "141:1", 0, true, true},
                                         RateCase{"h264", 4, false, "143:40", 0, false, false, true},
                                         RateCase{"h264", 4, false, "130:80", 0, false, false, true}),
                         Name);

class RateOutOfReachTest : public EncodeRateTest {};

// Below what the pictures cost at the coarsest QP, the stream is coded, above the rate, and the command says so.
TEST_P(RateOutOfReachTest, ARateThatThePicturesCannotComeDownToIsCodedAndSaid) {
  WriteInput();
  const std::filesystem::path out = m_folder / "out.bin";
  const CommandResult result = RunZyl("encode " + (m_folder / "in.y4m").string() + " -o " + out.string() + " --codec " +
                                      GetParam().codec + " --chip " + GetParam().chip + " --bitrate 3000");
  EXPECT_EQ(result.status, 0) << result.messages;
  EXPECT_THAT(result.messages, testing::HasSubstr("above --bitrate 3000 by more than a second's buffer"));
  EXPECT_GT(8.0 * std::filesystem::file_size(out) * kFramesPerSecond / kFrames, 3000 * 2);
}

INSTANTIATE_TEST_SUITE_P(On, RateOutOfReachTest,
                         testing::Values(RateCase{"h264", 1, false, "143:40"}, RateCase{"h264", 1, false, "130:20"},
                                         RateCase{"hevc", 1, false, "142:1"}),
                         Name);

class RateSteadinessTest : public EncodeRateTest {};

// From picture to picture the QP moves smoothly, as the pictures' cost changes, rather than back and forth.
TEST_P(RateSteadinessTest, TheQpMovesSmoothly) {
  const std::filesystem::path out = Encode();
  std::ifstream file(out, std::ios::binary);
  const sim::ByteVector stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::vector<int64_t> qps = TracedValues(TraceHeaders(stream), "slice_qp_delta");
  ASSERT_EQ(qps.size(), size_t{kFrames});
  // Past the first few, while the rate control learns what the pictures cost.
  constexpr int kSettled = 4;
  int64_t steps = 0;
  for (int i = kSettled + 1; i < kFrames; ++i) steps += std::abs(qps[i] - qps[i - 1]);
  EXPECT_LE(steps, (kFrames - kSettled - 1) / 2) << "QP steps between neighbouring pictures";
}

// The video core's engine, and the older one.
INSTANTIATE_TEST_SUITE_P(On, RateSteadinessTest,
                         testing::Values(RateCase{"h264", 1, false, "143:40"}, RateCase{"h264", 1, false, "130:80"}),
                         Name);

}  // namespace
}  // namespace zyl::test
