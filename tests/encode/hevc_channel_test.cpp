// The HEVC encoder as a client of the extension channel meets it: versions, selectors, states, VUI groups, SEI
// payloads, parameter sets and the output values of each picture.

#include <gmock/gmock.h>

#include "encode/channel_rules.h"
#include "encode/framework/parameter_ids.h"
#include "encode/frontend/hevc/hevc_encoder.h"
#include "encode/h264_stream.h"
#include "runtime/bytes.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/host/encoder_client.h"
#include "support/clips.h"
#include "support/device_fixture.h"
#include "zyl/escape_adapter.h"

namespace zyl::test {
namespace {

using namespace hevc_encode;
using Client = sim::HevcEncoderClient;

// Fixture with one client, made on demand by Created so that a test can also build its own. The
// chip is chosen in the constructor, before a test body first asks for host().
class HevcChannelTest : public DeviceTest {
 protected:
  HevcChannelTest() { options.chip = {143, 40}; }

  // Leaves an idle encoder with its size set and everything else at its defaults. 256 x 128 is
  // exactly 4 x 2 blocks of 64, which the throughput test counts on. A second call constructs the
  // new client before the old one is destroyed, so a test that loops resets m_pClient first.
  Client& Created() {
    m_pClient = std::make_unique<Client>(host());
    EXPECT_EQ(m_pClient->Create(), Result::Ok);
    EXPECT_EQ(m_pClient->Set(parameter::kWidth, 256), Result::Ok);
    EXPECT_EQ(m_pClient->Set(parameter::kHeight, 128), Result::Ok);
    return *m_pClient;
  }
  // The client was built on host(), so it goes before any part of the fixture is destroyed.
  void TearDown() override { m_pClient.reset(); }

