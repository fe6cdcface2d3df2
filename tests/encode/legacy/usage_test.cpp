#include <gmock/gmock.h>

#include "encode/legacy/encoder_caps.h"
#include "encode/legacy/legacy_rig.h"
#include "sim/host/lanth_client.h"
#include "support/clips.h"
#include "support/lavfi.h"
#include "support/stream_checks.h"
#include "zyl/escape_power.h"

namespace zyl::test {
namespace {

using Result = lanth_encode::Result;
using testing::Each;
using testing::ElementsAre;

constexpr uint32_t kWidth = 176;
constexpr uint32_t kHeight = 100;  // 11 x 7 macroblocks
constexpr uint32_t kSessionPackage = 0x01000001, kStreamModePackage = 0x01000003, kMultiplexerPackage = 0x01000005,
                   kPicturePackage = 0x03000001, kPictureControlPackage = 0x04000002;

// An encoder of the older engine on a chip, with the packages that its engine ran kept by id.
class UsageOne : public LegacyEncoderRig, public testing::WithParamInterface<ChipId> {
 protected:
  UsageOne() : LegacyEncoderRig(kWidth, kHeight) { options.chip = GetParam(); }
  void SetUp() override {
    LegacyEncoderRig::SetUp();
    machine().GetEncodeEngine().SetLanthBufferListener([this](const sim::Submission& submission) {
      const std::scoped_lock lock(packagesMutex);
      for (const Package& package : PackagesOf({submission.Words().begin(), submission.Words().end()}))
        packages.push_back(package);
    });
  }
  void TearDown() override {
    LegacyEncoderRig::TearDown();
    machine().GetEncodeEngine().SetLanthBufferListener({});
  }
  std::vector<std::vector<uint32_t>> Sent(uint32_t id) {
    const std::scoped_lock lock(packagesMutex);
    std::vector<std::vector<uint32_t>> payloads;
    for (const Package& package : packages)
      if (package.id == id) payloads.push_back(package.payload);
    return payloads;
  }
  // The engine's H.264 record gives the usage-1 flag on the later generations only.
  bool HasUsageOne() const { return GetParam().family != 110; }
  bool HasRefreshModeTwo() const { return GetParam().family == 141; }
  LanthStatus Update(auto change) {
    LanthConfiguration configuration;
    EXPECT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
    change(configuration);
    return encoder->UpdateConfig(device(), configuration);
  }

