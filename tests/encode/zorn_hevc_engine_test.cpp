// The second HEVC encoder against its engine: the packages of a picture, room in the rings while the engine holds
// its work, the bitstream ring's wrap, and feedback records that no engine should write.
#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "encode/encode_rig.h"
#include "encode/hevcenc/hevc_enc_records.h"
#include "encode/log_labels.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/host/zorn_hevc_client.h"
#include "support/device_fixture.h"
#include "support/lavfi.h"
#include "support/own_folder.h"
#include "support/strict_decode.h"

namespace zyl::test {
namespace {

using Client = sim::ZornHevcEncoderClient;
using zorn_hevc::Result;
namespace parameter = zorn_hevc::parameter;

constexpr uint32_t kWidth = 256;
constexpr uint32_t kHeight = 144;

// The ids of a buffer's packages, in order.
std::vector<uint32_t> PackageIds(std::span<const uint32_t> words) {
  std::vector<uint32_t> ids;
  for (size_t at = 0; at + 1 < words.size() && words[at] >= 8; at += words[at] / 4) ids.push_back(words[at + 1]);
  return ids;
}

// The payload of the n-th package of that id.
std::span<const uint32_t> Payload(std::span<const uint32_t> words, uint32_t id, size_t n = 0) {
  for (size_t at = 0; at + 1 < words.size() && words[at] >= 8; at += words[at] / 4) {
    if (words[at + 1] == id && n-- == 0) return words.subspan(at + 2, words[at] / 4 - 2);
  }
  return {};
}

class ZornHevcEngine : public DeviceTest {
 protected:
  ZornHevcEngine() {
    options.chip = {141, 1};
    options.settings.emplace_back(Setting::HevcEncEnable, 1);
  }

  void TearDown() override {
    machine().GetEncodeEngine().SetFeedbackFilter({});
    machine().GetEncodeEngine().SetPictureListener({});
  }

  void Start(Client& client, const std::map<uint32_t, uint32_t>& settings = {}) {
    ASSERT_EQ(client.Create(), Result::Ok);
    ASSERT_EQ(client.Set(parameter::kWidth, kWidth), Result::Ok);
    ASSERT_EQ(client.Set(parameter::kHeight, kHeight), Result::Ok);
    for (const auto& [id, value] : settings) {
      const bool flag = id == parameter::kDeblockingDisabled || id == parameter::kConstrainedIntra;
      ASSERT_EQ(client.Set(id, value, flag ? SarnValueType::Bool : SarnValueType::UInt), Result::Ok)
          << "parameter " << id;
    }
    ASSERT_EQ(client.SetState(Client::State::Running), Result::Ok);
  }

  // An engine in place of the simulated one that keeps every submission it is given.
  std::shared_ptr<RecordingEncodeEngine> AttachRecorder() {
    const auto pEngine = std::make_shared<RecordingEncodeEngine>();
    kernel().GetScheduler().Attach(sim::EngineClass::Encode, pEngine);
    return pEngine;
  }

  auto UploadGrey() { return host().Upload(Picture::Solid(Format::Nv12, kWidth, kHeight, {120, 128, 128, 255})); }

  // Every piece that is ready now, with the answer that ended the run.
  Result Collect(Client& client, std::vector<Client::Piece>& pieces) {
    for (;;) {
      Client::Piece piece;
      const Result result = client.NextPiece(piece);
      if (result != Result::Ok) return result;
      pieces.push_back(std::move(piece));
    }
  }

  // Each picture encoded and every piece taken that it gave.
  std::vector<Client::Piece> EncodeFlatPictures(Client& client, int count) {
    const auto pSurface = UploadGrey();
    std::vector<Client::Piece> pieces;
    for (int i = 0; i < count; ++i) {
      uint32_t taskId = 0;
      EXPECT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
      EXPECT_EQ(Collect(client, pieces), Result::NothingReady);
    }
    return pieces;
  }

  // The luma of each picture that the pieces decode to, strictly.
  static std::vector<std::vector<uint8_t>> DecodeLuma(const std::vector<Client::Piece>& pieces) {
    std::vector<std::vector<uint8_t>> decoded;
    const StrictDecode result = DecodeStrictly(AV_CODEC_ID_HEVC, Pictures(pieces), [&](const AVFrame& frame) {
      std::vector<uint8_t>& luma = decoded.emplace_back();
      for (int y = 0; y < frame.height; ++y) {
        const uint8_t* pRow = frame.data[0] + y * frame.linesize[0];
        luma.insert(luma.end(), pRow, pRow + kWidth);
      }
    });
    EXPECT_THAT(result.messages, testing::IsEmpty());
    return decoded;
  }