  std::unique_ptr<Client> m_pClient;
};

// The engine reads the input at the sample size of the stream's depth, or of the packing that the application
// names: a surface of smaller samples would be read past its end.
TEST_F(HevcChannelTest, AnInputOfSmallerSamplesThanTheEngineReadsIsRefused) {
  constexpr uint32_t kTenBitsInSixteen = 4;  // the application's code of the packing
  // One way of making the engine read 16-bit samples: through the depth of the stream, or through
  // the packing named for the input.
  struct Session {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> parameters;
    bool codesTenBits;  // a packing is converted with a table, which this device lacks
  };
  const Session sessions[] = {
      {"Main 10", {{parameter::kInputBitDepth, 1}, {parameter::kOutputBitDepth, 1}}, true},
      {"ten bits in sixteen", {{hevc_param::kInputPictureFormat, kTenBitsInSixteen}}, false},
  };
  for (const Session& session : sessions) {
    SCOPED_TRACE(session.name);
    Client& client = Created();
    for (const auto& [id, value] : session.parameters) ASSERT_EQ(client.Set(id, value), Result::Ok);
    ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);
    // Both surfaces have the same size and colour and differ only in the size of their samples, so
    // the format alone decides between refusal and success.
    const auto pEightBit = host().Upload(Picture::Solid(Format::Nv12, 256, 128, {120, 128, 128, 255}));
    const auto pTenBit = host().Upload(Picture::Solid(Format::P010, 256, 128, {120, 128, 128, 255}));
    uint32_t taskId = 0;
    // The expected message is announced before the call that raises it.
    ExpectAssertion("The input picture has fewer bits than the stream.");
    EXPECT_EQ(client.Encode(*pEightBit, taskId), Result::Failed);
    // The refused picture leaves the session usable: the same client goes on to encode the ten-bit
    // surface.
    if (session.codesTenBits) EXPECT_EQ(client.Encode(*pTenBit, taskId), Result::Ok);
    // Ends this session before the next round creates its own encoder.
    m_pClient.reset();
  }
}

TEST_F(HevcChannelTest, VersionsAndInstanceSelectorsAreNegotiatedAtCreation) {
  Client client(host());
  // A different major version is refused as incompatible, while minor versions 16 and 31 are both
  // accepted. A selector out of range fails with a different result, so a client can tell the two
  // apart.
  struct Case {
    encoder_channel::ClientVersion version;
    uint32_t selector;
    Result result;
  };
  // Selectors 4 and 5 name instances 3 and 4, which the command ring does not have.
  const Case cases[] = {{{0, 16}, 0, Result::Ok},     {{0, 31}, 3, Result::Ok},
                        {{0, 16}, 5, Result::Failed}, {{1, 16}, 0, Result::IncompatibleVersion},
                        {{0, 16}, 6, Result::Failed}, {{0, 16}, 2, Result::Ok}};
  for (const Case& c : cases) {
    // Clears the handle of the previous case, so that each creation starts without one.
    client.SetHandle(0);
    EXPECT_EQ(client.Create(c.version, c.selector), c.result) << c.version.major << "." << c.version.minor;
    // Only a successful creation leaves an encoder to destroy.
    if (c.result == Result::Ok) EXPECT_EQ(client.Destroy(), Result::Ok);
  }
  Request request{};
  uint32_t version = 0;
  // The version is returned through a pointer in the request, not in the request itself.
  request.first.pointer = reinterpret_cast<uintptr_t>(&version);
  EXPECT_EQ(client.Call(Function::InterfaceVersion, request), Result::Ok);
  EXPECT_EQ(version, 0x100000u);
  request = {};
  EXPECT_EQ(client.Call(Function{21}, request), Result::Failed) << "an unknown function fails the call";
  // Two results are checked here: the call as a whole fails, and the record says why.
  EXPECT_EQ(request.result, Result::Unknown);
  request = {};
  request.object = 0x1234;
  EXPECT_EQ(client.Call(Function::SetState, request), Result::InvalidArgument) << "a handle of no encoder";
}

TEST_F(HevcChannelTest, VuiGroupsAndSeiPayloadsAreCheckedAndReachTheStream) {
  Client& client = Created();
  // The offsets are left, right, top and bottom, and the left one is looked for in the stream
  // below.
  const VuiDisplayWindow window{8, 8, 4, 4};
  EXPECT_EQ(client.SetVui(VuiGroup{6}, &window), Result::InvalidArgument);
  EXPECT_EQ(client.SetVui(VuiGroup::DisplayWindow, &window), Result::Ok);
  // All x values come before all y values in this record. By the HEVC standard chromaticities
  // count in steps of 0.00002 and luminances in steps of 0.0001 candela per square metre, so 13250
  // means 0.265 and 10000000 means 1000.
  const MasteringDisplayColourVolume display{{13250, 7500, 34000}, {34500, 3000, 16000}, 15635, 16450, 10000000, 1};
  Request sei{};
  // The request carries the payload kind in its first word, the record as the second pointer and
  // the repeat flag in the third place. Each refused call has just one of them wrong, so the
  // refusal can be put down to that value.
  sei.first.word = 2;
  sei.rest.pointers.second = reinterpret_cast<uintptr_t>(&display);
  EXPECT_EQ(client.Call(Function::SetSei, sei), Result::InvalidArgument) << "kind 2";
  sei.first.word = 0;
  sei.rest.pointers.third = 2;
  EXPECT_EQ(client.Call(Function::SetSei, sei), Result::InvalidArgument) << "repeat flag 2";
  sei.rest.pointers.third = 0;
  EXPECT_EQ(client.Call(Function::SetSei, sei), Result::Ok);
  const ContentLightLevel light{1000, 400};
  sei.first.word = 1;
  sei.rest.pointers.second = reinterpret_cast<uintptr_t>(&light);
  EXPECT_EQ(client.Call(Function::SetSei, sei), Result::Ok);
  // The kind is still 1, so this call concerns the light levels. That 1000 and 400 appear in the
  // stream afterwards shows that they survived it.
  sei.rest.pointers.second = 0;
  EXPECT_EQ(client.Call(Function::SetSei, sei), Result::Ok) << "a null record keeps what is stored";

  std::vector<uint8_t> vps, sps, pps;
  ASSERT_EQ(client.GetHeader(Function::GetVps, vps), Result::Ok);
  ASSERT_EQ(client.GetHeader(Function::GetSps, sps), Result::Ok);
  ASSERT_EQ(client.GetHeader(Function::GetPps, pps), Result::Ok);
  // A four-byte start code comes first, so byte 4 opens the NAL unit header. Its type sits above
  // the lowest bit: 0x40 >> 1 is 32, the video parameter set.
  EXPECT_EQ(vps[4] >> 1, 32);
  EXPECT_EQ(sps[4] >> 1, 33);
  EXPECT_EQ(pps[4] >> 1, 34);

  ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);
  EXPECT_EQ(client.SetVui(VuiGroup::DisplayWindow, nullptr), Result::Failed) << "after the first build";
  const Clip clip = MovingScene(sim::Format::Nv12, 256, 128, 2, 3);
  sim::ByteVector stream;
  std::vector<uint32_t> nalKinds;
  for (const sim::Picture& picture : clip) {
    const auto pSurface = host().Upload(picture);
    uint32_t taskId = 0;
    ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
    // One picture may come out in several pieces, so they are drained until none is ready. The
    // output parameters are read right after each piece, before the next is fetched.
    for (Client::Piece piece; client.NextPiece(piece) == Result::Ok; piece = {}) {
      sim::Append(stream, piece.bytes);
      SarnParameterValue value{};
      ASSERT_EQ(client.Get(parameter::kOutputNalKind, value), Result::Ok);
      nalKinds.push_back(static_cast<uint32_t>(value.value));
    }
  }
  EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
  // These are the channel's own kinds, not the nal_unit_type values of the stream.
  EXPECT_THAT(nalKinds, testing::ElementsAre(1, 6)) << "an IDR picture, then one of the base layer";
  const std::string trace = TraceHeaders(stream, ".h265");
  // The SEI as FFmpeg reads libx265's: x and y of each primary interleaved, then the white point and luminances.
  // Stored without repetition, the payloads go with every picture.
  EXPECT_THAT(TracedValues(trace, "display_primaries_x\\[0\\]"), testing::ElementsAre(13250, 13250));
  EXPECT_THAT(TracedValues(trace, "display_primaries_y\\[2\\]"), testing::ElementsAre(16000, 16000));
  EXPECT_THAT(TracedValues(trace, "max_display_mastering_luminance"), testing::ElementsAre(10000000, 10000000));
  EXPECT_THAT(TracedValues(trace, "max_content_light_level"), testing::ElementsAre(1000, 1000));
  EXPECT_THAT(TracedValues(trace, "max_pic_average_light_level"), testing::ElementsAre(400, 400));
  // One value, where the SEI fields have two: the window belongs to the sequence parameter set,
  // which appears once in the stream, while the SEI goes with both pictures.
  EXPECT_THAT(TracedValues(trace, "def_disp_win_left_offset"), testing::ElementsAre(8));
  EXPECT_EQ(StrictDecodeMessages(stream), "");
}

