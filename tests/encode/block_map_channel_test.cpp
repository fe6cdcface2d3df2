// The block-map parser's requests and refusals, and the packages that each pass sends: what goes again only after
// its parameters changed, and what a refused pass leaves for the next.

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "encode/backend/asw_parameter_set.h"
#include "parameter_rows.h"
#include "sim/host/block_map_client.h"
#include "sim/kernel/kernel.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using namespace block_map;
using Client = sim::BlockMapClient;
using sim::Format;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Keeps the words of every submission; runs nothing.
class RecordingEngine : public sim::Engine {
 public:
  // The words are copied, so a record outlives its submission. The lock lets a test read the list
  // while submissions may still arrive from another thread.
  void Execute(const sim::Submission& submission) override {
    const std::scoped_lock lock(mutex);
    submissions.emplace_back(submission.Words().begin(), submission.Words().end());
  }
  // Guards the list below. It is public because the fixture's readers take it themselves.
  std::mutex mutex;
  std::vector<std::vector<uint32_t>> submissions;
};

// The ids of a buffer's packages, in order.
std::vector<uint32_t> PackageIds(const std::vector<uint32_t>& words) {
  std::vector<uint32_t> ids;
  // A package starts with its length in bytes, header included, and its id. The walk ends at a
  // length below 8, which no package can have, so a zero word cannot keep it in place forever.
  for (size_t at = 0; at + 1 < words.size() && words[at] >= 8; at += words[at] / 4) ids.push_back(words[at + 1]);
  return ids;
}

// The payload of the first package with this id.
std::vector<uint32_t> Payload(const std::vector<uint32_t>& words, uint32_t id) {
  // Skips the two header words: a package of 20 bytes gives three words. A missing package and one
  // without a payload both come back empty, so a test that cares about the difference looks at the
  // ids first.
  for (size_t at = 0; at + 1 < words.size() && words[at] >= 8; at += words[at] / 4)
    if (words[at + 1] == id) return {words.begin() + at + 2, words.begin() + at + words[at] / 4};
  return {};
}

class BlockMapChannelTest : public DeviceTest {
 protected:
  BlockMapChannelTest() { options.chip = {142, 145}; }

  // Makes a client without a processer, for the tests that look at creation itself. A second call
  // replaces the client, and references to the earlier one are then dead.
  Client& Open() {
    m_pClient = std::make_unique<Client>(host());
    return *m_pClient;
  }
  // The check is an EXPECT because ASSERT needs a function that returns void. When creation fails,
  // the test goes on with a client that has no processer.
  Client& Created() {
    Client& client = Open();
    EXPECT_EQ(client.Create(), Result::Ok);
    return client;
  }
  // The request carries the addresses of the caller's two values as integers, the maximum second
  // and the minimum third, and the answers are written through them. The values must therefore
  // live until the call returns.
  Result Limits(Client& client, uint32_t id, SarnParameterValue& maximum, SarnParameterValue& minimum) {
    Request request{};
    request.first.parameter = {.id = id};
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(&maximum);
    request.rest.pointers.third = reinterpret_cast<uintptr_t>(&minimum);
    return client.Call(Function::GetLimits, request);
  }
  std::vector<uint32_t> Values(Client& client, uint32_t id) {
    std::array<SarnParameterValue, 16> values{};
    // The count goes both ways: the room in the array on the way in, the number of values on the
    // way out. Only that many are read back, in the order given, which the tests compare as well.
    uint32_t count = values.size();
    Request request{};
    request.first.parameter = {.id = id};
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(&count);
    request.rest.pointers.third = reinterpret_cast<uintptr_t>(values.data());
    EXPECT_EQ(client.Call(Function::GetValueList, request), Result::Ok);
    std::vector<uint32_t> list;
    for (uint32_t i = 0; i < count; ++i) list.push_back(static_cast<uint32_t>(values[i].value));
    return list;
  }
  // The client goes before the fixture tears down the host that it was made from.
  void TearDown() override { m_pClient.reset(); }

  std::unique_ptr<Client> m_pClient;
};

