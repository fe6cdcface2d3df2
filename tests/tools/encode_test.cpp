// zyl encode, as a user runs it: the stream it writes must play in an independent decoder.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <regex>
#include <tuple>

#include "encode/legacy/capture.h"
#include "encode/legacy/legacy_rig.h"
#include "sim/media/picture_files.h"
#include "sim/media/reference_codec.h"
#include "sim/media/reference_scaler.h"
#include "sim/media/y4m.h"
#include "support/clips.h"
#include "support/command.h"
#include "support/device_fixture.h"
#include "support/lavfi.h"
#include "support/stream_checks.h"

namespace zyl::test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

constexpr uint32_t kWidth = 640, kHeight = 360;
constexpr int kFrames = 12;

size_t Count(const std::string& text, const std::string& pattern) {
  const std::regex expression(pattern);
  return std::distance(std::sregex_iterator(text.begin(), text.end(), expression), std::sregex_iterator());
}

// The decoder passes over prefix units; count them by their bytes.
size_t PrefixUnits(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  constexpr uint8_t kPrefixUnitType = 14;
  size_t count = 0;
  for (size_t i = 0; i + 4 < bytes.size(); ++i)
    count += bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == kPrefixUnitType;
  return count;
}

class EncodeTest : public testing::TestWithParam<ChipId> {
 protected:
  EncodeTest() {
    std::filesystem::create_directories(m_folder);
    std::ofstream file(Path("in.y4m"), std::ios::binary);
    const auto write = [&](const std::vector<uint8_t>& bytes) {
      file.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
    };
    write(sim::Y4mHeader({.frameRate = {30, 1}}, m_clip[0]));
    for (const Picture& picture : m_clip) write(sim::Y4mFrame(picture));
  }
  ~EncodeTest() override { std::filesystem::remove_all(m_folder); }

  std::string Path(const std::string& name) const { return m_folder + "/" + name; }

  CommandResult Encode(const std::string& options) const {
    return RunZyl("encode " + Path("in.y4m") + " -o " + Path("out.264") + " --codec h264 " + options);
  }

  // The stream plays without a complaint, and shows the pictures.
  void ExpectPlays(double minimumPsnr) const {
    EXPECT_THAT(RunShell("ffmpeg -v error -nostdin -err_detect explode -i " + Path("out.264") + " -f null -"),
                IsEmpty());
    const std::vector<Picture> decoded = sim::DecodeInSoftware(Path("out.264"));
    ASSERT_EQ(decoded.size(), m_clip.size());
    EXPECT_GT(MeanPsnr(decoded, m_clip, 0, m_clip.size()), minimumPsnr);
  }

  std::string Trace() const {
    return RunShell("ffmpeg -hide_banner -nostdin -i " + Path("out.264") + " -c copy -bsf:v trace_headers -f null -");
  }

