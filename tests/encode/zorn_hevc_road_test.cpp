// The second HEVC encoder through channel code 106 on the decode engine's encode path: streams that decode, strictly,
// to exactly the engine's reconstruction, over temporal layers, layer changes, forced IDRs and long-term pictures.
#include <gmock/gmock.h>

#include <map>

#include "sim/engines/encode/encode_engine.h"
#include "sim/host/zorn_hevc_client.h"
#include "support/device_fixture.h"
#include "support/lavfi.h"
#include "support/stream_checks.h"
#include "support/strict_decode.h"

namespace zyl::test {
namespace {

using Client = sim::ZornHevcEncoderClient;
using zorn_hevc::Result;
namespace parameter = zorn_hevc::parameter;

constexpr uint32_t kWidth = 200;   // coded 256 wide, cropped
constexpr uint32_t kHeight = 136;  // coded 144 high

// The flags among the parameters that the tests set; the others they set are uint32.
SarnValueType TypeOf(uint32_t id) {
  using namespace parameter;
  const bool tuningFlag = (id >= 65 && id <= 70) || (id >= 84 && id <= 89) || id == 107 || id == 108;
  const bool flag = id == kMarkLongTerm || id == kLongTermMode || id == kConstrainedIntra || id == kDeblockingDisabled;
  return flag || tuningFlag ? SarnValueType::Bool : SarnValueType::UInt;
}

struct Frame {
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;
  bool operator==(const Frame&) const = default;
};

// The visible part of a coded picture, chroma interleaved.
Frame Visible(const std::vector<uint8_t>& luma, const std::vector<uint8_t>& chroma, uint32_t codedWidth) {
  Frame frame;
  for (uint32_t y = 0; y < kHeight; ++y)
    frame.luma.insert(frame.luma.end(), luma.begin() + y * codedWidth, luma.begin() + y * codedWidth + kWidth);
  for (uint32_t y = 0; y < kHeight / 2; ++y)
    frame.chroma.insert(frame.chroma.end(), chroma.begin() + y * codedWidth, chroma.begin() + y * codedWidth + kWidth);
  return frame;
}

Frame FromDecoder(const AVFrame& picture) {
  Frame frame;
  for (int y = 0; y < picture.height; ++y)
    frame.luma.insert(frame.luma.end(), picture.data[0] + y * picture.linesize[0],
                      picture.data[0] + y * picture.linesize[0] + picture.width);
  for (int y = 0; y < picture.height / 2; ++y)
    for (int x = 0; x < picture.width / 2; ++x) {
      frame.chroma.push_back(picture.data[1][y * picture.linesize[1] + x]);
      frame.chroma.push_back(picture.data[2][y * picture.linesize[2] + x]);
    }
  return frame;
}

// What one encode gave: the stream by picture, and the engine's side of it.
struct Encoded {
  std::vector<sim::ByteVector> pictures;
  std::vector<uint32_t> taskIds;
  std::vector<Frame> reconstructions;
  std::vector<Frame> inputs;   // as the engine read them
  std::vector<Frame> seconds;  // the second pictures, as the engine read them
  std::vector<uint32_t> temporalIds;
};

class ZornHevcRoad : public DeviceTest, public testing::WithParamInterface<std::tuple<ChipId, sim::HostKind>> {
 protected:
  ZornHevcRoad() {
    options.chip = std::get<0>(GetParam());
    options.host = std::get<1>(GetParam());
    options.settings.emplace_back(Setting::HevcEncEnable, 1);
  }

  void SetUp() override {
    machine().GetEncodeEngine().SetPictureListener([this](const sim::EncodedPicture& picture) {
      m_encoded.reconstructions.push_back(Visible(picture.luma, picture.chroma, picture.width));
      m_encoded.inputs.push_back({picture.inputLuma, picture.inputChroma});
      m_encoded.seconds.push_back({picture.secondLuma, picture.secondChroma});
    });
  }
  void TearDown() override { machine().GetEncodeEngine().SetPictureListener({}); }