TEST_F(BlockMapChannelTest, VersionsHandlesAndUnknownFunctionsAreAnswered) {
  Client& client = Open();
  Request request{};
  uint32_t version = 0;
  request.first.pointer = reinterpret_cast<uintptr_t>(&version);
  EXPECT_EQ(client.Call(Function::InterfaceVersion, request), Result::Ok);
  EXPECT_EQ(version, kInterfaceVersion);

  const std::pair<encoder_channel::ClientVersion, Result> versions[] = {{{2, 1}, Result::Ok},
                                                                        {{0, 0}, Result::Ok},
                                                                        {{0, 7}, Result::Ok},
                                                                        {{1, 1}, Result::IncompatibleVersion},
                                                                        {{2, 2}, Result::IncompatibleVersion}};
  for (const auto& [clientVersion, result] : versions) {
    // Each creation starts without a handle, so none left by the version before can influence the
    // answer.
    client.SetHandle(0);
    EXPECT_EQ(client.Create(clientVersion), result) << clientVersion.major << "." << clientVersion.minor;
    // A processer that was made is destroyed at once, so these do not add to the number that the
    // end of the test counts up.
    if (result == Result::Ok) EXPECT_EQ(client.Destroy(), Result::Ok);
  }

  ASSERT_EQ(client.Create(), Result::Ok);
  const uint64_t handle = client.Handle();
  request = {};
  // Two results are checked: the call itself reports Failed, and the request's own result field
  // says that the function is Unknown.
  EXPECT_EQ(client.Call(Function{13}, request), Result::Failed) << "an unknown function fails the call";
  EXPECT_EQ(request.result, Result::Unknown);
  EXPECT_EQ(client.Destroy(), Result::Ok);
  // Destroying the processer made the client forget its handle, so the old value is put back by
  // hand to play a client that goes on using it. The refused second destroy clears it again, which
  // is why the third has none.
  client.SetHandle(handle);
  EXPECT_EQ(client.Set(parameter::kQp, 30), Result::InvalidArgument) << "a stale handle";
  EXPECT_EQ(client.Destroy(), Result::InvalidArgument) << "a second destroy";
  EXPECT_EQ(client.Destroy(), Result::InvalidArgument) << "no handle";
  // Processers past the expected number are reported and kept; those left open go with the channel.
  ExpectAssertion("Too many processer objects have been created.");
  for (int i = 0; i < 65; ++i) {
    // Dropping the handle without a destroy keeps the earlier processers open, so that they pile
    // up to 65 on one channel.
    client.SetHandle(0);
    ASSERT_EQ(client.Create(), Result::Ok);
  }
  EXPECT_EQ(client.SetState(State::Processing), Result::Ok) << "the 65th works";
}

