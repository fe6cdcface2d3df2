// The H.264 encoder as a client of the extension channel meets it: requests, states and their refusals.

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <span>
#include <thread>
#include <tuple>

#include "encode/channel_rules.h"
#include "encode/h264_stream.h"
#include "sim/host/encoder_client.h"
#include "sim/kernel/kernel.h"
#include "sim/kernel/log_device.h"
#include "support/device_fixture.h"
#include "zyl/d3d11/device.h"

namespace zyl::test {
namespace {

using namespace h264_encode;
using Client = sim::H264EncoderClient;
using testing::IsEmpty;
using namespace std::chrono_literals;

// Keeps what reaches the encode engine and answers nothing, so that no output is ever ready.
class SilentEncodeEngine : public sim::Engine {
 public:
  void Execute(const sim::Submission&) override { ++submissions; }
  // The tests compare this count to tell whether a call reached the engine at all.
  int submissions = 0;
};

// The chip is set in the constructor, so a test can still replace it before its first use of the
// host. Tests that go through Open() run against the silent engine and never see output. Those
// that start a host of their own leave it unattached and can collect finished pictures.
class H264ChannelTest : public DeviceTest {
 protected:
  H264ChannelTest() { options.chip = {142, 1}; }

  // The engine is attached before the client exists, so that even the first submission of an
  // encoder lands in the counter.
  Client& Open() {
    kernel().GetScheduler().Attach(sim::EngineClass::Encode, engine);
    m_pClient = std::make_unique<Client>(host());
    return *m_pClient;
  }
  // 176x144 is 11 by 9 whole macroblocks, so no cropping is involved. The encoder is still idle
  // afterwards, and static parameters can be changed.
  Client& Created() {
    Client& client = Open();
    EXPECT_EQ(client.Create(), Result::Ok);
    EXPECT_EQ(client.Set(parameter::kWidth, 176), Result::Ok);
    EXPECT_EQ(client.Set(parameter::kHeight, 144), Result::Ok);
    return client;
  }
  // The client goes here, before the fixture is destroyed, because it works through the fixture's
  // host.
  void TearDown() override { m_pClient.reset(); }

  const std::shared_ptr<SilentEncodeEngine> engine = std::make_shared<SilentEncodeEngine>();
  std::unique_ptr<Client> m_pClient;
};

TEST_F(H264ChannelTest, VersionsAndInstanceSelectorsAreNegotiatedAtCreation) {
  Client& client = Open();
  struct Case {
    encoder_channel::ClientVersion version;
    uint32_t selector;
    Result result;
  };
  // The version is written minor first: {2, 17} is 17.2. With minor 0 even major 31 is accepted,
  // while 17.1 and 16.2 are refused. The last two cases keep a good version and vary the selector,
  // of which 2 is taken and 4 is not.
  const Case cases[] = {{{2, 17}, 0, Result::Ok},
                        {{0, 31}, 1, Result::Ok},
                        {{1, 17}, 0, Result::IncompatibleVersion},
                        {{2, 16}, 0, Result::IncompatibleVersion},
                        {{0, 17}, 4, Result::Failed},
                        {{0, 17}, 2, Result::Ok}};
  for (const Case& c : cases) {
    // Clearing the handle makes the check below meaningful: a handle other than zero can then only
    // come from this Create.
    client.SetHandle(0);
    EXPECT_EQ(client.Create(c.version, c.selector), c.result) << c.version.major << "." << c.version.minor;
    if (c.result == Result::Ok) {
      EXPECT_NE(client.Handle(), 0u);
      EXPECT_EQ(client.Destroy(), Result::Ok);
    }
  }
  Request request{};
  uint32_t version = 0;
  request.first.pointer = reinterpret_cast<uintptr_t>(&version);
  EXPECT_EQ(client.Call(Function::InterfaceVersion, request), Result::Ok);
  // The major version is in the upper half and the minor in the lower: 0x11 is 17, so the word
  // reads 17.2.
  EXPECT_EQ(version, 0x110002u);
  request = {};
  EXPECT_EQ(client.Call(Function{19}, request), Result::Failed) << "an unknown function fails the call";
  // The failure is reported twice, as the result of the call and as a result code in the request
  // itself.
  EXPECT_EQ(request.result, Result::Unknown);
}

TEST_F(H264ChannelTest, TheStateMachineAllowsWhatEachStateMay) {
  Client& client = Created();
  ExpectTheIdleStatesRules<Function>(client);

  ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);
  EXPECT_EQ(engine->submissions, 1) << "the start task";
  auto records = kernel().GetLogDevice().TakeRecords();
  // Building the pipeline is one of several things that may be logged, so all but the records of
  // category 2 with id 3 are dropped before counting.
  std::erase_if(records, [](const sim::LoggedRecord& record) { return record.category != 2 || record.id != 3; });
  ASSERT_EQ(records.size(), 1u) << "the build's record";
  EXPECT_EQ(records[0].payload.size(), 180u);
  Request preset{};
  preset.first.word = 5;
  // Presets belong to the idle state; once the encoder runs, the same call is refused as badly
  // timed and not as malformed.
  EXPECT_EQ(client.Call(Function::Preset, preset), Result::NotAllowedNow);
  const VuiTiming timing{1, 50, 1};
  EXPECT_EQ(client.SetVui(VuiGroup::Timing, &timing), Result::Failed) << "after the first build";
  // Draining keeps the pipeline. Going back to encoding therefore sends no second start task, and
  // the count stays at 1.
  EXPECT_EQ(client.SetState(State::Draining), Result::Ok);
  EXPECT_EQ(client.SetState(State::Encoding), Result::Ok);
  EXPECT_EQ(engine->submissions, 1) << "built once";
  EXPECT_EQ(client.SetState(State{9}), Result::Ok) << "handled as draining";
  // Only the way through idle ends the session: it submits the end task, and the next change to
  // encoding builds again. That makes 1 + 1 + 1 = 3 submissions.
  EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
  EXPECT_EQ(client.SetState(State::Encoding), Result::Ok);
  EXPECT_EQ(engine->submissions, 3) << "the end task, then a fresh start";