  std::mutex packagesMutex;
  std::vector<Package> packages;
};

// A client that asks for usage 1 gets it where the engine's record allows it: the session goes to the queue slot with
// the multiplexer's elementary-stream records, on one engine instance at a time; every picture keeps its second speed
// control on, and the stream decodes to the engine's reconstruction.
TEST_P(UsageOne, AClientsUsageOneSessionCodesAStreamThatDecodes) {
  // An engine of two instances, which a session without usage 1 would use both of.
  kernel().KernelInfo().cachedClocks = 0;
  kernel().GetEscapes().Serve<ClockInformationQuery>(
      [](const auto&, auto& reply) { reply.flags = ClockInformationQuery::Reply::kTwoInstances; });
  LanthCapabilityRecord record;
  ASSERT_EQ(GetEncoderCaps(device(), lanth_mode::kFull, record), LanthStatus::Ok);
  EXPECT_EQ(record.Byte(lanth_caps::kFeatureBytes + 1), HasUsageOne() ? 1 : 0);
  EXPECT_EQ(record.Byte(lanth_caps::kFeatureBytes + 5), HasRefreshModeTwo() ? 1 : 0);

  sim::LanthEncoderClient client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  ASSERT_EQ(client.Create({.width = kWidth, .height = kHeight, .level = 30, .usage = 1}), Result::Ok);
  ASSERT_EQ(client.SetRates({.qp = 26}), Result::Ok);
  const Clip clip = Generated("testsrc2=size=176x100:rate=30", 8);
  std::vector<sim::LanthEncoderClient::Output> outputs;
  for (const Picture& picture : clip) {
    const std::unique_ptr<sim::HostSurface> pSurface = host().Upload(picture);
    uint32_t taskId = 0;
    ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
    ASSERT_EQ(client.TakeOutputs(outputs), Result::Ok);
  }
  ASSERT_EQ(client.Flush(), Result::Ok);
  ASSERT_EQ(client.TakeOutputs(outputs), Result::Ok);
  ASSERT_EQ(client.Destroy(), Result::Ok);
  ASSERT_EQ(outputs.size(), clip.size());
  sim::ByteVector bytes;
  for (const auto& output : outputs) bytes.insert(bytes.end(), output.bytes.begin(), output.bytes.end());
  EXPECT_EQ(StrictDecodeMessages(bytes), "");
  EXPECT_GT(MeanPsnr(Decode(bytes), clip, 0, clip.size()), 30);

  const auto streamModes = Sent(kStreamModePackage);
  const auto multiplexers = Sent(kMultiplexerPackage);
  const auto pictures = Sent(kPicturePackage);
  ASSERT_EQ(pictures.size(), clip.size());
  if (!HasUsageOne()) {
    EXPECT_TRUE(streamModes.empty());
    EXPECT_TRUE(multiplexers.empty());
    return;
  }
  ASSERT_EQ(streamModes.size(), 1u);
  EXPECT_THAT(streamModes[0], ElementsAre(1, 4, 0, 0, 0, 0));
  ASSERT_EQ(multiplexers.size(), 1u);
  ASSERT_EQ(multiplexers[0].size(), 139u);
  EXPECT_EQ(multiplexers[0][3], 1u);
  EXPECT_EQ(std::count(multiplexers[0].begin(), multiplexers[0].end(), 0u), 138);
  for (const auto& picture : pictures) EXPECT_EQ(picture[5], 1u) << "the second speed control";
  const auto sessions = Sent(kSessionPackage);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0][9] >> 24, 1u) << "one engine instance at a time";
}

// Usage-1 mode takes the queue slot and the lighter clock mode; without it the client flag and the engine option
// choose the slot.
TEST_P(UsageOne, TheUsageChoosesTheEngineSlotAndClockMode) {
  Open({.usage = 1});
  EXPECT_EQ(encoder->UsageOneMode(), HasUsageOne());
  EXPECT_EQ(encoder->GetEngineSlot(), HasUsageOne() ? Engine::LanthQueue : Engine::Lanth);
  EXPECT_EQ(encoder->GetClockMode(), HasUsageOne() ? 1u : 3u);
  EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
  // The engine option is that of two engine instances, which none of these chips has.
  for (const auto& [usage, clientFlag, slot] : {std::tuple{0u, false, Engine::Lanth}, {0u, true, Engine{5}}}) {
    const LANTHEncoderH264Full unopened({.width = kWidth, .height = kHeight, .clientFlag = clientFlag, .usage = usage});
    EXPECT_EQ(unopened.GetEngineSlot(), slot) << clientFlag;
  }
}