// The block-map list: each parameter's kind, default, bounds or values in their order, and whether it is static.
TEST_F(BlockMapChannelTest, EveryParameterHasItsKindDefaultAndBounds) {
  using enum SarnRangeKind;
  using enum SarnValueType;
  SarnAswParameterSet set;
  ASSERT_EQ(set.Initialize(device()), Status::Ok);
  constexpr int64_t kAny = 0xFFFFFFFF;
  // The columns are id, range kind, type, default, minimum, maximum, the listed values, and
  // whether the parameter is static. Enum rows leave the bounds at 0, and the order of their
  // values counts: the engine mode lists 2 before 1. Id 2 has all four block modes here; at the
  // channel, mode 4 is listed once the codec is HEVC.
  std::vector<ParameterRow> rows = {
      {0, MinMax, UInt, 1920, 192, 4096, {}, true, false},
      {1, MinMax, UInt, 1088, 128, 2176, {}, true, false},
      {2, Enum, UInt, 1, 0, 0, {1, 2, 3, 4}, true, false},
      {3, Enum, UInt, 0, 0, 0, {0, 1, 2}, true, false},
      {4, MinMax, UInt, 0, 0, 15, {}, false, false},
      {5, Any, Surface, 0, 0, 0, {}, false, false},
      {6, Any, Surface, 0, 0, 0, {}, false, false},
      {7, Any, Surface, 0, 0, 0, {}, false, false},
      {8, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {9, MinMax, UInt, 26, 0, 51, {}, false, false},
      {10, Enum, UInt, 2, 0, 0, {0, 2, 1, 3, 4, 5}, true, false},
  };
  const bool flags11to18[] = {false, false, true, false, false, true, true, true};
  for (uint32_t i = 0; i < std::size(flags11to18); ++i)
    rows.push_back({11 + i, Enum, Bool, flags11to18[i], 0, 0, {0, 1}, true, false});
  // The first number is the minimum and the second the default, with 255 as the common maximum: id
  // 21 runs from 2 to 255 and starts at 8.
  const int64_t bounds19to26[][2] = {{1, 4}, {1, 4}, {2, 8}, {2, 8}, {2, 12}, {2, 12}, {4, 16}, {4, 16}};
  for (uint32_t i = 0; i < std::size(bounds19to26); ++i)
    rows.push_back({19 + i, MinMax, UInt, bounds19to26[i][1], bounds19to26[i][0], 255, {}, true, false});
  rows.push_back({27, Enum, UInt, 2, 0, 0, {2, 1, 0}, true, false});
  for (uint32_t id = 28; id <= 31; ++id) rows.push_back({id, MinMax, UInt, 0, 0, 65536, {}, true, false});
  for (uint32_t id = 32; id <= 38; ++id) rows.push_back({id, Enum, Bool, 0, 0, 0, {0, 1}, true, false});
  // These eight start at their listed defaults and may take any 32-bit value but 0.
  const int64_t defaults39to46[] = {4, 4, 16, 16, 4, 4, 16, 16};
  for (uint32_t i = 0; i < std::size(defaults39to46); ++i)
    rows.push_back({39 + i, MinMax, UInt, defaults39to46[i], 1, kAny, {}, true, false});
  rows.push_back({47, MinMax, UInt, 0, 0, 65536, {}, true, false});
  rows.push_back({48, Enum, Bool, 0, 0, 0, {0, 1}, true, false});
  rows.push_back({49, MinMax, UInt, 0, 0, 3, {}, true, false});
  rows.push_back({50, Enum, Bool, 0, 0, 0, {0, 1}, true, false});
  rows.push_back({51, Enum, Bool, 0, 0, 0, {0, 1}, true, false});
  rows.push_back({52, MinMax, Int, 0, -512, 511, {}, true, false});
  rows.push_back({53, MinMax, Int, 0, -512, 511, {}, true, false});
  rows.push_back({54, Enum, Bool, 0, 0, 0, {0, 1}, true, false});
  ExpectParameterRows(set, rows, kNoFixedParameter);
  // The ranges are given back by hand while the device that the set was initialized with still
  // exists.
  set.DestroyRanges(device());
}

TEST_F(BlockMapChannelTest, ParametersAreCheckedAtTheChannel) {
  Client& client = Created();
  SarnParameterValue value{};
  // The count is one past the last id and so the first that must be refused, for reading and for
  // writing.
  EXPECT_EQ(client.Get(parameter::kCount, value), Result::InvalidArgument);
  EXPECT_EQ(client.Set(parameter::kCount, 1), Result::InvalidArgument);
  EXPECT_EQ(client.Get(parameter::kInputPicture, value), Result::NotAllowedNow) << "surfaces are write-only";
  // Every value's default, ids 0 to 54 but the three surfaces.
  constexpr uint32_t kDefaults[] = {1920, 1088, 1, 0,  0,  0,  0,  0,  0,  26, 2, 0, 0, 1, 0, 0, 1, 1, 1,
                                    4,    4,    8, 8,  12, 12, 16, 16, 2,  0,  0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0,    4,    4, 16, 16, 4,  4,  16, 16, 0,  0, 0, 0, 0, 0, 0, 0};
  for (uint32_t id = 0; id < std::size(kDefaults); ++id) {
    // The surfaces have zeros in the table only to keep each index equal to its id. Reading one is
    // refused, so there is no default to compare.
    if (id >= 5 && id <= 7) continue;
    ASSERT_EQ(client.Get(id, value), Result::Ok) << id;
    EXPECT_EQ(value.value, kDefaults[id]) << "parameter " << id;
  }

  for (const auto& [id, supported] : {std::pair{54u, 1u}, {55u, 0u}, {200u, 0u}}) {
    // The answer starts at 7, which is neither yes nor no, so a call that wrote nothing would be
    // noticed. An unknown id is no error here: the call succeeds and answers 0.
    uint32_t answer = 7;
    Request request{};
    request.first.parameter.id = id;
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(&answer);
    EXPECT_EQ(client.Call(Function::IsSupported, request), Result::Ok);
    EXPECT_EQ(answer, supported) << id;
  }

  SarnParameterValue maximum{}, minimum{};
  ASSERT_EQ(Limits(client, 52, maximum, minimum), Result::Ok);
  // A signed value travels as its 32-bit pattern, so it is cast back before it is compared with a
  // negative number.
  EXPECT_EQ(static_cast<int32_t>(maximum.value), 511);
  EXPECT_EQ(static_cast<int32_t>(minimum.value), -512);
  struct Write {
    uint32_t id, value;
    SarnValueType type;
    Result result;
  };
  // The bounds themselves are allowed and the first value outside is refused: -512 passes and -513
  // does not, 2,176 rows pass and a width of 191 does not. The last entry is refused because the
  // codec is still H.264.
  const Write writes[] = {{52, static_cast<uint32_t>(-512), SarnValueType::Int, Result::Ok},
                          {52, static_cast<uint32_t>(-513), SarnValueType::Int, Result::InvalidArgument},
                          {53, 512, SarnValueType::Int, Result::InvalidArgument},
                          {39, 0xFFFFFFFF, SarnValueType::UInt, Result::Ok},
                          {39, 0, SarnValueType::UInt, Result::InvalidArgument},
                          {parameter::kWidth, 191, SarnValueType::UInt, Result::InvalidArgument},
                          {parameter::kHeight, 2176, SarnValueType::UInt, Result::Ok},
                          {parameter::kQp, 52, SarnValueType::UInt, Result::InvalidArgument},
                          {parameter::kBlockMode, 4, SarnValueType::UInt, Result::InvalidArgument}};
  for (const Write& write : writes) EXPECT_EQ(client.Set(write.id, write.value, write.type), write.result) << write.id;

  // The block mode has no sixty-fourth in H.264 mode, the engine mode two values fewer in HEVC mode.
  EXPECT_THAT(Values(client, parameter::kBlockMode), ElementsAre(1, 2, 3));
  EXPECT_THAT(Values(client, parameter::kEngineMode), ElementsAre(0, 2, 1, 3, 4, 5));
  // Changing the codec changes the two lists at once, while the processer is idle. Block mode 4,
  // refused a few lines above, is accepted right after.
  ASSERT_EQ(client.Set(parameter::kCodec, kHevcCodec), Result::Ok);
  EXPECT_THAT(Values(client, parameter::kBlockMode), ElementsAre(1, 2, 3, 4));
  EXPECT_THAT(Values(client, parameter::kEngineMode), ElementsAre(0, 2, 1, 3));
  EXPECT_EQ(client.Set(parameter::kBlockMode, 4), Result::Ok);

  // A surface comes only as the call's one resource; without one the client may only clear it.
  auto pSurface = host().CreateSurface({.format = Format::Nv12, .width = 64, .height = 64});
  ExpectAssertion("Invalid surface parameter passed through ZORN channel.");
  Request request{};
  request.first.parameter.id = parameter::kInputPicture;
  // The client's value 0x1000 is no resource, so it must not be taken for one. Two resources are
  // refused as ambiguous and none is refused because the value is not zero; zero without a
  // resource clears the parameter.
  request.rest.value = {.type = SarnValueType::Surface, .value = 0x1000};
  EXPECT_EQ(client.Call(Function::SetParameter, request, {pSurface.get(), pSurface.get()}), Result::InvalidArgument);
  EXPECT_EQ(client.Call(Function::SetParameter, request), Result::InvalidArgument);
  request.rest.value.value = 0;
  EXPECT_EQ(client.Call(Function::SetParameter, request), Result::Ok) << "clearing it";
  EXPECT_EQ(client.SetSurface(parameter::kInputPicture, *pSurface), Result::Ok);
}

TEST_F(BlockMapChannelTest, EachStateAllowsWhatItMay) {
  Client& client = Created();
  Request request{};
  EXPECT_EQ(client.Process(), Result::NotAllowedNow) << "idle";
  std::array<OutputRegion, kMaxOutputRegions> regions{};
  request.first.pointer = reinterpret_cast<uintptr_t>(regions.data());
  EXPECT_EQ(client.Call(Function::OutputFormat, request), Result::Failed) << "idle";
  // State 2 is draining, which cannot be entered from idle.
  EXPECT_EQ(client.SetState(State{2}), Result::NotAllowedNow);
  request = {};
  for (const uint32_t preset : {1u, 5u}) {
    request.first.word = preset;
    EXPECT_EQ(client.Call(Function::Preset, request), Result::InvalidArgument) << "preset " << preset;
  }
  request.first.word = 0;
  EXPECT_EQ(client.Call(Function::Preset, request), Result::Ok);

  ASSERT_EQ(client.SetState(State::Processing), Result::Ok);
  EXPECT_EQ(client.Call(Function::Preset, request), Result::NotAllowedNow);
  EXPECT_EQ(client.Set(parameter::kWidth, 1280), Result::NotAllowedNow) << "static while processing";
  EXPECT_EQ(client.Set(parameter::kQp, 40), Result::Ok);
  ExpectAssertion("impacts static parameter sub-set");
  // The output flags may change while processing, but they also feed the static values, so the
  // write is reported and still takes effect.
  EXPECT_EQ(client.Set(parameter::kOutputFlags, 7), Result::Ok);
  std::vector<OutputRegion> layout;
  ASSERT_EQ(client.GetOutputFormat(layout), Result::Ok);
  // Flags 7 set bits 0, 1 and 2: a first map, a second map and the one-byte region.
  EXPECT_EQ(layout.size(), 3u) << "the new flags count from the next layout on";
  // Clears the descriptor pointer; the processer is in the right state, so the missing pointer
  // alone is what gets refused.
  request = {};
  EXPECT_EQ(client.Call(Function::OutputFormat, request), Result::InvalidArgument) << "no descriptors";
  EXPECT_EQ(client.Process(), Result::Failed) << "no pictures";

  EXPECT_EQ(client.SetState(State{7}), Result::Ok) << "above 2 is 2";
  EXPECT_EQ(client.Process(), Result::NotAllowedNow) << "draining";
  EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
  // The same write was refused while processing. Idle opens the static parameters again, and the
  // next switch to processing has to build the session from the new width.
  EXPECT_EQ(client.Set(parameter::kWidth, 1280), Result::Ok);
  EXPECT_EQ(client.Call(Function::Preset, request), Result::Ok);
  EXPECT_EQ(client.SetState(State::Processing), Result::Ok) << "built afresh";
}

// The engine reads the session's visible rows from both pictures, so a smaller one is refused before it is sent.
TEST_F(BlockMapChannelTest, PicturesSmallerThanTheSessionAreRefused) {
  Client& client = Created();
  ASSERT_EQ(client.Set(parameter::kWidth, 256), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kHeight, 1088), Result::Ok);
  ASSERT_EQ(client.SetState(State::Processing), Result::Ok);
  auto pFull = host().CreateSurface({.format = Format::Nv12, .width = 256, .height = 1088});
  auto pShort = host().CreateSurface({.format = Format::Nv12, .width = 256, .height = 128});
  auto pNarrow = host().CreateSurface({.format = Format::Nv12, .width = 192, .height = 1088});
  // At 256 x 1088 the default output is two maps of 16 x 68 blocks, 8,704 bytes, which fits well
  // into this surface. The refusals below can thus come from the pictures alone.
  auto pOutput = host().CreateSurface({.format = Format::Nv12, .width = 256, .height = 64});
  EXPECT_EQ(client.Process(*pShort, *pFull, *pOutput), Result::Failed) << "an input of fewer rows";
  EXPECT_EQ(client.Process(*pFull, *pNarrow, *pOutput), Result::Failed) << "a narrower second picture";
  // The full picture serves as both inputs. That it passes shows that the two refusals left the
  // session usable.
  EXPECT_EQ(client.Process(*pFull, *pFull, *pOutput), Result::Ok);
}