// Without IDR points every intra point is a clean random access picture, and its output names it so.
TEST_F(HevcChannelTest, AnIntraPointWithoutIdrPointsIsNamedACleanRandomAccessPicture) {
  Client& client = Created();
  // An interval of 0 turns IDR points off, so even the first picture is not an IDR picture.
  ASSERT_EQ(client.Set(parameter::kIdrInterval, 0), Result::Ok);
  ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);
  std::vector<uint32_t> nalKinds, pictures;
  sim::ByteVector stream;
  for (const sim::Picture& picture : MovingScene(sim::Format::Nv12, 256, 128, 2, 3)) {
    const auto pSurface = host().Upload(picture);
    uint32_t taskId = 0;
    ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
    for (Client::Piece piece; client.NextPiece(piece) == Result::Ok; piece = {}) {
      sim::Append(stream, piece.bytes);
      SarnParameterValue value{};
      ASSERT_EQ(client.Get(parameter::kOutputNalKind, value), Result::Ok);
      nalKinds.push_back(static_cast<uint32_t>(value.value));
      ASSERT_EQ(client.Get(parameter::kOutputPicture, value), Result::Ok);
      pictures.push_back(static_cast<uint32_t>(value.value));
    }
  }
  EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
  EXPECT_THAT(nalKinds, testing::ElementsAre(2, 6)) << "a CRA picture, then one of the base layer";
  EXPECT_THAT(pictures, testing::ElementsAre(1, 2));
  std::vector<uint32_t> sliceTypes;
  // SplitAtStartCodes yields units that begin at their header, so the type is read from byte 0,
  // unlike in the headers above. Types below 32 are slices: 0x2A >> 1 is 21, a clean random access
  // picture, and 0x02 >> 1 is 1, a trailing reference picture. Parameter sets and SEI are passed
  // over.
  for (sim::ByteView unit : sim::SplitAtStartCodes(stream))
    if ((unit[0] >> 1 & 0x3F) < 32) sliceTypes.push_back(unit[0] >> 1 & 0x3F);
  EXPECT_THAT(sliceTypes, testing::ElementsAre(21, 1));
  EXPECT_EQ(StrictDecodeMessages(stream), "");
}