// In usage-1 mode the buffer holds five frames at the target rate and a variable rate sets word 16 to 20; the motion
// search loses bit 7 of word 13 and section 11 its word 12. Method 6 keeps its target a tenth under the peak on an
// engine that cannot hold the peak itself.
TEST_P(UsageOne, UsageOneAndTheEngineCorrectARateChange) {
  using namespace layer_rates;
  for (const uint32_t usage : {0u, 1u}) {
    Open({.usage = usage});
    const bool one = usage == 1 && HasUsageOne();
    for (const auto& [method, target] : {std::pair{4u, 3'000'000u}, {6u, 3'000'000u}, {6u, 2'800'000u}}) {
      LanthConfiguration c;
      ASSERT_EQ(encoder->GetConfig(c), LanthStatus::Ok);
      c.sections = lanth_section::Rates(0) | lanth_section::kMotionSearch | lanth_section::kSection11;
      auto& r = c.rates[0];
      r[kMethod] = method;
      r[kTarget] = target;
      r[kPeak] = 3'150'000;
      r[kNumerator] = 30;
      r[kDenominator] = 1;
      c.motionSearch[13] = 0xFF;
      c.section11[12] = 7;
      ASSERT_EQ(encoder->ValidateConfig(device(), c), LanthStatus::Ok);
      EXPECT_EQ(r[kBufferSize], one ? target / 6 : 10'000'000u) << usage;
      EXPECT_EQ(r[kWord16], one ? 20u : 0u) << usage;
      EXPECT_EQ(c.motionSearch[13], one ? 0x7Fu : 0xFFu) << usage;
      EXPECT_EQ(c.section11[12], one ? 0u : 7u) << usage;
      // 3,000,000 x 11 is above 3,150,000 x 10: the cut gives 3,150,000 x 10 / 11. 2,800,000 x 11 is not.
      const bool cut = method == 6 && target == 3'000'000 && GetParam().family != 141;
      EXPECT_EQ(r[kTarget], cut ? 2'863'636u : target) << method << " " << target;
    }
    EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
  }
}

// Refresh mode 2 needs the engine's feature flag. A refresh sweeps the picture's 11 columns, each picture a whole
// number of columns that covers its size over the 7 rows: 14 macroblocks are 2 columns, a sweep of 6 pictures;
// 15 are 3 columns, a sweep of 4. Each picture record gives its place in the sweep, which goes on across a change.
TEST_P(UsageOne, RefreshModeTwoNeedsTheFeatureFlagAndEachPictureKnowsItsPlaceInTheSweep) {
  Open();
  const Clip clip = Generated("testsrc2=size=176x100:rate=30", 7);
  for (const auto& [mode, size, sweep] : {std::tuple{1u, 14u, 6u}, {2u, 14u, 6u}, {1u, 15u, 4u}}) {
    SCOPED_TRACE(size);
    const LanthStatus status = Update([mode, size](LanthConfiguration& c) {
      c.sections = lanth_section::kPictureControl;
      c.pictureControl[picture_control::kRefreshMode] = mode;
      c.pictureControl[picture_control::kRefreshSize] = size;
    });
    const bool allowed = mode == 1 || HasRefreshModeTwo();
    ASSERT_EQ(status, allowed ? LanthStatus::Ok : LanthStatus::Fail) << mode;
    if (!allowed) continue;
    EXPECT_EQ(Sent(kPictureControlPackage).back()[12], mode == 1 ? 6u : 7u);
    const size_t before = Sent(kPicturePackage).size();
    EncodeClip(clip);
    ASSERT_EQ(Encode(nullptr, {.flush = 1}), LanthStatus::Ok);
    Drain();
    const auto pictures = Sent(kPicturePackage);
    ASSERT_EQ(pictures.size(), before + clip.size());
    // The sweep goes on from where the last one stood.
    const uint32_t first = pictures[before][336 / 4];
    ASSERT_LT(first, sweep);
    std::vector<uint32_t> places, expected;
    for (size_t n = 0; n < clip.size(); ++n) {
      places.push_back(pictures[before + n][336 / 4]);
      expected.push_back(static_cast<uint32_t>((first + n) % sweep));
    }
    EXPECT_EQ(places, expected);
  }
}

// The picture control's package carries the reference manager's answer for the B count (the bits of 4n + 7, less
// four), whether there are B pictures (2) or not (1), and its one temporal and one spatial layer.
TEST_P(UsageOne, ThePictureControlCarriesTheReferenceManagersAnswers) {
  Open();
  if (!encoder->GetCaps().bFrames) GTEST_SKIP() << "no B pictures on this engine";
  for (const auto& [count, answer] : {std::pair{2u, 0u}, {3u, 1u}, {7u, 2u}, {0u, 0u}}) {
    ASSERT_EQ(Update([count](LanthConfiguration& c) {
                c.sections = lanth_section::kPictureControl;
                c.pictureControl[picture_control::kBPictures] = count;
              }),
              LanthStatus::Ok);
    const std::vector<uint32_t> sent = Sent(kPictureControlPackage).back();
    EXPECT_EQ(sent[15], answer) << count;
    EXPECT_EQ(sent[19], count);
    EXPECT_EQ(sent[21], count != 0 ? 2u : 1u) << count;
    EXPECT_THAT(std::vector(sent.begin() + 23, sent.begin() + 25), Each(1u));
  }
}