class BlockMapUnavailableTest : public DeviceTest {};

// Three cases: a chip without block maps, a chip with them but with the setting at 0, and the
// setting at 1 on the chip without them. The first two fail at creation, the last one only when
// the session is built.
TEST_F(BlockMapUnavailableTest, ChipsWithoutBlockMapsAndTheSettingRefuseTheProcesser) {
  for (const auto& [chip, settings] : {std::pair{ChipId{142, 1}, std::vector<SettingValue>{}},
                                       {ChipId{143, 40}, {SettingValue("SarnEnableAsw", 0)}}}) {
    // The options have to be in place before host() is first called in each round.
    options.chip = chip;
    options.settings = settings;
    {
      Client client(host());
      EXPECT_EQ(client.Create(), Result::Failed) << chip.family;
      // A failed creation hands out no handle that the client could use by mistake.
      EXPECT_EQ(client.Handle(), 0u);
    }
    // The client's scope has closed by now, so nothing uses the host any more when it is stopped,
    // and the next round starts one with its own options.
    Stop();
  }
  // Switched on where the engine has no block maps, the processer is made but cannot be built.
  options.chip = {142, 1};
  options.settings = {SettingValue("SarnEnableAsw", 1)};
  Client client(host());
  ASSERT_EQ(client.Create(), Result::Ok);
  // The setting lets the creation through, so the lack of an engine row shows here instead. The
  // failed build must leave the processer idle, as the next two calls confirm: no pass may run,
  // and a static value can still be written.
  EXPECT_EQ(client.SetState(State::Processing), Result::Failed);
  EXPECT_EQ(client.Process(), Result::NotAllowedNow) << "still idle";
  EXPECT_EQ(client.Set(parameter::kWidth, 1280), Result::Ok) << "still in its initial state";
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// The packages of each pass, on the engine of each generation, with nothing run.
class BlockMapPackagesTest : public DeviceTest, public testing::WithParamInterface<ChipId> {
 protected:
  BlockMapPackagesTest() { options.chip = GetParam(); }

  // Attached before a test makes its client, so the very first session submission is already
  // recorded.
  void SetUp() override { kernel().GetScheduler().Attach(sim::EngineClass::Encode, engine); }
  void TearDown() override { m_pClient.reset(); }

  // Returns a copy, made under the lock, of the newest submission. Without one it is empty, and
  // the checks of its ids then fail instead of reading a stranger's words.
  std::vector<uint32_t> Last() {
    const std::scoped_lock lock(engine->mutex);
    return engine->submissions.empty() ? std::vector<uint32_t>{} : engine->submissions.back();
  }
  // Lets a test show that a refused call submitted nothing, which the last submission alone could
  // not tell.
  size_t Count() {
    const std::scoped_lock lock(engine->mutex);
    return engine->submissions.size();
  }
  bool Third() const { return GetParam().family == 143; }

  // Shared with the scheduler that it is attached to, so that the recorder stays valid for
  // whichever of the two lets go last.
  const std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
  std::unique_ptr<Client> m_pClient;
};

TEST_P(BlockMapPackagesTest, PackagesGoAgainOnlyAfterTheirParametersChanged) {
  m_pClient = std::make_unique<Client>(host());
  Client& client = *m_pClient;
  ASSERT_EQ(client.Create(), Result::Ok);
  // 1,080 is not a whole number of macroblock rows, so the session is sized for 1,088, as the
  // block count and output size below show.
  ASSERT_EQ(client.Set(parameter::kHeight, 1080), Result::Ok);
  ASSERT_EQ(client.SetState(State::Processing), Result::Ok);
  // Switching to processing submits the session packages by itself, before any picture was given.
  const std::vector<uint32_t> session = Last();
  EXPECT_THAT(PackageIds(session), ElementsAre(1, 2, 0x12, 0x1000001, 3, 0x200001, 0x200004, 0x200002, 0x1000009, 8));
  EXPECT_EQ(Payload(session, 1)[0], Third() ? 0x1001Au : 0x10014u);
  // The payload is the package without its size and id: 20 bytes leave three words, 24 leave four.
  EXPECT_EQ(Payload(session, 1).size(), Third() ? 3u : 4u);
  // The task's first word is the length of everything after the session package, so the 20 or 24
  // bytes of that package come off the whole buffer.
  EXPECT_THAT(Payload(session, 2), ElementsAre(session.size() * 4 - (Third() ? 20 : 24), 1, 0));
  // 1920 x 1088 / 16 = 130,560, with 16 as an area in pixels.
  EXPECT_EQ(Payload(session, 0x200001)[1], 130'560u) << "1920 x 1088 in blocks of 16";
  EXPECT_EQ(Payload(session, 0x12)[3], 3 * 3'133'440u) << "three outputs of 1920 x 1088 x 3 / 2";
  // The picture value: the QP, then 1 and 51; the third generation leaves its eighth word unwritten.
  const std::vector<uint32_t> pictureValue = Payload(session, 8);
  ASSERT_EQ(pictureValue.size(), Third() ? 8u : 7u);
  EXPECT_THAT(std::vector(pictureValue.begin(), pictureValue.begin() + 7), ElementsAre(26, 1, 51, 0, 0, 0, 0));

  auto pInput = host().CreateSurface({.format = Format::Nv12, .width = 1920, .height = 1080});
  // 256 x 192 in NV12 is 73,728 bytes at a pitch of 256, enough for the 65,280 that flags 0 ask
  // for.
  auto pOutput = host().CreateSurface({.format = Format::Nv12, .width = 256, .height = 192});
  const std::vector<uint32_t> picture = {1, 2, 0x12, 8, 0x11, 0xF, 0x200003, 0x17, 0x100000A};
  ASSERT_EQ(client.Process(*pInput, *pInput, *pOutput), Result::Ok);
  EXPECT_THAT(PackageIds(Last()), ElementsAreArray(picture)) << "new surfaces, so the picture value again";
  EXPECT_EQ(Payload(Last(), 0x17).size(), Third() ? 12u : 7u);
  // Without arguments the pass uses the surfaces already set. Nothing was written since the last
  // one, so package 8, the picture value, is left out while the others are sent every time.
  ASSERT_EQ(client.Process(), Result::Ok);
  EXPECT_THAT(PackageIds(Last()), ElementsAre(1, 2, 0x12, 0x11, 0xF, 0x200003, 0x17, 0x100000A));

  // A refused pass submits nothing and leaves its picture value for the next one.
  auto pHalf = host().CreateSurface({.format = Format::Nv12, .width = 256, .height = 128});
  ASSERT_EQ(client.Set(parameter::kQp, 31), Result::Ok);
  ASSERT_EQ(client.SetSurface(parameter::kOutputSurface, *pHalf), Result::Ok);
  // Taken right before the refused pass, so the count shows whether anything was sent.
  const size_t submitted = Count();
  EXPECT_EQ(client.Process(), Result::Failed) << "flags 0 ask for 65,280 bytes";
  EXPECT_EQ(Count(), submitted);
  ExpectAssertion("impacts static parameter sub-set");
  ASSERT_EQ(client.Set(parameter::kOutputFlags, 1), Result::Ok);
  ASSERT_EQ(client.Process(), Result::Ok);
  // Package 8 is back. The QP written before the refused pass is still waiting to be sent, and the
  // refusal must not mark it as done.
  EXPECT_THAT(PackageIds(Last()), ElementsAreArray(picture));
  EXPECT_EQ(Payload(Last(), 8)[0], 31u);
  EXPECT_EQ(Payload(Last(), 0x17)[1], 1u);

  // Back to idle: the session values and the preset again, or the configuration once one of its values was written.
  ASSERT_EQ(client.SetState(State::Idle), Result::Ok);
  ASSERT_EQ(client.SetState(State::Processing), Result::Ok);
  // Going through idle sends the session once more, although no static value was changed. The list
  // is the same as at the start, with the preset in package 0x1000009.
  EXPECT_THAT(PackageIds(Last()), ElementsAre(1, 2, 0x12, 0x1000001, 3, 0x200001, 0x200004, 0x200002, 0x1000009, 8));
  ASSERT_EQ(client.SetState(State::Idle), Result::Ok);
  // Both writes touch configuration values. From here on packages 0x10000002 and 0x10200001 take
  // the place of the preset, since sending the preset would lose the written values.
  ASSERT_EQ(client.Set(20, 9), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kEngineMode, 5), Result::Ok);
  ASSERT_EQ(client.SetState(State::Processing), Result::Ok);
  EXPECT_THAT(PackageIds(Last()),
              ElementsAre(1, 2, 0x12, 0x1000001, 3, 0x200001, 0x200004, 0x200002, 0x10000002, 0x10200001, 8));
  EXPECT_EQ(Payload(Last(), 0x10000002)[0], 9u) << "engine mode 5 is H.264 code 9";
  // The H.264 configuration is two words longer on the third generation.
  EXPECT_EQ(Payload(Last(), 0x10200001).size(), Third() ? 19u : 17u);
}

// A height of whole macroblock rows that is no multiple of 32 is taken as it is: the map, the context buffer and the
// frame buffer's chroma plane all follow 67 rows of 16.
TEST_P(BlockMapPackagesTest, TheFrameKeepsAHeightOfWholeMacroblockRows) {
  m_pClient = std::make_unique<Client>(host());
  Client& client = *m_pClient;
  ASSERT_EQ(client.Create(), Result::Ok);
  // 1,072 is 67 x 16. Rounding to 32 would give 1,088 and 68 rows, and the region below would have
  // 65,280 bytes instead of 64,320.
  ASSERT_EQ(client.Set(parameter::kHeight, 1072), Result::Ok);
  ASSERT_EQ(client.SetState(State::Processing), Result::Ok);
  EXPECT_EQ(Payload(Last(), 0x12)[3], 3 * 3'087'360u) << "three outputs of 1920 x 1072 x 3 / 2";
  std::vector<OutputRegion> regions;
  ASSERT_EQ(client.GetOutputFormat(regions), Result::Ok);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].size, 2 * 4 * 120 * 67u) << "two maps of 120 x 67 blocks, four bytes each";

  auto pInput = host().CreateSurface({.format = Format::Nv12, .width = 1920, .height = 1072});
  auto pOutput = host().CreateSurface({.format = Format::Nv12, .width = 256, .height = 192});
  ASSERT_EQ(client.Process(*pInput, *pInput, *pOutput), Result::Ok);
  // The luma pitch is 2,048 although the picture is 1,920 wide, so the chroma plane starts at
  // 1,072 x 2,048 = 2,195,456.
  EXPECT_EQ(Payload(Last(), 0x11)[7], 1072 * 2048u) << "the chroma plane after 1,072 rows of 2,048 bytes";
}