  static std::vector<sim::ByteVector> Pictures(const std::vector<Client::Piece>& pieces) {
    std::vector<sim::ByteVector> pictures;
    for (const Client::Piece& piece : pieces) {
      if (piece.first) pictures.emplace_back();
      sim::Append(pictures.back(), piece.bytes);
    }
    return pictures;
  }
};

TEST_F(ZornHevcEngine, TheFirstPictureCarriesEveryPackageAndALayersChangeOnlyItsOwn) {
  const auto pEngine = AttachRecorder();
  Client client(host());
  Start(client, {{parameter::kLayerSelector, 0},
                 {parameter::kFrameRateNumerator, 30000},
                 {parameter::kFrameRateDenominator, 1001},
                 {parameter::kPeakBitRate, 10000000},
                 {55, 1},
                 {56, 70},
                 {57, 40}});
  const auto pSurface = UploadGrey();
  uint32_t taskId = 0;
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kLayerSelector, 2), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kTargetBitRate, 500000), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kLayerSelector, 0), Result::Ok);
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  EXPECT_EQ(taskId, 2u);

  const std::vector<std::vector<uint32_t>> submissions = pEngine->Submissions();
  ASSERT_EQ(submissions.size(), 3u) << "the session's start, then two pictures";
  EXPECT_THAT(PackageIds(submissions[0]), testing::ElementsAre(1, 2, 0x8000001));
  const std::vector<uint32_t>& first = submissions[1];
  EXPECT_THAT(PackageIds(first), testing::ElementsAre(1, 2, 3, 4, 6, 7, 11, 15, 12, 16, 18, 8, 5, 9, 5, 9, 5, 9, 5, 9,
                                                      5, 14, 5, 10, 20, 19, 17, 13, 0x8000003));
  EXPECT_EQ(first.size() * 4, 1128u);
  // The peak of layer 0 per picture, with its fraction in 2^-32.
  const std::span<const uint32_t> layerInit = Payload(first, 9);
  EXPECT_EQ(layerInit[6], 333666u);
  EXPECT_EQ(layerInit[7], 2863311530u);
  // The task header counts the bytes from itself to the end.
  EXPECT_EQ(Payload(first, 2)[0], first.size() * 4 - 24);
  // The rate control's session words: the flag of parameter 55, then parameters 56 and 57.
  const std::span<const uint32_t> session = Payload(first, 14);
  EXPECT_EQ(std::vector(session.begin(), session.end()), std::vector<uint32_t>({1, 70, 40}));
  // The bitstream ring holds eight pictures in flight of three quarters of a byte a pixel each.
  EXPECT_EQ(Payload(first, 19)[2], 8 * (kWidth * kHeight * 3 / 4));
  EXPECT_THAT(PackageIds(submissions[2]),
              testing::ElementsAre(1, 2, 12, 16, 18, 5, 9, 5, 10, 20, 19, 17, 13, 0x8000003));
  EXPECT_EQ(Payload(submissions[2], 5)[0], 2u);
  // Every buffer's session package names the scheduler context that the session's start named.
  const uint32_t context = Payload(submissions[0], 1)[0];
  EXPECT_NE(context, 0u);
  for (const auto& words : submissions) EXPECT_EQ(Payload(words, 1)[0], context);

  // Tearing down waits two seconds for the feedback that this engine never writes.
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// A changed per-picture block of another layer goes ahead of the picture's own, each after its layer's selection,
// and differs from it only in what changed (parameter 45 travels first).
TEST_F(ZornHevcEngine, AnotherLayersPerPictureChangeGoesAheadOfThePicturesOwn) {
  const auto pEngine = AttachRecorder();
  Client client(host());
  Start(client);
  const auto pSurface = UploadGrey();
  uint32_t taskId = 0;
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kLayerSelector, 1), Result::Ok);
  ASSERT_EQ(client.Set(45, 12), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kLayerSelector, 0), Result::Ok);
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  const std::vector<std::vector<uint32_t>> submissions = pEngine->Submissions();
  ASSERT_EQ(submissions.size(), 3u);
  const std::vector<uint32_t>& second = submissions[2];
  EXPECT_THAT(PackageIds(second), testing::ElementsAre(1, 2, 12, 16, 18, 5, 10, 5, 10, 20, 19, 17, 13, 0x8000003));
  EXPECT_EQ(Payload(second, 5, 0)[0], 1u);
  EXPECT_EQ(Payload(second, 5, 1)[0], 0u);
  const std::span<const uint32_t> other = Payload(second, 10, 0), own = Payload(second, 10, 1);
  ASSERT_EQ(other.size(), 7u);
  ASSERT_EQ(own.size(), 7u);
  EXPECT_EQ(other[0], 12u);
  EXPECT_EQ(own[0], 0u);
  EXPECT_EQ(std::vector(other.begin() + 1, other.end()), std::vector(own.begin() + 1, own.end()));
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// Parameters 71 to 78 travel in package 11 from its eighth word, 77 and 78 ahead of 75 and 76.
TEST_F(ZornHevcEngine, TheSearchValuesTravelInPackageElevenInTheirOrder) {
  const auto pEngine = AttachRecorder();
  Client client(host());
  Start(client, {{71, 5}, {72, 6}, {73, 7}, {74, 9}, {75, 10}, {76, 11}, {77, 12}, {78, 13}});
  const auto pSurface = UploadGrey();
  uint32_t taskId = 0;
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  const std::vector<std::vector<uint32_t>> submissions = pEngine->Submissions();
  ASSERT_EQ(submissions.size(), 2u);
  const std::span<const uint32_t> package = Payload(submissions[1], 11);
  ASSERT_GE(package.size(), 15u);
  EXPECT_THAT(std::vector(package.begin() + 7, package.begin() + 15), testing::ElementsAre(5, 6, 7, 9, 12, 13, 10, 11));
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// Each package that the parameters make holds every one of its words where the engine reads it: once with the
// defaults of a fresh session, once with every parameter it reads set away from its default.
struct ParameterPackages {
  const char* name;
  std::map<uint32_t, int32_t> settings;  // beside the picture size
  uint32_t width, height;
  std::map<uint32_t, std::vector<uint32_t>> payloads;  // by package id, the first of that id
  std::vector<uint32_t> laterLayers;                   // the initialisation of layers 1 to 3
  bool chromaWorkaround = false;                       // the setting that makes the four values from 80 on odd
};

void PrintTo(const ParameterPackages& c, std::ostream* os) { *os << c.name; }

uint32_t Bits(int32_t value) { return static_cast<uint32_t>(value); }

const ParameterPackages kParameterPackages[] = {
    {.name = "Defaults",
     .settings = {},
     .width = 1920,
     .height = 1088,
     .payloads = {{3, {1, 1920, 1088, 0, 0, 0, 0, 2048, 2048, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                  {4, {1, 1}},
                  {6, {0, 510, 510}},
                  {7, {0, 1, 0, 0, 0, 0, 0}},
                  {11, {2, 0, 1, 1, 1, 1, 1, 4, 4, 8, 8, 12, 12, 16, 16, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                  {15, {0, 0, 0, 0, 0, 0}},
                  {8, {0, 0}},
                  {9, {0, 0, 30, 1, 0, 0, 0, 0}},
                  {14, {0, 0, 0}},
                  {10, {0, 26, 0, 51, 0, 0, 1}}},
     .laterLayers = {0, 0, 30, 1, 0, 0, 0, 0}},
    {.name = "EveryValueSet",
     .settings = {{9, 2},     {105, 1}, {106, 0}, {20, 4},       {21, 3},       {11, 100}, {12, 200}, {32, 0},
                  {33, 1},    {34, 1},  {35, 32}, {36, 2},       {37, 2},       {64, 3},   {65, 1},   {66, 0},
                  {67, 1},    {68, 0},  {69, 1},  {70, 0},       {71, 5},       {72, 6},   {73, 7},   {74, 9},
                  {75, 10},   {76, 11}, {77, 14}, {78, 15},      {79, 1},       {80, 100}, {81, 102}, {82, 104},
                  {83, 106},  {84, 1},  {89, 0},  {85, 1},       {86, 0},       {87, 1},   {88, 0},   {107, 1},
                  {108, 0},   {59, 1},  {58, 1},  {60, -3},      {61, 4},       {62, -12}, {63, 11},  {38, 2},
                  {44, 7777}, {39, 60}, {40, 2},  {41, 3000000}, {42, 4000000}, {43, 555}, {55, 1},   {56, 70},
                  {57, 40},   {45, 12}, {46, 45}, {47, 5},       {48, 30},      {49, 44},  {50, 6},   {51, 31},
                  {52, 2},    {53, 1},  {54, 0}},
     .width = 330,
     .height = 130,
     .payloads = {{3, {1, 384, 144, 54, 14, 0, 0, 512, 512, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                  {4, {4, 3}},
                  {6, {0, 100, 200}},
                  {7, {0, 0, 1, 1, 3, 2, 3}},
                  {11,
                   {3, 1, 0, 1, 0, 1, 0, 5, 6, 7, 9, 14, 15, 10, 11, 0, 1, 100, 102, 104, 106, 1, 0, 1, 0, 1, 0, 1, 0}},
                  {15, {1, 1, Bits(-3), 4, Bits(-12), 11}},
                  {8, {2, 7777}},
                  // 2 x 4,000,000 / 60 is 133,333 and 20/60 of a bit: 1,431,655,765 in 2^-32.
                  {9, {3000000, 4000000, 60, 2, 555, 100000, 133333, 1431655765}},
                  {14, {1, 70, 40}},
                  {10, {12, 30, 5, 45, 2, 1, 0}}},
     .laterLayers = {0, 0, 30, 1, 0, 0, 0, 0}},
    // Flags that sit beside each other in the list but far apart in package 11, set apart from their neighbours.
    {.name = "NeighbouringFlagsApart",
     .settings = {{84, 1}, {89, 1}},
     .width = 1920,
     .height = 1088,
     .payloads = {{11, {2, 0, 1, 1, 1, 1, 1, 4, 4, 8, 8, 12, 12, 16, 16, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}}},
     .laterLayers = {0, 0, 30, 1, 0, 0, 0, 0}},
    // The workaround sets the lowest bit of the four values from 80 on, whatever they hold, and of nothing else.
    {.name = "ChromaWorkaround",
     .settings = {{80, 240}, {81, 0}, {82, 7}, {83, 100}},
     .width = 1920,
     .height = 1088,
     .payloads = {{11,
                   {2, 0, 1, 1, 1, 1, 1, 4, 4, 8, 8, 12, 12, 16, 16, 0, 2, 241, 1, 7, 101, 0, 0, 0, 0, 0, 0, 0, 0}}},
     .laterLayers = {0, 0, 30, 1, 0, 0, 0, 0},
     .chromaWorkaround = true},
};

class ZornHevcPackages : public ZornHevcEngine, public testing::WithParamInterface<ParameterPackages> {};

TEST_P(ZornHevcPackages, EachParameterPackageHoldsItsWords) {
  const ParameterPackages& c = GetParam();
  if (c.chromaWorkaround) options.settings.emplace_back(Setting::HevcEncEnableChromaBugWA, 1);
  const auto pEngine = AttachRecorder();
  static const std::set<uint32_t> kFlags = {32, 33, 34, 53, 54, 58, 59, 65,  66,  67,  68, 69,
                                            70, 84, 85, 86, 87, 88, 89, 105, 106, 107, 108};
  Client client(host());
  ASSERT_EQ(client.Create(), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kWidth, c.width), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kHeight, c.height), Result::Ok);
  for (const auto& [id, value] : c.settings) {
    const SarnValueType type = kFlags.contains(id)    ? SarnValueType::Bool
                               : id >= 60 && id <= 63 ? SarnValueType::Int
                                                      : SarnValueType::UInt;
    ASSERT_EQ(client.Set(id, Bits(value), type), Result::Ok) << "parameter " << id;
  }
  ASSERT_EQ(client.SetState(Client::State::Running), Result::Ok);
  const auto pSurface = host().Upload(Picture::Solid(Format::Nv12, c.width, c.height, {120, 128, 128, 255}));
  uint32_t taskId = 0;
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  const std::vector<std::vector<uint32_t>> submissions = pEngine->Submissions();
  ASSERT_EQ(submissions.size(), 2u);
  const std::vector<uint32_t>& first = submissions[1];
  for (const auto& [id, words] : c.payloads) {
    const std::span<const uint32_t> payload = Payload(first, id);
    EXPECT_EQ(std::vector(payload.begin(), payload.end()), words) << "package " << id;
  }
  for (size_t layer = 1; layer < 4; ++layer) {
    const std::span<const uint32_t> payload = Payload(first, 9, layer);
    EXPECT_EQ(std::vector(payload.begin(), payload.end()), c.laterLayers) << "layer " << layer;
  }
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

INSTANTIATE_TEST_SUITE_P(With, ZornHevcPackages, testing::ValuesIn(kParameterPackages),
                         [](const auto& info) { return std::string(info.param.name); });

// The packages of each picture that name its places: where the engine reads the picture and its reference in the
// reference buffer (two slots of 256 x 144 luma, each followed by half as much chroma; the free slots are a stack, so
// the last one goes first), its type, the absent second picture, the refresh that is off, and the two rings. Address
// words are the kernel's and are not looked at.
TEST_F(ZornHevcEngine, EachPicturesPackagesNameItsSlotsAndTheRings) {
  using testing::_;
  using Words = std::vector<testing::Matcher<uint32_t>>;
  const auto pEngine = AttachRecorder();
  Client client(host());
  Start(client);
  const auto pSurface = UploadGrey();
  uint32_t taskId = 0;
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  const std::vector<std::vector<uint32_t>> submissions = pEngine->Submissions();
  ASSERT_EQ(submissions.size(), 3u);

  constexpr uint32_t kLuma = kWidth * kHeight, kChroma = kLuma / 2, kNone = 0xFFFFFFFF;
  constexpr uint32_t kPictureBytes = kLuma * 3 / 4;  // a multiple of 256 already
  const struct {
    uint32_t typeCode;
    uint32_t reference[2], current[2];
  } pictures[] = {{2, {kNone, kNone}, {kLuma + kChroma, 2 * kLuma + kChroma}},
                  {1, {kLuma + kChroma, 2 * kLuma + kChroma}, {0, kLuma}}};
  for (size_t i = 0; i < std::size(pictures); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    const std::vector<uint32_t>& words = submissions[i + 1];
    const auto payload = [&](uint32_t id) {
      const std::span<const uint32_t> found = Payload(words, id);
      return std::vector(found.begin(), found.end());
    };
    EXPECT_THAT(payload(2), testing::ElementsAre(_, i + 1, 1)) << "task id and one feedback entry";
    EXPECT_THAT(payload(16), testing::ElementsAre(0, 0, 1)) << "no refresh";
    EXPECT_THAT(payload(17), testing::ElementsAre(0, 0, 0, 0, 0, 0)) << "no second picture";
    EXPECT_THAT(payload(18), testing::SizeIs(2));
    EXPECT_THAT(payload(20), testing::ElementsAre(_, _, 8)) << "eight pictures in flight, one entry each";
    EXPECT_THAT(payload(19), testing::ElementsAre(_, _, 8 * kPictureBytes));
    const std::vector<uint32_t> picture = payload(13);
    ASSERT_EQ(picture.size(), 31u);
    Words expected = {kPictureBytes,
                      _,
                      _,
                      _,
                      _,
                      0,
                      0,
                      _,
                      _,
                      0,
                      0,
                      pictures[i].typeCode,
                      pictures[i].reference[0],
                      pictures[i].reference[1],
                      pictures[i].current[0],
                      0,
                      pictures[i].current[1],
                      kNone,
                      kNone,
                      kNone,
                      kNone,
                      kNone,
                      kNone};
    expected.resize(31, 0);
    EXPECT_THAT(picture, testing::ElementsAreArray(expected));
    EXPECT_EQ(picture[7], picture[8]) << "the luma pitch twice";
    EXPECT_GE(picture[7], kWidth);
  }
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// In time-stamp mode a picture is a key picture once its time stamp has gone the key interval past the last key
// picture's: with an interval of 30 and stamps 10 apart, every third picture.
TEST_F(ZornHevcEngine, KeyPicturesByTimeStampComeOnceTheIntervalIsReached) {
  const auto pEngine = AttachRecorder();
  Client client(host());
  Start(client, {{parameter::kKeyByTimeStamp, 1}, {parameter::kKeyInterval, 30}});
  const auto pSurface = UploadGrey();
  constexpr uint32_t kIntra = 2, kInter = 1;
  const uint32_t expected[] = {kIntra, kInter, kInter, kIntra, kInter, kInter, kIntra};
  for (uint32_t i = 0; i < std::size(expected); ++i) {
    ASSERT_EQ(client.Set(parameter::kTimeStamp, 10 * i), Result::Ok);
    uint32_t taskId = 0;
    ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  }
  const std::vector<std::vector<uint32_t>> submissions = pEngine->Submissions();
  ASSERT_EQ(submissions.size(), std::size(expected) + 1);
  for (uint32_t i = 0; i < std::size(expected); ++i) {
    const std::span<const uint32_t> picture = Payload(submissions[i + 1], 13);
    ASSERT_GT(picture.size(), 11u);
    EXPECT_EQ(picture[11], expected[i]) << "picture " << i;
  }
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// A second picture travels in package 17 by its luma plane, the chroma plane's distance from it and the pitch twice.
// Given the input itself, its address is the one package 13 holds for the input's luma.
TEST_F(ZornHevcEngine, ASecondPictureIsNamedByItsLumaPlane) {
  const auto pEngine = AttachRecorder();
  Client client(host());
  Start(client);
  const auto pSurface = UploadGrey();
  ASSERT_EQ(client.SetSurface(parameter::kSecondInputSurface, *pSurface), Result::Ok);
  uint32_t taskId = 0;
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  const std::vector<std::vector<uint32_t>> submissions = pEngine->Submissions();
  ASSERT_EQ(submissions.size(), 2u);
  const std::span<const uint32_t> second = Payload(submissions[1], 17), picture = Payload(submissions[1], 13);
  ASSERT_EQ(second.size(), 6u);
  ASSERT_EQ(picture.size(), 31u);
  const auto address = [](uint32_t high, uint32_t low) { return uint64_t{high} << 32 | low; };
  const uint64_t luma = address(picture[1], picture[2]), chroma = address(picture[3], picture[4]);
  ASSERT_GT(chroma, luma);
  EXPECT_EQ(second[0], 1u);
  EXPECT_EQ(address(second[1], second[2]), luma);
  EXPECT_EQ(second[3], chroma - luma);
  EXPECT_EQ(second[4], picture[7]);
  EXPECT_EQ(second[5], picture[7]);
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// A layer whose frame rate is left at 0/0 is rated at 30/1: 3,000,000 bit/s is 100,000 bits a picture.
TEST_F(ZornHevcEngine, ARateLeftAtNoughtIsThirtyPicturesASecond) {
  const auto pEngine = AttachRecorder();
  Client client(host());
  Start(client, {{parameter::kFrameRateNumerator, 0},
                 {parameter::kFrameRateDenominator, 0},
                 {parameter::kTargetBitRate, 3000000}});
  const auto pSurface = UploadGrey();
  uint32_t taskId = 0;
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  const std::vector<std::vector<uint32_t>> submissions = pEngine->Submissions();
  ASSERT_EQ(submissions.size(), 2u);
  const std::span<const uint32_t> layerInit = Payload(submissions[1], 9);
  ASSERT_GE(layerInit.size(), 6u);
  EXPECT_EQ(layerInit[2], 30u);
  EXPECT_EQ(layerInit[3], 1u);
  EXPECT_EQ(layerInit[5], 100000u);
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// Each value of the auxiliary-picture parameter gives every slot of the reference buffer an auxiliary picture, and
// the buffer a spare one after the slots: one layer keeps two slots of 256 x 144 luma and half as much chroma.
TEST_F(ZornHevcEngine, AuxiliaryPicturesFollowTheirSlotsAndASpareOneEndsTheBuffer) {
  const auto pEngine = AttachRecorder();
  Client client(host());
  Start(client, {{parameter::kAuxiliaryPictures, 4}});
  const auto pSurface = UploadGrey();
  uint32_t taskId = 0;
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  const std::vector<std::vector<uint32_t>> submissions = pEngine->Submissions();
  ASSERT_EQ(submissions.size(), 2u);
  const std::span<const uint32_t> picture = Payload(submissions[1], 13);
  ASSERT_EQ(picture.size(), 31u);
  constexpr uint32_t kLuma = kWidth * kHeight, kChroma = kLuma / 2, kSlots = 2;
  EXPECT_EQ(picture[17], kSlots * 2 * (kLuma + kChroma)) << "the spare luma";
  EXPECT_EQ(picture[18], picture[17] + kLuma) << "the spare chroma";
  EXPECT_EQ(picture[19], picture[14] + kLuma + kChroma) << "the current picture's auxiliary luma";
  EXPECT_EQ(picture[20], picture[19] + kLuma);
  EXPECT_EQ(picture[21], 0xFFFFFFFFu) << "an intra picture has no reference";
  // The next picture refers to this one, auxiliary picture and all.
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  const std::vector<std::vector<uint32_t>> later = pEngine->Submissions();
  ASSERT_EQ(later.size(), 3u);
  const std::span<const uint32_t> next = Payload(later[2], 13);
  ASSERT_EQ(next.size(), 31u);
  EXPECT_EQ(next[12], picture[14]);
  EXPECT_THAT(std::vector(next.begin() + 21, next.begin() + 23), testing::ElementsAre(picture[19], picture[20]));
  EXPECT_EQ(next[17], picture[17]) << "one spare for the session";
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// A write of the value that a parameter already holds changes nothing, so it sends no package again.
TEST_F(ZornHevcEngine, WritingTheCommittedValueTellsNobody) {
  const auto pEngine = AttachRecorder();
  Client client(host());
  Start(client, {{parameter::kTargetBitRate, 700000}, {parameter::kIntraQp, 30}});
  const auto pSurface = UploadGrey();
  uint32_t taskId = 0;
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  for (const uint32_t id : {parameter::kTargetBitRate, parameter::kIntraQp}) {
    SarnParameterValue value{};
    ASSERT_EQ(client.Get(id, value), Result::Ok);
    ASSERT_EQ(client.Set(id, static_cast<uint32_t>(value.value), value.type), Result::Ok) << "parameter " << id;
  }
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);

  const std::vector<std::vector<uint32_t>> submissions = pEngine->Submissions();
  ASSERT_EQ(submissions.size(), 4u) << "the session's start, then three pictures";
  EXPECT_EQ(PackageIds(submissions[3]), PackageIds(submissions[2]));

  ASSERT_EQ(client.Set(parameter::kTargetBitRate, 800000), Result::Ok);
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  EXPECT_NE(PackageIds(pEngine->Submissions().at(4)), PackageIds(submissions[2])) << "a real change is sent";

  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

TEST_F(ZornHevcEngine, IntraRefreshWalksTheColumnsOfAPeriod) {
  const auto pEngine = AttachRecorder();
  Client client(host());
  ASSERT_EQ(client.Create(), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kIntraRefreshMode, 2), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kIntraRefreshPeriod, 4), Result::Ok);
  ASSERT_EQ(client.SetState(Client::State::Running), Result::Ok);
  const auto pSurface = host().Upload(Picture::Solid(Format::Nv12, 1920, 1088, {120, 128, 128, 255}));
  for (int i = 0; i < 4; ++i) {
    uint32_t taskId = 0;
    ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  }
  const std::vector<std::vector<uint32_t>> submissions = pEngine->Submissions();
  ASSERT_EQ(submissions.size(), 5u);
  const std::vector<std::vector<uint32_t>> expected = {{2, 0, 8}, {2, 7, 8}, {2, 14, 8}, {2, 21, 9}};
  for (size_t i = 0; i < 4; ++i) {
    const std::span<const uint32_t> refresh = Payload(submissions[i + 1], 16);
    EXPECT_THAT(std::vector(refresh.begin(), refresh.end()), testing::ElementsAreArray(expected[i])) << i;
  }
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// A refresh period below the key period walks the columns again from the left once they are done.
TEST_F(ZornHevcEngine, AShortRefreshPeriodWalksTheColumnsAgain) {
  const auto pEngine = AttachRecorder();
  Client recorded(host());
  Start(recorded, {{parameter::kIntraRefreshMode, 2}, {parameter::kIntraRefreshPeriod, 4}, {parameter::kKeyPeriod, 6}});
  const auto pSurface = UploadGrey();
  for (int i = 0; i < 6; ++i) {
    uint32_t taskId = 0;
    ASSERT_EQ(recorded.Encode(*pSurface, taskId), Result::Ok);
  }
  const std::vector<std::vector<uint32_t>> submissions = pEngine->Submissions();
  ASSERT_EQ(submissions.size(), 7u);
  // 256 samples wide: one column of the four a picture, then the first two again.
  std::vector<uint32_t> firstColumns;
  for (size_t i = 1; i < submissions.size(); ++i) firstColumns.push_back(Payload(submissions[i], 16)[1]);
  EXPECT_THAT(firstColumns, testing::ElementsAre(0, 1, 2, 3, 0, 1));
  EXPECT_EQ(recorded.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(recorded.Destroy(), Result::Ok);
}

// It asks for an IDR picture on the key period's last picture, so that the next period starts with one.
TEST_F(ZornHevcEngine, AShortRefreshPeriodEndsEachKeyPeriodWithAnIdr) {
  Client client(host());
  Start(client, {{parameter::kIntraRefreshMode, 2}, {parameter::kIntraRefreshPeriod, 4}, {parameter::kKeyPeriod, 6}});
  const std::vector<Client::Piece> pieces = EncodeFlatPictures(client, 8);
  std::vector<uint32_t> types;
  for (const sim::ByteVector& picture : Pictures(pieces)) {
    for (sim::ByteView unit : sim::SplitAtStartCodes(picture))
      if ((unit[0] >> 1 & 0x3F) < 32) types.push_back(unit[0] >> 1 & 0x3F);
  }
  EXPECT_THAT(types, testing::ElementsAre(20, 1, 1, 1, 1, 1, 20, 1));
  EXPECT_EQ(DecodeLuma(pieces).size(), 8u);
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// The engine codes the columns that each picture's refresh package names intra. In a still scene under fresh noise,
// unfiltered, a skipped block keeps the picture before it to the sample and an intra one does not.
TEST_F(ZornHevcEngine, TheIntraRefreshColumnsComeIntraAndMove) {
  std::vector<sim::EncodedPicture> reconstructions;
  machine().GetEncodeEngine().SetPictureListener(
      [&](const sim::EncodedPicture& picture) { reconstructions.push_back(picture); });
  const Clip clip =
      Generated("testsrc2=size=256x144:rate=30,trim=end_frame=1,loop=loop=-1:size=1,noise=alls=12:allf=t", 9);
  Client client(host());
  Start(client, {{parameter::kIntraRefreshMode, 2},
                 {parameter::kIntraRefreshPeriod, 4},
                 {parameter::kDeblockingDisabled, 1},
                 {parameter::kIntraQp, 40},
                 {parameter::kInterQp, 40}});
  std::vector<Client::Piece> pieces;
  for (const Picture& picture : clip) {
    uint32_t taskId = 0;
    ASSERT_EQ(client.Encode(*host().Upload(picture), taskId), Result::Ok);
    EXPECT_EQ(Collect(client, pieces), Result::NothingReady);
  }
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);

  ASSERT_EQ(reconstructions.size(), clip.size());
  const std::vector<std::vector<uint8_t>> decoded = DecodeLuma(pieces);
  ASSERT_EQ(decoded.size(), clip.size());
  for (size_t i = 0; i < clip.size(); ++i) ASSERT_EQ(decoded[i], reconstructions[i].luma) << "picture " << i;

  // A period of four over four columns: one column a picture, and the one after it.
  constexpr uint32_t kBlock = 16, kColumns = kWidth / 64;
  for (size_t i = 1; i < clip.size(); ++i) {
    const uint32_t first = i % 4;
    std::array<uint32_t, kColumns> changed{};
    for (uint32_t y = 0; y < kHeight; y += kBlock) {
      for (uint32_t x = 0; x < kWidth; x += kBlock) {
        bool differs = false;
        for (uint32_t j = y; j < y + kBlock; ++j) {
          const uint8_t* pRow = decoded[i].data() + j * kWidth + x;
          differs |= !std::equal(pRow, pRow + kBlock, decoded[i - 1].data() + j * kWidth + x);
        }
        changed[x / 64] += differs;
      }
    }
    for (uint32_t column = 0; column < kColumns; ++column) {
      const bool refreshed = column == first || column == first + 1;
      // Of a column's 36 blocks: all, but for the few that intra coding happens to rebuild as they were; and, where
      // none goes, the few that inter prediction codes afresh.
      if (refreshed) {
        EXPECT_GE(changed[column], 30u) << "picture " << i << ", column " << column;
      } else {
        EXPECT_LE(changed[column], 12u) << "picture " << i << ", column " << column;
      }
    }
  }
}

TEST_F(ZornHevcEngine, AHeldEngineLetsSevenPicturesGoAndTheEighthWait) {
  std::vector<sim::EncodedPicture> reconstructions;
  machine().GetEncodeEngine().SetPictureListener(
      [&](const sim::EncodedPicture& picture) { reconstructions.push_back(picture); });
  const Clip clip = Generated("testsrc2=size=256x144:rate=30", 10);
  Client client(host());
  Start(client);
  sim::Scheduler& scheduler = kernel().GetScheduler();
  const uint64_t before = scheduler.SubmissionCount(sim::EngineClass::Encode);
  scheduler.SetRunMode(sim::RunMode::HoldBack);
  std::vector<Client::Piece> pieces;
  // The pictures waiting for the engine must stay, as an application keeps its inputs until they are coded.
  std::vector<std::unique_ptr<sim::HostSurface>> inputs;
  for (size_t i = 0; i < clip.size(); ++i) {
    inputs.push_back(host().Upload(clip[i]));
    uint32_t taskId = 0;
    ASSERT_EQ(client.Encode(*inputs.back(), taskId), Result::Ok);
    EXPECT_EQ(Collect(client, pieces), Result::NothingReady);
  }
  // Seven of eight outputs are in flight at most; the others wait for room.
  EXPECT_EQ(scheduler.SubmissionCount(sim::EngineClass::Encode) - before, 7u);
  EXPECT_THAT(pieces, testing::IsEmpty());
  scheduler.SetRunMode(sim::RunMode::AtFlush);
  EXPECT_EQ(Collect(client, pieces), Result::NothingReady);
  std::vector<uint32_t> completed;
  for (const Client::Piece& piece : pieces) {
    if (piece.last) completed.push_back(piece.taskId);
  }
  EXPECT_THAT(completed, testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
  size_t decoded = 0;
  const StrictDecode result = DecodeStrictly(AV_CODEC_ID_HEVC, Pictures(pieces), [&](const AVFrame& frame) {
    ASSERT_LT(decoded, reconstructions.size());
    const sim::EncodedPicture& picture = reconstructions[decoded++];
    for (int y = 0; y < frame.height; ++y)
      ASSERT_TRUE(std::equal(frame.data[0] + y * frame.linesize[0], frame.data[0] + y * frame.linesize[0] + kWidth,
                             picture.luma.begin() + y * picture.width))
          << "picture " << decoded - 1 << " row " << y;
  });
  EXPECT_THAT(result.messages, testing::IsEmpty());
  EXPECT_EQ(decoded, clip.size());
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

TEST_F(ZornHevcEngine, PicturesGoOnAcrossTheBitstreamRingsEnd) {
  // Two outputs in flight: a ring of two pictures' room, which a stream of thirty passes many times.
  options.settings.emplace_back(Setting::HevcEncWorstCaseNumOutputs, 2);
  std::vector<sim::EncodedPicture> reconstructions;
  machine().GetEncodeEngine().SetPictureListener(
      [&](const sim::EncodedPicture& picture) { reconstructions.push_back(picture); });
  const Clip clip = Generated("testsrc2=size=256x144:rate=30", 30);
  Client client(host());
  Start(client, {{parameter::kIntraQp, 16}, {parameter::kInterQp, 16}});
  std::vector<Client::Piece> pieces;
  for (const Picture& picture : clip) {
    const auto pSurface = host().Upload(picture);
    uint32_t taskId = 0;
    ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
    EXPECT_EQ(Collect(client, pieces), Result::NothingReady);
  }
  size_t bytes = 0;
  for (const Client::Piece& piece : pieces) bytes += piece.bytes.size();
  EXPECT_GT(bytes, 2u * (kWidth * kHeight * 3 / 4)) << "the ring's length at least once";
  const std::vector<std::vector<uint8_t>> decoded = DecodeLuma(pieces);
  ASSERT_EQ(decoded.size(), clip.size());
  for (size_t i = 0; i < clip.size(); ++i)
    EXPECT_TRUE(std::ranges::equal(decoded[i], std::span(reconstructions[i].luma).first(kWidth * kHeight))) << i;
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

TEST_F(ZornHevcEngine, ARecordOutsideTheBitstreamRingLosesItsPictureAndNothingElse) {
  constexpr uint32_t kRing = 8 * 27648;
  const std::vector<std::pair<const char*, std::function<void(std::span<uint32_t>)>>> hostile = {
      {"an offset past the ring", [](std::span<uint32_t> record) { record[5] = kRing; }},
      {"a size above the ring", [](std::span<uint32_t> record) { record[6] = kRing + 1; }},
      {"more bytes undelivered than written", [](std::span<uint32_t> record) { record[9] = record[6] + 1; }},
  };
  const Clip clip = Generated("testsrc2=size=256x144:rate=30", 4);
  for (const auto& [what, tamper] : hostile) {
    machine().GetEncodeEngine().SetFeedbackFilter([&](std::span<uint32_t> record) {
      if (record[0] == 2) tamper(record);
    });
    ExpectAssertion("A returned output lies outside the bitstream buffer.");
    auto pClient = std::make_unique<Client>(host());
    Client& client = *pClient;
    Start(client);
    std::vector<Client::Piece> pieces;
    std::vector<Result> answers;
    for (const Picture& picture : clip) {
      const auto pSurface = host().Upload(picture);
      uint32_t taskId = 0;
      ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
      answers.push_back(Collect(client, pieces));
    }
    answers.push_back(Collect(client, pieces));
    EXPECT_THAT(answers, testing::Contains(Result::Failed)) << what;
    std::vector<uint32_t> completed;
    for (const Client::Piece& piece : pieces) {
      if (piece.last) completed.push_back(piece.taskId);
    }
    EXPECT_THAT(completed, testing::ElementsAre(1, 3, 4)) << what;
    EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
    EXPECT_EQ(client.Destroy(), Result::Ok);
    pClient.reset();
    Stop();
  }
}

TEST_F(ZornHevcEngine, FillerTakesThePiecesLastBytes) {
  machine().GetEncodeEngine().SetFeedbackFilter([](std::span<uint32_t> record) {
    record[7] = 2;  // filler
    record[8] = record[0] == 1 ? 8 : 7;
  });
  Client client(host());
  Start(client);
  const std::vector<Client::Piece> pieces = EncodeFlatPictures(client, 2);
  ASSERT_EQ(pieces.size(), 4u) << "a prefix and a bitstream piece for each picture";
  const std::vector<uint8_t>& first = pieces[1].bytes;
  ASSERT_GE(first.size(), 8u);
  EXPECT_THAT(std::vector(first.end() - 8, first.end()), testing::ElementsAre(0, 0, 0, 1, 0x4C, 0x01, 0xFF, 0x80));
  const std::vector<uint8_t>& second = pieces[3].bytes;
  EXPECT_THAT(std::vector(second.end() - 8, second.end()),
              testing::Not(testing::ElementsAre(0, 0, 0, 1, 0x4C, 0x01, 0xFF, 0x80)))
      << "seven bytes are too few for a filler unit";
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// The engine's record says how many bytes at its data's end are not the picture's, and whether it was a key
// picture: the piece leaves those bytes out, and names an intra picture as a key picture and the others not.
TEST_F(ZornHevcEngine, APieceLeavesOutItsUndeliveredTailAndNamesKeyPictures) {
  uint32_t written = 0;
  machine().GetEncodeEngine().SetFeedbackFilter([&](std::span<uint32_t> record) {
    if (record[0] != 2) return;
    written = record[6];
    record[9] = 3;
  });
  Client client(host());
  Start(client);
  const std::vector<Client::Piece> pieces = EncodeFlatPictures(client, 2);
  ASSERT_EQ(pieces.size(), 4u) << "a prefix and a bitstream piece for each picture";
  EXPECT_EQ(pieces[3].bytes.size(), written - 3);
  EXPECT_EQ(pieces[1].keyPicture, 2u) << "the intra picture";
  EXPECT_EQ(pieces[3].keyPicture, 1u);
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// Besides its bytes, a piece answers output 101 with 1 and, without long-term pictures, no long-term slot (-1) and no
// long-term reference (0xFFFF).
TEST_F(ZornHevcEngine, APieceAnswersTheFixedOutputs) {
  Client client(host());
  Start(client);
  ASSERT_FALSE(EncodeFlatPictures(client, 1).empty());
  EXPECT_EQ(client.Read(parameter::kOutputKind), 1u);
  EXPECT_EQ(static_cast<int32_t>(client.Read(parameter::kOutputLongTermSlot)), -1);
  EXPECT_EQ(client.Read(parameter::kOutputLongTermReference), 0xFFFFu);
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// With the log on, each picture's record gives one line in the working folder, each field the record word that it
// names; a frame time of 0 shows a throughput of 0.
class ZornHevcLog : public ZornHevcEngine {
 protected:
  ZornHevcLog() { options.settings.emplace_back(Setting::HevcEncEnableLogDump, 1); }

  OwnFolder folder{"zyl_hevc_log"};  // the log goes to the working folder
};

TEST_F(ZornHevcLog, EachPictureLogsTheWordsOfItsRecord) {
  constexpr uint32_t kFrameTime = 78, kLayer = 64, kKeyPicture = 79;
  machine().GetEncodeEngine().SetFeedbackFilter([](std::span<uint32_t> record) {
    for (uint32_t word = 10; word < record.size(); ++word)
      if (word != kLayer && word != kFrameTime && word != kKeyPicture) record[word] = 1000 + word;
    record[kFrameTime] = record[0] == 1 ? 40'000 : 0;
  });
  Client client(host());
  Start(client);
  const std::vector<Client::Piece> pieces = EncodeFlatPictures(client, 2);
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);

  std::vector<std::string> lines;
  std::ifstream file("hevc_enc_log.txt");
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_EQ(std::ranges::count(line, ','), 2 * 71) << "the throughput and seventy words";
    EXPECT_THAT(line, testing::StartsWith("throughput(fps), "));
    for (const char* field : {"rc_qp_avg_ctb, 1013, ", "rc_actual_framesize, 1021, ", "rc_preencode_QP0, 1056, ",
                              "rc_preencode_mv_y_frame, 1054, ", "downsample_cycle_count, 1094, ",
                              "encLMIHistBin0, 1081, ", "dcache_misses, 1093, "})
      EXPECT_THAT(line, testing::HasSubstr(field));
  }
  EXPECT_THAT(lines[0], testing::StartsWith("throughput(fps), 25, temporal_layer_index, 0, "));
  EXPECT_THAT(lines[1], testing::StartsWith("throughput(fps), 0, "));

  // From the fifth field on, each field is the record word that the log's layout gives it.
  std::vector<uint32_t> words;
  for (uint32_t word = 12; word <= 22; ++word) words.push_back(word);
  for (uint32_t word = 55; word <= 63; ++word) words.push_back(word);
  for (uint32_t word = 23; word <= 54; ++word) words.push_back(word);
  words.insert(words.end(), {94, 95});
  for (uint32_t word = 81; word <= 93; ++word) words.push_back(word);
  // Every field's label, in the log's order.
  const std::vector<std::string> kLabels = LogLabels(
      {"throughput(fps)", "temporal_layer_index", "enabled_filler_data", "filler_data_size"}, kDecodeEngineLogTail);
  for (const std::string& line : lines) {
    std::vector<std::string> labels, values;  // "label, value, " pairs
    std::istringstream items(line);
    for (std::string label, value; std::getline(items, label, ',') && std::getline(items, value, ',');) {
      labels.push_back(label.substr(label.starts_with(' ') ? 1 : 0));
      values.push_back(value.substr(1));
    }
    EXPECT_EQ(labels, kLabels);
    ASSERT_EQ(values.size(), 4 + words.size());
    for (size_t i = 0; i < words.size(); ++i)
      EXPECT_EQ(values[4 + i], std::to_string(1000 + words[i])) << "field " << 4 + i;
  }
}

}  // namespace
}  // namespace zyl::test