// The picture option needs the engine's feature flag; the device option both speed grades, which no chip here has.
TEST_P(UsageOne, PictureAndDeviceOptionsNeedTheEnginesFlags) {
  Open();
  const SurfacePtr surface = Upload(Generated("testsrc2=size=176x100:rate=30", 1)[0]);
  EXPECT_EQ(Encode(surface.get(), {.pictureOption = 1}), HasRefreshModeTwo() ? LanthStatus::Ok : LanthStatus::Fail);
  EXPECT_EQ(Encode(surface.get(), {.deviceOption = 1}), LanthStatus::Fail);
  EXPECT_EQ(Encode(surface.get()), LanthStatus::Ok) << "a refused picture went back to the pool";
  ASSERT_EQ(Encode(nullptr, {.flush = 1}), LanthStatus::Ok);
  Drain();
  const auto pictures = Sent(kPicturePackage);
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(pictures[0][6], HasRefreshModeTwo() ? 1u : 0u) << "the third control carries the picture option";
}

// In usage-1 mode an input of another kind than the last (here a protected one) makes the task manager remake the
// reference buffers, and that picture is coded as an IDR picture; its record sets both content flags.
TEST_P(UsageOne, AnInputOfAnotherKindStartsAgainWithAnIdrPicture) {
  if (!HasUsageOne()) GTEST_SKIP() << "no usage-1 mode on this engine";
  Open({.usage = 1});
  const Clip clip = Generated("testsrc2=size=176x100:rate=30", 6);
  for (size_t i = 0; i < clip.size(); ++i) {
    SurfacePtr surface = Upload(clip[i], i == 3 ? surface_flag::kProtected : 0);
    ASSERT_EQ(Encode(surface.get()), LanthStatus::Ok) << i;
    Drain();
  }
  ASSERT_EQ(Encode(nullptr, {.flush = 1}), LanthStatus::Ok);
  Drain();
  constexpr uint32_t kIdr = 1, kP = 3;
  EXPECT_THAT(types, ElementsAre(kIdr, kP, kP, kIdr, kP, kP));
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  std::vector<uint32_t> contentFlags;  // bytes 58 and 59
  for (const std::vector<uint32_t>& record : Sent(kPicturePackage)) contentFlags.push_back(record[56 / 4] >> 16);
  EXPECT_THAT(contentFlags, ElementsAre(0, 0, 0, 0x0101, 0, 0));
}

// The first configuration starts a group: each picture record tells the engine how many pictures of each type are
// still to come in the next 1,024, with an I picture every 60 of the default key-frame period.
TEST_P(UsageOne, PictureRecordsCarryTheGroupCounts) {
  Open();
  const Clip clip = Generated("testsrc2=size=176x100:rate=30", 3);
  EncodeClip(clip);
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const auto pictures = Sent(kPicturePackage);
  ASSERT_EQ(pictures.size(), clip.size());
  constexpr size_t kCounts = 320 / 4, kHasCount = 340 / 4;
  EXPECT_THAT(std::vector(pictures[0].begin() + kCounts, pictures[0].begin() + kCounts + 4),
              ElementsAre(1, 17, 1006, 0));
  EXPECT_THAT(std::vector(pictures[2].begin() + kCounts, pictures[2].begin() + kCounts + 4),
              ElementsAre(0, 17, 1005, 0));
  EXPECT_EQ(pictures[2][kHasCount], 1u);
}

INSTANTIATE_TEST_SUITE_P(On, UsageOne, testing::Values(ChipId{110, 20}, ChipId{130, 20}, ChipId{141, 1}), ChipName);

}  // namespace
}  // namespace zyl::test