TEST_P(BlockMapPackagesTest, HevcModeSendsItsOwnSessionAndConfiguration) {
  m_pClient = std::make_unique<Client>(host());
  Client& client = *m_pClient;
  ASSERT_EQ(client.Create(), Result::Ok);
  // The codec comes first, because the values that the engine mode accepts depend on it.
  ASSERT_EQ(client.Set(parameter::kCodec, kHevcCodec), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kSessionMode, 1), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kEngineMode, 3), Result::Ok);
  // With the engine mode this is a second written configuration value, so the session ends in the
  // two configuration packages and not in the preset.
  ASSERT_EQ(client.Set(37, 1, SarnValueType::Bool), Result::Ok);
  ASSERT_EQ(client.SetState(State::Processing), Result::Ok);
  const std::vector<uint32_t> session = Last();
  EXPECT_THAT(PackageIds(session),
              ElementsAre(1, 2, 0x12, 0x1000001, 3, 0x100001, 0x100003, 0x100002, 0x10000002, 0x10100001, 8));
  EXPECT_EQ(Payload(session, 3)[0], 0u) << "the HEVC codec word";
  // 1920 x 1088 / 64 = 32,640: HEVC counts blocks of 64 pixels where H.264 counts blocks of 16.
  EXPECT_THAT(Payload(session, 0x100001), ElementsAre(0, 32'640, 32'640));
  const std::vector<uint32_t> values = Payload(session, 0x100002);
  // Flag 13 travels inverted: its default of 1 gives 0 in the second word, and the HEVC case of
  // the next test that clears it finds 1 there. Seven words are compared because the package has
  // eight on one generation and nine on the other.
  EXPECT_THAT(std::vector(values.begin(), values.begin() + 7), ElementsAre(0, 0, 0, 0, 0, 1, 0))
      << "flag 13 set, session mode 1";
  EXPECT_EQ(Payload(session, 0x10000002)[0], 3u) << "engine mode 3 is HEVC code 3";
  // The first eight words are the defaults of ids 19 to 26 and the next four those of ids 28 to
  // 31. Id 37, set above, is the last but one.
  EXPECT_THAT(Payload(session, 0x10100001), ElementsAre(4, 4, 8, 8, 12, 12, 16, 16, 0, 0, 0, 0, 1, 1, 1, 0));
}

