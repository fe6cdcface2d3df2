#include <gmock/gmock.h>

#include <map>
#include <mutex>
#include <random>
#include <string>

#include "core/config/device_caps_info.h"
#include "core/resource_collector.h"
#include "encode/h264_stream.h"
#include "encode/legacy/legacy_rig.h"
#include "sim/engines/encode/lanth_engine.h"
#include "support/lavfi.h"
#include "vp/filters/base/work_surface.h"

namespace zyl::test {
namespace {

constexpr uint32_t kWidth = 176;
constexpr uint32_t kHeight = 100;  // not whole macroblocks: the stream crops

class FullEncoder : public LegacyEncoderRig, public testing::WithParamInterface<ChipId> {
 protected:
  FullEncoder() : LegacyEncoderRig(kWidth, kHeight) { options.chip = GetParam(); }
};

TEST_P(FullEncoder, StreamsDecodeToTheEnginesReconstruction) {
  Open();
  const Clip clip = Generated("testsrc2=size=176x100:rate=30", 20);
  EncodeClip(clip);
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::vector<Picture> decoded = Decode(stream);
  const std::vector<Picture> expected = Reconstructions();
  ASSERT_EQ(decoded.size(), clip.size());
  ASSERT_EQ(expected.size(), clip.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decoded[i].Bytes().size(), expected[i].Bytes().size());
    EXPECT_TRUE(std::ranges::equal(decoded[i].Bytes(), expected[i].Bytes())) << "picture " << i;
    EXPECT_GT(Psnr(decoded[i], clip[i]), 30) << "picture " << i;
  }
  EXPECT_EQ(types.front(), 1u);
  // Each reference that leaves the full set of reference frames is named by a memory-management operation.
  EXPECT_THAT(TraceHeaders(stream), testing::HasSubstr("memory_management_control_operation"));
}

TEST_P(FullEncoder, ReInitialisingStartsASessionOfTheNewSizeOnTheSameRing) {
  Open();
  EncodeClip(Generated("testsrc2=size=176x100:rate=30", 4));
  const LanthReInitRecord record{.kind = 1,
                                 .width = 128,
                                 .height = 64,
                                 .profile = 77,
                                 .level = 30,
                                 .numerator = 30,
                                 .denominator = 1,
                                 .preset = 5};
  EXPECT_EQ(encoder->ReInitialize(device(), {.kind = 2}), LanthStatus::Fail);
  EXPECT_TRUE(encoder->IsInitialized());
  ASSERT_EQ(encoder->ReInitialize(device(), record), LanthStatus::Ok);
  EXPECT_EQ(encoder->GetSetup().width, 128u);
  EncodeClip(Generated("testsrc2=size=128x64:rate=30", 4));
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::vector<Picture> decoded = Decode(stream);
  ASSERT_EQ(decoded.size(), 8u);
  EXPECT_EQ(decoded[3].Width(), kWidth);
  EXPECT_EQ(decoded[4].Width(), 128u);
  EXPECT_EQ(decoded[7].Height(), 64u);
  EXPECT_EQ(types[4], 1u) << "the new session opens with an IDR picture";

  // A size that the engine cannot code leaves the encoder closed.
  EXPECT_EQ(encoder->ReInitialize(device(), LanthReInitRecord{record.kind, 16, 16}), LanthStatus::Fail);
  EXPECT_FALSE(encoder->IsInitialized());
}

// Under a rate with timing, a picture that asks for the timing messages starts a buffering period without the
// parameter sets, and one that asks for the parameter sets gets them without a new buffering period.
TEST_P(FullEncoder, APictureAsksForTheTimingMessagesAndTheParameterSetsApart) {
  Open();
  LanthConfiguration configuration;
  ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
  configuration.sections = lanth_section::Rates(0);
  auto& rates = configuration.rates[0];
  rates[layer_rates::kMethod] = 3;
  rates[layer_rates::kTarget] = rates[layer_rates::kPeak] = rates[layer_rates::kBufferSize] = 1'500'000;
  rates[layer_rates::kFullness] = 48;
  ASSERT_EQ(encoder->UpdateConfig(device(), configuration), LanthStatus::Ok);
  const Clip clip = Generated("testsrc2=size=176x100:rate=30", 5);
  const LanthPictureParameters asks[] = {{}, {}, {.timingHeaders = 1}, {}, {.headers = 1}};
  for (size_t n = 0; n < clip.size(); ++n) {
    SurfacePtr surface = Upload(clip[n]);
    ASSERT_EQ(Encode(surface.get(), asks[n]), LanthStatus::Ok);
    Drain();
  }
  ASSERT_EQ(Encode(nullptr, {.flush = 1}), LanthStatus::Ok);
  Drain();
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::string trace = TraceHeaders(stream);
  constexpr int kSps = 7, kPps = 8, kSei = 6, kIdrSlice = 5, kSlice = 1;
  EXPECT_THAT(TracedValues(trace, "nal_unit_type"),
              testing::ElementsAre(kSps, kPps, kSei, kIdrSlice, kSei, kSlice, kSei, kSlice, kSei, kSlice, kSps, kPps,
                                   kSei, kSlice));
  constexpr int kBufferingPeriod = 0, kPictureTiming = 1;
  EXPECT_THAT(TracedValues(trace, "last_payload_type_byte"),
              testing::ElementsAre(kBufferingPeriod, kPictureTiming, kPictureTiming, kBufferingPeriod, kPictureTiming,
                                   kPictureTiming, kPictureTiming));
  EXPECT_THAT(TracedValues(trace, "cpb_removal_delay"), testing::ElementsAre(0, 2, 0, 2, 4));
}

INSTANTIATE_TEST_SUITE_P(On, FullEncoder, testing::Values(ChipId{110, 20}, ChipId{130, 20}, ChipId{141, 1}), ChipName);

void ExpectEqual(const std::vector<Picture>& decoded, const std::vector<Picture>& expected) {
  ASSERT_EQ(decoded.size(), expected.size());
  for (size_t i = 0; i < decoded.size(); ++i)
    EXPECT_TRUE(std::ranges::equal(decoded[i].Bytes(), expected[i].Bytes())) << "picture " << i;
}

// Output types of the pictures in decode order.
constexpr uint32_t kIdr = 1, kP = 3, kB = 4;

struct GroupCase {
  ChipId chip;
  uint32_t bPictures;
  bool cabac;
  std::vector<uint32_t> decodeOrder;  // of twelve pictures, the last ones sent by the flush
};

class BPictures : public LegacyEncoderRig, public testing::WithParamInterface<GroupCase> {
 protected:
  BPictures() : LegacyEncoderRig(kWidth, kHeight) { options.chip = GetParam().chip; }