  Request next{};
  // The silent engine finishes nothing, so both ways of asking for output have to say so at once
  // and not block.
  EXPECT_EQ(client.Call(Function::NextOutput, next), Result::NothingReady);
  SarnParameterValue value{};
  EXPECT_EQ(client.Get(parameter::kOutputLength, value), Result::NothingReady);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

TEST_F(H264ChannelTest, ParametersAreCheckedAtTheChannel) {
  Client& client = Created();
  SarnParameterValue value{};
  // Ids run from 0 to kCount - 1, so kCount is the first invalid one.
  EXPECT_EQ(client.Get(parameter::kCount, value), Result::InvalidArgument);
  EXPECT_EQ(client.Set(parameter::kCount, 1), Result::InvalidArgument);
  // The id is valid, but this parameter cannot be written now, hence a different result from the
  // one for an unknown id.
  EXPECT_EQ(client.Set(parameter::kOutputData, 1), Result::NotAllowedNow);
  EXPECT_EQ(client.Set(parameter::kWidth, 8), Result::InvalidArgument) << "below the range";
  ASSERT_EQ(client.Get(parameter::kWidth, value), Result::Ok);
  EXPECT_EQ(value.value, 176u) << "a refused write changes nothing";

  Request supported{};
  // The start value is neither 0 nor 1, so both answers below must have been written by the call.
  uint32_t answer = 9;
  supported.rest.pointers.second = reinterpret_cast<uintptr_t>(&answer);
  supported.first.parameter.id = parameter::kCount;
  // Asking about an unknown id is no error: the call succeeds and the answer is 0.
  EXPECT_EQ(client.Call(Function::IsSupported, supported), Result::Ok);
  EXPECT_EQ(answer, 0u);
  supported.first.parameter.id = parameter::kCabac;
  EXPECT_EQ(client.Call(Function::IsSupported, supported), Result::Ok);
  EXPECT_EQ(answer, 1u);

  // A surface comes only as a resource of the call; the client's own bytes may only clear it.
  EXPECT_EQ(client.Set(parameter::kInputSurface, 0x1234, SarnValueType::Surface), Result::InvalidArgument);
  // Zero clears the surface and is the one value accepted in this form.
  EXPECT_EQ(client.Set(parameter::kInputSurface, 0, SarnValueType::Surface), Result::Ok);

  SarnParameterValue low{}, high{};
  Request limits{};
  limits.first.parameter.id = parameter::kOutputData;
  limits.rest.pointers.second = reinterpret_cast<uintptr_t>(&low);
  limits.rest.pointers.third = reinterpret_cast<uintptr_t>(&high);
  EXPECT_EQ(client.Call(Function::GetLimits, limits), Result::NotAllowedNow);
  limits.first.parameter.id = parameter::kTemporalLayers;
  EXPECT_EQ(client.Call(Function::GetLimits, limits), Result::Ok);
  // Both limits are returned in one call, so leaving out either pointer makes the request invalid.
  limits.rest.pointers.third = 0;
  EXPECT_EQ(client.Call(Function::GetLimits, limits), Result::InvalidArgument);

  // Without the full parameter range the input takes only its first two formats.
  std::array<SarnParameterValue, 16> values{};
  // The count works in both directions: it goes in as the room in the array, 16 entries, and comes
  // back as the number of values, 2.
  uint32_t count = values.size();
  Request list{};
  list.first.parameter.id = parameter::kInputFormat;
  list.rest.pointers.second = reinterpret_cast<uintptr_t>(&count);
  list.rest.pointers.third = reinterpret_cast<uintptr_t>(values.data());
  ASSERT_EQ(client.Call(Function::GetValueList, list), Result::Ok);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(values[0].value, 0u);
  EXPECT_EQ(values[1].value, 1u);
  list.first.parameter.id = parameter::kWidth;
  EXPECT_NE(client.Call(Function::GetValueList, list), Result::Ok) << "a range of limits has no list";

  Request reserved{};
  // With a valid handle the reserved function itself fails. Without one the handle is refused
  // first, so the second call gives a different result.
  EXPECT_EQ(client.Call(Function::Reserved, reserved), Result::Failed);
  client.SetHandle(0);
  // The request also carries the result of the previous call, so it is cleared before it is used
  // again.
  reserved = {};
  EXPECT_EQ(client.Call(Function::Reserved, reserved), Result::InvalidArgument) << "without a handle";
}

// Seeded random writes through the channel: a refused one changes nothing, every value stays in the range the channel
// reports, and the parameter sets equal those of a fresh encoder given only the writes that were taken.
TEST_F(H264ChannelTest, RandomWritesKeepValuesInRangeAndHeadersFresh) {
  Client& client = Created();
  // A parameter that cannot be read is entered as all ones and not left out, so that the position
  // in the vector remains the parameter's id.
  const auto values = [](Client& of) {
    std::vector<uint64_t> all;
    for (uint32_t id = 0; id < parameter::kCount; ++id) {
      SarnParameterValue value{};
      all.push_back(of.Get(id, value) == Result::Ok ? value.value : ~0ull);
    }
    return all;
  };
  // The result for the SPS is part of the tuple. If the random writes lead to a state without a
  // valid SPS, both encoders have to fail in the same way.
  const auto headers = [](Client& of) {
    std::vector<uint8_t> sps, pps;
    const Result result = of.GetHeader(Function::GetSps, sps);
    static_cast<void>(of.GetHeader(Function::GetPps, pps));
    return std::tuple{result, sps, pps};
  };
  // A fixed seed gives the same writes in every run, so a failure can be repeated.
  std::mt19937 random(103);
  std::vector<std::pair<uint32_t, uint32_t>> accepted;
  for (int i = 0; i < 200; ++i) {
    const uint32_t id = static_cast<uint32_t>(random() % parameter::kCount);
    if (id == parameter::kLayerSelector) continue;
    // Two draws out of three stay below 64, where many parameters have valid values; the rest use
    // all 32 bits to reach far outside the ranges.
    const auto value = static_cast<uint32_t>(random() % 3 ? random() % 64 : random());
    const std::vector<uint64_t> before = values(client);
    if (client.Set(id, value) == Result::Ok) {
      accepted.emplace_back(id, value);
    } else {
      // All the parameters are compared and not just the one written, since a refused write must
      // not have side effects on another.
      EXPECT_EQ(values(client), before) << "a refused write of " << value << " to " << id;
    }
  }
  // Guards the test against becoming empty: were nearly all writes refused, the comparisons below
  // would prove little.
  EXPECT_GT(accepted.size(), 20u);
  const std::vector<uint64_t> committed = values(client);
  for (uint32_t id = 0; id < parameter::kCount; ++id) {
    if (committed[id] == ~0ull) continue;
    std::array<SarnParameterValue, 32> list{};
    uint32_t count = list.size();
    Request request{};
    request.first.parameter.id = id;
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(&count);
    request.rest.pointers.third = reinterpret_cast<uintptr_t>(list.data());
    // A parameter has either a list of values or a pair of limits. If the list is available, the
    // current value has to be in it and the limits are not asked for.
    if (client.Call(Function::GetValueList, request) == Result::Ok) {
      EXPECT_TRUE(std::ranges::any_of(std::span(list).first(count), [&](const SarnParameterValue& v) {
        return v.value == committed[id];
      })) << id;
      continue;
    }
    SarnParameterValue highest{}, lowest{};
    request = {};
    request.first.parameter.id = id;
    // The second pointer receives the upper limit and the third the lower one.
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(&highest);
    request.rest.pointers.third = reinterpret_cast<uintptr_t>(&lowest);
    // Parameters with neither a list nor limits have no range to check against.
    if (client.Call(Function::GetLimits, request) != Result::Ok) continue;
    // Signed ranges keep their values in the low 32 bits.
    const auto number = [&](uint64_t bits) -> int64_t {
      // A signed -1 is held as 0xFFFFFFFF. Taken as 64 bits it would be 4294967295 and fail the
      // upper limit; the cast through 32 bits gives -1 again.
      return lowest.type == SarnValueType::Int ? static_cast<int32_t>(bits) : static_cast<int64_t>(bits);
    };
    EXPECT_GE(number(committed[id]), number(lowest.value)) << id;
    EXPECT_LE(number(committed[id]), number(highest.value)) << id;
  }

  // The second encoder never sees the refused writes. If one had left a trace in the first, the
  // values or the headers would differ. The size is set first, as in Created(), since accepted
  // writes may depend on it.
  Client fresh(host());
  ASSERT_EQ(fresh.Create(), Result::Ok);
  ASSERT_EQ(fresh.Set(parameter::kWidth, 176), Result::Ok);
  ASSERT_EQ(fresh.Set(parameter::kHeight, 144), Result::Ok);
  // Replayed in the original order, because whether a write is accepted can depend on those before
  // it.
  for (const auto& [id, value] : accepted) ASSERT_EQ(fresh.Set(id, value), Result::Ok) << id;
  EXPECT_EQ(values(fresh), committed);
  EXPECT_EQ(headers(fresh), headers(client));
  EXPECT_EQ(fresh.Destroy(), Result::Ok);
}

TEST_F(H264ChannelTest, ParameterSetsAreHandedOutAsTheyWillStandInTheStream) {
  Client& client = Created();
  ASSERT_EQ(client.Set(parameter::kWidth, 640), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kHeight, 360), Result::Ok);
  const VuiAspectRatio square{1, 0, 0};
  ASSERT_EQ(client.SetVui(VuiGroup::AspectRatio, &square), Result::Ok);
  std::vector<uint8_t> sps, pps;
  ASSERT_EQ(client.GetHeader(Function::GetSps, sps), Result::Ok);
  ASSERT_EQ(client.GetHeader(Function::GetPps, pps), Result::Ok);
  // The PPS is parsed after the SPS it refers to, so the two are joined in stream order.
  const std::string trace = TraceHeaders(sps + pps);
  // 640 / 16 = 40 macroblocks, stored as 39.
  EXPECT_THAT(TracedValues(trace, "pic_width_in_mbs_minus1"), testing::ElementsAre(39));
  // 360 rows need 23 macroblocks, which are 368 rows. The 8 surplus rows are cropped, and with
  // 4:2:0 frames the offset counts in units of two rows: 4.
  EXPECT_THAT(TracedValues(trace, "frame_crop_bottom_offset"), testing::ElementsAre(4));
  EXPECT_THAT(TracedValues(trace, "aspect_ratio_idc"), testing::ElementsAre(1));