  const Clip m_clip = WithNoise(MovingScene(Format::Nv12, kWidth, kHeight, kFrames, 3), 2);
  const std::string m_folder =
      std::filesystem::temp_directory_path() /
      ("zyl-encode-" + std::to_string(getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_P(EncodeTest, AFixedQpStreamPlaysWithTheSizeAndCroppingOfThePictures) {
  const std::string chip = std::to_string(GetParam().family) + ":" + std::to_string(GetParam().revision);
  ASSERT_THAT(Encode("--qp 26 --gop 6 --chip " + chip), testing::FieldsAre(0, "", ""));
  ExpectPlays(36);
  const std::string trace = Trace();
  EXPECT_GE(Count(trace, "pic_width_in_mbs_minus1 +[01]+ = 39"), 1u);
  EXPECT_GE(Count(trace, "frame_crop_bottom_offset +[01]+ = 4"), 1u);
  EXPECT_EQ(Count(trace, "nal_unit_type +00101 = 5"), 2u) << "an IDR picture every six";
}

INSTANTIATE_CHIPS(EncodeTest, (std::vector<ChipId>{{142, 1}, {142, 145}, {143, 40}}));

class OlderEngineEncodeTest : public EncodeTest {};

// The chips before the video cores encode on the older engine, through its own channel; at a rate its rate control
// keeps to.
TEST_P(OlderEngineEncodeTest, StreamsPlayAtAFixedQpAndAtARate) {
  const std::string chip = std::to_string(GetParam().family) + ":" + std::to_string(GetParam().revision);
  ASSERT_THAT(Encode("--qp 26 --chip " + chip), testing::FieldsAre(0, "", ""));
  ExpectPlays(36);
  EXPECT_GE(Count(Trace(), "pic_width_in_mbs_minus1 +[01]+ = 39"), 1u);
  ASSERT_THAT(Encode("--bitrate 800000 --host d3d9 --chip " + chip), testing::FieldsAre(0, "", ""));
  ExpectPlays(20);
  EXPECT_GE(Count(Trace(), "bit_rate_value_minus1\\[0\\] +[01]+ = 780"), 1u);
}

// --gop reaches the older engine: an IDR picture every N pictures, and none but the first for 0.
TEST_P(OlderEngineEncodeTest, TheIdrPeriodIsTheOnesAskedFor) {
  const std::string chip = std::to_string(GetParam().family) + ":" + std::to_string(GetParam().revision);
  for (const auto& [gop, idrPictures] : {std::pair{"0", 1u}, {"1", 12u}, {"5", 3u}, {"4294967295", 1u}}) {
    ASSERT_THAT(Encode("--qp 30 --gop " + std::string(gop) + " --chip " + chip), testing::FieldsAre(0, "", ""));
    const std::string trace = Trace();
    EXPECT_EQ(Count(trace, "nal_unit_type +00101 = 5"), idrPictures) << "--gop " << gop;
  }
  ExpectPlays(30);
}

INSTANTIATE_CHIPS(OlderEngineEncodeTest, (std::vector<ChipId>{{110, 20}, {130, 20}, {141, 1}}));

class EncodeOptionsTest : public EncodeTest {};

TEST_F(EncodeOptionsTest, LayersRatesAndTheDirect3D9HostGiveStreamsThatPlay) {
  ASSERT_THAT(Encode("--qp 30 --layers 4"), testing::FieldsAre(0, "", ""));
  ExpectPlays(33);
  EXPECT_GE(Count(Trace(), "max_num_ref_frames +[01]+ = 4"), 1u);
  EXPECT_EQ(PrefixUnits(Path("out.264")), size_t{kFrames}) << "one before every picture";

  ASSERT_THAT(Encode("--bitrate 800000 --host d3d9"), testing::FieldsAre(0, "", ""));
  ExpectPlays(20);
}

// The older engine's scalable encoder codes the layers: every other picture is in the top layer, which nothing
// refers to, and the rest keep one reference of each lower layer.
TEST_F(EncodeOptionsTest, TheOlderEngineCodesTemporalLayers) {
  ASSERT_THAT(Encode("--qp 30 --layers 4 --chip 130:20"), testing::FieldsAre(0, "", ""));
  ExpectPlays(33);
  const std::string trace = Trace();
  EXPECT_GE(Count(trace, "max_num_ref_frames +[01]+ = 4"), 1u);
  EXPECT_EQ(Count(trace, "nal_ref_idc +[01]+ = 0\n"), size_t{kFrames / 2});
}

TEST_F(EncodeOptionsTest, TheOlderEngineCodesBPicturesWhereItHasThem) {
  ASSERT_THAT(Encode("--qp 26 --bframes 2 --chip 141:1"), testing::FieldsAre(0, "", ""));
  ExpectPlays(36);
  // Pictures 1, 2, 4, 5, 7, 8 and 10 of the twelve; the flush sends 11 as their anchor.
  EXPECT_EQ(Count(Trace(), "slice_type +[01]+ = 1\\n"), 7u);

  const CommandResult refused = Encode("--qp 26 --bframes 1 --chip 110:20");
  EXPECT_NE(refused.status, 0);
  EXPECT_THAT(refused.messages, HasSubstr("chip 110:20 codes no B pictures; --chip 120:20 does"));
  EXPECT_NE(Encode("--qp 26 --bframes 1 --chip 143:40").status, 0) << "the video cores' encoders take none";
}

TEST_F(EncodeOptionsTest, AnInterlacedInputIsCodedAsFields) {
  {
    std::ofstream file(Path("in.y4m"), std::ios::binary | std::ios::trunc);
    const auto write = [&](const std::vector<uint8_t>& bytes) {
      file.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
    };
    write(sim::Y4mHeader({.frameRate = {30, 1}, .frameFormat = sim::FrameFormat::TopFieldFirst}, m_clip[0]));
    for (const Picture& picture : m_clip) write(sim::Y4mFrame(picture));
  }
  // --gop counts frames: an IDR picture is the first field of every fifth frame, and every frame keeps its pair.
  ASSERT_THAT(Encode("--qp 26 --gop 5 --chip 143:40"), testing::FieldsAre(0, "", ""));
  ExpectPlays(33);
  const std::string trace = Trace();
  EXPECT_GE(Count(trace, "frame_mbs_only_flag +[01]+ = 0"), 1u);
  EXPECT_EQ(Count(trace, "field_pic_flag +[01]+ = 1"), size_t{2 * kFrames});
  EXPECT_EQ(Count(trace, "nal_unit_type +00101 = 5"), 3u);
  // --frames counts frames, of two fields each.
  ASSERT_THAT(Encode("--qp 26 --chip 142:1 --frames 5"), testing::FieldsAre(0, "", ""));
  EXPECT_EQ(Count(Trace(), "field_pic_flag +[01]+ = 1"), 10u);
  // Fields are coded in one layer.
  const CommandResult layered = Encode("--qp 26 --layers 2 --chip 143:40");
  EXPECT_NE(layered.status, 0);
  EXPECT_THAT(layered.messages,
              HasSubstr("codes temporal layers in progressive pictures only; leave out --layers to code the fields"));
}

// The older engine codes fields too, in the order of their times.
TEST_F(EncodeOptionsTest, TheOlderEngineCodesFieldsInTheirOrder) {
  for (const sim::FrameFormat order : {sim::FrameFormat::TopFieldFirst, sim::FrameFormat::BottomFieldFirst}) {
    {
      std::ofstream file(Path("in.y4m"), std::ios::binary | std::ios::trunc);
      const auto write = [&](const std::vector<uint8_t>& bytes) {
        file.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
      };
      write(sim::Y4mHeader({.frameRate = {30, 1}, .frameFormat = order}, m_clip[0]));
      for (const Picture& picture : m_clip) write(sim::Y4mFrame(picture));
    }
    ASSERT_THAT(Encode("--qp 26 --chip 130:20"), testing::FieldsAre(0, "", ""));
    ExpectPlays(33);
    const std::string trace = Trace();
    EXPECT_EQ(Count(trace, "field_pic_flag +[01]+ = 1"), size_t{2 * kFrames});
    const size_t bottomFields = Count(trace, "bottom_field_flag +[01]+ = 1");
    EXPECT_EQ(bottomFields, size_t{kFrames});
    // The first field of the stream is the first in time.
    const size_t first = trace.find("bottom_field_flag");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(trace.compare(trace.find('=', first) + 2, 1, order == sim::FrameFormat::TopFieldFirst ? "0" : "1"), 0);
  }
}

// A coded field as its slice header tells it.
struct TracedField {
  bool idr = false;
  bool reference = false;
  bool bottom = false;
  int64_t frameNum = 0;
  int64_t orderLsb = 0;
};

// The fields of a trace in decoding order, each from the first values after its slice header's title.
std::vector<TracedField> TracedFields(const std::string& trace) {
  const auto after = [&](size_t from, const std::string& element) {
    std::smatch match;
    const std::regex line(" " + element + R"( +[01]+ = (\d+)\n)");
    EXPECT_TRUE(std::regex_search(trace.begin() + static_cast<std::ptrdiff_t>(from), trace.end(), match, line))
        << element;
    return match.empty() ? int64_t{-1} : std::stoll(match[1]);
  };
  std::vector<TracedField> fields;
  for (size_t at = trace.find("Slice Header"); at != std::string::npos; at = trace.find("Slice Header", at + 1)) {
    EXPECT_EQ(after(at, "field_pic_flag"), 1);
    fields.push_back({.idr = after(at, "nal_unit_type") == 5,
                      .reference = after(at, "nal_ref_idc") != 0,
                      .bottom = after(at, "bottom_field_flag") == 1,
                      .frameNum = after(at, "frame_num"),
                      .orderLsb = after(at, "pic_order_cnt_lsb")});
  }
  return fields;
}

// Order counts of type 0, as a decoder derives them: the lost high part follows the last reference picture's, and an
// IDR picture starts again from 0.
std::vector<int64_t> OrderCounts(const std::vector<TracedField>& fields, int64_t maxLsb) {
  std::vector<int64_t> counts;
  int64_t previousMsb = 0, previousLsb = 0;
  for (const TracedField& field : fields) {
    if (field.idr) previousMsb = previousLsb = 0;
    int64_t msb = previousMsb;
    if (field.orderLsb < previousLsb && previousLsb - field.orderLsb >= maxLsb / 2) msb += maxLsb;
    if (field.orderLsb > previousLsb && field.orderLsb - previousLsb > maxLsb / 2) msb -= maxLsb;
    counts.push_back(msb + field.orderLsb);
    if (field.reference) std::tie(previousMsb, previousLsb) = std::pair{msb, field.orderLsb};
  }
  return counts;
}

// B fields on the older engine: a decoder must show every field at its place in the input. Each IDR field counts 0,
// and in the order of their counts the fields of one IDR period alternate in parity from the first in time, each
// frame's two fields side by side. Sixty-six frames take the counts past the eight bits that the slices carry.
TEST_F(EncodeOptionsTest, BFieldsOnTheOlderEngineCountInTheOrderOfTheirTimes) {
  struct Case {
    sim::FrameFormat order;
    const char* options;
    int frames;
    bool wraps;  // the counts outgrow the bits that a slice carries
  };
  for (const Case& c : {Case{sim::FrameFormat::TopFieldFirst, "--bframes 2 --gop 0 --chip 141:1", 66, true},
                        Case{sim::FrameFormat::BottomFieldFirst, "--bframes 2 --gop 5 --chip 141:1", 16, false},
                        Case{sim::FrameFormat::TopFieldFirst, "--bframes 4 --gop 7 --chip 120:20", 16, false}}) {
    SCOPED_TRACE(c.options);
    const Clip clip = WithNoise(MovingScene(Format::Nv12, 128, 128, c.frames, 2), 2);
    {
      std::ofstream file(Path("in.y4m"), std::ios::binary | std::ios::trunc);
      const auto write = [&](const std::vector<uint8_t>& bytes) {
        file.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
      };
      write(sim::Y4mHeader({.frameRate = {30, 1}, .frameFormat = c.order}, clip[0]));
      for (const Picture& picture : clip) write(sim::Y4mFrame(picture));
    }
    ASSERT_THAT(Encode(std::string("--qp 26 ") + c.options), testing::FieldsAre(0, "", ""));
    // ffmpeg dates the last frame it flushes from a raw stream one field after the frame before; the null output's
    // time base of frames then rounds the two together, so the stream's own times are kept.
    EXPECT_THAT(
        RunShell("ffmpeg -v error -nostdin -err_detect explode -i " + Path("out.264") + " -enc_time_base -1 -f null -"),
        IsEmpty());
    const std::string trace = Trace();
    const std::vector<int64_t> log2MaxLsb = TracedValues(trace, "log2_max_pic_order_cnt_lsb_minus4");
    ASSERT_FALSE(log2MaxLsb.empty());
    const int64_t maxLsb = int64_t{16} << log2MaxLsb[0];
    const std::vector<TracedField> fields = TracedFields(trace);
    ASSERT_EQ(fields.size(), 2 * clip.size());
    EXPECT_GT(std::ranges::count(fields, false, &TracedField::reference), 0);
    const std::vector<int64_t> counts = OrderCounts(fields, maxLsb);
    const bool bottomFirst = c.order == sim::FrameFormat::BottomFieldFirst;
    for (size_t start = 0; start < fields.size();) {
      ASSERT_TRUE(fields[start].idr) << "field " << start;
      EXPECT_EQ(counts[start], 0) << "field " << start;
      size_t end = start + 1;
      while (end < fields.size() && !fields[end].idr) ++end;
      // Fields of the period by their counts; a frame's pair comes one after the other in decoding.
      std::vector<size_t> shown(end - start);
      std::iota(shown.begin(), shown.end(), start);
      std::ranges::sort(shown, {}, [&](size_t f) { return counts[f]; });
      for (size_t rank = 0; rank < shown.size(); ++rank) {
        const TracedField& field = fields[shown[rank]];
        EXPECT_EQ(field.bottom, bottomFirst == (rank % 2 == 0)) << "field " << shown[rank];
        if (rank % 2 == 0) continue;
        const size_t first = shown[rank - 1], second = shown[rank];
        EXPECT_EQ(second, first + 1) << "field " << first << " and its pair";
        EXPECT_EQ(fields[first].frameNum, fields[second].frameNum) << "field " << first << " and its pair";
        EXPECT_LT(counts[first], counts[second]);
      }
      start = end;
    }
    EXPECT_EQ(*std::ranges::max_element(counts) >= maxLsb, c.wraps);
    ExpectTheInputOrder(sim::DecodeInSoftware(Path("out.264")), clip);
  }
}

TEST_F(EncodeOptionsTest, AChipWithoutTheEncoderNamesOneThatHasIt) {
  const CommandResult result = Encode("--qp 26 --chip 143:70");
  EXPECT_NE(result.status, 0);
  EXPECT_THAT(result.messages, HasSubstr("has no H.264 encoder; --chip 110:5 has one"));
  EXPECT_FALSE(std::filesystem::exists(Path("out.264")));
  EXPECT_NE(Encode("--qp 26 --bitrate 5").status, 0) << "a QP and a rate exclude each other";
}

// Inputs and options that a user meets, each of which once gave a wrong stream or a refusal that named no way out.
// The input is the moving clip as an 8-bit or a 10-bit Y4M, or an 8-bit one of full range, its first picture as a
// PNG, or a clip of another size.
enum class Input { EightBits, TenBits, TenBitFields, FullRange, Png, Sized };

struct InputCase {
  const char* name;
  Input input;
  std::string options;
  double minimumPsnr = 0;  // 0: refused
  std::string expected;    // a line of the stream's headers, or words of the refusal
  uint32_t width = kWidth, height = kHeight;
};

class InputTest : public testing::TestWithParam<InputCase> {
 protected:
  InputTest() {
    std::filesystem::create_directories(m_folder);
    const InputCase& c = GetParam();
    if (c.input == Input::Sized) m_clip = Generated(Lavfi(c.width, c.height), 2);
    if (c.input == Input::Png) {
      m_clip.resize(1);
      WriteFile(Path("in.png"), sim::EncodePng(m_clip[0].Converted(Format::Argb)));
      // What a decoder reads of the RGB picture: studio-range BT.601.
      m_clip = {sim::ScaleByReference(m_clip[0].Converted(Format::Xrgb), Format::Nv12, kWidth, kHeight)};
      return;
    }
    std::ofstream file(Path("in.y4m"), std::ios::binary);
    const auto write = [&](const std::vector<uint8_t>& bytes) {
      file.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
    };
    const bool eightBits = c.input == Input::EightBits || c.input == Input::FullRange || c.input == Input::Sized;
    const Format format = eightBits ? Format::Nv12 : Format::P010;
    const sim::FrameFormat frames =
        c.input == Input::TenBitFields ? sim::FrameFormat::TopFieldFirst : sim::FrameFormat::Progressive;
    write(sim::Y4mHeader({.frameRate = {30, 1}, .frameFormat = frames, .fullRange = c.input == Input::FullRange},
                         m_clip[0].Converted(format)));
    for (const Picture& picture : m_clip) write(sim::Y4mFrame(picture.Converted(format)));
  }
  ~InputTest() override { std::filesystem::remove_all(m_folder); }

  static std::string Lavfi(uint32_t width, uint32_t height) {
    return "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=30";
  }
  std::string Path(const std::string& name) const { return m_folder + "/" + name; }
  static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
  }

  Clip m_clip = WithNoise(MovingScene(Format::Nv12, kWidth, kHeight, 6, 3), 2);
  const std::string m_folder =
      std::filesystem::temp_directory_path() /
      ("zyl-input-" + std::to_string(getpid()) + "-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) +
       "-" + GetParam().name);
};

TEST_P(InputTest, CodesWhatWasAskedOrRefusesBeforeThePictures) {
  const InputCase& c = GetParam();
  const std::string output = Path("out.bin");
  const CommandResult result =
      RunZyl("encode " + Path(c.input == Input::Png ? "in.png" : "in.y4m") + " -o " + output + " " + c.options);
  if (c.minimumPsnr == 0) {
    EXPECT_NE(result.status, 0);
    EXPECT_THAT(result.messages, HasSubstr(c.expected));
    EXPECT_FALSE(std::filesystem::exists(output));
    return;
  }
  ASSERT_THAT(result, testing::FieldsAre(0, "", ""));
  EXPECT_THAT(RunShell("ffmpeg -v error -nostdin -err_detect explode -i " + output + " -f null -"), IsEmpty());
  const std::vector<Picture> decoded = sim::DecodeInSoftware(output);
  ASSERT_EQ(decoded.size(), m_clip.size());
  EXPECT_GT(MeanPsnr(decoded, m_clip, 0, m_clip.size()), c.minimumPsnr);
  const std::string trace =
      RunShell("ffmpeg -hide_banner -nostdin -i " + output + " -c copy -bsf:v trace_headers -f null -");
  EXPECT_GE(Count(trace, c.expected), 1u) << c.expected;
}

const InputCase kInputCases[] = {
    // A 10-bit input is brought to 8 bits: by a blit, and by the engine's own format converter.
    {"TenBitsBlitted", Input::TenBits, "--codec h264 --qp 26 --chip 142:1", 36, "profile_idc +[01]+ = 77"},
    {"TenBitsConverted", Input::TenBits, "--codec h264 --qp 26 --chip 143:40 --host d3d9", 36,
     "profile_idc +[01]+ = 77"},
    // Fields are coded from the whole converted frame.
    {"TenBitFieldsBlitted", Input::TenBitFields, "--codec h264 --qp 26 --chip 142:145", 33,
     "field_pic_flag +[01]+ = 1"},
    // RGB too, as a decoder reads a stream that names no colours.
    {"PngBlitted", Input::Png, "--codec h264 --qp 26 --chip 142:145", 36, "pic_width_in_mbs_minus1 +[01]+ = 39"},
    {"PngConverted", Input::Png, "--codec h264 --qp 26 --chip 149:1", 36, "pic_width_in_mbs_minus1 +[01]+ = 39"},
    {"HevcPngBlitted", Input::Png, "--codec hevc --qp 26 --chip 142:1", 36, "pic_width_in_luma_samples +[01]+ = 640"},
    {"HevcPngConverted", Input::Png, "--codec hevc --qp 26 --chip 143:40 --host d3d9", 36,
     "pic_width_in_luma_samples +[01]+ = 640"},
    // Where the HEVC encoder is not on a video core, it takes the decode engine's path, which converts nothing.
    {"HevcPngRefused", Input::Png, "--codec hevc --qp 26 --chip 141:1", 0,
     "the HEVC encoder of chip 141:1 converts no RGB input; --chip 142:1 converts it, or give 4:2:0 (zyl process IN "
     "-o OUT.y4m converts it)"},
    // Wider than level 4.1 holds at the encoder's first height: the level is raised to take the size, and then
    // lowered to the least that holds 8,192 macroblocks, 245,760 a second: 4.0.
    {"Wide", Input::Sized, "--codec h264 --qp 30 --chip 142:1", 36, "level_idc +[01]+ = 40", 2048, 1024},
    {"BelowTheLeast", Input::Sized, "--codec h264 --qp 30 --chip 143:40", 0,
     "the encoder takes pictures 112 to 4096 wide and 16 to 4096 high", 96, 96},
    {"HevcBelowTheLeast", Input::Sized, "--codec hevc --qp 30 --chip 142:1", 0,
     "the encoder takes pictures 192 to 4096 wide", 128, 96},
    // Full-range samples are coded as they are, and the stream says that they are.
    {"FullRange", Input::FullRange, "--codec h264 --qp 26 --chip 142:1", 36, "video_full_range_flag +[01]+ = 1"},
    {"HevcFullRange", Input::FullRange, "--codec hevc --qp 26 --chip 143:40", 36, "video_full_range_flag +[01]+ = 1"},
    // The entropy coder that the session takes, on the video core and on the older engine.
    {"Cabac", Input::EightBits, "--codec h264 --qp 26 --chip 143:40 --entropy cabac", 36,
     "entropy_coding_mode_flag +[01]+ = 1"},
    {"OlderEngineCavlc", Input::EightBits, "--codec h264 --qp 26 --chip 130:20 --entropy cavlc", 36,
     "entropy_coding_mode_flag +[01]+ = 0"},
    // 10-bit HEVC only where the chip's encoder offers it.
    {"Main10", Input::TenBits, "--codec hevc --bit-depth 10 --qp 30 --chip 142:145", 36,
     "general_profile_idc +[01]+ = 2"},
    {"Main10Refused", Input::TenBits, "--codec hevc --bit-depth 10 --qp 30 --chip 142:1", 0,
     "codes 8 bits only; --chip 142:145 codes Main 10"},
    // HEVC codes frames only: the refusal names the codec that codes the fields.
    {"HevcFieldsRefused", Input::TenBitFields, "--codec hevc --bit-depth 10 --qp 30 --chip 142:145", 0,
     "HEVC is coded in frames only; --codec h264 codes the fields"},
    {"SecondEncoderFieldsRefused", Input::TenBitFields, "--codec hevc --qp 30 --chip 141:1 --encoder second", 0,
     "the second HEVC encoder codes progressive pictures only; --codec h264 codes the fields"},
    {"SecondEncoderTenBits", Input::TenBits, "--codec hevc --bit-depth 10 --qp 30 --chip 141:1 --encoder second", 0,
     "the second HEVC encoder codes 8-bit 4:2:0 pictures only"},
    // Nor does it convert RGB: the way on is the first encoder of a chip that converts it, not 10 bits.
    {"SecondEncoderPngRefused", Input::Png, "--codec hevc --qp 30 --chip 141:1 --encoder second", 0,
     "the second HEVC encoder converts no RGB input; --encoder first on --chip 142:1 converts it, or give 4:2:0"},
};

INSTANTIATE_TEST_SUITE_P(Cases, InputTest, testing::ValuesIn(kInputCases),
                         [](const testing::TestParamInfo<InputCase>& info) { return info.param.name; });

// What a player needs of a stream's headers: the input's size back, the input's frame rate, the least level that
// holds the stream, and parameter sets at every picture that it may start at. The levels are those of the level
// limits of ITU-T H.264 Table A-1 and H.265 Table A.8 for the size and rate, worked out by hand.
struct HeaderCase {
  const char* name;
  const char* size;  // of the input, made by FFmpeg's test source
  const char* rate;  // frames a second
  // y4m, fields (a Y4M of interlaced frames), pq (an HEVC MP4 of BT.2020 and PQ with its mastering display), or a
  // compressed file that the driver decodes
  const char* container;
  const char* options;
  uint32_t level;                        // level_idc, general_level_idc
  uint32_t width, height;                // as a decoder gives them back
  uint32_t numUnitsInTick, timeScale;    // 0 where the encoder writes no timing
  const char* sampleAspect = "1";        // the input's; where the scaler would give another, square samples
  uint32_t sarWidth = 0, sarHeight = 0;  // what the stream carries: 0 where the encoder writes no ratio, and says so
  uint32_t transfer = 0;                 // transfer_characteristics that the stream names; 0 where none is asked
  const char* chroma = "left";           // the input's chroma siting, as FFmpeg's -chroma_sample_location names it
  uint32_t chromaLocation = 0;           // chroma_sample_loc_type that the stream names: 0 where it writes none
};

const HeaderCase kHeaderCases[] = {
    // 920 macroblocks pass level 2.2's frame size, but 27,600 a second pass only level 3's MaxMBPS.
    {"H264At360p", "640x360", "30", "y4m", "--codec h264 --chip 142:1", 30, 640, 360, 1, 60},
    // At 60 frames a second, 55,200 macroblocks a second need level 3.1.
    {"H264At360pAndSixtyFrames", "640x360", "60", "y4m", "--codec h264 --chip 143:40", 31, 640, 360, 1, 120},
    {"H264At720p", "1280x720", "30000/1001", "y4m", "--codec h264 --chip 143:40", 31, 1280, 720, 1001, 60000},
    // The Y4M header's rate exactly, where a guess from its timing would round it to 120; 110,290 macroblocks a
    // second need level 3.2.
    {"H264AtTheRateOfTheHeader", "640x360", "120000/1001", "y4m", "--codec h264 --chip 142:1", 32, 640, 360, 1001,
     240000},
    // 99 macroblocks at 15 frames a second meet level 1's 1,485 a second exactly.
    {"H264AtQcif", "176x144", "15", "y4m", "--codec h264 --chip 142:145", 10, 176, 144, 1, 30},
    // The driver's decoder gives 640 x 368 surfaces of 640 x 360 pictures.
    {"H264FromACompressedFile", "640x360", "30", "mp4", "--codec h264 --chip 142:1", 30, 640, 360, 1, 60},
    // 4:2:0 crops in whole chroma samples, of each field where the frames are coded as fields.
    {"H264AtAnOddSize", "641x361", "30", "y4m", "--codec h264 --chip 142:1", 30, 642, 362, 1, 60},
    {"H264FieldsOfAnOddHeight", "640x362", "30", "fields", "--codec h264 --chip 142:1", 30, 640, 364, 1, 60},
    // 640 x 368 coded luma samples fit level 2.1's 245,760, and 7,065,600 a second its 7,372,800.
    {"HevcAt360p", "640x360", "30", "y4m", "--codec hevc --chip 142:1", 63, 640, 360, 1, 30},
    {"HevcAt360pAndSixtyFrames", "640x360", "60", "y4m", "--codec hevc --chip 143:40", 90, 640, 360, 1, 60},
    {"HevcFromACompressedFile", "640x360", "25", "mp4", "--codec hevc --chip 143:40", 63, 640, 360, 1, 25},
    // The rate control takes terms of 16 bits, and a near rate in them; the timing keeps the rate itself.
    {"H264AtARateOfLargeTerms", "640x360", "100000/1001", "y4m", "--codec h264 --chip 143:40 --bitrate 800000", 31, 640,
     360, 1001, 200000},
    {"HevcAtARateOfLargeTerms", "640x360", "100000/1001", "y4m", "--codec hevc --chip 130:80", 93, 640, 360, 1001,
     100000},
    // Coded 704 x 368, which is above level 2.1's picture size.
    {"HevcAtAnOddSize", "641x361", "30", "y4m", "--codec hevc --chip 142:145", 90, 642, 362, 1, 30},
    // The second encoder's sequence parameter set carries no VUI.
    {"SecondHevcAt360p", "640x360", "30", "y4m", "--codec hevc --encoder second --chip 141:1", 63, 640, 360, 0, 0},
    {"SecondHevcFromACompressedFile", "640x360", "30", "mp4", "--codec hevc --encoder second --chip 141:1", 63, 640,
     360, 0, 0},
    // The older engine takes the level at its creation, and writes its own timing.
    {"OlderEngineFromACompressedFile", "640x360", "30", "mp4", "--codec h264 --chip 130:20", 30, 640, 360, 0, 0},
    // It codes no odd height, so it is given the picture in whole chroma samples.
    {"OlderEngineAtAnOddSize", "641x361", "30", "y4m", "--codec h264 --chip 130:20", 30, 642, 362, 0, 0},
    {"OlderEngineFieldsOfAnOddHeight", "640x362", "30", "fields", "--codec h264 --chip 141:1", 30, 640, 364, 0, 0},
    // Its rate is held to the target, which level 3.1's 14 Mbit/s does not hold.
    {"OlderEngineAtARate", "640x360", "30", "y4m", "--codec h264 --chip 141:1 --bitrate 20000000", 32, 640, 360, 0, 0},
    // The sample aspect ratio of a Y4M header or of a compressed stream, as an extended ratio.
    {"H264SampleAspect", "640x360", "30", "y4m", "--codec h264 --chip 143:40", 30, 640, 360, 1, 60, "16/15", 16, 15},
    {"HevcSampleAspectFromACompressedFile", "640x360", "25", "mp4", "--codec hevc --chip 142:1", 63, 640, 360, 1, 25,
     "4/3", 4, 3},
    {"OlderEngineSampleAspect", "640x360", "30", "y4m", "--codec h264 --chip 130:20", 30, 640, 360, 0, 0, "16/15"},
    // The colours of BT.2020 with PQ, as the decoded input names them.
    {"HevcColourDescription", "640x360", "25", "pq", "--codec hevc --chip 143:40", 63, 640, 360, 1, 25, "1", 0, 0, 16},
    {"H264ColourDescription", "640x360", "25", "pq", "--codec h264 --chip 142:1", 30, 640, 360, 1, 50, "1", 0, 0, 16},
    // The older engine writes no colour description: the note says that the curve is lost.
    {"H264OlderEngineLosesTheCurve", "640x360", "25", "pq", "--codec h264 --chip 130:80", 30, 640, 360, 1, 50},
    // Chroma that a stream without its location would put midway on the left (C420mpeg2), where the Y4M header
    // sites it in the middle of four samples (C420jpeg) or on the top left one (C420paldv).
    {"H264ChromaInTheMiddle", "640x360", "30", "y4m", "--codec h264 --chip 142:1", 30, 640, 360, 1, 60, "1", 0, 0, 0,
     "center", 1},
    {"HevcChromaOnTheTopLeft", "640x360", "30", "y4m", "--codec hevc --chip 143:40", 63, 640, 360, 1, 30, "1", 0, 0, 0,
     "topleft", 2},
    {"OlderEngineChromaInTheMiddle", "640x360", "30", "y4m", "--codec h264 --chip 130:20", 30, 640, 360, 0, 0, "1", 0,
     0, 0, "center"},
    {"SecondHevcChromaInTheMiddle", "640x360", "30", "y4m", "--codec hevc --encoder second --chip 141:1", 63, 640, 360,
     0, 0, "1", 0, 0, 0, "center"},
};

struct NalUnit {
  size_t offset;  // of its start code
  uint32_t type;
};

// The stream's NAL units, in order.
std::vector<NalUnit> NalUnits(const std::vector<uint8_t>& bytes, bool hevc) {
  std::vector<NalUnit> units;
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
      units.push_back({i, hevc ? (bytes[i + 3] >> 1) & 0x3Fu : bytes[i + 3] & 0x1Fu});
  }
  return units;
}

std::optional<uint32_t> TracedValue(const std::string& trace, const std::string& field) {
  std::smatch match;
  if (!std::regex_search(trace, match, std::regex(field + " +[01]+ = ([0-9]+)\\n"))) return std::nullopt;
  return static_cast<uint32_t>(std::stoul(match[1]));
}

class StreamHeadersTest : public testing::TestWithParam<HeaderCase> {
 protected:
  StreamHeadersTest() { std::filesystem::create_directories(m_folder); }
  ~StreamHeadersTest() override { std::filesystem::remove_all(m_folder); }

