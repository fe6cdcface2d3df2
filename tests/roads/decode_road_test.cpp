// Real streams through the loaded library and the simulated engines. What comes out must equal libavcodec's pictures.

#include "roads/dxva_pictures.h"
#include "roads/handmade_h264.h"
#include "sim/engines/decode_engine.h"
#include "sim/media/stream_feeder.h"
#include "support/command_digest.h"
#include "support/device_fixture.h"
#include "support/stream_file.h"
#include "support/vc1_writer.h"
#include "zyl/decode_profiles.h"
#include "zyl/dxva.h"
#include "zyl/dxva_h264.h"
#include "zyl/dxva_hevc.h"
#include "zyl/dxva_vp9.h"

namespace zyl::test {
namespace {

using sim::HostKind;
using sim::StreamRecipe;

// Decodes encoded and handmade streams on simulated chips and compares the pictures with a
// software decode of the same file. A test writes its file, takes the expected pictures, then sets
// the options for a chip, decodes, and calls Stop() before it changes them again. Whole files go
// through a stream feeder. Single pictures go through DecodeAlone, so that a test can alter their
// parameters first and show that a wrong field is noticed.
constexpr HostKind kHosts[] = {HostKind::D3d11, HostKind::D3d9};
// Between them they have every form of message, submission and feedback.
constexpr ChipId kChips[] = {{110, 20}, {130, 80}, {142, 1}, {143, 40}};

// Ends inside the x265-params value, so what a case appends must be more x265 parameters, each led
// by a colon. A space would end the value and begin a new encoder option.
const std::string kQuietHevc = "preset=veryfast x265-params=log-level=none:pools=none:frame-threads=1";

class DecodeRoadTest : public DeviceTest {
 protected:
  DecodeRoadTest() { options.loadLibrary = true; }

  // Each frame is read back before the next is asked for, and the feeder is destroyed on return.
  // The caller therefore holds plain pictures and may call Stop() at once.
  std::vector<Picture> Decode(const StreamFile& file) {
    std::vector<Picture> pictures;
    sim::StreamFeeder feeder(host(), file.Path());
    while (const auto frame = feeder.NextFrame()) pictures.push_back(frame->ReadBack());
    return pictures;
  }

  // A failed ASSERT leaves only this function, so a caller's loop still reaches its Stop() and
  // goes on with the next chip. The check for emptiness keeps two empty lists from passing as
  // equal.
  void ExpectPictures(const StreamFile& file, const std::vector<Picture>& expected) {
    const std::vector<Picture> pictures = Decode(file);
    ASSERT_EQ(pictures.size(), expected.size());
    ASSERT_FALSE(pictures.empty());
    for (size_t i = 0; i < pictures.size(); ++i) {
      // Plain equality settles the usual case, and the matcher runs only to describe a difference.
      // The first wrong frame ends the comparison, since later ones may merely be predicted from
      // it.
      if (pictures[i] == expected[i]) continue;
      ASSERT_THAT(pictures[i], SamePixels(expected[i])) << "frame " << i;
    }
  }

  // On every host, and on each of the chips from one family to another.
  void ExpectExactPictures(const StreamFile& file, uint32_t firstFamily = 0, uint32_t lastFamily = UINT32_MAX) {
    // The software decode depends on the file alone, so one result serves all chips and hosts.
    const std::vector<Picture> expected = sim::DecodeInSoftware(file.Path());
    for (const ChipId chip : kChips) {
      // Both bounds are inclusive. A range of 0 to 142 runs families 110, 130 and 142 and skips
      // 143, while a first family of 130 skips only 110.
      if (chip.family < firstFamily || chip.family > lastFamily) continue;
      for (const HostKind kind : kHosts) {
        SCOPED_TRACE(testing::PrintToString(chip) + (kind == HostKind::D3d9 ? " under Direct3D 9" : ""));
        options.chip = chip;
        options.host = kind;
        ExpectPictures(file, expected);
        Stop();
      }
    }
  }

  // The picture is copied out of the temporary list, so the caller may change its parameters
  // freely. A file without pictures makes at() throw.
  static sim::DxvaPicture FirstPictureOf(const StreamFile& file) { return DxvaPicturesOf(file).at(0); }