  // Sets the size and the rest, starts, encodes every picture and takes every piece, then stops.
  Encoded Encode(const Clip& clip, const std::map<uint32_t, uint32_t>& settings,
                 const std::map<size_t, std::map<uint32_t, uint32_t>>& perPicture = {}) {
    Client client(host());
    EXPECT_EQ(client.Create(), Result::Ok);
    EXPECT_EQ(client.Set(parameter::kWidth, kWidth), Result::Ok);
    EXPECT_EQ(client.Set(parameter::kHeight, kHeight), Result::Ok);
    for (const auto& [id, value] : settings) {
      EXPECT_EQ(client.Set(id, value, TypeOf(id)), Result::Ok) << "parameter " << id;
    }
    EXPECT_EQ(client.SetState(Client::State::Running), Result::Ok);
    size_t completed = 0;
    const auto collect = [&] {
      Client::Piece piece;
      while (client.NextPiece(piece) == Result::Ok) {
        if (piece.first) m_encoded.pictures.emplace_back();
        sim::Append(m_encoded.pictures.back(), piece.bytes);
        if (piece.last) {
          m_encoded.taskIds.push_back(piece.taskId);
          ++completed;
        }
      }
    };
    for (size_t i = 0; i < clip.size(); ++i) {
      if (const auto found = perPicture.find(i); found != perPicture.end()) {
        for (const auto& [id, value] : found->second) {
          EXPECT_EQ(client.Set(id, value, TypeOf(id)), Result::Ok) << "parameter " << id << " at picture " << i;
        }
      }
      std::unique_ptr<sim::HostSurface> pSurface;
      if (m_swapChain) {
        pSurface = host().CreateSurface({.width = kWidth, .height = kHeight, .swapChain = true});
        pSurface->Upload(clip[i]);
      } else {
        pSurface = host().Upload(clip[i]);
      }
      std::unique_ptr<sim::HostSurface> pSecond;
      if (!m_seconds.empty()) {
        pSecond = host().Upload(m_seconds[i]);
        EXPECT_EQ(client.SetSurface(parameter::kSecondInputSurface, *pSecond), Result::Ok);
      }
      uint32_t taskId = 0;
      EXPECT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
      collect();
    }
    collect();
    EXPECT_EQ(completed, clip.size());
    EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
    EXPECT_EQ(client.Destroy(), Result::Ok);
    return std::move(m_encoded);
  }

  static std::vector<Frame> Decode(const Encoded& encoded) {
    std::vector<Frame> frames;
    const StrictDecode result = DecodeStrictly(AV_CODEC_ID_HEVC, encoded.pictures,
                                               [&](const AVFrame& frame) { frames.push_back(FromDecoder(frame)); });
    EXPECT_THAT(result.messages, testing::IsEmpty());
    return frames;
  }