  Request request{};
  request.first.pointer = reinterpret_cast<uintptr_t>(sps.data());
  // The buffer alone is not enough: the size word tells the room and is required.
  EXPECT_EQ(client.Call(Function::GetSps, request), Result::InvalidArgument) << "without a size word";
  std::vector<uint8_t> small(4);
  uint32_t size = 4;
  request.first.pointer = reinterpret_cast<uintptr_t>(small.data());
  request.rest.pointers.second = reinterpret_cast<uintptr_t>(&size);
  // Four bytes cannot hold the SPS. The arguments are well formed, so this is a failure and not an
  // invalid argument.
  EXPECT_EQ(client.Call(Function::GetSps, request), Result::Failed);
}

TEST_F(H264ChannelTest, HandlesAreLookedUpAndEveryEncoderGoesWithTheChannel) {
  Client& client = Created();
  const uint64_t handle = client.Handle();
  EXPECT_EQ(client.Destroy(), Result::Ok);
  // The old handle is put back by hand, so that the channel and not the client has to notice that
  // it is stale.
  client.SetHandle(handle);
  EXPECT_EQ(client.Destroy(), Result::InvalidArgument) << "a second destroy frees nothing";
  client.SetHandle(handle);
  EXPECT_EQ(client.SetState(State::Encoding), Result::InvalidArgument) << "a stale handle";

  ExpectAssertion("Too many encoder objects have been created.");
  for (int i = 0; i < 65; ++i) {
    // Setting the handle to zero forgets the encoder without destroying it, so all 65 stay alive
    // until the channel closes.
    client.SetHandle(0);
    ASSERT_EQ(client.Create(), Result::Ok);
  }
  // Exceeding the expected number raises the assertion but refuses nothing: the last encoder still
  // gets a handle and can start.
  EXPECT_EQ(client.SetState(State::Encoding), Result::Ok) << "the 65th works";
}

TEST_F(H264ChannelTest, RefusedBuildsAndPicturesLeaveTheEncoderUsable) {
  Client& client = Created();
  // Each of these values is accepted by itself. Only the build adds up what they need together, so
  // the refusal comes with the change of state and not with a write.
  ASSERT_EQ(client.Set(parameter::kMaxReferenceFrames, 16), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kLongTermCount, 16), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kMaxTemporalLayers, 2), Result::Ok);
  ExpectAssertion("Unexpected DPB size.");
  EXPECT_EQ(client.SetState(State::Encoding), Result::Failed) << "more references than slots";
  // The build fails before the start task is sent, so the engine has seen nothing.
  EXPECT_EQ(engine->submissions, 0);
  // The failed build left the encoder as it was before any: VUI and presets may still change.
  const VuiTiming timing{1, 50, 1};
  EXPECT_EQ(client.SetVui(VuiGroup::Timing, &timing), Result::Ok);
  Request preset{};
  preset.first.word = 10;
  EXPECT_EQ(client.Call(Function::Preset, preset), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kLongTermCount, 1), Result::Ok) << "still idle, so static parameters may change";
  ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);

  const auto pSurface = host().Upload(Picture::Solid(Format::Nv12, 176, 144, {120, 128, 128, 255}));
  uint32_t taskId = 0;
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kMarkLongTerm, 1, SarnValueType::Bool), Result::Ok);
  // With one long-term picture the only valid index is 0, so 1 is the first beyond it. The write
  // is accepted and the picture is refused.
  ASSERT_EQ(client.Set(parameter::kLongTermIndex, 1), Result::Ok);
  EXPECT_EQ(client.Encode(*pSurface, taskId), Result::Failed) << "an index beyond the long-term count";
  // The mark outlasts the refused picture and would make the next one fail as well, so it is
  // cleared first.
  ASSERT_EQ(client.Set(parameter::kMarkLongTerm, 0, SarnValueType::Bool), Result::Ok);
  EXPECT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  // The engine would read past the end of a picture smaller than the coded one.
  const auto pSmall = host().Upload(Picture::Solid(Format::Nv12, 64, 48, {120, 128, 128, 255}));
  ExpectAssertion("The input picture is smaller than the coded picture.");
  EXPECT_EQ(client.Encode(*pSmall, taskId), Result::Failed);
  EXPECT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  // Of the five calls to Encode the two refused ones submitted nothing: 1 + 3 = 4.
  EXPECT_EQ(engine->submissions, 4) << "the start task and three pictures";
}

