// What zyl refuses before it starts work, and what it says: the option, what it takes, and what to do instead.

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "sim/media/picture_files.h"
#include "sim/media/reference_codec.h"
#include "sim/media/y4m.h"
#include "support/clips.h"
#include "support/command.h"
#include "support/device_fixture.h"
#include "support/stream_file.h"

namespace zyl::test {
namespace {

using testing::HasSubstr;

// Runs the zyl command on files built for the purpose and checks its exit code, its message and
// what it leaves on disk. The constructor gives each test a folder with a small valid in.y4m, the
// destructor removes it, and tests add faulty inputs through Write and Append. Most cases go
// through ExpectRefused, which names its own output; tests that expect an output, or choose its
// path, call RunZyl directly. GoogleTest makes a new fixture for each test, so a test may
// overwrite in.y4m without harm to the others.
class RefusalTest : public testing::Test {
 protected:
  // The input is two equal frames of 64 × 48 noise behind one header. It has to be valid, so that
  // a refusal of an option cannot come from the file.
  RefusalTest() {
    std::filesystem::create_directories(m_folder);
    const Picture picture = Noise(Format::Nv12, 64, 48);
    Write("in.y4m", sim::Y4mHeader({}, picture));
    for (int i = 0; i < 2; ++i) Append("in.y4m", sim::Y4mFrame(picture));
  }
  ~RefusalTest() override { std::filesystem::remove_all(m_folder); }

  std::string Path(const std::string& name) const { return m_folder + "/" + name; }