  std::string Path(const std::string& name) const { return m_folder + "/" + name; }

  const std::string m_folder =
      std::filesystem::temp_directory_path() / ("zyl-headers-" + std::to_string(getpid()) + "-" + GetParam().name);
};

TEST_P(StreamHeadersTest, APlayerGetsThePicturesSizeRateAndLevelFromAnyIntraPicture) {
  const HeaderCase& c = GetParam();
  const bool hevc = std::string(c.options).find("hevc") != std::string::npos;
  const bool fields = std::string(c.container) == "fields", y4m = fields || std::string(c.container) == "y4m";
  const bool pq = std::string(c.container) == "pq";
  const std::string input = Path(std::string("in.") + (fields ? "y4m"
                                                       : pq   ? "mp4"
                                                              : c.container)),
                    output = Path(hevc ? "out.hevc" : "out.264");
  constexpr int kPictures = 8, kIntraPeriod = 4;
  const std::string compress =
      y4m   ? ""
      : !pq ? " -c:v libx264 -bf 0"
            : " -c:v libx265 -x265-params 'log-level=error:bframes=0:master-display=G(13250,34500)B(7500,3000)"
              "R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400' -color_primaries bt2020 -color_trc "
              "smpte2084 -colorspace bt2020nc";
  ASSERT_THAT(RunShell(std::string("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=") + c.size + ":rate=" + c.rate +
                       " -frames:v " + std::to_string(kPictures) + " -r " + c.rate + " -vf scale=size=" + c.size +
                       (fields ? ",setfield=tff" : "") + ",setsar=sar=" + c.sampleAspect + " -pix_fmt yuv420p" +
                       " -chroma_sample_location " + c.chroma + compress + " " + input),
              IsEmpty());
  const CommandResult result =
      RunZyl("encode " + input + " -o " + output + (std::strstr(c.options, "--bitrate") ? "" : " --qp 30") + " --gop " +
             std::to_string(kIntraPeriod) + " " + c.options);
  ASSERT_EQ(result.status, 0) << result.messages;
  const bool odd = c.width != std::stoul(c.size) || c.height != std::stoul(std::strchr(c.size, 'x') + 1);
  EXPECT_EQ(result.messages.find("crops in whole chroma samples") != std::string::npos, odd) << result.messages;
  const bool square = std::string(c.sampleAspect) == "1", aspectLost = !square && c.sarWidth == 0;
  EXPECT_EQ(result.messages.find("writes no timing information") != std::string::npos, c.timeScale == 0 && hevc)
      << result.messages;
  EXPECT_EQ(result.messages.find("writes no sample aspect ratio") != std::string::npos, aspectLost) << result.messages;
  const bool chromaLost = std::string(c.chroma) != "left" && c.chromaLocation == 0;
  EXPECT_EQ(result.messages.find("writes no chroma location") != std::string::npos, chromaLost) << result.messages;
  const bool curveLost = pq && c.transfer == 0;
  EXPECT_EQ(result.messages.find("the PQ input plays as BT.709 SDR: its curve is lost") != std::string::npos, curveLost)
      << result.messages;

  EXPECT_THAT(RunShell("ffmpeg -v error -nostdin -err_detect explode -i " + output + " -f null -"), IsEmpty());
  const std::vector<Picture> decoded = sim::DecodeInSoftware(output);
  ASSERT_EQ(decoded.size(), size_t{kPictures});
  EXPECT_EQ(decoded[0].Width(), c.width);
  EXPECT_EQ(decoded[0].Height(), c.height);

  const std::string trace =
      RunShell("ffmpeg -hide_banner -nostdin -i " + output + " -c copy -bsf:v trace_headers -f null -");
  if (c.level != 0) EXPECT_EQ(TracedValue(trace, "level_idc"), c.level);
  if (c.transfer != 0) {
    EXPECT_EQ(TracedValue(trace, "colour_primaries"), 9u);
    EXPECT_EQ(TracedValue(trace, "transfer_characteristics"), c.transfer);
  }
  // HEVC carries the mastering display and light levels on, green first.
  if (pq && hevc) {
    EXPECT_EQ(TracedValue(trace, "display_primaries_x\\[0\\]"), 13250u);
    EXPECT_EQ(TracedValue(trace, "max_display_mastering_luminance"), 10'000'000u);
    EXPECT_EQ(TracedValue(trace, "max_content_light_level"), 1000u);
  }
  if (c.sarWidth != 0) {
    EXPECT_EQ(TracedValue(trace, "aspect_ratio_idc"), 255u);
    EXPECT_EQ(TracedValue(trace, "sar_width"), c.sarWidth);
    EXPECT_EQ(TracedValue(trace, "sar_height"), c.sarHeight);
  } else if (aspectLost) {
    EXPECT_NE(TracedValue(trace, "aspect_ratio_info_present_flag"), 1u);
  }
  EXPECT_EQ(TracedValue(trace, "chroma_sample_loc_type_top_field").value_or(0), c.chromaLocation);
  EXPECT_EQ(TracedValue(trace, "chroma_sample_loc_type_bottom_field").value_or(0), c.chromaLocation);
  if (c.timeScale != 0) {
    EXPECT_EQ(TracedValue(trace, "num_units_in_tick"), c.numUnitsInTick);
    EXPECT_EQ(TracedValue(trace, "time_scale"), c.timeScale);
  } else if (hevc) {
    EXPECT_EQ(TracedValue(trace, "vui_parameters_present_flag"), 0u);
  }

  // Every intra picture comes after its own parameter sets, so the stream cut at the second set plays alone.
  const std::vector<uint8_t> bytes = ReadFile(output);
  const std::vector<NalUnit> units = NalUnits(bytes, hevc);
  const uint32_t firstSet = hevc ? 32 : 7, sps = hevc ? 33 : 7;
  const auto intra = [&](uint32_t type) { return hevc ? type >= 16 && type <= 23 : type == 5; };
  const auto slice = [&](uint32_t type) { return hevc ? type <= 23 : type == 1 || type == 5; };
  bool setsSinceLastPicture = false;
  std::vector<size_t> setStarts;
  size_t intraPictures = 0;
  for (const NalUnit& unit : units) {
    if (unit.type == sps) setsSinceLastPicture = true;
    if (unit.type == firstSet) setStarts.push_back(unit.offset);
    if (intra(unit.type)) {
      ++intraPictures;
      EXPECT_TRUE(setsSinceLastPicture) << "intra picture " << intraPictures << " has no parameter sets before it";
    }
    if (slice(unit.type)) setsSinceLastPicture = false;
  }
  EXPECT_EQ(intraPictures, size_t{kPictures / kIntraPeriod});
  ASSERT_GE(setStarts.size(), 2u);
  WriteFile(Path("cut"), bytes.data() + setStarts[1], bytes.size() - setStarts[1]);
  EXPECT_THAT(RunShell("ffmpeg -v error -nostdin -err_detect explode -f " + std::string(hevc ? "hevc" : "h264") +
                       " -i " + Path("cut") + " -f null -"),
              IsEmpty());
  EXPECT_EQ(sim::DecodeInSoftware(Path("cut")).size(), size_t{kPictures - kIntraPeriod});
}

INSTANTIATE_TEST_SUITE_P(EveryEncoder, StreamHeadersTest, testing::ValuesIn(kHeaderCases),
                         [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

// A capture of the older engine's command stream, made here from a live session, is sent again by zyl.
class ReplayTest : public LegacyEncoderRig {
 protected:
  ReplayTest() : LegacyEncoderRig(176, 96) { std::filesystem::create_directories(folder); }
  ~ReplayTest() override { std::filesystem::remove_all(folder); }

  void Capture() {
    std::filesystem::create_directories(folder / "capture");
    CaptureWriter recording(folder / "capture", width, height);
    machine().GetEncodeEngine().SetLanthBufferListener(std::ref(recording));
    Open({.singleInstance = true});
    EncodeClip(Generated("testsrc2=size=176x96:rate=30", 6));
    machine().GetEncodeEngine().SetLanthBufferListener({});
  }
  CommandResult Replay(const std::string& options = "") const {
    return RunZyl("encode --replay " + (folder / "capture").string() + " -o " + (folder / "out.264").string() +
                  " --chip 110:20 " + options);
  }

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zyl-replay-" + std::to_string(getpid()));
};

TEST_F(ReplayTest, TheReplayedStreamIsTheLiveOne) {
  Capture();
  ASSERT_THAT(Replay(), testing::FieldsAre(0, "", ""));
  EXPECT_EQ(ReadFile(folder / "out.264"), std::vector<uint8_t>(stream.begin(), stream.end()));
  EXPECT_THAT(
      RunShell("ffmpeg -v error -nostdin -err_detect explode -i " + (folder / "out.264").string() + " -f null -"),
      IsEmpty());
  ASSERT_THAT(Replay("--frames 2"), testing::FieldsAre(0, "", ""));
  EXPECT_EQ(sim::DecodeInSoftware((folder / "out.264").string()).size(), 2u);
}

TEST_F(ReplayTest, AFolderThatIsNoCaptureOrADamagedOneFailsWithoutOutput) {
  std::filesystem::create_directories(folder / "capture");
  CommandResult result = Replay();
  EXPECT_NE(result.status, 0);
  EXPECT_THAT(result.messages, HasSubstr("holds no captured picture"));

  Capture();
  const uint32_t huge[] = {0xFFFFFFFF, 0xFFFFFFFF, 0};
  WriteFile(folder / "capture" / "lanthSessionInitParams.bin", huge, sizeof(huge));
  result = Replay();
  EXPECT_NE(result.status, 0);
  EXPECT_THAT(result.messages, HasSubstr("could not replay the capture"));
  EXPECT_FALSE(std::filesystem::exists(folder / "out.264"));
}

}  // namespace
}  // namespace zyl::test