// An interlaced session codes fields of the height it was given, from an input frame of twice as many rows.
TEST_F(H264ChannelTest, AnInterlacedSessionReadsAFrameOfTwiceItsHeight) {
  Client& client = Created();
  ASSERT_EQ(client.Set(parameter::kHeight, 72), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kMaxReferenceFrames, 2), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kInterlaced, 1), Result::Ok);
  ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);
  const auto pField = host().Upload(Picture::Solid(Format::Nv12, 176, 72, {120, 128, 128, 255}));
  const auto pFrame = host().Upload(Picture::Solid(Format::Nv12, 176, 144, {120, 128, 128, 255}));
  uint32_t taskId = 0;
  ExpectAssertion("The input picture is smaller than the coded picture.");
  // The surface has the 72 rows that were set as the height, but two fields of 72 rows need a
  // frame of 144.
  EXPECT_EQ(client.Encode(*pField, taskId), Result::Failed);
  EXPECT_EQ(client.Encode(*pFrame, taskId), Result::Ok);
}

TEST_F(H264ChannelTest, TheEnginesSchedulerIdsAreHandedOut) {
  Client& client = Created();
  // All ones mark the entries as unwritten, so the checks below show that both were filled in.
  uint32_t ids[2] = {~0u, ~0u};
  Request request{};
  EXPECT_EQ(client.Call(Function::SchedulerIds, request), Result::InvalidArgument);
  request.first.pointer = reinterpret_cast<uintptr_t>(ids);
  EXPECT_EQ(client.Call(Function::SchedulerIds, request), Result::Ok);
  EXPECT_NE(ids[0], ~0u);
  EXPECT_NE(ids[1], ~0u);
}