  // Creates a new decoder for each call, so nothing carries over from an earlier picture, and the
  // picture must not need references. The target's width chooses the path: narrower than the
  // decoder, as 96 against 192, it turns on downsampling and the decoder keeps its own format.
  // Otherwise the decoder takes the target's format, which is how a JPEG test gets YUY2.
  Picture DecodeAlone(const sim::DxvaPicture& picture, const sim::SurfaceDesc& target) {
    const auto pTarget = host().CreateSurface({target.format, target.width, target.height, 1, true});
    sim::DecoderDesc desc = picture.decoder;
    const bool smaller = target.width < desc.width;
    if (!smaller) desc.format = target.format;
    const auto pDecoder = host().CreateDecoder(desc);
    if (smaller) pDecoder->SetDownsampling(target.format, target.width, target.height);
    pDecoder->Decode(*pTarget, picture.Buffers());
    return pTarget->ReadBack();
  }
};

// The family bounds go to ExpectExactPictures. Left at their defaults they admit every chip in
// kChips.
struct StreamCase {
  const char* name;
  const char* extension;
  StreamRecipe recipe;
  uint32_t firstFamily = 0;
  uint32_t lastFamily = UINT32_MAX;
};

// PrintToStringParamName makes the test's name from this text, so the names must be unique within
// their table and hold only letters, digits and underscores.
void PrintTo(const StreamCase& stream, std::ostream* pOut) { *pOut << stream.name; }

// Writes a comma-separated list whose neighbours differ, so that entries taken in the wrong order
// change the picture. Ramp(9, 16) begins 9,16,23,30,14, because the fifth step is 4 * 7 % 23 = 5.
// The values stay between first and first + 22, so a positive start never yields a zero.
std::string Ramp(int first, int count) {
  std::string text = std::to_string(first);
  for (int i = 1; i < count; ++i) text += "," + std::to_string(first + i * 7 % 23);
  return text;
}

// The numbers after a recipe are the first and last chip family: the MPEG-4 cases stop at 142, and
// the AV1 cases start at 143. The table is built at start-up from kQuietHevc and Ramp, so that
// string must stay defined above it.
const StreamCase kStreams[] = {
    {"H264Baseline", "264", {"libx264", "profile=baseline x264-params=slices=3:constrained-intra=1"}},
    {"H264WeightedPyramid", "mp4", {"libx264", "x264-params=ref=6:b-adapt=0:weightp=2:direct=temporal:deblock=2,-1"}},
    {"H264OpenGroups", "ts", {"libx264", "x264-params=open-gop=1:keyint=5:b-adapt=0:chroma-qp-offset=4"}},
    {"H264ScalingLists", "mkv", {"libx264", "x264-params=cqm4=" + Ramp(9, 16) + ":cqm8i=" + Ramp(12, 64)}},
    {"H264WideMbaff", "264", {.encoder = "libx264", .options = "flags=+ildct", .width = 160, .height = 48}},
    {"H264Grey", "264", {"libx264", "", "gray"}},
    {"HevcOpenGroups", "mp4", {"libx265", kQuietHevc + ":keyint=5:scaling-list=default:weightb=1"}, 130},
    // The encoder crashes on several slices unless it has a thread pool.
    {"Hevc10Bit", "265", {"libx265", kQuietHevc + ":pools=2:ctu=16:slices=2:tskip=1", "yuv420p10le"}, 130},
    {"Vp9HiddenFrames",
     "webm",
     {"libvpx-vp9", "cpu-used=4 auto-alt-ref=6 aq-mode=1", "yuv420p", 87, 71, 24, true},
     142},
    {"Vp910Bit", "ivf", {"libvpx-vp9", "cpu-used=5", "yuv420p10le"}, 142},
    {"Av1GrainAndTiles",
     "mp4",
     {"libaom-av1", "cpu-used=8 tiles=2x2 aom-params=film-grain-test=1:num-tile-groups=2"},
     143},
    {"Av110Bit", "ivf", {"libaom-av1", "cpu-used=8", "yuv420p10le"}, 143},
    {"Mpeg1", "m1v", {"mpeg1video", "bf=2 g=6"}},
    {"Mpeg2", "m2v", {"mpeg2video", "bf=2 g=6 intra_vlc=1 non_linear_quant=1 qmax=28 dc=10"}},
    {"Mpeg2Interlaced", "mpg", {"mpeg2video", "bf=2 flags=+ildct+ilme alternate_scan=1"}},
    {"Mpeg4", "mp4", {"mpeg4", "bf=2 flags=+qpel+mv4 mpeg_quant=1 ps=200"}, 0, 142},
    // Its B-VOPs are as short as the placeholders between them.
    {"Mpeg4Packed", "avi", {"libxvid", "bf=2 flags=+qscale global_quality=3658", "yuv420p", 16, 16}, 0, 142},
    {"MotionJpeg", "avi", {"mjpeg", "", "yuvj420p"}, 130},
};

class StreamTest : public DecodeRoadTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTest, DecodesBitForBit) {
  const StreamCase& stream = GetParam();
  // The temporary file lives until the whole call has returned, which covers every chip and host
  // that reads it.
  ExpectExactPictures(StreamFile(stream.extension, stream.recipe), stream.firstFamily, stream.lastFamily);
}

INSTANTIATE_TEST_SUITE_P(Of, StreamTest, testing::ValuesIn(kStreams), testing::PrintToStringParamName());

// Only the indexed message can name buffers of single reference pictures: an engine that reads the flat one keeps them
// in its context buffer, whatever the setting asks for.
TEST_F(DecodeRoadTest, ReferencePicturesHaveTheirOwnBuffersOnlyWhereTheMessageNamesThem) {
  const StreamFile file("265", {"libx265", kQuietHevc + ":keyint=5:bframes=2"});
  const std::vector<Picture> expected = sim::DecodeInSoftware(file.Path());
  for (const ChipId chip : {ChipId{130, 80}, {143, 40}}) {
    SCOPED_TRACE(testing::PrintToString(chip));
    options.chip = chip;
    options.settings = {{Setting::HWKESTO_EnableArrayOfTextures, 1}};
    // The pictures must be exact on both chips, whether or not the setting takes effect there. The
    // test does not look at where the buffers are.
    ExpectPictures(file, expected);
    Stop();
  }
}

class HandmadeTest : public DecodeRoadTest, public testing::WithParamInterface<std::tuple<uint32_t, bool>> {};

TEST_P(HandmadeTest, H264FollowsOrderTypesFieldsAndMarking) {
  const StreamFile file("264");
  // The parameter tuple is unpacked into the two arguments of HandmadeH264. Range leaves out its
  // end, so the number is 0, 1 or 2, and with both values of the flag that makes six streams.
  file.Write(std::apply(HandmadeH264, GetParam()));
  ExpectExactPictures(file);
}

INSTANTIATE_TEST_SUITE_P(Of, HandmadeTest, testing::Combine(testing::Range(0u, 3u), testing::Bool()));

// The decode road is written for speed: the words that reach the decode engine must not change with it. The digests
// were taken from the words as the road wrote them before it was made faster; a deliberate change takes new ones.
TEST_F(DecodeRoadTest, AFewFramesWriteTheDecodeWordsThatTheyAlwaysHave) {
  // A digest belongs to its chip, its buffer setting and the one stream written below. A change to
  // what HandmadeH264(0, true) writes therefore calls for new digests too, even if the driver
  // stays as it is.
  struct WordsCase {
    ChipId chip;
    uint32_t bitstreamBuffer;  // 2 the tiers (the default), 0 the ring
    uint64_t digest;
  };
  const WordsCase cases[] = {
      {{110, 20}, 2, 0x83C01A294678E042}, {{110, 20}, 0, 0x41986A8282222042}, {{142, 1}, 2, 0xD0415B866A2E3E12},
      {{142, 1}, 0, 0xBE5CA0EB070A0E12},  {{143, 40}, 2, 0x2F478F30E37D0126}, {{143, 40}, 0, 0x7877A65B5FF0C126},
  };
  const StreamFile file("264");
  file.Write(HandmadeH264(0, true));
  const std::vector<Picture> expected = sim::DecodeInSoftware(file.Path());
  for (const WordsCase& road : cases) {
    SCOPED_TRACE(testing::PrintToString(road.chip) + " bitstream buffer " + std::to_string(road.bitstreamBuffer));
    options.chip = road.chip;
    options.settings = {{Setting::HWKESTO_BitstreamBufferType, road.bitstreamBuffer}};
    // The digest is handed the machine's decode engine and attached in the decode slot, after the
    // options are set and before the first frame, or the earliest words would be missed. The
    // pictures are still compared, so the commands must still be carried out.
    const auto digest = std::make_shared<CommandWordDigest>(machine().GetDecodeEngine());
    kernel().GetScheduler().Attach(sim::EngineClass::Decode, digest);
    ExpectPictures(file, expected);
    // A mismatch prints the new value in hexadecimal, the form used in the table.
    EXPECT_EQ(digest->digest, road.digest) << std::hex << digest->digest;
    Stop();
  }
}

struct Vc1Case {
  const char* name;
  const char* extension;
  Vc1Recipe recipe;
};

void PrintTo(const Vc1Case& stream, std::ostream* pOut) { *pOut << stream.name; }

using engine::Vc1Profile;

const Vc1Case kVc1Streams[] = {
    {"Wmv9Simple", "mkv", {.sequence = kVc1Simple, .frames = 5}},
    {"Wmv9Main", "avi", {.frames = 5, .quantiserIndex = 3, .acTable = 1, .mvTable = 3}},
    // Neither side a whole number of macroblocks.
    {"Wmv9MainCut", "mkv", {.sequence = {.width = 88, .height = 72}, .motionX = -5, .motionY = 7}},
    {"Vc1AdvancedCut", "vc1", {.sequence = {.profile = Vc1Profile::Advanced, .width = 88, .height = 72}}},
    {"Wmv9MainTools",
     "mkv",
     {.sequence = kVc1MainTools, .quantiserIndex = 12, .nonUniform = true, .acTable = 2, .dcTable = 1}},
    {"Vc1Advanced", "vc1", {.sequence = kVc1Advanced, .frames = 5, .mvTable = 1, .patternTable = 2}},
    // Without the pictures' start codes, which the driver puts back.
    {"Vc1AdvancedTools", "mkv", {.sequence = kVc1AdvancedTools, .quantiserIndex = 5, .acTable = 2, .mvTable = 2}},
};

// An advanced profile stream carries its own start codes and sequence header and can stand as a
// bare file. Simple and main profile pictures have neither, so they need a container to mark where
// each begins.
const char* Vc1Extension(const Vc1Recipe& recipe) {
  return recipe.sequence.profile == Vc1Profile::Advanced ? "vc1" : "mkv";
}

class Vc1Test : public DecodeRoadTest, public testing::WithParamInterface<Vc1Case> {
 protected:
  // Asks the driver under the current options, so the chip and host must be set first.
  bool OffersVc1() { return std::ranges::count(host().DecoderProfiles(), profile::kVc1Vld) != 0; }
};

// No encoder at hand writes VC-1, so these streams are our own, intra and predicted pictures of each profile.
TEST_P(Vc1Test, DecodesBitForBitOnEveryChipThatOffersIt) {
  const Vc1Recipe& recipe = GetParam().recipe;
  const StreamFile file(GetParam().extension);
  WriteVc1File(recipe, file.Path());
  const std::vector<Picture> expected = sim::DecodeInSoftware(file.Path());
  // Guards the reference itself: if the software decoder dropped pictures from our own stream, the
  // later comparisons would cover less than the recipe promises.
  ASSERT_EQ(expected.size(), recipe.frames);
  int decoded = 0;
  for (const ChipId chip : AllChips()) {
    for (const HostKind kind : kHosts) {
      SCOPED_TRACE(testing::PrintToString(chip) + (kind == HostKind::D3d9 ? " under Direct3D 9" : ""));
      options.chip = chip;
      options.host = kind;
      if (OffersVc1()) {
        ExpectPictures(file, expected);
        ++decoded;
      }
      // Needed even where VC-1 is not offered, because the question alone has already used host()
      // with these options.
      Stop();
    }
  }
  // Without this the test would pass with nothing decoded if no chip listed the profile.
  EXPECT_GT(decoded, 0);
}

INSTANTIATE_TEST_SUITE_P(Of, Vc1Test, testing::ValuesIn(kVc1Streams), testing::PrintToStringParamName());

// Each of these fields of an intra picture's parameters changes how the engine's decoder reads the picture.
TEST_F(DecodeRoadTest, AWrongVc1FieldShowsInThePicture) {
  // The offset counts bytes into the parameter buffer, and flip is the mask XORed into that one
  // byte. A flag is thus inverted whether the stream had it set or clear.
  struct FieldChange {
    const char* field;
    Vc1Recipe recipe;
    size_t offset;
    uint8_t flip;
  };
  using dxva::PictureParameters;
  const Vc1Recipe main{.quantiserIndex = 12};
  const Vc1Recipe advanced{.sequence = kVc1Advanced, .quantiserIndex = 12};
  const FieldChange changes[] = {
      {"loop filter", main, offsetof(PictureParameters, picSpatialResid8), 0x20},
      {"overlap", main, offsetof(PictureParameters, picDeblocked), 0x40},
      {"quantiser mode", main, offsetof(PictureParameters, picOverflowBlocks), 0x40},
      {"range reduction", main, offsetof(PictureParameters, picOverflowBlocks), 0x08},
      {"B pictures", main, offsetof(PictureParameters, picOverflowBlocks), 0x01},
      {"multiple resolutions", main, offsetof(PictureParameters, picOverflowBlocks), 0x20},
      {"extended motion vectors", main, offsetof(PictureParameters, picSpatialResid8), 0x08},
      {"advanced profile", main, offsetof(PictureParameters, bidirectionalAveragingMode), dxva::kVc1AdvancedProfile},
      {"width", main, offsetof(PictureParameters, picWidthInMbMinus1), 0x10},
      {"advanced loop filter", advanced, offsetof(PictureParameters, picSpatialResid8), 0x20},
      {"frame counter", advanced, offsetof(PictureParameters, picDeblockConfined), 0x10},
      {"post-processing", advanced, offsetof(PictureParameters, picDeblockConfined), 0x80},
      {"quantiser of the entry point", advanced, offsetof(PictureParameters, picOverflowBlocks), 0x40},
      {"interpolation", advanced, offsetof(PictureParameters, picDeblockConfined), 0x08},
      // The private extension names the profile instead.
      {"profile of the extension", main, offsetof(PictureParameters, bitstreamConcealmentMethod), 0x82},
  };
  for (const FieldChange& change : changes) {
    SCOPED_TRACE(change.field);
    const StreamFile file(Vc1Extension(change.recipe));
    WriteVc1File(change.recipe, file.Path());
    sim::DxvaPicture picture = FirstPictureOf(file);
    const sim::SurfaceDesc target{Format::Nv12, picture.decoder.width, picture.decoder.height};
    const Picture right = DecodeAlone(picture, target);
    // Proves that the unaltered parameters decode correctly, so that the difference found below
    // can only come from the flipped bits. The target has the decoder's size, hence the crop to
    // the 96 by 80 that is compared.
    EXPECT_THAT(right.Crop({0, 0, 96, 80}), SamePixels(sim::DecodeInSoftware(file.Path()).at(0)));
    picture.parameters[change.offset] ^= change.flip;
    EXPECT_FALSE(DecodeAlone(picture, target) == right);
  }
}

TEST_F(DecodeRoadTest, TheSizeMayShrinkAndGrowInMidStream) {
  const StreamCase streams[] = {{"H.264", "264", {"libx264"}},
                                {"HEVC", "265", {"libx265", kQuietHevc}, 130},
                                {"MPEG-2", "m2v", {"mpeg2video"}},
                                {"VP9", "ivf", {"libvpx-vp9", "cpu-used=5"}, 142}};
  constexpr size_t kIvfHeaderSize = 32;
  // Taken by copy, because the loop below rewrites the size and frame count of the recipe.
  for (StreamCase stream : streams) {
    SCOPED_TRACE(stream.name);
    sim::ByteVector joined;
    // Three frames at 96, then 64, then 128 make the stream shrink once and grow once, with
    // pictures at each size before the next change.
    for (const int size : {96, 64, 128}) {
      stream.recipe.width = stream.recipe.height = size;
      stream.recipe.frames = 3;
      const sim::ByteVector part = StreamFile(stream.extension, stream.recipe).Read();
      // Every IVF file starts with a 32-byte header, but a joined file may have only one. The
      // first part is kept whole and later ones are appended from byte 32, where their first frame
      // header begins. The other formats here are bare streams and join as they are.
      const bool repeatsHeader = !joined.empty() && std::string_view(stream.extension) == "ivf";
      sim::Append(joined, std::span(part).subspan(repeatsHeader ? kIvfHeaderSize : 0));
    }
    const StreamFile file(stream.extension);
    file.Write(joined);
    ExpectExactPictures(file, stream.firstFamily);
  }
}

TEST_F(DecodeRoadTest, EveryChipDecodesH264AndWhereItCanMotionJpeg) {
  const StreamFile h264("264", {.encoder = "libx264", .frames = 3});
  const StreamFile jpeg("avi", {.encoder = "mjpeg", .pixelFormat = "yuvj420p", .frames = 1});
  for (const ChipId chip : AllChips()) {
    SCOPED_TRACE(testing::PrintToString(chip));
    options.chip = chip;
    ExpectPictures(h264, sim::DecodeInSoftware(h264.Path()));
    // The driver's own list decides, so a chip without the profile is tested with H.264 alone.
    if (std::ranges::count(host().DecoderProfiles(), profile::kMjpeg))
      ExpectPictures(jpeg, sim::DecodeInSoftware(jpeg.Path()));
    Stop();
  }
}

// Family 130 decodes JPEG with its video engine unless a setting hands it to the JPEG engine; from revision 80 the
// driver also tells that engine where the chroma plane's rows begin.
TEST_F(DecodeRoadTest, TheOlderJpegEngineDecodesWhenTheSettingAsksForIt) {
  const StreamFile jpeg("avi", {.encoder = "mjpeg", .pixelFormat = "yuvj420p", .width = 80, .height = 48, .frames = 2});
  const std::vector<Picture> expected = sim::DecodeInSoftware(jpeg.Path());
  options.settings = {{Setting::MJPEGDecodeMode, 1}};
  for (const ChipId chip : {ChipId{130, 20}, ChipId{130, 80}}) {
    SCOPED_TRACE(testing::PrintToString(chip));
    options.chip = chip;
    for (const HostKind kind : kHosts) {
      options.host = kind;
      ExpectPictures(jpeg, expected);
      // Equal pictures cannot tell which engine made them, so the submission count shows that the
      // JPEG engine was used. It is read before Stop(), while the scheduler that did the work is
      // still there.
      EXPECT_GT(kernel().GetScheduler().SubmissionCount(sim::EngineClass::Jpeg), 0u);
      Stop();
    }
  }
}

TEST_F(DecodeRoadTest, TheDriversOtherWaysOfWorkingGiveTheSamePictures) {
  const StreamFile file("264", {.encoder = "libx264", .frames = 6});
  const std::vector<Picture> expected = sim::DecodeInSoftware(file.Path());
  const SettingValue settings[] = {{Setting::HWKESTO_OverrideTiling, 1}, {Setting::HWKESTO_BitstreamBufferType, 1}};
  for (const ChipId chip : kChips) {
    // Each setting is tried alone, so a failure names the one at fault: four chips with two
    // settings make eight runs.
    for (const SettingValue& setting : settings) {
      SCOPED_TRACE(testing::PrintToString(chip) + " with " + setting.name + "=" + setting.text);
      options.chip = chip;
      options.settings = {setting};
      ExpectPictures(file, expected);
      Stop();
    }
  }
}

// The host cannot read such a target by itself, so a blit weaves it first.
TEST_F(DecodeRoadTest, ATargetWithStackedFieldsIsWovenIntoTheSamePicture) {
  const StreamFile file("264", {.encoder = "libx264", .width = 96, .height = 80, .frames = 1});
  const Picture expected = sim::DecodeInSoftware(file.Path()).at(0);
  for (const ChipId chip : {ChipId{110, 20}, {130, 80}, {135, 1}}) {
    SCOPED_TRACE(testing::PrintToString(chip));
    options.chip = chip;
    options.settings = {{Setting::HWKESTO_OverrideTiling, 2}, {Setting::DX11_1_VpBltMode, 2}};
    {
      // The feeder, frame and surfaces live in a block of their own, so they are released before
      // Stop() takes down the device they came from.
      sim::StreamFeeder feeder(host(), file.Path());
      const sim::DecodedFrame frame = feeder.NextFrame().value();
      const auto pWoven = host().CreateSurface({Format::Nv12, 96, 80});
      host().CreateProcessor({96, 80, 96, 80})->Blit(*pWoven, {frame.pSurface.get()});
      // The raw target must differ from the expected picture. If the setting had no effect and the
      // target were an ordinary one, the blit would be a mere copy and the next check would prove
      // nothing.
      EXPECT_FALSE(frame.ReadBack() == expected);
      EXPECT_THAT(pWoven->ReadBack(), SamePixels(expected));
    }
    Stop();
  }
}

TEST_F(DecodeRoadTest, AWrongFieldShowsInThePictureOrAsAFault) {
  const StreamFile h264("264", {.encoder = "libx264", .frames = 1});
  sim::DxvaPicture picture = FirstPictureOf(h264);
  const Picture right = DecodeAlone(picture, {Format::Nv12, 96, 80});
  // One step in the initial quantiser rescales the residuals of the whole picture, and some pixel
  // must then be off by more than 2.
  ++picture.parameters[offsetof(dxva::PicParamsH264, picInitQpMinus26)];
  EXPECT_THAT(DecodeAlone(picture, {Format::Nv12, 96, 80}), testing::Not(PixelsNear(right, 2)));

  picture = FirstPictureOf(StreamFile("265", {.encoder = "libx265", .options = kQuietHevc, .frames = 1}));
  ++picture.parameters[offsetof(dxva::PicParamsHevc, initQpMinus26)];
  // For HEVC the wrong field must be caught as an assertion that names it. The expectation has to
  // stand before the decode that raises it, and the picture that comes back is ignored.
  ExpectAssertion("initQpMinus26");
  DecodeAlone(picture, {Format::Nv12, 96, 80});
}

// The engine knows one size of reference buffer, so when a picture asks for wider samples the driver gives up the
// buffers of the narrow ones. The engine then predicts from whatever it is handed, as hardware does, and says so. (The
// engine makes no pictures here: libavcodec would refuse a depth that its stream does not have.)
TEST_F(DecodeRoadTest, APictureWhoseReferenceBufferWasGivenUpIsReportedDamaged) {
  const std::vector<sim::DxvaPicture> pictures =
      DxvaPicturesOf(StreamFile("ivf", {.encoder = "libvpx-vp9", .options = "cpu-used=5", .frames = 2}));
  ASSERT_EQ(pictures.size(), 2u);
  // Finds the outcome by counting back from the end of the report, so one lambda serves whatever
  // length the picture's statusSize gives. A status of 0 means success here, and the report must
  // be at least as long as StatusOutcome.
  const auto statusOf = [](sim::HostDecoder& decoder, const sim::DxvaPicture& picture) {
    sim::ByteVector report(picture.statusSize);
    decoder.ReadStatus(report);
    return report[report.size() - sizeof(dxva::StatusOutcome) + offsetof(dxva::StatusOutcome, status)];
  };
  const auto decodeWithWiderSamples = [&] {
    // Replaces the decode engine before any picture is submitted, so that both decodes below go
    // through the one that makes no pictures.
    kernel().GetScheduler().Attach(sim::EngineClass::Decode, std::make_shared<sim::DecodeEngine>(false));
    const auto pDecoder = host().CreateDecoder(pictures[0].decoder);
    const auto pFirst = host().CreateSurface({.format = Format::Nv12, .width = 64, .height = 64, .decodeTarget = true});
    const auto pSecond =
        host().CreateSurface({.format = Format::P010, .width = 64, .height = 64, .decodeTarget = true});
    pDecoder->Decode(*pFirst, pictures[0].Buffers());
    EXPECT_EQ(statusOf(*pDecoder, pictures[0]), 0);

    // The change is made on a copy, which leaves the shared list as it was read for another chip.
    // A value of 2 stands for 10 bits per sample, which matches the P010 target.
    sim::DxvaPicture wider = pictures[1];
    wider.parameters[offsetof(dxva::PicParamsVp9, bitDepthMinus8Luma)] = 2;
    wider.parameters[offsetof(dxva::PicParamsVp9, bitDepthMinus8Chroma)] = 2;
    pDecoder->Decode(*pSecond, wider.Buffers());
    EXPECT_NE(statusOf(*pDecoder, wider), 0);
  };
  for (const ChipId chip : {ChipId{143, 40}}) {
    SCOPED_TRACE(testing::PrintToString(chip));
    options.chip = chip;
    decodeWithWiderSamples();
    Stop();
  }
}

TEST_F(DecodeRoadTest, JpegIn422IsWrittenAsYuy2AndConvertedForAnNv12Target) {
  const StreamFile file("avi", {"mjpeg", "huffman=default", "yuvj422p", 96, 64, 1});
  const Picture expected = sim::DecodeInSoftware(file.Path()).at(0);
  // Leaves out the first chip, of family 110, as the MotionJpeg stream case does by starting at
  // family 130.
  for (const ChipId chip : std::span(kChips).subspan(1)) {
    SCOPED_TRACE(testing::PrintToString(chip));
    options.chip = chip;
    // YUY2 keeps the 4:2:2 chroma of the stream, so this picture must be exact. The NV12 target of
    // the next check has half as many chroma rows, so only a likeness of 20 dB can be asked of it.
    EXPECT_THAT(DecodeAlone(FirstPictureOf(file), {Format::Yuy2, 96, 64}), SamePixels(expected));
    EXPECT_THAT(Decode(file).at(0), PsnrAtLeast(expected, 20));
    Stop();
  }
}

// The driver completes such a frame with the standard's tables, which the engine then finds in the bitstream.
TEST_F(DecodeRoadTest, JpegWithoutHuffmanTablesDecodesLikeTheOriginal) {
  const StreamFile file("mjpeg", {"mjpeg", "huffman=default", "yuvj420p", 96, 64, 3});
  const sim::ByteVector whole = file.Read();
  sim::ByteVector stripped;
  for (size_t at = 0; at < whole.size();) {
    // Entropy-coded data never holds this marker, since a 0xFF there is followed by 0 or a restart code.
    if (whole[at] == 0xFF && at + 3 < whole.size() && whole[at + 1] == 0xC4) {
      // The two bytes after the marker hold the segment's length, high byte first, which counts
      // themselves but not the marker. A length of 0x01A2 is 418, so the step is 420 bytes.
      at += 2 + (whole[at + 2] << 8 | whole[at + 3]);
      continue;
    }
    stripped.push_back(whole[at++]);
  }
  // Makes sure that tables were in fact removed, or the test would only decode the original again.
  ASSERT_LT(stripped.size(), whole.size());
  const StreamFile bare("mjpeg");
  bare.Write(stripped);
  // Taken from the untouched file, so the stripped one is measured against pictures made with the
  // stream's own tables.
  const std::vector<Picture> expected = sim::DecodeInSoftware(file.Path());
  for (const ChipId chip : std::span(kChips).subspan(1)) {
    SCOPED_TRACE(testing::PrintToString(chip));
    options.chip = chip;
    ExpectPictures(bare, expected);
    Stop();
  }
}

// Into the second path's target of each depth, in both forms of submission.
TEST_F(DecodeRoadTest, DownsamplingGivesASmallerLikeness) {
  struct Case {
    const char* extension;
    StreamRecipe recipe;
    Format target;
    std::vector<ChipId> chips;
  };
  const Case cases[] = {
      {"264", {.encoder = "libx264", .width = 192, .height = 128, .frames = 1}, Format::Nv12, {{142, 1}}},
      {"265", {"libx265", kQuietHevc, "yuv420p10le", 192, 128, 1}, Format::P010, {{142, 1}, {143, 40}}},
  };
  for (const Case& c : cases) {
    const StreamFile file(c.extension, c.recipe);
    // The reference is the full software picture scaled to 96 by 64 and converted to the target's
    // format. The engine's scaler need not round or filter alike, so the match is by PSNR and not
    // by pixel.
    const Picture expected = sim::DecodeInSoftware(file.Path()).at(0).Converted(c.target, 96, 64);
    for (const ChipId chip : c.chips) {
      SCOPED_TRACE(std::string(c.extension) + " on " + testing::PrintToString(chip));
      options.chip = chip;
      // A target 96 wide is narrower than the 192 of the stream, which is what makes DecodeAlone
      // turn on downsampling.
      EXPECT_THAT(DecodeAlone(FirstPictureOf(file), {c.target, 96, 64}), PsnrAtLeast(expected, 34));
      Stop();
    }
  }
}

}  // namespace
}  // namespace zyl::test