TEST_F(HevcChannelTest, TheStateMachineAllowsWhatEachStateMay) {
  Client& client = Created();
  // These shared checks need the encoder as Created leaves it, so they come before the first
  // change of state.
  ExpectTheIdleStatesRules<Function>(client);
  ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);
  Request preset{};
  preset.first.word = 5;
  // The preset is refused because of the state and not as an unknown function, hence
  // NotAllowedNow.
  EXPECT_EQ(client.Call(Function::Preset, preset), Result::NotAllowedNow);
  // Draining is not final: the session can go back to encoding from it, and on to idle.
  EXPECT_EQ(client.SetState(State::Draining), Result::Ok);
  EXPECT_EQ(client.SetState(State::Encoding), Result::Ok);
  EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
  SarnParameterValue value{};
  // No picture was encoded, so there is no output to describe, and reading an output parameter
  // says so.
  EXPECT_EQ(client.Get(parameter::kOutputLength, value), Result::NothingReady);
  EXPECT_EQ(client.Set(parameter::kOutputLength, 1), Result::NotAllowedNow) << "an output parameter";
  // An identifier outside the list is an invalid argument, while a known one that cannot be
  // written is merely not allowed.
  EXPECT_EQ(client.Set(parameter::kCount, 1), Result::InvalidArgument);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

class HevcThroughputTest : public HevcChannelTest, public testing::WithParamInterface<sim::HostKind> {
 protected:
  // The base constructor has chosen the chip by now; this adds the kernel driver under test, also
  // before the device is asked for.
  HevcThroughputTest() { options.host = GetParam(); }
};

// Starting to encode asks the kernel for the engine time of the pictures: 4 x 2 blocks of 64, 16 units each, at 25
// frames a second. The Direct3D 11 kernel driver reads the throughput first and the session after it, the Direct3D 9
// one the other way round; stopping gives the session back, named first on both.
TEST_P(HevcThroughputTest, StartingAsksTheKernelForTheCodingTreeBlocksASecond) {
  Client& client = Created();
  // 50 / 2 gives the 25 frames a second, so a denominator that was ignored would double the
  // expected figure.
  ASSERT_EQ(client.Set(parameter::kFrameRateNumerator, 50), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kFrameRateDenominator, 2), Result::Ok);
  sim::Escapes& escapes = kernel().GetEscapes();
  // The log starts after creation and set-up, so that it holds only what starting and stopping
  // send.
  escapes.StartLog();
  ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);
  ASSERT_EQ(client.SetState(State::Idle), Result::Ok);
  const auto requests = escapes.TakeLog(EscapeCode::Throughput);
  // Exactly one request each for starting and stopping: asking twice, or failing to give back,
  // would change the count.
  ASSERT_EQ(requests.size(), 2u);
  const auto require = ReadRecord<ThroughputRequest>(requests[0].input);
  const auto release = ReadRecord<ThroughputRequest>(requests[1].input);
  ASSERT_TRUE(require && release);
  EXPECT_EQ(require->operation, ThroughputRequest::Operation::Require);
  EXPECT_EQ(release->operation, ThroughputRequest::Operation::Release);
  const bool sessionFirst = GetParam() == sim::HostKind::D3d9;
  const uint32_t session = sessionFirst ? require->first : require->second;
  // 4 x 2 blocks, 16 units each, 25 times a second make 3200.
  EXPECT_EQ(sessionFirst ? require->second : require->first, 4 * 2 * 16 * 25u);
  EXPECT_NE(session, 0u);
  // The release must name the session that the first request carried, or the kernel would go on
  // reserving the time.
  EXPECT_EQ(release->first, session);
  EXPECT_EQ(release->second, 0u);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

INSTANTIATE_TEST_SUITE_P(On, HevcThroughputTest, testing::Values(sim::HostKind::D3d11, sim::HostKind::D3d9));

TEST(HevcThroughput, CountsCodingTreeBlocksASecondWithoutWrapping) {
  // Partial blocks count as whole: 1920 x 1080 is 30 x 17 blocks of 64, times 16 units is 8160,
  // times 30 frames is 244800.
  EXPECT_EQ(HevcThroughput(1920, 1080, 30, 1), 244'800u);
  // The division comes last and rounds down: 8160 x 60000 / 1001 is 489110.9.
  EXPECT_EQ(HevcThroughput(1920, 1080, 60000, 1001), 489'110u);
  // 120 x 68 blocks give 130560 units, and 130560 x 60000 is about 7.8 thousand million. That
  // exceeds 32 bits before the division by 1001, so the product needs a wider type.
  EXPECT_EQ(HevcThroughput(7680, 4320, 60000, 1001), 7'825'774u);
  EXPECT_EQ(HevcThroughput(1920, 1080, 0, 1), 244'800u) << "30/1 when a word is 0";
}

}  // namespace
}  // namespace zyl::test