class H264CallbackThreadTest : public DeviceTest {
 protected:
  // Called on the encoder's worker while the test thread reads the counter, which is why the
  // counter is atomic. The context is the pointer given at creation.
  static void Notify(void* pContext) { ++*static_cast<std::atomic<int>*>(pContext); }
};

// The client is told when each picture's output is ready, from the encoder's own worker.
TEST_F(H264CallbackThreadTest, EveryPictureIsAnnouncedAndClosingLeavesNothing) {
  options.chip = {142, 1};
  std::atomic<int> announced = 0;  // outlives the encoder, which may announce until the channel closes
  Client client(host());
  const encoder_channel::OutputCallback callback{.context = reinterpret_cast<uintptr_t>(&announced),
                                                 .callback = reinterpret_cast<uintptr_t>(&Notify)};
  uint64_t handle = 0;
  Request create{};
  create.first.create = {.version = {.minor = 2, .major = 17}, .instance = 0};
  create.rest.pointers.second = reinterpret_cast<uintptr_t>(&callback);
  create.rest.pointers.third = reinterpret_cast<uintptr_t>(&handle);
  // The handle is returned through the request's third pointer here, so the client has to be told
  // of it before any other call.
  ASSERT_EQ(client.Call(Function::CreateWithCallback, create), Result::Ok);
  client.SetHandle(handle);
  ASSERT_EQ(client.Set(parameter::kWidth, 128), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kHeight, 64), Result::Ok);
  ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);

  constexpr int kPictures = 3;
  const auto pSurface = host().Upload(Picture::Solid(Format::Nv12, 128, 64, {120, 128, 128, 255}));
  for (int i = 0; i < kPictures; ++i) {
    uint32_t taskId = 0;
    ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  }
  // The announcements come from another thread, so the test polls for up to 2000 sleeps of a
  // millisecond and stops early once all have arrived.
  for (int wait = 0; announced < kPictures && wait < 2000; ++wait) std::this_thread::sleep_for(1ms);
  // Equality also catches a picture announced twice before this point.
  EXPECT_EQ(announced, kPictures);
  int last = 0;
  // A picture may come in several pieces and only its final one has `last` set, so the sum counts
  // pictures and not pieces.
  for (Client::Piece piece; client.NextPiece(piece) == Result::Ok;) last += piece.last;
  EXPECT_EQ(last, kPictures);

  // Closing the channel with a picture in flight: the worker stops before its ring goes.
  uint32_t taskId = 0;
  // The output of this picture is never collected. The client is destroyed at the end of the
  // scope, before the counter declared ahead of it.
  ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
}