  void Configure(uint32_t bPictures, bool cabac) {
    LanthConfiguration configuration;
    ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
    configuration.sections = lanth_section::kPictureControl;
    configuration.pictureControl[picture_control::kBPictures] = bPictures;
    configuration.pictureControl[picture_control::kEntropy] = cabac;
    ASSERT_EQ(encoder->UpdateConfig(device(), configuration), LanthStatus::Ok);
  }
};

TEST_P(BPictures, DecodeInTheInputOrderToTheEnginesReconstruction) {
  Open();
  Configure(GetParam().bPictures, GetParam().cabac);
  const Clip clip = Generated("testsrc2=size=176x100:rate=30", 12);
  EncodeClip(clip);
  EXPECT_EQ(types, GetParam().decodeOrder);
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::vector<Picture> decoded = Decode(stream);
  ExpectEqual(decoded, Reconstructions(true));
  ExpectTheInputOrder(decoded, clip);
}

const std::vector<uint32_t> kOneB = {kIdr, kP, kB, kP, kB, kP, kB, kP, kB, kP, kB, kP};
const std::vector<uint32_t> kTwoB = {kIdr, kP, kB, kB, kP, kB, kB, kP, kB, kB, kP, kB};

INSTANTIATE_TEST_SUITE_P(Groups, BPictures,
                         testing::Values(GroupCase{{130, 20}, 1, false, kOneB}, GroupCase{{130, 20}, 2, true, kTwoB},
                                         GroupCase{{141, 1}, 1, true, kOneB}, GroupCase{{141, 1}, 2, false, kTwoB}),
                         [](const auto& info) {
                           return ChipName(testing::TestParamInfo<ChipId>(info.param.chip, info.index)) + "_" +
                                  std::to_string(info.param.bPictures) + "B" + (info.param.cabac ? "Cabac" : "Cavlc");
                         });

// A call without a picture is a flush only when one of its two flush bytes is set: without, it is refused, sends
// nothing and keeps no picture of the pool, however often it comes; with either, the held pictures go.
TEST_P(BPictures, ACallWithoutAPictureFlushesOnlyWhenItAsksTo) {
  Open();
  Configure(2, GetParam().cabac);
  const Clip clip = Generated("testsrc2=size=176x100:rate=30", 5);
  const auto encode = [&](const Picture& picture) {
    SurfacePtr surface = Upload(picture);
    ASSERT_EQ(Encode(surface.get()), LanthStatus::Ok);
    Drain();
  };
  encode(clip[0]);
  for (const LanthPictureParameters flush : {LanthPictureParameters{.flush = 1}, {.flushContent = 1}}) {
    SCOPED_TRACE(flush.flush != 0 ? "byte 13" : "byte 14");
    const size_t before = types.size();
    encode(clip[types.size()]);
    encode(clip[types.size() + 1]);
    ASSERT_EQ(types.size(), before) << "both wait as B pictures";
    for (int n = 0; n < 40; ++n) ASSERT_EQ(Encode(nullptr), LanthStatus::Fail) << n;
    Drain();
    EXPECT_EQ(types.size(), before) << "the refused calls sent nothing";
    ASSERT_EQ(Encode(nullptr, flush), LanthStatus::Ok);
    Drain();
    EXPECT_EQ(types.size(), before + 2);
  }
  EXPECT_EQ(StrictDecodeMessages(stream), "");
}

// A picture with a converted input goes at once as a P picture, where the B pictures would have held it back, and
// anchors those that wait; the stream decodes in the input order to the engine's reconstruction.
TEST_P(BPictures, AConvertedInputGoesAtOnceAsAPPicture) {
  Open();
  Configure(2, GetParam().cabac);
  const Clip clip = Generated("testsrc2=size=176x100:rate=30", 8);
  for (size_t i = 0; i < clip.size(); ++i) {
    const SurfacePtr surface = Upload(clip[i]);
    LanthPictureParameters parameters;
    const LanthEncodeItem items[] = {{lanth_item::kPicture, reinterpret_cast<uintptr_t>(&parameters)},
                                     {lanth_item::kInput, reinterpret_cast<uintptr_t>(surface.get())},
                                     {lanth_item::kConvertedInput, reinterpret_cast<uintptr_t>(surface.get())}};
    uint32_t id = 0;
    ASSERT_EQ(encoder->Encode(device(), std::span(items).first(i % 4 == 1 ? 3 : 2), id), LanthStatus::Ok);
    Drain();
  }
  ASSERT_EQ(Encode(nullptr, {.flush = 1}), LanthStatus::Ok);
  Drain();
  EXPECT_EQ(types, (std::vector<uint32_t>{kIdr, kP, kP, kB, kB, kP, kP, kB}));
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::vector<Picture> decoded = Decode(stream);
  ExpectEqual(decoded, Reconstructions(true));
  ExpectTheInputOrder(decoded, clip);
}

// Long-term marks, the memory-management commands that go with them, and a reset that leaves only long-term
// references: the references that the pictures then name are not the ones that the default lists put first.
class LongTermReferences : public LegacyEncoderRig, public testing::WithParamInterface<std::tuple<ChipId, bool>> {
 protected:
  LongTermReferences() : LegacyEncoderRig(kWidth, kHeight) { options.chip = std::get<0>(GetParam()); }
};

TEST_P(LongTermReferences, DecodeToTheEnginesReconstruction) {
  Open({.longTermOn = 1, .longTermCount = 2});
  LanthConfiguration configuration;
  ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
  configuration.sections = lanth_section::kPictureControl;
  configuration.pictureControl[picture_control::kEntropy] = std::get<1>(GetParam());
  ASSERT_EQ(encoder->UpdateConfig(device(), configuration), LanthStatus::Ok);
  const Clip clip = Generated("testsrc2=size=176x100:rate=30", 14);
  std::map<uint32_t, LanthPictureParameters> marks = {
      {2, {.longTermUse = 1, .longTermIndex = 0}},
      {5, {.longTermUse = 1, .longTermIndex = 1}},
      // The short-term pictures go: this one predicts from the long-term picture latest in output order, which its
      // default list puts behind the short-term ones and the other long-term one.
      {7, {.longTermReset = 1, .longTermMask = 3}},
      {9, {.longTermUse = 1, .longTermIndex = 0}},  // the index passes to a newer picture, now latest
      {12, {.longTermReset = 1, .longTermMask = 3}},
  };
  for (uint32_t n = 0; n < clip.size(); ++n) {
    SurfacePtr surface = Upload(clip[n]);
    ASSERT_EQ(Encode(surface.get(), marks[n]), LanthStatus::Ok) << "picture " << n;
    Drain();
  }
  ASSERT_EQ(Encode(nullptr, {.flush = 1}), LanthStatus::Ok);
  Drain();
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::vector<Picture> decoded = Decode(stream);
  ExpectEqual(decoded, Reconstructions());
  ExpectTheInputOrder(decoded, clip);
  // The marks reached the stream: ffmpeg's trace shows them.
  const std::string trace = TraceHeaders(stream);
  EXPECT_THAT(trace, testing::HasSubstr("long_term_frame_idx"));
  EXPECT_THAT(trace, testing::HasSubstr("long_term_pic_num"));
}

INSTANTIATE_TEST_SUITE_P(On, LongTermReferences,
                         testing::Combine(testing::Values(ChipId{110, 20}, ChipId{130, 20}, ChipId{141, 1}),
                                          testing::Bool()),
                         [](const auto& info) {
                           return ChipName(testing::TestParamInfo<ChipId>(std::get<0>(info.param), info.index)) +
                                  (std::get<1>(info.param) ? "_Cabac" : "_Cavlc");
                         });

// Field pictures: each frame of the input goes in as its top field, then its bottom field; B fields predict from the
// fields of their parity of the frames on either side, and a second field of a P frame from the field of its parity
// before. The decoded frames hold, row for row, the fields that the engine reconstructed.
struct FieldCase {
  ChipId chip;
  uint32_t bPictures;  // fields
  bool cabac;
  bool hrd = false;  // constant bit rate, with the timing messages
};

class Fields : public LegacyEncoderRig, public testing::WithParamInterface<FieldCase> {
 protected:
  static constexpr uint32_t kFrameHeight = 144;
  Fields() : LegacyEncoderRig(kWidth, kFrameHeight) { options.chip = GetParam().chip; }
};

TEST_P(Fields, DecodeToTheEnginesReconstruction) {
  Open({.interlaced = 1});
  LanthConfiguration configuration;
  ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
  configuration.sections = lanth_section::kPictureControl;
  configuration.pictureControl[picture_control::kBPictures] = GetParam().bPictures;
  configuration.pictureControl[picture_control::kEntropy] = GetParam().cabac;
  if (GetParam().hrd) {
    configuration.sections |= lanth_section::Rates(0);
    auto& rates = configuration.rates[0];
    rates[layer_rates::kMethod] = 3;
    rates[layer_rates::kTarget] = rates[layer_rates::kPeak] = rates[layer_rates::kBufferSize] = 1'500'000;
    rates[layer_rates::kFullness] = 48;
  }
  ASSERT_EQ(encoder->UpdateConfig(device(), configuration), LanthStatus::Ok);
  const Clip clip = Generated("testsrc2=size=176x144:rate=30", 9);
  for (const Picture& frame : clip) {
    SurfacePtr surface = Upload(frame);
    for (uint32_t structure : {2u, 3u}) ASSERT_EQ(Encode(surface.get(), {.structure = structure}), LanthStatus::Ok);
    Drain();
  }
  ASSERT_EQ(Encode(nullptr, {.flush = 1}), LanthStatus::Ok);
  Drain();
  // Nine frames: an IDR frame, then anchors with no, one or two B frames before each, the last anchor the flush's.
  const std::map<uint32_t, long> bFields = {{0, 0}, {2, 8}, {4, 10}};
  EXPECT_EQ(std::ranges::count(types, kB), bFields.at(GetParam().bPictures));
  EXPECT_EQ(StrictDecodeMessages(stream, true), "");
  const std::string trace = TraceHeaders(stream);
  EXPECT_THAT(trace, testing::HasSubstr("bottom_field_flag"));
  // Past three reference frames, the first field of each anchor forgets both fields of the oldest.
  EXPECT_THAT(trace, testing::HasSubstr("memory_management_control_operation"));
  if (GetParam().hrd) {
    // A field lasts a tick: each leaves the buffer a tick after the one before, and is shown at its place in the
    // input, one frame late.
    EXPECT_THAT(TracedValues(trace, "cpb_removal_delay_length_minus1"), testing::Each(23));
    EXPECT_THAT(TracedValues(trace, "time_offset_length"), testing::Each(24));
    const std::vector<int64_t> removal = TracedValues(trace, "cpb_removal_delay");
    const std::vector<int64_t> output = TracedValues(trace, "dpb_output_delay");
    const std::scoped_lock lock(mutex);
    ASSERT_EQ(removal.size(), reconstructions.size());
    ASSERT_EQ(output.size(), reconstructions.size());
    for (size_t i = 0; i < removal.size(); ++i) {
      EXPECT_EQ(removal[i], static_cast<int64_t>(i)) << "field " << i;
      EXPECT_EQ(removal[i] + output[i], reconstructions[i].pictureOrder / 2 + 2) << "field " << i;
    }
  }

  const std::vector<Picture> decoded = Decode(stream);
  ASSERT_EQ(decoded.size(), clip.size());
  ExpectTheInputOrder(decoded, clip);
  const std::scoped_lock lock(mutex);
  ASSERT_EQ(reconstructions.size(), 2 * clip.size());
  for (const sim::EncodedPicture& field : reconstructions) {
    ASSERT_TRUE(field.field);
    // Order counts go in twos from field to field of the input.
    const uint32_t n = field.pictureOrder / 2, parity = n % 2;
    const sim::PictureView view = decoded[n / 2].View();
    size_t differences = 0;
    for (uint32_t y = 0; y < kFrameHeight / 2; ++y) {
      differences += !std::equal(field.luma.begin() + y * field.width, field.luma.begin() + y * field.width + kWidth,
                                 view.planes[0].Row(2 * y + parity));
      if (y < kFrameHeight / 4)
        differences += !std::equal(field.chroma.begin() + y * field.width,
                                   field.chroma.begin() + y * field.width + kWidth, view.planes[1].Row(2 * y + parity));
    }
    EXPECT_EQ(differences, 0u) << "field " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(On, Fields,
                         testing::Values(FieldCase{{110, 20}, 0, true}, FieldCase{{130, 20}, 2, false},
                                         FieldCase{{141, 1}, 2, true}, FieldCase{{141, 1}, 4, false},
                                         FieldCase{{141, 1}, 2, false, true}),
                         [](const auto& info) {
                           return ChipName(testing::TestParamInfo<ChipId>(info.param.chip, info.index)) + "_" +
                                  std::to_string(info.param.bPictures) + "BFields" +
                                  (info.param.cabac ? "Cabac" : "Cavlc") + (info.param.hrd ? "Hrd" : "");
                         });

// A 4:2:0 stream crops its height in whole chroma rows of each field, so no stream can hold another height; and a
// picture is either a frame or a field, so an interlace value beyond 1 is refused too.
TEST_F(LegacyRig, HeightsThatNoStreamCanCropAreRefused) {
  struct Case {
    uint32_t height;
    uint32_t interlaced;
    LanthStatus status;
  };
  for (const Case& c : {Case{90, 0, LanthStatus::Ok}, Case{91, 0, LanthStatus::Fail}, Case{92, 1, LanthStatus::Ok},
                        Case{90, 1, LanthStatus::Fail}, Case{92, 2, LanthStatus::Fail}}) {
    auto encoder = std::make_unique<LANTHEncoderH264Full>(LanthFullSetup{.width = 176,
                                                                         .height = c.height,
                                                                         .numerator = 30,
                                                                         .denominator = 1,
                                                                         .profile = 77,
                                                                         .level = 30,
                                                                         .interlaced = c.interlaced});
    EXPECT_EQ(encoder->Initialize(device()), c.status) << c.height << (c.interlaced ? " fields" : "");
    EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
  }
}

// The pictures above 921,600 pixels take the engine's faster clocks; the reference frames asked for must hold the
// long-term ones and one more, and no more than the sixteen that a stream may hold.
TEST_F(LegacyRig, TheClockModeAndTheReferenceFramesFollowTheSession) {
  struct Case {
    uint32_t width, height, referenceFrames, longTermCount;
    LanthStatus status;
    uint32_t clockMode;
  };
  for (const Case& c : {Case{1280, 720, 0, 0, LanthStatus::Ok, 3}, Case{1280, 736, 0, 0, LanthStatus::Ok, 4},
                        Case{176, 144, 2, 2, LanthStatus::Fail, 3}, Case{176, 144, 3, 2, LanthStatus::Ok, 3},
                        Case{176, 144, 16, 0, LanthStatus::Ok, 3}, Case{176, 144, 17, 0, LanthStatus::Fail, 3}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.referenceFrames) +
                 " references " + std::to_string(c.longTermCount) + " long-term");
    auto encoder = std::make_unique<LANTHEncoderH264Full>(LanthFullSetup{.width = c.width,
                                                                         .height = c.height,
                                                                         .numerator = 30,
                                                                         .denominator = 1,
                                                                         .profile = 77,
                                                                         .level = 40,
                                                                         .referenceFrames = c.referenceFrames,
                                                                         .longTermOn = c.longTermCount != 0,
                                                                         .longTermCount = c.longTermCount});
    EXPECT_EQ(encoder->Initialize(device()), c.status);
    EXPECT_EQ(encoder->GetClockMode(), c.clockMode);
    EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
  }
}

// Long-term references need a progressive stream and a count of them, and are either on (1) or off (0).
TEST_F(LegacyRig, LongTermReferencesNeedFramesAndACount) {
  struct Case {
    uint32_t interlaced, longTermCount;
    LanthStatus status;
    uint32_t longTermOn = 1;
  };
  for (const Case& c : {Case{0, 2, LanthStatus::Ok}, Case{0, 0, LanthStatus::Fail}, Case{1, 2, LanthStatus::Fail},
                        Case{0, 2, LanthStatus::Fail, 2}}) {
    auto encoder = std::make_unique<LANTHEncoderH264Full>(LanthFullSetup{.width = 176,
                                                                         .height = 144,
                                                                         .numerator = 30,
                                                                         .denominator = 1,
                                                                         .profile = 77,
                                                                         .level = 30,
                                                                         .interlaced = c.interlaced,
                                                                         .referenceFrames = 4,
                                                                         .longTermOn = c.longTermOn,
                                                                         .longTermCount = c.longTermCount});
    EXPECT_EQ(encoder->Initialize(device()), c.status) << c.interlaced << " " << c.longTermCount << " " << c.longTermOn;
    EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
  }
}

// A preset other than 1, 5 and 10 is the balanced one, 5: its buffer size and its motion search.
TEST_F(LegacyRig, APresetOfNoKindIsTheBalancedOne) {
  const struct {
    uint32_t preset, bufferSize, searchWord13, searchWord16;
  } cases[] = {{1, 5'000'000, 126, 0}, {5, 10'000'000, 120, 1}, {7, 10'000'000, 120, 1}, {0, 10'000'000, 120, 1}};
  for (const auto& c : cases) {
    auto encoder = std::make_unique<LANTHEncoderH264Full>(LanthFullSetup{.width = 176,
                                                                         .height = 144,
                                                                         .numerator = 30,
                                                                         .denominator = 1,
                                                                         .profile = 77,
                                                                         .level = 30,
                                                                         .preset = c.preset});
    ASSERT_EQ(encoder->Initialize(device()), LanthStatus::Ok) << c.preset;
    LanthConfiguration configuration;
    ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
    EXPECT_EQ(configuration.rates[0][layer_rates::kBufferSize], c.bufferSize) << c.preset;
    EXPECT_EQ(configuration.motionSearch[13], c.searchWord13) << c.preset;
    EXPECT_EQ(configuration.motionSearch[16], c.searchWord16) << c.preset;
    EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
  }
}

// An engine that codes B pictures takes up to 64 of them between references.
// Of 99 macroblocks: a longer slice is cut to the frame, a refresh needs a size within it and no B pictures, words
// 20, 21 and 23 keep to their sets, and at most 64 B pictures are allowed (none when word 31 is 2).
TEST_F(LegacyRig, ThePictureControlIsCheckedWordByWord) {
  options.chip = {130, 20};
  auto encoder = std::make_unique<LANTHEncoderH264Full>(
      LanthFullSetup{.width = 176, .height = 144, .numerator = 30, .denominator = 1, .profile = 77, .level = 30});
  ASSERT_EQ(encoder->Initialize(device()), LanthStatus::Ok);
  using namespace picture_control;
  using Words = std::vector<std::pair<uint32_t, uint32_t>>;
  struct Case {
    Words set;
    LanthStatus status;
    Words after = {};
  };
  const Case cases[] = {
      {{{kBPictures, 64}}, LanthStatus::Ok},
      {{{kBPictures, 65}}, LanthStatus::Fail},
      {{{kPictureOption, 2}, {kBPictures, 3}}, LanthStatus::Ok, {{kBPictures, 0}}},
      {{{kSliceSize, 99}}, LanthStatus::Ok, {{kSliceSize, 99}}},
      {{{kSliceSize, 100}}, LanthStatus::Ok, {{kSliceSize, 99}}},
      {{{kSliceSize, 0}}, LanthStatus::Ok, {{kSliceSize, 0}}},
      {{{kRefreshMode, 1}, {kRefreshSize, 99}}, LanthStatus::Ok},
      {{{kRefreshMode, 1}, {kRefreshSize, 100}}, LanthStatus::Fail},
      {{{kRefreshMode, 1}, {kRefreshSize, 0}}, LanthStatus::Fail},
      {{{kRefreshMode, 2}, {kRefreshSize, 100}}, LanthStatus::Fail},
      {{{kRefreshMode, 1}, {kRefreshSize, 8}, {kBPictures, 1}}, LanthStatus::Fail},
      {{{kWord20, 2}}, LanthStatus::Ok},
      {{{kWord20, 1}}, LanthStatus::Fail},
      {{{kWord20, 3}}, LanthStatus::Fail},
      {{{kWord21, 31}}, LanthStatus::Ok},
      {{{kWord21, 32}}, LanthStatus::Fail},
      {{{kWord23, 4}}, LanthStatus::Ok},
      {{{kWord23, 2}}, LanthStatus::Fail},
  };
  for (const Case& c : cases) {
    LanthConfiguration configuration;
    ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
    configuration.sections = lanth_section::kPictureControl;
    std::string name;
    for (const auto& [word, value] : c.set) {
      configuration.pictureControl[word] = value;
      name += std::to_string(word) + "=" + std::to_string(value) + " ";
    }
    EXPECT_EQ(encoder->ValidateConfig(device(), configuration), c.status) << name;
    for (const auto& [word, value] : c.after) EXPECT_EQ(configuration.pictureControl[word], value) << name;
  }
  // A change takes refresh modes up to 2 only.
  for (const auto& [mode, status] : {std::pair{1u, LanthStatus::Ok}, {3u, LanthStatus::Fail}}) {
    LanthConfiguration configuration;
    ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
    configuration.sections = lanth_section::kPictureControl;
    configuration.pictureControl[kRefreshMode] = mode;
    configuration.pictureControl[kRefreshSize] = 8;
    EXPECT_EQ(encoder->UpdateConfig(device(), configuration), status) << "refresh mode " << mode;
  }
  EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
}

// Each long-term reference takes a reference frame and the short-term references need one more; the clock mode
// turns at 921,600 pixels, 1,280 x 720 being the largest of the lighter modes.
TEST_F(LegacyRig, TheSessionBoundsOfReferencesAndClockMode) {
  for (const auto& [references, status] : {std::pair{2u, LanthStatus::Fail}, {3u, LanthStatus::Ok}}) {
    LANTHEncoderH264Full encoder({.width = 176,
                                  .height = 144,
                                  .numerator = 30,
                                  .denominator = 1,
                                  .profile = 77,
                                  .level = 30,
                                  .referenceFrames = references,
                                  .longTermOn = 1,
                                  .longTermCount = 2});
    EXPECT_EQ(encoder.Initialize(device()), status) << references;
    if (status == LanthStatus::Ok) EXPECT_EQ(encoder.Release(device()), LanthStatus::Ok);
  }
  for (const auto& [height, clientFlag, mode] :
       {std::tuple{720u, false, 3u}, {736u, false, 4u}, {720u, true, 1u}, {736u, true, 2u}}) {
    const LANTHEncoderH264Full encoder({.width = 1280, .height = height, .clientFlag = clientFlag});
    EXPECT_EQ(encoder.GetClockMode(), mode) << height << (clientFlag ? " with the client flag" : "");
  }
}

// A rate-control change is corrected as it is checked: the fullness stops at 64 64ths, the two signed values at
// -51 and 51, a group size of 0 becomes 1,024, method 3 has its peak at the target and method 4 has it raised to the
// target. (The full encoder's list has neither 1 nor 2, which would become these two.)
TEST_F(LegacyRig, RateControlChangesAreCorrectedAsTheyAreChecked) {
  auto encoder = std::make_unique<LANTHEncoderH264Full>(
      LanthFullSetup{.width = 176, .height = 144, .numerator = 30, .denominator = 1, .profile = 77, .level = 30});
  ASSERT_EQ(encoder->Initialize(device()), LanthStatus::Ok);
  using namespace layer_rates;
  struct Case {
    uint32_t method, target, peak, fullness, groupSize;
    int32_t offsetA, offsetB;
    uint32_t method2, peak2, fullness2, groupSize2;
    int32_t offsetA2, offsetB2;
  };
  const Case cases[] = {
      {3, 5'000'000, 4'000'000, 80, 0, -60, 60, 3, 5'000'000, 64, 1024, -51, 51},
      {4, 5'000'000, 4'000'000, 64, 512, 51, -51, 4, 5'000'000, 64, 512, 51, -51},
      {4, 5'000'000, 6'000'000, 63, 512, 3, 2, 4, 6'000'000, 63, 512, 3, 2},
  };
  for (const Case& c : cases) {
    LanthConfiguration configuration;
    ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
    configuration.sections = lanth_section::Rates(0);
    auto& r = configuration.rates[0];
    r[kMethod] = c.method;
    r[kTarget] = c.target;
    r[kPeak] = c.peak;
    r[kFullness] = c.fullness;
    r[kGroupSize] = c.groupSize;
    r[kOffsetA] = static_cast<uint32_t>(c.offsetA);
    r[kOffsetB] = static_cast<uint32_t>(c.offsetB);
    ASSERT_EQ(encoder->ValidateConfig(device(), configuration), LanthStatus::Ok) << c.method;
    EXPECT_EQ(r[kMethod], c.method2);
    EXPECT_EQ(r[kPeak], c.peak2);
    EXPECT_EQ(r[kFullness], c.fullness2);
    EXPECT_EQ(r[kGroupSize], c.groupSize2);
    EXPECT_EQ(static_cast<int32_t>(r[kOffsetA]), c.offsetA2);
    EXPECT_EQ(static_cast<int32_t>(r[kOffsetB]), c.offsetB2);
  }
  // A rate of fewer than one frame a second is refused, one of exactly one is not.
  for (const auto& [numerator, denominator, status] : {std::tuple{1u, 1u, LanthStatus::Ok},
                                                       {1001u, 1001u, LanthStatus::Ok},
                                                       {1000u, 1001u, LanthStatus::Fail},
                                                       {0u, 1u, LanthStatus::Fail},
                                                       {30u, 0u, LanthStatus::Fail}}) {
    LanthConfiguration configuration;
    ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
    configuration.sections = lanth_section::Rates(0);
    configuration.rates[0][kNumerator] = numerator;
    configuration.rates[0][kDenominator] = denominator;
    EXPECT_EQ(encoder->ValidateConfig(device(), configuration), status) << numerator << "/" << denominator;
  }
  EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
}

// What the engine reads of a configuration change: the refresh mode of picture control by its code, section 11 with
// its four fixed words behind it, and the picture timing of a new frame rate.
TEST_F(LegacyRig, ConfigurationRecordsCarryTheEnginesCodes) {
  std::mutex mutex;
  std::vector<std::vector<uint32_t>> buffers;
  machine().GetEncodeEngine().SetLanthBufferListener([&](const sim::Submission& submission) {
    const std::scoped_lock lock(mutex);
    buffers.emplace_back(submission.Words().begin(), submission.Words().end());
  });
  auto encoder = std::make_unique<LANTHEncoderH264Full>(
      LanthFullSetup{.width = 176, .height = 144, .numerator = 30, .denominator = 1, .profile = 77, .level = 30});
  ASSERT_EQ(encoder->Initialize(device()), LanthStatus::Ok);
  const auto sent = [&](uint32_t id) {
    const std::scoped_lock lock(mutex);
    std::vector<uint32_t> payload;
    for (const auto& words : buffers)
      for (const Package& package : PackagesOf(words))
        if (package.id == id) payload = package.payload;
    return payload;
  };
  const auto update = [&](auto change) {
    LanthConfiguration configuration;
    ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
    change(configuration);
    ASSERT_EQ(encoder->UpdateConfig(device(), configuration), LanthStatus::Ok);
  };

  for (const auto& [mode, code] : {std::pair{0u, 0u}, {1u, 6u}}) {
    update([mode](LanthConfiguration& c) {
      c.sections = lanth_section::kPictureControl;
      c.pictureControl[picture_control::kRefreshMode] = mode;
      c.pictureControl[picture_control::kRefreshSize] = 11;
    });
    const std::vector<uint32_t> picture = sent(0x04000002);
    ASSERT_EQ(picture.size(), 27u);
    EXPECT_EQ(picture[12], code) << "refresh mode " << mode;
  }

  // The first change sent the defaults that waited with it, the video usability information among them.
  const std::vector<uint32_t> vui = sent(0x04000009);
  ASSERT_EQ(vui.size(), 134u);
  EXPECT_EQ(vui[7], 5u);
  EXPECT_THAT(std::vector(vui.begin() + 10, vui.begin() + 13), testing::Each(2u));
  EXPECT_EQ(vui[lanth_vui::kBitRateScale], 4u);
  EXPECT_EQ(vui[lanth_vui::kCpbSizeScale], 6u);
  EXPECT_THAT(std::vector(vui.begin() + 120, vui.begin() + 124), testing::ElementsAre(23, 23, 23, 24))
      << "the four delay lengths";
  EXPECT_THAT(std::vector(vui.begin() + 127, vui.begin() + 132), testing::ElementsAre(1, 2, 1, 16, 16));

  update([](LanthConfiguration& c) { c.sections = lanth_section::kSection11; });
  const std::vector<uint32_t> section11 = sent(0x04000008);
  ASSERT_EQ(section11.size(), 17u);
  EXPECT_THAT(std::vector(section11.begin() + 13, section11.end()), testing::ElementsAre(1, 4, 5, 5));

  update([](LanthConfiguration& c) {
    c.sections = lanth_section::Rates(0);
    c.rates[0][layer_rates::kMethod] = 4;  // constant QP has no timing to refresh
    c.rates[0][layer_rates::kNumerator] = 30000;
    c.rates[0][layer_rates::kDenominator] = 1001;
  });
  const std::vector<uint32_t> timing = sent(0x0400000B);
  ASSERT_EQ(timing.size(), 16u);
  EXPECT_EQ(timing[1], 3003u) << "ticks of 90 kHz in a frame";
  EXPECT_EQ(timing[7], 0x100u | 0x4 | 0x20 | 0x200 | 0x400) << "the flags of a rate over 1,001";
  EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
  machine().GetEncodeEngine().SetLanthBufferListener({});
}

// Each section from motion search on travels in its own package, word for word as the configuration holds it: the
// picture timing's words 7 to 9 cut to 22 bits and 10 to 12 to 17, section 11 with its four fixed words behind it.
TEST_F(LegacyRig, EachLaterSectionTravelsInItsPackageWordForWord) {
  std::mutex mutex;
  std::map<uint32_t, std::vector<uint32_t>> sent;  // by package id, the last payload
  machine().GetEncodeEngine().SetLanthBufferListener([&](const sim::Submission& submission) {
    const std::scoped_lock lock(mutex);
    for (const Package& package : PackagesOf({submission.Words().begin(), submission.Words().end()}))
      sent[package.id] = package.payload;
  });
  auto encoder = std::make_unique<LANTHEncoderH264Full>(
      LanthFullSetup{.width = 176, .height = 144, .numerator = 30, .denominator = 1, .profile = 77, .level = 30});
  ASSERT_EQ(encoder->Initialize(device()), LanthStatus::Ok);
  // The defaults go out with the first change; this one marks every later section but the audio word.
  LanthConfiguration c;
  ASSERT_EQ(encoder->GetConfig(c), LanthStatus::Ok);
  ASSERT_EQ(encoder->UpdateConfig(device(), c), LanthStatus::Ok);
  const auto fill = [](auto& words, uint32_t base) {
    for (uint32_t k = 0; k < words.size(); ++k) words[k] = base + k;
  };
  fill(c.motionSearch, 0x100);
  c.motionSearch[5] = 2;  // a search mode that the frame keeps
  fill(c.section11, 0x200);
  c.section12 = 0x300;
  fill(c.vui, 0x400);
  c.vui[lanth_vui::kCpbCount] = 0;  // one buffer, as the change keeps it
  fill(c.bufferingPeriod, 0x500);
  fill(c.pictureTiming, 0x600);
  for (uint32_t k = 7; k <= 12; ++k) c.pictureTiming[k] = 0xFFF00000 + k;
  fill(c.regions, 0x700);
  fill(c.section17, 0x800);
  c.section19 = 0x900;
  c.sections = 0xFFFFF & ~0x403FFu & ~lanth_section::kAudio;
  ASSERT_EQ(c.sections, 0xBFC00u);
  ASSERT_EQ(encoder->UpdateConfig(device(), c), LanthStatus::Ok);
  EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
  machine().GetEncodeEngine().SetLanthBufferListener({});

  EXPECT_EQ(sent[0x04000007], std::vector(c.motionSearch.begin(), c.motionSearch.end()));
  std::vector<uint32_t> section11(c.section11.begin(), c.section11.end());
  section11.insert(section11.end(), {1, 4, 5, 5});
  EXPECT_EQ(sent[0x04000008], section11);
  EXPECT_THAT(sent[0x04000001], testing::ElementsAre(0x300u));
  EXPECT_EQ(sent[0x04000009], std::vector(c.vui.begin(), c.vui.end()));
  EXPECT_EQ(sent[0x0400000A], std::vector(c.bufferingPeriod.begin(), c.bufferingPeriod.end()));
  std::vector<uint32_t> timing(c.pictureTiming.begin(), c.pictureTiming.end());
  for (uint32_t k = 7; k <= 9; ++k) timing[k] = 0x300000 + k;
  for (uint32_t k = 10; k <= 12; ++k) timing[k] = k;
  EXPECT_EQ(sent[0x0400000B], timing);
  EXPECT_EQ(sent[0x0400000C], std::vector(c.regions.begin(), c.regions.end()));
  EXPECT_THAT(sent[0x0400000D], testing::ElementsAre(0x800u, 0x801u));
  EXPECT_THAT(sent[0x05000010], testing::ElementsAre(0x900u));
}

// A picture-control change that gives a new key-frame period also sends the base layer's rates and the buffering
// period, whose word 1 is the new period; one that keeps the period sends neither.
TEST_F(LegacyRig, ANewKeyFramePeriodResendsTheRatesAndTheBufferingPeriod) {
  std::mutex mutex;
  std::map<uint32_t, std::vector<uint32_t>> sent;  // by package id, the last payload
  machine().GetEncodeEngine().SetLanthBufferListener([&](const sim::Submission& submission) {
    const std::scoped_lock lock(mutex);
    for (const Package& package : PackagesOf({submission.Words().begin(), submission.Words().end()}))
      sent[package.id] = package.payload;
  });
  auto encoder = std::make_unique<LANTHEncoderH264Full>(
      LanthFullSetup{.width = 176, .height = 144, .numerator = 30, .denominator = 1, .profile = 77, .level = 30});
  ASSERT_EQ(encoder->Initialize(device()), LanthStatus::Ok);
  constexpr uint32_t kRates = 0x04000005;
  constexpr uint32_t kBufferingPeriod = 0x0400000A;
  const auto update = [&](uint32_t period) {
    LanthConfiguration configuration;
    ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
    configuration.sections = lanth_section::kPictureControl;
    configuration.pictureControl[picture_control::kKeyFramePeriod] = period;
    {
      const std::scoped_lock lock(mutex);
      sent.clear();
    }
    ASSERT_EQ(encoder->UpdateConfig(device(), configuration), LanthStatus::Ok);
  };
  LanthConfiguration current;
  ASSERT_EQ(encoder->GetConfig(current), LanthStatus::Ok);
  const uint32_t period = current.pictureControl[picture_control::kKeyFramePeriod];
  update(period);  // sends the defaults that wait for the first change
  update(period);
  {
    const std::scoped_lock lock(mutex);
    EXPECT_TRUE(sent.contains(0x04000002)) << "picture control";
    EXPECT_FALSE(sent.contains(kRates));
    EXPECT_FALSE(sent.contains(kBufferingPeriod));
  }
  update(period / 2);
  {
    const std::scoped_lock lock(mutex);
    EXPECT_TRUE(sent.contains(kRates));
    ASSERT_TRUE(sent.contains(kBufferingPeriod));
    EXPECT_EQ(sent[kBufferingPeriod][1], period / 2);
  }
  EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
  machine().GetEncodeEngine().SetLanthBufferListener({});
}

// With completion tossed, the tasks count as finished as soon as they are sent.
class TossedCompletion : public LegacyEncoderRig {
 protected:
  TossedCompletion() : LegacyEncoderRig(kWidth, kHeight) {
    options.settings = {{"LANTHTossPoints", 0x10}, {"LANTHNumFeedbackH264Full", 4}};
  }
};

// With only the completion tossed the pictures still reach the engine, which here codes them at once: they come out
// whole. Tossed as well, they come out done and empty, not with the bytes of the pictures that used their feedback
// entries before.
TEST_F(TossedCompletion, PicturesComeOutWithWhatTheEngineWroteForThem) {
  Open();
  const Clip clip = Generated("testsrc2=size=176x100:rate=30", 8);
  const auto encode = [&](const Picture& picture) {
    SurfacePtr surface = Upload(picture);
    ASSERT_EQ(Encode(surface.get()), LanthStatus::Ok);
    std::array<LanthOutput, 4> outputs{};
    uint32_t count = outputs.size();
    ASSERT_EQ(encoder->GetOutputs(device(), false, count, outputs.data()), LanthStatus::Ok);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(outputs[0].status, 1u);
    stream.insert(stream.end(), outputs[0].pData, outputs[0].pData + outputs[0].size);
    ASSERT_EQ(encoder->ReleaseOutputResource(device(), outputs[0].outputId), LanthStatus::Ok);
  };
  for (uint32_t i = 0; i < 4; ++i) encode(clip[i]);
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  EXPECT_EQ(Decode(stream).size(), 4u);
  const size_t coded = stream.size();
  device().GetDeviceCapsInfo()->SetTossPoints(0x14);
  for (uint32_t i = 4; i < 8; ++i) encode(clip[i]);
  EXPECT_EQ(stream.size(), coded);
}

// Fields come in turns of parity, and a flush waits for the second field of a frame that it holds back.
class FieldOrder : public LegacyEncoderRig {
 protected:
  FieldOrder() : LegacyEncoderRig(kWidth, 144) { options.chip = {141, 1}; }
};

TEST_F(FieldOrder, ARepeatedParityAndAFlushBetweenTwoQueuedFieldsAreRefused) {
  Open({.interlaced = 1});
  LanthConfiguration configuration;
  ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
  configuration.sections = lanth_section::kPictureControl;
  configuration.pictureControl[picture_control::kBPictures] = 2;
  ASSERT_EQ(encoder->UpdateConfig(device(), configuration), LanthStatus::Ok);
  const Clip clip = Generated("testsrc2=size=176x144:rate=30", 2);
  SurfacePtr first = Upload(clip[0]);
  SurfacePtr second = Upload(clip[1]);
  ASSERT_EQ(Encode(first.get(), {.structure = 2}), LanthStatus::Ok);
  EXPECT_EQ(Encode(first.get(), {.structure = 2}), LanthStatus::Fail) << "a second top field";
  EXPECT_EQ(Encode(first.get(), {.structure = 1}), LanthStatus::Fail) << "a frame";
  ASSERT_EQ(Encode(first.get(), {.structure = 3}), LanthStatus::Ok);
  ASSERT_EQ(Encode(second.get(), {.structure = 2}), LanthStatus::Ok);
  EXPECT_EQ(Encode(nullptr, {.flush = 1}), LanthStatus::Fail) << "the queued frame's bottom field is still to come";
  ASSERT_EQ(Encode(second.get(), {.structure = 3}), LanthStatus::Ok);
  ASSERT_EQ(Encode(nullptr, {.flush = 1}), LanthStatus::Ok);
  Drain();
  EXPECT_EQ(StrictDecodeMessages(stream, true), "");
  EXPECT_EQ(Decode(stream).size(), 2u);
}

// A slow engine that rejects pictures now and then and asks for stuffing, a client that flushes, reconfigures and
// collects its outputs late, both in an order that a seed decides, past the 256 pictures of the pool.
struct SeededRun {
  uint32_t seed;
  bool singleInstance;
  uint32_t bPictures = 0;
};

class SeededFullEncoder : public LegacyEncoderRig, public testing::WithParamInterface<SeededRun> {
 protected:
  SeededFullEncoder() : LegacyEncoderRig(96, 64) {
    options.chip = {141, 1};
    options.settings.emplace_back("LANTHForceNumInstances", 2);
  }
};

TEST_P(SeededFullEncoder, EveryPictureComesOutOnceAndWhole) {
  constexpr uint32_t kPictures = 300;
  if (!GetParam().singleInstance)
    AllowAssertions("It is expected that task shouldn't be rejected in two-instance mode.");
  machine().GetEncodeEngine().SetLanthControls({.rejectEvery = 23, .stuffing = 40});
  Open({.singleInstance = GetParam().singleInstance});
  if (GetParam().bPictures != 0) {
    LanthConfiguration configuration;
    ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
    configuration.sections = lanth_section::kPictureControl;
    configuration.pictureControl[picture_control::kBPictures] = GetParam().bPictures;
    ASSERT_EQ(encoder->UpdateConfig(device(), configuration), LanthStatus::Ok);
  }
  const Clip clip = Generated("testsrc2=size=96x64:rate=30", kPictures);
  std::mt19937 random(GetParam().seed);
  const auto chance = [&random](uint32_t oneIn) { return random() % oneIn == 0; };
  sim::Scheduler& scheduler = kernel().GetScheduler();
  uint32_t busy = 0;
  for (uint32_t n = 0; n < kPictures;) {
    if (chance(4)) scheduler.SetRunMode(chance(2) ? sim::RunMode::HoldBack : sim::RunMode::AtFlush);
    if (chance(25)) {
      LanthConfiguration configuration;
      ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
      configuration.sections = lanth_section::Rates(0);
      configuration.rates[0][layer_rates::kQpI] = configuration.rates[0][layer_rates::kQpP] = 20 + random() % 16;
      const LanthStatus status = encoder->UpdateConfig(device(), configuration);
      ASSERT_TRUE(status == LanthStatus::Ok || status == LanthStatus::Busy) << static_cast<int>(status);
    }
    if (chance(20)) {
      const LanthStatus flushed = Encode(nullptr, {.flush = 1});
      ASSERT_TRUE(flushed == LanthStatus::Ok || flushed == LanthStatus::Busy) << static_cast<int>(flushed);
    }
    SurfacePtr surface = Upload(clip[n]);
    const LanthStatus status = Encode(surface.get());
    if (status == LanthStatus::Busy) {
      ++busy;
      scheduler.RunHeldWork();
      Drain();
      continue;
    }
    ASSERT_EQ(status, LanthStatus::Ok) << "picture " << n;
    ++n;
    if (chance(3)) Drain();
  }
  scheduler.SetRunMode(sim::RunMode::AtFlush);
  LanthStatus flushed = LanthStatus::Busy;
  for (uint32_t round = 0; round < 64 && flushed == LanthStatus::Busy; ++round) {
    Drain();
    flushed = Encode(nullptr, {.flush = 1});
  }
  ASSERT_EQ(flushed, LanthStatus::Ok);
  for (uint32_t round = 0; round < 64 && types.size() < kPictures; ++round) Drain();
  EXPECT_GT(busy, 0u) << "the ring never filled";

  ASSERT_EQ(types.size(), kPictures);
  if (GetParam().bPictures != 0) EXPECT_GT(std::ranges::count(types, kB), kPictures / 4) << "the flushes took them all";
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  // The pictures after a rejected one are coded again, so the engine made more than it handed out; each picture
  // that came out is the one of its place, and nearer to it than to its neighbours.
  const std::vector<Picture> decoded = Decode(stream);
  ASSERT_EQ(decoded.size(), kPictures);
  for (size_t i = 0; i < decoded.size(); ++i) {
    const double own = Psnr(decoded[i], clip[i]);
    ASSERT_GT(own, 25) << "picture " << i;
    if (i > 0) ASSERT_GT(own, Psnr(decoded[i], clip[i - 1])) << "picture " << i;
    if (i + 1 < decoded.size()) ASSERT_GT(own, Psnr(decoded[i], clip[i + 1])) << "picture " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededFullEncoder,
                         testing::Values(SeededRun{1, true}, SeededRun{2, true}, SeededRun{3, false},
                                         SeededRun{4, false}, SeededRun{5, true, 2}, SeededRun{6, false, 1}),
                         [](const auto& info) {
                           return std::string(info.param.singleInstance ? "One" : "Two") + "Instances" +
                                  std::to_string(info.param.seed) +
                                  (info.param.bPictures ? "With" + std::to_string(info.param.bPictures) + "B" : "");
                         });

// A picture that the engine may read in place is copied first while the client's force flag is on.
class ForceFlag : public LegacyEncoderRig {
 protected:
  ForceFlag() : LegacyEncoderRig(176, 144) {}
};

TEST_F(ForceFlag, CopiesTheInputThatWouldBeReadInPlace) {
  Open();
  const Clip clip = MovingScene(sim::Format::Nv12, width, height, 3, 3);
  const auto encode = [&](const Picture& picture) {
    SurfacePtr surface = Upload(picture);
    surface->Traits().encoderReady = true;
    const size_t before = kernel().Memory().LiveAllocations().size();
    EXPECT_EQ(Encode(surface.get(), {.allowDirect = 1}), LanthStatus::Ok);
    Drain();
    return kernel().Memory().LiveAllocations().size() - before;
  };
  EXPECT_EQ(encode(clip[0]), 0u) << "read in place";
  encoder->SetForceFlag(true);
  EXPECT_GT(encode(clip[1]), 0u) << "a copy surface for the picture, and what its blit needs";
  encoder->SetForceFlag(false);
  EXPECT_EQ(encode(clip[2]), 0u);
  LanthPictureParameters flush{.flush = 1};
  ASSERT_EQ(Encode(nullptr, flush), LanthStatus::Ok);
  Drain();
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::vector<Picture> decoded = Decode(stream);
  ASSERT_EQ(decoded.size(), clip.size());
  for (size_t i = 0; i < clip.size(); ++i) EXPECT_GT(Psnr(decoded[i], clip[i]), 30) << i;
}

// Bytes 56 and 57 of a picture record name how the engine finds the input that it reads in place: the decode engine's
// tiled NV12 kinds are marked 0x0402, and an RGB picture gives its tile mode in the engine's numbering; where surfaces
// are laid out by swizzle mode, byte 57 is the picture's swizzle mode instead.
class PictureLayouts : public LegacyEncoderRig {
 protected:
  PictureLayouts() : LegacyEncoderRig(176, 144) {
    options.chip = {130, 20};
    // Every input is read in place, and NV12 surfaces may take the decode engine's layouts.
    options.settings = {{Setting::LANTHEnableYUVCopy, 0},
                        {Setting::HWKESTO_OverrideTiling, 1},
                        {Setting::DxxOverrideAllocationSize, 1}};
  }
  // The stand-in engine reads only NV12 pictures: it is told to skip the work.
  void SetUp() override {
    LegacyEncoderRig::SetUp();
    recorder->skipWork = true;
    AttachRecorder(true);
  }
  // The picture records sent so far.
  std::vector<std::vector<uint32_t>> Pictures() {
    std::vector<std::vector<uint32_t>> pictures;
    for (const auto& submission : recorder->Submissions())
      for (const Package& package : PackagesOf(submission.words))
        if (package.id == 0x03000001) pictures.push_back(package.payload);
    return pictures;
  }
  // An NV12 surface in the layout of `format`, or an RGB one whose first plane the host lays out in `mode` (its tile
  // mode, or its swizzle mode where the chip has them): of the modes that a surface may be given, the one that the
  // host turns into it.
  SurfacePtr MakeInput(SurfaceFormatId format, uint32_t mode) {
    if (IsAnyOf(format, SurfaceFormatId::Nv12, SurfaceFormatId::Nv12Tiled, SurfaceFormatId::Nv12Stacked)) {
      SurfacePtr surface =
          MakeSurface(device(), width, height, SurfaceFormatId::Nv12, {.pool = MemoryPool::PreferVisible});
      return ChangeNv12Layout(device(), *surface, format) == Status::Ok ? std::move(surface) : nullptr;
    }
    for (uint32_t allowed = 0; allowed < 32; ++allowed) {
      SurfacePtr surface = MakeSurface(device(), width, height, format,
                                       {.pool = MemoryPool::Visible,
                                        .flags = surface_flag::kUsePool | surface_flag::kExplicitTiling,
                                        .tiling = 1u << allowed});
      const bool swizzled = device().GetResourceCollector().UsesSwizzleModes();
      if (surface &&
          (swizzled ? surface->GetPlane(0)->Layout().swizzleMode : surface->GetPlane(0)->Layout().tileMode) == mode)
        return surface;
    }
    return nullptr;
  }
};

TEST_F(PictureLayouts, TheRecordNamesTheInputsLayout) {
  struct Case {
    const char* what;
    SurfaceFormatId format;
    uint32_t tileMode;  // of the RGB picture
    uint16_t codes;     // bytes 56 and 57
  };
  const Case cases[] = {
      {"plain NV12", SurfaceFormatId::Nv12, 0, 0},
      {"tiled NV12", SurfaceFormatId::Nv12Tiled, 0, 0x0402},
      {"NV12 in stacked fields", SurfaceFormatId::Nv12Stacked, 0, 0x0402},
      {"linear RGB", SurfaceFormatId::Argb8888, 0, 0},
      {"RGB of tile mode 2", SurfaceFormatId::Argb8888, 2, 2 << 8},
      {"RGB of tile mode 6", SurfaceFormatId::Xrgb8888, 6, 3 << 8},
      {"RGB of tile mode 7", SurfaceFormatId::Argb8888, 7, 4 << 8},
      {"RGB of tile mode 10", SurfaceFormatId::Argb8888, 10, 7 << 8},
      {"RGB of tile mode 14", SurfaceFormatId::Argb8888, 14, 12 << 8},
      {"RGB of tile mode 8, which has no code of its own", SurfaceFormatId::Argb8888, 8, 8 << 8},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurfacePtr surface = MakeInput(c.format, c.tileMode);
    ASSERT_TRUE(surface);
    ASSERT_EQ(Encode(surface.get()), LanthStatus::Ok);
    Drain();
    const auto pictures = Pictures();
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures.back()[56 / 4] & 0xFFFF, c.codes);
  }
}

// The head of each picture record: the header flags (1 the sequence headers, 16 the timing messages: both for an IDR
// picture, else each as the picture asks), a frame's structure 0, the picture type in the engine's numbering with the
// IDR word, the picture's two content flags in bytes 58 and 59, and the collector's running count of pictures sent
// before it.
TEST_F(PictureLayouts, TheRecordHeadCarriesTheFlagsTypeAndCount) {
  const struct {
    LanthPictureParameters parameters;
    uint32_t flags, type;
    uint32_t contentFlags = 0;  // bytes 58 and 59
  } pictures[] = {
      {{.headers = 1, .type = 2}, 17, 3},              // IDR
      {{.type = 4}, 0, 0},                             // P
      {{.headers = 1, .type = 3}, 1, 2},               // I
      {{.timingHeaders = 1, .type = 1}, 16, 4},        // P that is no reference
      {{.type = 4, .flush = 1}, 0, 0, 0x0001},         // the first content flag
      {{.type = 4, .flushContent = 1}, 0, 0, 0x0100},  // the second
      {{.headers = 1, .timingHeaders = 1, .type = 4}, 17, 0},
  };
  Open();
  for (uint32_t n = 0; n < std::size(pictures); ++n) {
    SCOPED_TRACE(n);
    SurfacePtr surface = MakeInput(SurfaceFormatId::Nv12, 0);
    ASSERT_EQ(Encode(surface.get(), pictures[n].parameters), LanthStatus::Ok);
    Drain();
    const auto records = Pictures();
    ASSERT_EQ(records.size(), n + 1);
    const std::vector<uint32_t>& record = records.back();
    EXPECT_EQ(record[0], pictures[n].flags);
    EXPECT_EQ(record[1], 0u);
    EXPECT_NE(record[2], 0u) << "the task's share of the bitstream";
    EXPECT_EQ(record[64 / 4], pictures[n].type);
    EXPECT_EQ(record[68 / 4], pictures[n].type == 3 ? 1u : 0u);
    EXPECT_EQ(record[56 / 4] >> 16, pictures[n].contentFlags);
    EXPECT_EQ(record[312 / 4], n);
  }
}

// The session record opens with 1, the profile and level, the interlacing, and the picture's size; the reference
// tiling format gives two bytes of word 9 (formats 0 and 2: none; 1 and from 4 on: 1 and 2; 3: 0 and 2), and a
// single-instance session sets its fourth byte.
TEST_F(PictureLayouts, TheSessionRecordNamesTheStreamAndItsReferenceTiling) {
  for (const auto& [format, bytes] :
       {std::pair{0u, 0x000u}, {1u, 0x201u}, {2u, 0x000u}, {3u, 0x200u}, {4u, 0x201u}, {5u, 0x201u}})
    EXPECT_EQ(ReferenceTilingBytes(format), bytes) << format;

  const auto session = [this] {
    std::vector<uint32_t> last;
    for (const auto& submission : recorder->Submissions())
      for (const Package& package : PackagesOf(submission.words))
        if (package.id == 0x01000001) last = package.payload;
    return last;
  };
  Stop();
  options.settings.emplace_back(Setting::LANTHRefTilingFormat, 3);
  AttachRecorder(true);
  for (const auto& [profile, level, interlaced] : {std::tuple{77u, 30u, 0u}, {100u, 31u, 1u}}) {
    SCOPED_TRACE(profile);
    Open({.profile = profile, .level = level, .interlaced = interlaced, .singleInstance = true});
    const std::vector<uint32_t> words = session();
    ASSERT_EQ(words.size(), 14u);
    EXPECT_THAT(std::vector(words.begin(), words.begin() + 6),
                testing::ElementsAre(1, profile, level, interlaced, 176, 144));
    EXPECT_EQ(words[9], 0x200u | 1u << 24);
    ASSERT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
  }
}

// Where surfaces have swizzle modes, byte 57 is the input's own, of the four that the engine reads, and not its
// number among the tile modes; a picture in any other swizzle mode is refused.
class SwizzledPictureLayouts : public PictureLayouts {
 protected:
  SwizzledPictureLayouts() { options.chip = {141, 1}; }
};

TEST_F(SwizzledPictureLayouts, TheRecordNamesTheInputsSwizzleMode) {
  const std::tuple<const char*, SurfaceFormatId, uint32_t, uint16_t> cases[] = {
      {"plain NV12", SurfaceFormatId::Nv12, 0, 0},
      {"linear RGB", SurfaceFormatId::Argb8888, 0, 0},
      {"RGB of swizzle mode 2", SurfaceFormatId::Argb8888, 2, 2 << 8},
      {"RGB of swizzle mode 6", SurfaceFormatId::Xrgb8888, 6, 6 << 8},
      {"RGB of swizzle mode 10", SurfaceFormatId::Argb8888, 10, 10 << 8},
  };
  Open();
  for (const auto& [what, format, mode, codes] : cases) {
    SCOPED_TRACE(what);
    SurfacePtr surface = MakeInput(format, mode);
    ASSERT_TRUE(surface);
    ASSERT_EQ(Encode(surface.get()), LanthStatus::Ok);
    Drain();
    const auto pictures = Pictures();
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures.back()[56 / 4] & 0xFFFF, codes);
  }
  for (const uint32_t refused : {1u, 3u, 7u, 9u}) {
    SurfacePtr surface = MakeInput(SurfaceFormatId::Argb8888, refused);
    ASSERT_TRUE(surface) << refused;
    EXPECT_NE(Encode(surface.get()), LanthStatus::Ok) << "swizzle mode " << refused;
  }
}

// The engine's answers 0 to 3 in a picture's feedback are the outputs' statuses 1, 4, 6 and 5; any other is 2.
class EngineAnswers : public LegacyEncoderRig {
 protected:
  EngineAnswers() : LegacyEncoderRig(176, 144) {}
  void TearDown() override {
    LegacyEncoderRig::TearDown();
    machine().GetEncodeEngine().SetLanthControls({});
  }
};

TEST_F(EngineAnswers, GiveTheOutputsStatus) {
  constexpr uint32_t kAnswers[] = {0, 1, 2, 3, 7};
  machine().GetEncodeEngine().SetLanthControls({.feedback = [&](uint32_t n, std::span<uint32_t, 40> entry) {
    if (n < std::size(kAnswers)) entry[0] = kAnswers[n];
  }});
  Open();
  const Clip clip = MovingScene(sim::Format::Nv12, width, height, std::size(kAnswers), 3);
  std::vector<uint32_t> statuses;
  for (const Picture& picture : clip) {
    SurfacePtr surface = Upload(picture);
    ASSERT_EQ(Encode(surface.get()), LanthStatus::Ok);
    std::array<LanthOutput, 4> outputs{};
    uint32_t count = outputs.size();
    ASSERT_EQ(encoder->GetOutputs(device(), true, count, outputs.data()), LanthStatus::Ok);
    for (uint32_t i = 0; i < count; ++i) {
      statuses.push_back(outputs[i].status);
      EXPECT_EQ(encoder->ReleaseOutputResource(device(), outputs[i].outputId), LanthStatus::Ok);
    }
  }
  EXPECT_THAT(statuses, testing::ElementsAre(1, 4, 6, 5, 2));
}

// The engine's picture types 0 to 3 are the outputs' P, B, I and IDR (3, 4, 2, 1); its flag bits 0 to 2 are the
// output's three flags, and bits 4 and 5 bring the two optional values; the two plain values come always.
TEST_F(EngineAnswers, GiveTheOutputsPictureTypeFlagsAndValues) {
  constexpr uint32_t kFlags[] = {0x1, 0x12, 0x24, 0x37};
  machine().GetEncodeEngine().SetLanthControls({.feedback = [&](uint32_t n, std::span<uint32_t, 40> entry) {
    if (n >= std::size(kFlags)) return;
    entry[15] = n;
    entry[22] = kFlags[n];
    entry[23] = 0x100 + n;
    entry[24] = 0x200 + n;
    entry[25] = 0x300 + n;
    entry[26] = 0x400 + n;
  }});
  Open();
  const Clip clip = MovingScene(sim::Format::Nv12, width, height, std::size(kFlags), 3);
  std::vector<LanthOutput> taken;
  for (const Picture& picture : clip) {
    SurfacePtr surface = Upload(picture);
    ASSERT_EQ(Encode(surface.get()), LanthStatus::Ok);
    std::array<LanthOutput, 4> outputs{};
    uint32_t count = outputs.size();
    ASSERT_EQ(encoder->GetOutputs(device(), true, count, outputs.data()), LanthStatus::Ok);
    for (uint32_t i = 0; i < count; ++i) {
      taken.push_back(outputs[i]);
      EXPECT_EQ(encoder->ReleaseOutputResource(device(), outputs[i].outputId), LanthStatus::Ok);
    }
  }
  ASSERT_EQ(taken.size(), std::size(kFlags));
  constexpr uint32_t kTypes[] = {3, 4, 2, 1};
  for (uint32_t n = 0; n < taken.size(); ++n) {
    SCOPED_TRACE(n);
    const LanthOutput& o = taken[n];
    EXPECT_EQ(o.status, 1u);
    EXPECT_EQ(o.type, 4u);
    EXPECT_EQ(o.pictureType, kTypes[n]);
    EXPECT_THAT(o.flags, testing::ElementsAre((kFlags[n] & 1) != 0, (kFlags[n] & 2) != 0, (kFlags[n] & 4) != 0));
    EXPECT_EQ(o.hasOptionalA, (kFlags[n] & 0x10) != 0);
    EXPECT_EQ(o.hasOptionalB, (kFlags[n] & 0x20) != 0);
    EXPECT_EQ(o.optionalA, o.hasOptionalA ? 0x100 + n : 0u);
    EXPECT_EQ(o.optionalB, o.hasOptionalB ? 0x200 + n : 0u);
    EXPECT_EQ(o.valueA, 0x300 + n);
    EXPECT_EQ(o.valueB, 0x400 + n);
  }
}

}  // namespace
}  // namespace zyl::test