  // Append opens the file in append mode, so the old file has to go first; otherwise a second
  // Write to one name would add to the earlier bytes.
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::filesystem::remove(Path(name));
    Append(name, bytes);
  }
  // Creates the file when there is none. The stream is a temporary that closes at the end of the
  // statement, so the bytes are on disk before a command reads them.
  void Append(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(Path(name), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
  }

  // One line that holds `words`, a failure, and no output file.
  void ExpectRefused(const std::string& arguments, const std::string& words) const {
    // The output option is added here, so the arguments must not carry an -o of their own.
    const CommandResult result = RunZyl(arguments + " -o " + Path("out.y4m"));
    // FieldsAre matches the members of the result in their order: exit code 1, an empty second
    // member, and the words somewhere in the messages. A success is written as 0 in the same
    // place.
    EXPECT_THAT(result, testing::FieldsAre(1, "", HasSubstr(words))) << arguments;
    EXPECT_EQ(std::ranges::count(result.messages, '\n'), 1) << arguments << ": " << result.messages;
    // This holds only if out.y4m was not there before the call, so a test that writes out.y4m
    // itself has to do so after its refusals or remove it.
    EXPECT_FALSE(std::filesystem::exists(Path("out.y4m"))) << arguments;
  }

 private:
  // The test's name and the process id keep tests that run at the same time out of each other's
  // folders. The initialiser runs before the constructor's body, which needs the path, and while a
  // test is current, so current_test_info() is not null.
  std::string m_folder = testing::TempDir() + "zyl_refusal_" +
                         testing::UnitTest::GetInstance()->current_test_info()->name() + std::to_string(getpid());
};

// A NaN lies in no range, a minus sign does not wrap an unsigned number round, and a number is read in decimal only.
TEST_F(RefusalTest, ANumberOutsideItsOptionsRangeIsRefusedWithTheRange) {
  const StreamFile stream("264", {.encoder = "libx264", .frames = 2});
  const std::string process = "process " + Path("in.y4m") + " ", encode = "encode " + Path("in.y4m") + " --codec h264 ";
  // Several values would pass a careless parser. As an unsigned 32-bit number, -4294967295 wraps
  // to 1, which --frames and --gop accept; as a 64-bit one, -3 wraps to 18446744073709551613,
  // inside the range of the decode. Read as hexadecimal, 0x10 is 16 and 0x1A is 26, both in range.
  // Both comparisons of a NaN with its limits are false, so a test for "too small or too large"
  // lets it through. 16385 is one above the limit.
  const std::pair<std::string, std::string> kCases[] = {
      {process + "--gamma nan --chip 110:20", "--gamma: nan is not a number from 0.29 to 2"},
      {process + "--denoise nan", "--denoise: nan is not a number from 0 to 1"},
      {process + "--contrast nan", "--contrast: nan is not a number from 0 to 1"},
      {process + "--stabilise -inf", "--stabilise: -inf is not a number from 0 to 1"},
      {process + "--frames -4294967295", "--frames: -4294967295 is not a whole number from 1 to 4294967295"},
      {process + "--display-peak 0x10", "--display-peak: 0x10 is not a whole number from 1 to 10000"},
      {process + "--frame-rate -60", "--frame-rate takes N or N/D frames a second, of 1 to 999999 each"},
      {process + "--procamp 0,nan,0,1", "--procamp takes B,C,H,S within"},
      {process + "--size 16385x100", "--size takes WxH of 1 to 16384 each"},
      {process + "--set EnableComputeShaders=abc", "--set EnableComputeShaders takes a whole number from -2147483648"},
      {process + "--set EnableComputeShaders=99999999999999999999", "from -2147483648 to 4294967295, or 0x0"},
      {"decode " + stream.Path() + " --frames -3", "--frames: -3 is not a whole number from 1 to 18446744073709551615"},
      {encode + "--qp 0x1A", "--qp: 0x1A is not a whole number from 0 to 51"},
      {encode + "--gop -4294967295", "--gop: -4294967295 is not a whole number from 0 to 4294967295"},
  };
  for (const auto& [arguments, words] : kCases) ExpectRefused(arguments, words);
  // What the driver reads as a number is taken as it reads it.
  EXPECT_THAT(RunZyl(process + "-o " + Path("out.y4m") + " --set EnableComputeShaders=-1 --set Palladium=0x0"),
              testing::FieldsAre(0, "", ""));
}

// The reader's own failure would name no cause.
TEST_F(RefusalTest, AY4mHeaderWithoutAPictureSizeSaysWhatItGives) {
  // One frame of 64 × 48 serves all the headers below, whatever size they give, since the refusal
  // has to come from the header alone.
  const std::vector<uint8_t> frame = sim::Y4mFrame(Noise(Format::Nv12, 64, 48));
  // The first case holds the full advice, and the next two only the part that differs, up to the
  // semicolon. H48 leaves the width out altogether, and the message repeats just the tag that is
  // there.
  const std::pair<std::string, std::string> kCases[] = {
      {"W0 H0", "gives the size W0 H0; a picture needs a width (W) and a height (H) of at least 1"},
      {"W-64 H48", "gives the size W-64 H48;"},
      {"H48", "gives the size H48;"},
      {"W99999999 H99999999", "gives a picture of 99999999 × 99999999, too large to be read"},
  };
  for (const auto& [size, words] : kCases) {
    const std::string header = "YUV4MPEG2 " + size + " F30:1 Ip A1:1 C420jpeg\n";
    // The braces build a byte vector from the range of characters; no terminating zero gets into
    // the file.
    Write("bad.y4m", {header.begin(), header.end()});
    Append("bad.y4m", frame);
    ExpectRefused("process " + Path("bad.y4m"), Path("bad.y4m") + ": its Y4M header " + words);
  }
  // bad.y4m still holds the last case of the loop, the oversized picture, so the encode is checked
  // against that header.
  ExpectRefused("encode " + Path("bad.y4m") + " --codec h264", "too large to be read");
}

// What the reader cannot take is named with what it takes instead.
TEST_F(RefusalTest, AY4mOfAKindThatTheReaderCannotTakeSaysWhatItTakes) {
  // The header member holds only the tags for interlacing and chroma; size and rate are the same
  // for all cases.
  struct Case {
    const char* header;
    size_t frameBytes;
    const char* words;
  };
  // The luma plane has 64 × 48 = 3072 bytes. A frame then takes 4608 bytes in 4:2:0, 9216 in 4:4:4
  // and 3072 in grey.
  constexpr size_t kLuma = 64 * 48;
  for (const Case& c :
       {Case{"Im C420jpeg", kLuma * 3 / 2, "gives mixed interlacing (Im), frame by frame; the reader takes one kind"},
        Case{"Ip C444", kLuma * 3, "no pictures in yuv444p; give 8-bit 4:2:0 or 4:2:2, or 10-bit 4:2:0"},
        Case{"Ip Cmono", kLuma, "no pictures in gray; give 8-bit 4:2:0"}}) {
    // The line FRAME, which opens the first frame, is part of this string, so only the samples
    // remain to be appended.
    const std::string header = "YUV4MPEG2 W64 H48 F30:1 " + std::string(c.header) + "\nFRAME\n";
    Write("odd.y4m", {header.begin(), header.end()});
    // The frame is complete for its format, so the file cannot be refused as one that is cut
    // short.
    Append("odd.y4m", std::vector<uint8_t>(c.frameBytes, 128));
    ExpectRefused("process " + Path("odd.y4m"), c.words);
    ExpectRefused("encode " + Path("odd.y4m") + " --codec h264", c.words);
  }
}

// The output takes its file's place when it is complete; where that is the input, the input would be lost.
TEST_F(RefusalTest, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
  const StreamFile stream("264", {.encoder = "libx264", .frames = 2});
  // The contents are kept from before the commands, to compare with the files afterwards.
  const std::vector<uint8_t> streamBytes = stream.Read();
  std::ifstream file(Path("in.y4m"), std::ios::binary);
  // The extra parentheses round the first iterator are needed: without them the line would declare
  // a function instead of a vector.
  const std::vector<uint8_t> y4mBytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The second path reaches the same file through "/./", so a comparison of the two strings would
  // not find that they are one.
  const std::string y4m = Path("in.y4m"), sameY4m = std::filesystem::path(y4m).parent_path().string() + "/./in.y4m";
  // ExpectRefused does not fit here, as it would add its own -o and then look for out.y4m. All
  // three verbs are tried, one of them with the other spelling of the path.
  for (const std::string& arguments : {"encode " + y4m + " --codec h264 -o " + y4m, "process " + y4m + " -o " + sameY4m,
                                       "decode " + stream.Path() + " -o " + stream.Path()}) {
    EXPECT_THAT(RunZyl(arguments), testing::FieldsAre(1, "", HasSubstr("is the input itself"))) << arguments;
  }
  // A new stream is opened because the first one already stands at the end of its file.
  std::ifstream after(Path("in.y4m"), std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), y4mBytes);
  EXPECT_EQ(stream.Read(), streamBytes);
}

// As a decode of a damaged stream does, the frames before the cut are kept, and the command fails.
TEST_F(RefusalTest, AFrameThatTheFileCutsShortIsNamedAfterTheFramesBeforeItAreKept) {
  // Each frame takes 176 × 144 × 3 / 2 = 38016 bytes of samples and 6 for the line FRAME, which
  // makes the 38022 bytes in the message.
  const Clip clip = MovingScene(Format::Nv12, 176, 144, 4, 2);
  const std::vector<uint8_t> header = sim::Y4mHeader({}, clip[0]);
  Write("cut.y4m", header);
  for (const Picture& picture : clip) Append("cut.y4m", sim::Y4mFrame(picture));
  std::ifstream file(Path("cut.y4m"), std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The whole file is in memory by now, so it can be rewritten without its last 1000 bytes. They
  // all belong to frame 4, which keeps 38022 - 1000 = 37022 bytes.
  Write("cut.y4m", {bytes.begin(), bytes.end() - 1000});
  // The part that the messages of process and encode share; each adds what became of the 3 frames
  // before it.
  const std::string cut = Path("cut.y4m") + ": frame 4 is cut short, with 37022 of its 38022 bytes; ";

  // Used in place of ExpectRefused because these failures leave an output, and the tests need to
  // choose its name.
  const auto run = [&](const std::string& arguments, const char* output) {
    return RunZyl(arguments + " -o " + Path(output));
  };
  // The line break straight after the path matters: processed.y4m did not exist yet, so the
  // message must not go on to say that something was replaced.
  EXPECT_THAT(
      run("process " + Path("cut.y4m"), "processed.y4m"),
      testing::FieldsAre(
          1, "", HasSubstr(cut + "the 3 frames before it were processed into " + Path("processed.y4m") + "\n")));
  std::vector<Picture> pictures;
  // The output is read back to show that it is a complete file, with three pictures whose pixels
  // equal the source. A process without options therefore has to leave the pixels as they are.
  sim::PictureReader reader(Path("processed.y4m"));
  while (auto picture = reader.NextPicture()) pictures.push_back(*picture);
  EXPECT_THAT(pictures, testing::ElementsAre(SamePixels(clip[0]), SamePixels(clip[1]), SamePixels(clip[2])));
  // With a limit of 3 the command ends before the damaged frame and succeeds. It writes the same
  // output name, and the next check needs that file to be there.
  EXPECT_THAT(run("process " + Path("cut.y4m") + " --frames 3", "processed.y4m"), testing::FieldsAre(0, "", ""));
  // Where the output was a file already, the failure says that the frames took its place.
  EXPECT_THAT(run("process " + Path("cut.y4m"), "processed.y4m"),
              testing::FieldsAre(
                  1, "", HasSubstr("were processed into " + Path("processed.y4m") + ", replacing what it held\n")));

  // The order counts. Both chips write coded.264: the run with 142:1 creates it, and the run with
  // 110:20 then finds it and has to report the replacement.
  for (const char* chip : {"142:1", "110:20"}) {
    EXPECT_THAT(run("encode " + Path("cut.y4m") + " --codec h264 --qp 30 --chip " + chip, "coded.264"),
                testing::FieldsAre(1, "",
                                   HasSubstr(cut + "the 3 frames before it were coded into " + Path("coded.264") +
                                             (chip == std::string("142:1") ? "\n" : ", replacing what it held\n"))))
        << chip;
    // A count from a software decoder shows that the kept stream can be decoded and holds the 3
    // frames before the cut.
    EXPECT_EQ(sim::DecodeInSoftware(Path("coded.264")).size(), 3u) << chip;
  }
  // The first 100 bytes hold the whole header and the start of frame 1, which works as long as the
  // header is shorter than that. With no complete frame before the cut there is nothing to keep,
  // so this is a plain refusal without an output.
  Write("cut.y4m", {bytes.begin(), bytes.begin() + 100});
  ExpectRefused("process " + Path("cut.y4m"),
                "frame 1 is cut short, with " + std::to_string(100 - header.size()) + " of its 38022 bytes");

  // An MP4 file cut before its index gives no frame at all, and names what it lacks.
  const std::vector<uint8_t> mp4 = StreamFile("mp4", {.encoder = "libx264", .frames = 4}).Read();
  // Half of the file is enough as long as the moov atom, which holds the index, lies behind the
  // cut.
  Write("cut.mp4", {mp4.begin(), mp4.begin() + std::ssize(mp4) / 2});
  for (const char* verb : {"process ", "decode "})
    ExpectRefused(verb + Path("cut.mp4"), "cut.mp4: moov atom not found, as in a file that is cut short or damaged");
  ExpectRefused("encode " + Path("cut.mp4") + " --codec h264", "as in a file that is cut short or damaged");
}

// A file that calls itself a PNG image by its name or its first bytes, but is none, is named as such: no decoder of
// video is to blame.
TEST_F(RefusalTest, AFileThatIsNoPngImageIsNamedAsSuch) {
  // The signature is the eight bytes that open a PNG file, with plain text where the first chunk
  // should be. So text.png is a PNG by its name alone, while cut.png also passes a look at its
  // first bytes.
  const std::string text = "not a picture\n", signature = "\x89PNG\r\n\x1a\nnot a picture";
  Write("text.png", {text.begin(), text.end()});
  Write("cut.png", {signature.begin(), signature.end()});
  for (const char* name : {"text.png", "cut.png"}) {
    const std::string words = Path(name) + " is not a PNG image, or is a damaged one";
    ExpectRefused("process " + Path(name), words);
    ExpectRefused("encode " + Path(name) + " --codec h264", words);
    // The main input is valid here, so the message has to name the overlay's file and not the
    // input.
    ExpectRefused("process " + Path("in.y4m") + " --overlay " + Path(name), words);
  }
}

// The deinterlacer already doubles the rate; the ways round that the refusal names are taken.
TEST_F(RefusalTest, ARateConversionOfInterlacedVideoNamesTheWaysRound) {
  const Picture picture = Noise(Format::Nv12, 64, 48);
  // At 30 frames a second with two fields each, the deinterlacer makes 60 frames a second, which
  // is the rate in the refusal.
  Write("fields.y4m", sim::Y4mHeader({.frameRate = {30, 1}, .frameFormat = sim::FrameFormat::TopFieldFirst}, picture));
  for (int i = 0; i < 3; ++i) Append("fields.y4m", sim::Y4mFrame(picture));
  // The rate asked for equals the one that the deinterlacer reaches by itself, and it is still
  // refused as long as deinterlacing is on.
  const std::string process = "process " + Path("fields.y4m") + " --chip 110:20 --frame-rate 60";
  ExpectRefused(process,
                "--frame-rate converts progressive video only, and the deinterlacer makes a frame of each "
                "field, 60 a second; give --deinterlace off to convert the frames as they are woven, or");
  // The first way: the same command with the deinterlacer off, so the woven frames go from 30 to
  // 60 a second.
  EXPECT_THAT(RunZyl(process + " --deinterlace off -o " + Path("woven.y4m")), testing::FieldsAre(0, "", ""));
  // The other way takes two commands. This one only deinterlaces, and its output is the
  // progressive input of the next.
  EXPECT_THAT(RunZyl("process " + Path("fields.y4m") + " --chip 110:20 -o " + Path("frames.y4m")),
              testing::FieldsAre(0, "", ""));
  // Needs frames.y4m from the command before, and doubles its 60 frames a second to 120. It may
  // write out.y4m because the test's only ExpectRefused is already done.
  EXPECT_THAT(RunZyl("process " + Path("frames.y4m") + " --chip 110:20 --frame-rate 120 -o " + Path("out.y4m")),
              testing::FieldsAre(0, "", ""));
}

// The file's reader would take each of these for 25 frames a second, without a word.
TEST_F(RefusalTest, AY4mFrameRateThatIsNoRateIsRefusedWithWhatARateIs) {
  // The cases are zero over zero, a negative count, a zero divisor, a missing divisor and a letter
  // after a valid rate. The last would pass a parser that stops at the first character it cannot
  // use.
  for (const std::string rate : {"F0:0", "F-30:1", "F1:0", "F30", "F30:1x"}) {
    const std::string header = "YUV4MPEG2 W64 H48 " + rate + " Ip C420mpeg2\nFRAME\n";
    Write("rate.y4m", {header.begin(), header.end()});
    // A full 4:2:0 frame of 4608 bytes, so that the rate is the only fault in the file.
    Append("rate.y4m", std::vector<uint8_t>(64 * 48 * 3 / 2, 128));
    // The path is appended to the verb, so the options of the encodes stand before the input. The
    // encode is tried on two chips, as the check must not depend on which one is chosen.
    for (const std::string verb :
         {"process ", "encode --codec h264 --chip 142:1 ", "encode --codec h264 --chip 110:20 "})
      ExpectRefused(verb + Path("rate.y4m"), "rate.y4m: its Y4M header gives the frame rate " + rate +
                                                 "; a rate is F and two whole numbers above 0, the frames in so many "
                                                 "seconds, such as F25:1 or F30000:1001");
  }
}

// Each refusal comes before the first picture, and says what the driver answers: its limits, or a way that does all
// that the command asks, which is then taken.
TEST_F(RefusalTest, AnEncodeThatTheChipCannotDoSaysWhyAndNamesAWayThatIsTaken) {
  const Picture picture = Noise(Format::Nv12, 256, 144);
  // Replaces the fixture's input with a single larger frame. The rate is given because the bit
  // rate cases count on 30 frames a second.
  Write("in.y4m", sim::Y4mHeader({.frameRate = {30, 1}}, picture));
  Append("in.y4m", sim::Y4mFrame(picture));
  // 100000 frames a second lies above the 65535 that the rate control takes.
  Write("fast.y4m", sim::Y4mHeader({.frameRate = {100000, 1}}, picture));
  Append("fast.y4m", sim::Y4mFrame(picture));
  // 1000/1001 is just below one frame a second, the least that the older engine codes.
  Write("slow.y4m", sim::Y4mHeader({.frameRate = {1000, 1001}}, picture));
  Append("slow.y4m", sim::Y4mFrame(picture));
  // This is the size that the older engine refuses: 64 wide is enough, but 48 high is less than
  // its 64.
  const Picture small = Noise(Format::Nv12, 64, 48);
  Write("small.y4m", sim::Y4mHeader({}, small));
  Append("small.y4m", sim::Y4mFrame(small));
  const std::string header = "YUV4MPEG2 W64 H48 F30:1 Ip C422\nFRAME\n";
  Write("wide-chroma.y4m", {header.begin(), header.end()});
  // In 4:2:2 the two chroma planes together are as large as the luma plane, so a frame takes 64 ×
  // 48 × 2 = 6144 bytes.
  Append("wide-chroma.y4m", std::vector<uint8_t>(64 * 48 * 2, 128));
  const StreamFile tenBits(
      "hevc", {.encoder = "libx265", .pixelFormat = "yuv420p10le", .width = 256, .height = 144, .frames = 1});

  Write("in.png", sim::EncodePng(Noise(Format::Xrgb, 256, 144)));

  const auto encode = [&](const std::string& input) { return "encode " + Path(input) + " --codec h264 "; };
  struct Case {
    std::string arguments, words;
    std::string way;  // that the refusal names and the test takes; none where there is no way
  };
  // At 30 frames a second, 29 bits a second leave less than one bit for a picture, and 30 leave
  // exactly one. A case that gives no way leaves that member empty, and the loop then checks the
  // refusal alone. Where a way has several options, they are needed together: a change of chip
  // alone would only lead to the next refusal.
  const Case kCases[] = {
      {encode("in.y4m") + "--bitrate 29",
       "--bitrate 29 leaves the rate control no whole bit a picture at 30 frames a second, and it would keep one "
       "QP; the least rate that it follows is 30"},
      {"encode " + Path("in.y4m") + " --codec hevc --encoder second --chip 141:1 --bitrate 14",
       "the least rate that it follows is 30"},
      {encode("slow.y4m") + "--chip 130:20",
       "the older encode engine of chip 130:20 codes a frame a second or more, not 1000/1001; --chip 142:1 codes it, "
       "or give the input another rate (ffmpeg -r)",
       "--chip 142:1"},
      {encode("fast.y4m") + "--chip 143:40",
       "the encoder's rate control takes 1/65535 to 65535 frames a second, not 100000; give the input another rate"},
      {encode("in.y4m") + "--bframes 2 --chip 110:20", "chip 110:20 codes no B pictures; --chip 120:20 does",
       "--chip 120:20"},
      {encode("in.y4m") + "--bframes 2 --chip 142:1", "chip 142:1 codes no B pictures; --chip 120:20 does",
       "--chip 120:20"},
      // The older engine codes B pictures, the video cores temporal layers, and neither both.
      {encode("in.y4m") + "--bframes 2 --layers 2 --chip 142:1",
       "chip 142:1 codes no B pictures; no chip does all that the command asks, on either host"},
      {encode("in.y4m") + "--bframes 2 --layers 2 --chip 120:20",
       "the older encode engine of chip 120:20 codes temporal layers without B pictures; no chip does all that the "
       "command asks, on either host"},
      {"encode " + Path("in.y4m") + " --codec hevc --bframes 2 --chip 130:80",
       "no chip codes HEVC B pictures; --codec h264 on --chip 120:20 does", "--codec h264 --chip 120:20"},
      {encode("in.y4m") + "--encoder second", "--encoder second is the second HEVC encoder"},
      {encode("in.y4m") + "--layers 2 --chip 110:20",
       "the older encode engine of chip 110:20 codes one temporal layer; --chip 120:20 codes 2", "--chip 120:20"},
      {encode("small.y4m") + "--chip 110:20",
       "the older encode engine of chip 110:20 refused a session of 64 × 48; it codes sizes of 64 to 1920 × 64 to"},
      {encode("wide-chroma.y4m"), "holds 4:2:2 pictures, and the encoders take 4:2:0 ones: zyl process"},
      // The way takes --bit-depth 10 besides, which the chips of 8 bits refuse.
      {"encode " + tenBits.Path() + " --codec hevc --chip 142:1",
       "10-bit input is coded with --bit-depth 10; --bit-depth 10 on --chip 142:145 codes it",
       "--bit-depth 10 --chip 142:145"},
      {"encode " + tenBits.Path() + " --codec hevc --chip 142:145",
       "10-bit input is coded with --bit-depth 10; "
       "--bit-depth 10 codes it",
       "--bit-depth 10"},
      // The first chip that decodes 10-bit HEVC codes 8 bits only.
      {"encode " + tenBits.Path() + " --codec hevc --bit-depth 10 --chip 110:20",
       "this chip does not decode 10-bit HEVC; --chip 142:145 does", "--chip 142:145"},
      {"encode " + tenBits.Path() + " --codec hevc --bit-depth 10 --chip 130:80",
       "the HEVC encoder of chip 130:80 codes 8 bits only; --chip 142:145 codes Main 10", "--chip 142:145"},
      {"encode " + tenBits.Path() + " --codec hevc --bit-depth 10 --encoder second --chip 141:1",
       "the second HEVC encoder codes 8-bit 4:2:0 pictures only; --encoder first on --chip 142:145 codes them",
       "--encoder first --chip 142:145"},
      {"encode " + Path("in.png") + " --codec hevc --chip 130:80",
       "the HEVC encoder of chip 130:80 converts no RGB input; --chip 142:1 converts it, or give 4:2:0",
       "--chip 142:1"},
      {"encode " + Path("in.png") + " --codec hevc --encoder second --chip 141:1",
       "the second HEVC encoder converts no RGB input; --encoder first on --chip 142:1 converts it",
       "--encoder first --chip 142:1"},
  };
  for (const Case& test : kCases) {
    // Clears what a failed case may have written, so that one wrong result does not make the cases
    // after it fail as well.
    std::filesystem::remove(Path("out.y4m"));
    ExpectRefused(test.arguments, test.words);
    // The way is run and not just compared as text, which shows that the advice works. It writes
    // to out.264 and so leaves out.y4m free for the next refusal. The messages are left open,
    // since a command can succeed and still report something, as the one after the loop does.
    if (!test.way.empty())
      EXPECT_THAT(RunZyl(WithWay(test.arguments + " -o " + Path("out.264"), test.way)),
                  testing::FieldsAre(0, "", testing::_))
          << test.arguments;
  }
  // The least rate is taken, and the one picture of noise comes out above it, as the command says.
  EXPECT_THAT(RunZyl(encode("in.y4m") + "--bitrate 30 -o " + Path("out.264")),
              testing::FieldsAre(0, "", HasSubstr("above --bitrate 30 by more than a second's buffer")));
}

// The driver sends a group of B pictures at once with its anchor; the command makes room for a large group.
TEST_F(RefusalTest, AGroupOfBPicturesLargerThanTheDriversRingIsCoded) {
  // 18 frames make exactly one full group: the first picture, 16 B pictures and the anchor that
  // follows them, 1 + 16 + 1.
  const Clip clip = MovingScene(Format::Nv12, 96, 64, 18, 1);
  Write("in.y4m", sim::Y4mHeader({}, clip[0]));
  for (const Picture& picture : clip) Append("in.y4m", sim::Y4mFrame(picture));
  EXPECT_THAT(
      RunZyl("encode " + Path("in.y4m") + " --codec h264 --qp 30 --bframes 16 --chip 141:1 -o " + Path("out.264")),
      testing::FieldsAre(0, "", ""));
  // Exit code 0 alone would not show a lost picture, so the decoded stream has to give back all
  // 18.
  EXPECT_EQ(sim::DecodeInSoftware(Path("out.264")).size(), clip.size());
}

}  // namespace
}  // namespace zyl::test