TEST_F(H264ChannelTest, AChipWithoutTheEncoderRefusesIt) {
  // Replaces the constructor's choice, which works only because Open() is the first to use the
  // host.
  options.chip = {141, 0};
  EXPECT_EQ(Open().Create(), Result::Failed);
}

// The command-buffer service hears of the session's picture size when the encoder opens and of its end when it is
// destroyed, and of the engine option when a pipeline is built: each as scheduler parameters to the host.
TEST_F(H264ChannelTest, TheHostHearsOfTheSessionAndTheEngineOption) {
  // The callback is a plain function pointer, so its lambda cannot capture and has to reach the
  // list through a static. Statics outlast the test, hence the clear.
  static std::vector<std::map<uint32_t, uint32_t>> sent;  // parameter number to value, one map a call
  sent.clear();
  const auto pHost = machine().StartHost(
      sim::HostKind::D3d11, {[](const ZylDxxCreateDeviceInput* pInput, auto* pOutput) {
        // The input is const, so the callback is replaced in a copy that is then passed on to the
        // real entry point.
        ZylDxxCreateDeviceInput input = *pInput;
        input.callbacks.sendSchedulerParameters = [](dxx::HostDevice, const dxx::SchedulerParameters* pParameters) {
          std::map<uint32_t, uint32_t>& values = sent.emplace_back();
          const uint32_t* pValue = pParameters->pValues;
          // Bit 0 of the mask stands for parameter 1.
          for (uint32_t bit = 0; bit < 32; ++bit)
            if (pParameters->mask >> bit & 1) values[bit + 1] = *pValue++;
          return HResult::Ok;
        };
        return ZylDxxCreateDevice(&input, pOutput);
      }});
  constexpr uint32_t kWorkloadKind = 15, kPictureSize = 2, kEngineFlag = 7;
  // Counts the calls that carried the pair, so a result of 1 means sent and not repeated.
  const auto sentWith = [](uint32_t number, uint32_t value) {
    return std::ranges::count_if(sent, [&](const auto& values) {
      const auto found = values.find(number);
      return found != values.end() && found->second == value;
    });
  };
  Client client(*pHost);
  ASSERT_EQ(client.Create(), Result::Ok);
  EXPECT_EQ(sentWith(kWorkloadKind, 1), 1);
  // The default height of 1080 is not a multiple of 16 and goes out as 68 macroblocks, 1088 rows.
  // The width is in the upper half of the word.
  EXPECT_EQ(sentWith(kPictureSize, 1920u << 16 | 1088), 1);  // the defaults, in whole macroblocks
  EXPECT_EQ(client.Set(parameter::kEngineOption, 5), Result::Ok);
  // Setting the option only stores it; nothing reaches the host until a pipeline is built.
  EXPECT_EQ(sentWith(kEngineFlag, 1), 0);
  EXPECT_EQ(client.SetState(State::Encoding), Result::Ok);
  EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
  // The flag goes with the next parameters sent, and leaves the others as they were.
  EXPECT_EQ(sentWith(kEngineFlag, 1), 1);
  // Parameters that did not change are left out of the mask. Were they sent as zero, the host
  // would lose the picture size.
  EXPECT_EQ(sentWith(kPictureSize, 0), 0);
  EXPECT_EQ(sentWith(kWorkloadKind, 2), 1);
  // On destruction the end is told by kind 2 together with a size of all ones in both halves.
  EXPECT_EQ(sentWith(kPictureSize, 0xFFFFu << 16 | 0xFFFF), 1);
}