// With every value that the session and configuration packages carry set away from its default and from each other,
// each lands in its own word of its codec's packages; a second case per codec sets the flags the other way, so that
// no two flags agree in both. Words that a package leaves unwritten are not looked at.
TEST_P(BlockMapPackagesTest, EverySessionAndConfigurationValueTravelsInItsWord) {
  using testing::_;
  using Words = std::vector<testing::Matcher<uint32_t>>;
  // The flags among the ids that the cases write. An id missing here would be sent as an unsigned
  // integer and not as a Bool, so a new flag in a case has to be added.
  const uint32_t kFlags[] = {11, 12, 13, 14, 37, 38, 48, 50, 51, 54};
  // A width of 1,000 and a height of 500 become 1,024 x 512, with the 24 and 12 extra pixels sent
  // along; H.264 then counts 524,288 / 16 = 32,768 blocks and HEVC 8,192. Engine mode 3 gives
  // H.264 code 8 and the default 2 gives code 5. The third generation's H.264 configuration has an
  // unwritten word after the value 500, so what follows sits one word later. An underscore stands
  // for a word that is not compared.
  const struct {
    uint32_t codec;
    std::map<uint32_t, int32_t> settings;
    std::map<uint32_t, Words> second, third;  // payloads by package id, on each generation
  } cases[] = {
      {0,
       {{parameter::kWidth, 1000},
        {parameter::kHeight, 500},
        {parameter::kSessionMode, 1},
        {11, 1},
        {12, 1},
        {parameter::kEngineMode, 3},
        {39, 101},
        {40, 102},
        {41, 103},
        {42, 104},
        {43, 105},
        {44, 106},
        {45, 107},
        {46, 108},
        {47, 500},
        {48, 1},
        {49, 3},
        {50, 0},
        {51, 1},
        {52, -7},
        {53, 9},
        {54, 0}},
       {{3, {1, 1024, 512, 24, 12, 0, 0, 0}},
        {0x200001, {0, 32768}},
        {0x200002, {1, 0, 0, 1, 0, 0, 0}},
        {0x10000002, {8, 1, 0, 0}},
        {0x10200001, {101, 102, 103, 104, 105, 106, 107, 108, 500, 1, 3, 0, 1, 0xFFFFFFF9, 9, 0, _}}},
       {{3, {1, 1024, 512, 24, 12, 0, 0, 0, 0}},
        {0x200001, {0, 32768}},
        {0x200002, {1, 0, 0, 1, 0, 0, 0, 0, 0}},
        {0x10000002, {8, 1, 0, 0}},
        {0x10200001, {101, 102, 103, 104, 105, 106, 107, 108, 500, _, 1, 3, 0, 1, 0xFFFFFFF9, 9, 0, _, _}}}},
      {0,
       {{parameter::kSessionMode, 2}, {48, 1}, {50, 1}},
       {{3, {1, 1920, 1088, 0, 0, 0, 0, 0}},
        {0x200001, {0, 130560}},
        {0x200002, {0, 0, 0, 1, 1, 0, 0}},
        {0x10000002, {5, 0, 0, 0}},
        {0x10200001, {4, 4, 16, 16, 4, 4, 16, 16, 0, 1, 0, 1, 0, 0, 0, 0, _}}},
       {{3, {1, 1920, 1088, 0, 0, 0, 0, 0, 0}},
        {0x200001, {0, 130560}},
        {0x200002, {0, 0, 0, 1, 1, 0, 0, 0, 0}},
        {0x10000002, {5, 0, 0, 0}},
        {0x10200001, {4, 4, 16, 16, 4, 4, 16, 16, 0, _, 1, 0, 1, 0, 0, 0, 0, _, _}}}},
      {1,
       {{parameter::kWidth, 1000},
        {parameter::kHeight, 500},
        {parameter::kSessionMode, 1},
        {11, 0},
        {13, 0},
        {14, 1},
        {parameter::kEngineMode, 1},
        {19, 5},
        {20, 6},
        {21, 7},
        {22, 9},
        {23, 10},
        {24, 11},
        {25, 13},
        {26, 14},
        {27, 1},
        {28, 100},
        {29, 101},
        {30, 102},
        {31, 103},
        {37, 0},
        {38, 1}},
       {{3, {0, 1024, 512, 24, 12, 0, 0, 0}},
        {0x100001, {0, 8192, 8192}},
        {0x100003, {0, 1, 0, 0, 0, 0, 1}},
        {0x100002, {0, 1, 1, 0, 0, 1, 0, 0}},
        {0x10000002, {1, 0, 0, 0}},
        {0x10100001, {5, 6, 7, 9, 10, 11, 13, 14, 100, 101, 102, 103, 1, 1, 0, 1}}},
       {{3, {0, 1024, 512, 24, 12, 0, 0, 0, 0}},
        {0x100001, {0, 8192, 8192}},
        {0x100003, {0, 1, 0, 0, 0, 0, 1}},
        {0x100002, {0, 1, 1, 0, 0, 1, 0, 0, 0}},
        {0x10000002, {1, 0, 0, 0}},
        {0x10100001, {5, 6, 7, 9, 10, 11, 13, 14, 100, 101, 102, 103, 1, 1, 0, 1}}}},
      {1,
       {{parameter::kSessionMode, 1}, {11, 1}, {14, 1}, {12, 1}, {37, 1}, {38, 1}},
       {{0x100002, {0, 0, 1, 1, 0, 1, 0, 0}},
        {0x10000002, {2, 1, 0, 0}},
        {0x10100001, {4, 4, 8, 8, 12, 12, 16, 16, 0, 0, 0, 0, 1, 1, 1, 1}}},
       {{0x100002, {0, 0, 1, 1, 0, 1, 0, 0, 0}},
        {0x10000002, {2, 1, 0, 0}},
        {0x10100001, {4, 4, 8, 8, 12, 12, 16, 16, 0, 0, 0, 0, 1, 1, 1, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec == 0 ? "H.264" : "HEVC");
    // A new client with a new processer starts each case from the defaults, so values written by
    // the case before cannot show up in this one.
    m_pClient = std::make_unique<Client>(host());
    Client& client = *m_pClient;
    ASSERT_EQ(client.Create(), Result::Ok);
    // Written ahead of the map, as the map's order follows the ids and says nothing about what
    // depends on the codec.
    ASSERT_EQ(client.Set(parameter::kCodec, c.codec), Result::Ok);
    for (const auto& [id, value] : c.settings) {
      // The type sent with a value follows the parameter list: Bool for the flags, Int for the two
      // signed values 52 and 53, UInt for the others.
      const SarnValueType type = std::ranges::find(kFlags, id) != std::end(kFlags) ? SarnValueType::Bool
                                 : id == 52 || id == 53                            ? SarnValueType::Int
                                                                                   : SarnValueType::UInt;
      // The cast turns -7 into 0xFFFFFFF9, the word that the H.264 configuration is expected to
      // carry.
      ASSERT_EQ(client.Set(id, static_cast<uint32_t>(value), type), Result::Ok) << "parameter " << id;
    }
    ASSERT_EQ(client.SetState(State::Processing), Result::Ok);
    const std::vector<uint32_t> session = Last();
    // Only the packages named by the case are compared. The second HEVC case leaves out those that
    // its settings are not about, and a package that was not sent would show as an empty payload.
    for (const auto& [id, words] : Third() ? c.third : c.second)
      EXPECT_THAT(Payload(session, id), ElementsAreArray(words)) << "package " << id;
    // Ends the session before the processer is destroyed, and both steps must succeed in every
    // case.
    ASSERT_EQ(client.SetState(State::Idle), Result::Ok);
    EXPECT_EQ(client.Destroy(), Result::Ok);
  }
}

// One chip of the second and one of the third generation, the two package layouts that the tests
// tell apart through Third().
INSTANTIATE_TEST_SUITE_P(On, BlockMapPackagesTest, testing::Values(ChipId{142, 145}, ChipId{143, 40}), ChipName);

}  // namespace
}  // namespace zyl::test