  Encoded m_encoded;
  bool m_swapChain = false;  // the pictures come in surfaces laid out for the display
  Clip m_seconds;            // a second picture to each, where given
};

const Clip& Camera() {
  static const Clip clip = Generated("testsrc2=size=200x136:rate=30", 12);
  return clip;
}

// The temporal id of each picture's first slice segment, after the delimiter and any parameter sets.
std::vector<uint32_t> TemporalIds(const Encoded& encoded) {
  std::vector<uint32_t> ids;
  for (const sim::ByteVector& picture : encoded.pictures) {
    for (sim::ByteView unit : sim::SplitAtStartCodes(picture)) {
      const uint32_t type = unit[0] >> 1 & 0x3F;
      if (type < 32) {
        ids.push_back((unit[1] & 7) - 1u);
        break;
      }
    }
  }
  return ids;
}

// The unit types of each picture's first slice segment.
std::vector<uint32_t> SliceTypes(const Encoded& encoded) {
  std::vector<uint32_t> types;
  for (const sim::ByteVector& picture : encoded.pictures) {
    for (sim::ByteView unit : sim::SplitAtStartCodes(picture)) {
      if ((unit[0] >> 1 & 0x3F) < 32) {
        types.push_back(unit[0] >> 1 & 0x3F);
        break;
      }
    }
  }
  return types;
}

// The engine read each picture as the application gave it.
void ExpectReadAsGiven(const std::vector<Frame>& read, const Clip& clip) {
  ASSERT_EQ(read.size(), clip.size());
  for (size_t i = 0; i < clip.size(); ++i) {
    const std::span<const uint8_t> bytes = clip[i].Bytes();
    EXPECT_TRUE(std::ranges::equal(read[i].luma, bytes.first(kWidth * kHeight))) << "picture " << i;
    EXPECT_TRUE(std::ranges::equal(read[i].chroma, bytes.subspan(kWidth * kHeight))) << "picture " << i;
  }
}

Clip CameraOf(size_t pictures) { return Generated("testsrc2=size=200x136:rate=30", pictures); }

TEST_P(ZornHevcRoad, AStreamDecodesToTheEnginesReconstruction) {
  const Encoded encoded = Encode(Camera(), {});
  EXPECT_THAT(encoded.taskIds, testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
  const std::vector<Frame> decoded = Decode(encoded);
  EXPECT_EQ(decoded.size(), Camera().size());
  EXPECT_EQ(decoded, encoded.reconstructions);
  ExpectReadAsGiven(encoded.inputs, Camera());
}

// With the engine doing nothing, as for benchmarks, every picture still completes: its prefix, then a piece
// without bytes.
TEST_P(ZornHevcRoad, AnEngineThatDoesNothingStillCompletesEveryPicture) {
  kernel().GetScheduler().SetRunMode(sim::RunMode::Null);
  const Encoded encoded = Encode(CameraOf(4), {});
  EXPECT_THAT(encoded.taskIds, testing::ElementsAre(1, 2, 3, 4));
  EXPECT_THAT(encoded.reconstructions, testing::IsEmpty());
}

TEST_P(ZornHevcRoad, EveryLayerCountDecodesWithItsTemporalIds) {
  const std::vector<std::vector<uint32_t>> expected = {{0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                       {0, 1, 0, 1, 0, 1, 0, 1, 0},
                                                       {0, 2, 1, 2, 0, 2, 1, 2, 0},
                                                       {0, 3, 2, 3, 1, 3, 2, 3, 0}};
  const Clip clip = CameraOf(17);
  for (uint32_t layers = 1; layers <= 4; ++layers) {
    const Encoded encoded =
        Encode(clip, {{parameter::kMaxTemporalLayers, layers}, {parameter::kTemporalLayers, layers}});
    const std::vector<uint32_t> ids = TemporalIds(encoded), types = SliceTypes(encoded);
    ASSERT_EQ(ids.size(), clip.size());
    EXPECT_THAT(std::vector(ids.begin(), ids.begin() + 9), testing::ElementsAreArray(expected[layers - 1]))
        << layers << " layers";
    // One IDR, then no intra picture that nobody asked for: trailing pictures in the base layer, and sub-layer
    // access pictures above it, referenced (3) where a higher layer remains, else not (2).
    ASSERT_EQ(types.size(), ids.size());
    EXPECT_EQ(types[0], 20u);
    for (size_t i = 1; i < ids.size(); ++i) {
      const uint32_t expectedType = ids[i] == 0 ? 1 : ids[i] + 1 < layers ? 3 : 2;
      EXPECT_EQ(types[i], expectedType) << layers << " layers, picture " << i;
    }
    EXPECT_EQ(Decode(encoded), encoded.reconstructions) << layers << " layers";
  }
}

// The pictures that carry a video parameter set.
std::vector<size_t> PicturesWithParameterSets(const Encoded& encoded) {
  std::vector<size_t> pictures;
  for (size_t i = 0; i < encoded.pictures.size(); ++i) {
    for (sim::ByteView unit : sim::SplitAtStartCodes(encoded.pictures[i])) {
      if ((unit[0] >> 1 & 0x3F) == 32) {
        pictures.push_back(i);
        break;
      }
    }
  }
  return pictures;
}

// A key period of 4 makes every fourth picture a clean random access point. Repetition mode 1 sends the parameter
// sets with every key picture, mode 2 with IDR pictures only, and so only with the first.
TEST_P(ZornHevcRoad, KeyPicturesFollowTheKeyPeriodAndTheSetsTheRepetitionMode) {
  const Clip clip = CameraOf(10);
  for (const uint32_t mode : {1u, 2u}) {
    const Encoded encoded = Encode(clip, {{parameter::kKeyPeriod, 4}, {parameter::kHeaderRepetition, mode}});
    EXPECT_THAT(SliceTypes(encoded), testing::ElementsAre(20, 1, 1, 1, 21, 1, 1, 1, 21, 1)) << "mode " << mode;
    const std::vector<size_t> withSets = mode == 1 ? std::vector<size_t>{0, 4, 8} : std::vector<size_t>{0};
    EXPECT_EQ(PicturesWithParameterSets(encoded), withSets) << "mode " << mode;
    EXPECT_EQ(Decode(encoded), encoded.reconstructions) << "mode " << mode;
  }
}

TEST_P(ZornHevcRoad, LayerChangesAndForcedIdrsWaitForTheBaseLayer) {
  const Clip clip = CameraOf(26);
  const Encoded encoded = Encode(clip, {{parameter::kMaxTemporalLayers, 4}, {parameter::kTemporalLayers, 4}},
                                 {{5, {{parameter::kPictureRequest, zorn_hevc::kPictureRequestIdr}}},
                                  {6, {{parameter::kPictureRequest, 0}}},
                                  {10, {{parameter::kTemporalLayers, 2}}},
                                  {18, {{parameter::kTemporalLayers, 4}}}});
  const std::vector<uint32_t> types = SliceTypes(encoded), ids = TemporalIds(encoded);
  ASSERT_EQ(types.size(), clip.size());
  // The IDR asked for at a top-layer picture comes with the next base-layer one.
  EXPECT_EQ(types[8], 20u);
  EXPECT_THAT(std::vector(types.begin() + 5, types.begin() + 8), testing::Each(testing::Ne(20u)));
  // Two of four layers from the base picture after the request: the pattern's positions 0 and 4 only; the return to
  // four at picture 18, itself a base picture, takes effect there.
  EXPECT_THAT(std::vector(ids.begin() + 12, ids.begin() + 21), testing::ElementsAre(1, 3, 2, 3, 0, 1, 0, 3, 2));
  EXPECT_EQ(Decode(encoded), encoded.reconstructions);
}

TEST_P(ZornHevcRoad, LongTermPicturesStayReferencesAcrossTheOrderCountsWrap) {
  // Long-term pictures at order counts 0 and 16, 40 pictures: their low bits alike, told apart by their high bits.
  const Clip clip = CameraOf(40);
  const auto mark = [](uint32_t index) -> std::map<uint32_t, uint32_t> {
    return {{parameter::kMarkLongTerm, 1}, {parameter::kLongTermIndex, index}};
  };
  const Encoded encoded = Encode(clip, {{parameter::kLongTermCount, 2}},
                                 {{0, mark(0)},
                                  {1, {{parameter::kMarkLongTerm, 0}}},
                                  {16, mark(1)},
                                  {17, {{parameter::kMarkLongTerm, 0}}},
                                  {24, {{parameter::kLongTermMode, 1}, {parameter::kLongTermKeepMask, 3}}},
                                  {25, {{parameter::kLongTermMode, 0}}}});
  EXPECT_EQ(Decode(encoded), encoded.reconstructions);
  // Every picture after the first names the long-term pictures it keeps: the first alone up to picture 16, then
  // both, the second with its order count's high bits since both have the low bits 0.
  sim::ByteVector stream;
  for (const sim::ByteVector& picture : encoded.pictures) sim::Append(stream, picture);
  const std::string trace = TraceHeaders(stream, ".hevc");
  std::vector<int64_t> counts(16, 1);
  counts.resize(clip.size() - 1, 2);
  EXPECT_EQ(TracedValues(trace, "num_long_term_pics"), counts);
  EXPECT_EQ(TracedValues(trace, R"(poc_lsb_lt\[1\])"), std::vector<int64_t>(clip.size() - 17, 0));
  EXPECT_EQ(TracedValues(trace, R"(delta_poc_msb_present_flag\[1\])"), std::vector<int64_t>(clip.size() - 17, 1));
  // Up to order count 16 the low bits tell every picture apart; past it every entry carries its high bits, the
  // second's cycle counted from the first's: 0 and 1 up to count 31, 1 and 1 from 32.
  std::vector<int64_t> present(16, 0);
  present.resize(clip.size() - 1, 1);
  EXPECT_EQ(TracedValues(trace, R"(delta_poc_msb_present_flag\[0\])"), present);
  std::vector<int64_t> firstCycles(31 - 16, 0);
  firstCycles.resize(clip.size() - 17, 1);
  EXPECT_EQ(TracedValues(trace, R"(delta_poc_msb_cycle_lt\[0\])"), firstCycles);
  EXPECT_EQ(TracedValues(trace, R"(delta_poc_msb_cycle_lt\[1\])"), std::vector<int64_t>(clip.size() - 17, 1));
}

// The first picture's PPS: constrained_intra_pred_flag and log2_parallel_merge_level_minus2.
std::pair<bool, uint32_t> PpsTools(const Encoded& encoded) {
  for (sim::ByteView unit : sim::SplitAtStartCodes(encoded.pictures.at(0))) {
    if ((unit[0] >> 1 & 0x3F) != 34) continue;
    const sim::ByteVector payload = sim::Unescape(unit);
    sim::BitReader reader(sim::ByteView(payload).subspan(2));
    reader.Unsigned(), reader.Unsigned();
    reader.Bits(7);                                           // up to cabac_init_present_flag
    reader.Unsigned(), reader.Unsigned(), reader.Unsigned();  // references, init_qp_minus26
    const bool constrainedIntra = reader.Flag();
    reader.Flag();
    if (reader.Flag()) reader.Unsigned();  // cu_qp_delta_enabled_flag
    reader.Unsigned(), reader.Unsigned();  // the chroma QP offsets
    reader.Bits(7);                        // up to pps_loop_filter_across_slices_enabled_flag
    reader.Flag();                         // deblocking_filter_control_present_flag, set
    reader.Flag();
    if (!reader.Flag()) reader.Unsigned(), reader.Unsigned();
    reader.Bits(2);
    return {constrainedIntra, reader.Unsigned()};
  }
  ADD_FAILURE() << "no picture parameter set";
  return {};
}

// Every coding tool of the parameter list that the slice data follows: constrained intra prediction beside intra
// blocks that the refresh puts in P pictures, and each parallel merge level.
TEST_P(ZornHevcRoad, EveryCodingToolDecodesToTheEnginesReconstruction) {
  using namespace parameter;
  const struct {
    std::map<uint32_t, uint32_t> settings;
    bool constrainedIntra;
    uint32_t mergeLevelMinus2;
  } cases[] = {
      {{{kConstrainedIntra, 1}, {kIntraRefreshMode, 2}, {kIntraRefreshPeriod, 3}}, true, 0},
      {{{kConstrainedIntra, 1}, {kIntraRefreshMode, 1}, {kIntraRefreshPeriod, 2}, {kInterQp, 34}}, true, 0},
      {{{kParallelMergeLevel, 8}}, false, 1},
      {{{kParallelMergeLevel, 64}, {kConstrainedIntra, 1}, {kIntraRefreshMode, 2}, {kIntraRefreshPeriod, 2}}, true, 4},
      {{{kParallelMergeLevel, 16}, {kDeblockingDisabled, 1}}, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.settings));
    const Encoded encoded = Encode(Camera(), c.settings);
    EXPECT_EQ(PpsTools(encoded), std::pair(c.constrainedIntra, c.mergeLevelMinus2));
    EXPECT_EQ(Decode(encoded), encoded.reconstructions);
  }
}

// A picture laid out for the display, which Direct3D 11 keeps in the decode engine's tiled layout, is read as a plain
// one. The encoder sizes such a picture as NV12, and says so.
TEST_P(ZornHevcRoad, APictureLaidOutForTheDisplayIsReadAsItIs) {
  if (std::get<1>(GetParam()) == sim::HostKind::D3d11) ExpectAssertion("Unexpected picture surface format");
  m_swapChain = true;
  const Clip clip = CameraOf(3);
  const Encoded encoded = Encode(clip, {});
  ExpectReadAsGiven(encoded.inputs, clip);
  EXPECT_EQ(Decode(encoded), encoded.reconstructions);
}

TEST_P(ZornHevcRoad, TheEngineReadsEachSecondPictureAsTheApplicationGaveIt) {
  const Clip clip = CameraOf(3);
  m_seconds = Generated("mandelbrot=size=200x136:rate=30", clip.size());
  const Encoded encoded = Encode(clip, {{parameter::kAuxiliaryPictures, 1}});
  ExpectReadAsGiven(encoded.seconds, m_seconds);
  EXPECT_EQ(Decode(encoded), encoded.reconstructions);
}

// Each QP bound is set alone, so a client can give a minimum above the maximum: under rate control the engine then
// gets the maximum for both, and the picture codes at it.
TEST_P(ZornHevcRoad, BoundsThatCrossHoldThePictureAtTheMaximum) {
  std::vector<uint32_t> qps;
  machine().GetEncodeEngine().SetPictureListener(
      [&](const sim::EncodedPicture& picture) { qps.push_back(picture.qp); });
  const Encoded encoded = Encode(CameraOf(3), {{parameter::kRateControlMethod, 1},
                                               {parameter::kTargetBitRate, 160'000},
                                               {parameter::kPeakBitRate, 320'000},
                                               {parameter::kIntraMinQp, 30},
                                               {parameter::kIntraMaxQp, 28},
                                               {parameter::kInterMinQp, 45},
                                               {parameter::kInterMaxQp, 38}});
  EXPECT_THAT(qps, testing::ElementsAre(28, 38, 38));
  EXPECT_EQ(Decode(encoded).size(), 3u);
}

// The encode tuning takes every value that the parameter list allows, the chroma workaround's odd values among them.
TEST_P(ZornHevcRoad, TheEncodeTuningTakesTheListsExtremes) {
  Stop();  // to start again with the workaround
  options.settings.emplace_back(Setting::HevcEncEnableChromaBugWA, 1);
  const std::map<uint32_t, uint32_t> low = {{64, 0}, {71, 1}, {72, 1}, {73, 2}, {74, 2}, {75, 4}, {76, 4},
                                            {77, 3}, {78, 3}, {79, 0}, {80, 0}, {81, 0}, {82, 0}, {83, 0}};
  const std::map<uint32_t, uint32_t> high = {{64, 3},     {65, 1},     {66, 0},     {71, 255},   {72, 255}, {73, 255},
                                             {74, 255},   {75, 255},   {76, 255},   {77, 255},   {78, 255}, {79, 2},
                                             {80, 65536}, {81, 65536}, {82, 65536}, {83, 65536}, {84, 1},   {85, 1},
                                             {86, 1},     {87, 1},     {88, 1},     {89, 1},     {107, 1},  {108, 1}};
  for (const auto& settings : {low, high}) EXPECT_EQ(Decode(Encode(CameraOf(2), settings)).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Chips, ZornHevcRoad,
                         testing::Combine(testing::Values(ChipId{141, 1}, ChipId{130, 80}),
                                          testing::Values(sim::HostKind::D3d11, sim::HostKind::D3d9)));

}  // namespace
}  // namespace zyl::test