// On the Direct3D 11 host the engine's reads of the input picture are told to the host, begun before the work and
// ended after it. A refusal goes on record, the picture is still encoded, and nothing unbegun is ended.
TEST_F(H264ChannelTest, TheHostHearsWhenTheEngineReadsTheInputPicture) {
  using Access = HResult (*)(dxx::HostDevice, const dxx::AccessList*);
  // The host's own callbacks are kept here so that the replacements can pass calls on to them.
  // They are static because the replacements cannot capture.
  static Access begin, end;
  static int begun, ended;
  static bool refuse;
  begun = ended = 0;
  refuse = false;
  const auto pHost =
      machine().StartHost(sim::HostKind::D3d11, {[](const ZylDxxCreateDeviceInput* pInput, auto* pOutput) {
                            ZylDxxCreateDeviceInput input = *pInput;
                            begin = input.callbacks.beginAccess;
                            end = input.callbacks.endAccess;
                            input.callbacks.beginAccess = [](dxx::HostDevice device, const dxx::AccessList* pList) {
                              // Accesses of the graphics engine, such as those around a blit, are
                              // passed on but not counted; this test is about the encode engine.
                              if (pList->node == dxx::Node::Graphics) return begin(device, pList);
                              ++begun;
                              // A refusal is made up here without asking the host, so the host has
                              // no access open that would need ending.
                              return refuse ? HResult::Fail : begin(device, pList);
                            };
                            input.callbacks.endAccess = [](dxx::HostDevice device, const dxx::AccessList* pList) {
                              // The comparison adds 1 for any node but graphics, so the count
                              // matches the one kept for begun accesses.
                              ended += pList->node != dxx::Node::Graphics;
                              return end(device, pList);
                            };
                            return ZylDxxCreateDevice(&input, pOutput);
                          }});
  Client client(*pHost);
  ASSERT_EQ(client.Create(), Result::Ok);
  EXPECT_EQ(client.Set(parameter::kWidth, 176), Result::Ok);
  EXPECT_EQ(client.Set(parameter::kHeight, 144), Result::Ok);
  EXPECT_EQ(client.SetState(State::Encoding), Result::Ok);
  EXPECT_EQ(begun, 0) << "the start task reads no picture";
  const auto pSurface = pHost->Upload(Picture::Solid(Format::Nv12, 176, 144, {120, 128, 128, 255}));
  int pictures = 0;
  // Collects whatever is ready after each picture. Output that is not ready yet stays for a later
  // round, so the total is checked only after draining.
  const auto encode = [&] {
    uint32_t taskId = 0;
    EXPECT_EQ(client.SetSurface(parameter::kInputSurface, *pSurface), Result::Ok);
    EXPECT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
    for (Client::Piece piece; client.NextPiece(piece) == Result::Ok; piece = {}) pictures += piece.last;
  };
  encode();
  encode();
  EXPECT_EQ(begun, 2);
  EXPECT_EQ(ended, 2);
  refuse = true;
  ExpectAssertion("Failed to sync HEVC encode surface");
  encode();
  EXPECT_EQ(client.SetState(State::Draining), Result::Ok);
  // Picks up the pieces that were not ready when encode() last asked.
  for (Client::Piece piece; client.NextPiece(piece) == Result::Ok; piece = {}) pictures += piece.last;
  EXPECT_EQ(pictures, 3);
  EXPECT_EQ(begun, 3);
  // Three were begun and two ended: the refused one must not be ended, as the host never opened
  // it.
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// An RGB input is blitted into a picture of the engine's format first. On the Direct3D 11 host the graphics engine's
// write of the converted picture and its read of the input are told to the host, begun before the blit and ended
// after it.
using AccessEntries = std::vector<std::pair<uint64_t, uint64_t>>;  // the resource and input flag of each entry

// The entries are copied because the list belongs to the caller and the tests look at them long
// after the callback has returned.
AccessEntries EntriesOf(const dxx::AccessList* pList) {
  AccessEntries entries;
  for (const dxx::AccessEntry& entry : std::span(pList->pEntries, pList->count))
    entries.emplace_back(entry.resource, entry.isInput);
  return entries;
}

TEST_F(H264ChannelTest, TheHostHearsOfTheConversionBlitsSurfaces) {
  using Access = HResult (*)(dxx::HostDevice, const dxx::AccessList*);
  static Access begin, end;
  static std::vector<AccessEntries> begun, ended;
  // The statics would keep the entries of an earlier run in the same process.
  begun.clear(), ended.clear();
  const auto pHost =
      machine().StartHost(sim::HostKind::D3d11, {[](const ZylDxxCreateDeviceInput* pInput, auto* pOutput) {
                            ZylDxxCreateDeviceInput input = *pInput;
                            begin = input.callbacks.beginAccess;
                            end = input.callbacks.endAccess;
                            input.callbacks.beginAccess = [](dxx::HostDevice device, const dxx::AccessList* pList) {
                              // Here only the graphics engine is recorded, the opposite of the
                              // test above, since the blit runs there.
                              if (pList->node == dxx::Node::Graphics) begun.push_back(EntriesOf(pList));
                              return begin(device, pList);
                            };
                            input.callbacks.endAccess = [](dxx::HostDevice device, const dxx::AccessList* pList) {
                              if (pList->node == dxx::Node::Graphics) ended.push_back(EntriesOf(pList));
                              return end(device, pList);
                            };
                            return ZylDxxCreateDevice(&input, pOutput);
                          }});
  Client client(*pHost);
  ASSERT_EQ(client.Create(), Result::Ok);
  EXPECT_EQ(client.Set(parameter::kWidth, 176), Result::Ok);
  EXPECT_EQ(client.Set(parameter::kHeight, 144), Result::Ok);
  // Format 1 takes the ARGB picture uploaded below, which makes the conversion necessary.
  EXPECT_EQ(client.Set(parameter::kInputFormat, 1), Result::Ok);
  EXPECT_EQ(client.SetState(State::Encoding), Result::Ok);
  const auto pSurface = pHost->Upload(Picture::Solid(Format::Argb, 176, 144, {200, 40, 90, 255}));
  int pictures = 0;
  for (int i = 0; i < 2; ++i) {
    uint32_t taskId = 0;
    EXPECT_EQ(client.SetSurface(parameter::kInputSurface, *pSurface), Result::Ok);
    EXPECT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
    for (Client::Piece piece; client.NextPiece(piece) == Result::Ok; piece = {}) pictures += piece.last;
  }
  EXPECT_EQ(client.SetState(State::Draining), Result::Ok);
  for (Client::Piece piece; client.NextPiece(piece) == Result::Ok; piece = {}) pictures += piece.last;
  EXPECT_EQ(pictures, 2);
  EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
  // The converted picture first and unmarked, then the input, marked as read; the same input each time.
  ASSERT_EQ(begun.size(), 2u);
  // Each access is ended with the same entries in the same order as it was begun with.
  EXPECT_EQ(ended, begun);
  for (const AccessEntries& entries : begun) {
    ASSERT_EQ(entries.size(), 2u);
    // The blit writes to a picture of its own and never into the client's surface.
    EXPECT_NE(entries[0].first, entries[1].first);
    EXPECT_EQ(entries[0].second, 0u);
    // Only the input is compared with the first call; the converted picture may be a different one
    // each time.
    EXPECT_EQ(entries[1], begun[0][1]);
    EXPECT_EQ(entries[1].second, 1u);
  }
}

}  // namespace
}  // namespace zyl::test
