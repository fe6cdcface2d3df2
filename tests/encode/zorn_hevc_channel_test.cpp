// The second HEVC encoder's requests through channel code 106: creation, states, parameters and their ranges, and
// the parameter sets it writes.
#include <gmock/gmock.h>

#include "sim/host/zorn_hevc_client.h"
#include "support/device_fixture.h"
#include "support/stream_checks.h"

namespace zyl::test {
namespace {

using Client = sim::ZornHevcEncoderClient;
using testing::ElementsAreArray;
using zorn_hevc::Result;
namespace parameter = zorn_hevc::parameter;

// Tests here work on one session, created on first use by Created() and shared by Read, Limits and
// Values. The constructor only fills in options; a test that needs another chip or setting changes
// them, calls Stop() and then asks for host() again. Tests that need several fresh sessions make
// local clients instead, and must then call those directly, because the helpers would create and
// question the shared one.
class ZornHevcChannel : public DeviceTest {
 protected:
  ZornHevcChannel() {
    options.chip = {141, 1};
    options.settings.emplace_back(Setting::HevcEncEnable, 1);
  }

  // Creates the client once and hands back the same one afterwards, so values set through the
  // reference are seen by the later helper calls. The check is an EXPECT because gtest's ASSERT
  // macros return without a value and cannot stand in a function that returns a reference.
  Client& Created() {
    if (!m_pClient) {
      m_pClient = std::make_unique<Client>(host());
      EXPECT_EQ(m_pClient->Create(), Result::Ok);
    }
    return *m_pClient;
  }
  // A test that never called Created() has a null client here, and one without a handle has no
  // session to destroy; both skip the Destroy.
  void TearDown() override {
    if (m_pClient && m_pClient->Handle()) EXPECT_EQ(m_pClient->Destroy(), Result::Ok);
    m_pClient.reset();
  }

  // Keeps the low 32 bits only, so a caller that wants a signed parameter casts the result back to
  // int32_t. A refused Get is recorded as a failure but does not end the test.
  uint32_t Read(uint32_t id) {
    SarnParameterValue value{};
    EXPECT_EQ(Created().Get(id, value), Result::Ok) << "parameter " << id;
    return static_cast<uint32_t>(value.value);
  }
  // The range of an id, maximum first, as built or as it stands now.
  std::pair<uint32_t, uint32_t> Limits(uint32_t id, bool asBuilt) {
    // Both start at zero, so a call that writes neither yields {0, 0} rather than stray memory.
    SarnParameterValue maximum{}, minimum{};
    Client::Request request{};
    // Selector 1 asks for the range as built, 0 for the one that the session's present values
    // leave.
    request.first.parameter = {.id = id, .selector = asBuilt ? 1u : 0u};
    // The request carries addresses as integers, so the two locals have to live until Call
    // returns. The maximum goes second and the minimum third; swapping them would turn each
    // returned pair round.
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(&maximum);
    request.rest.pointers.third = reinterpret_cast<uintptr_t>(&minimum);
    EXPECT_EQ(Created().Call(Client::Function::GetLimits, request), Result::Ok);
    return {static_cast<uint32_t>(maximum.value), static_cast<uint32_t>(minimum.value)};
  }
  std::vector<uint32_t> Values(uint32_t id, bool asBuilt) {
    std::array<SarnParameterValue, 16> values{};
    // Goes in as the room in the array and comes back as the number of values written. The longest
    // list expected in this suite is the 13 levels, so 16 entries hold it.
    uint32_t count = 16;
    Client::Request request{};
    request.first.parameter = {.id = id, .selector = asBuilt ? 1u : 0u};
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(&count);
    request.rest.pointers.third = reinterpret_cast<uintptr_t>(values.data());
    EXPECT_EQ(Created().Call(Client::Function::GetValueList, request), Result::Ok);
    std::vector<uint32_t> list;
    for (uint32_t i = 0; i < count; ++i) list.push_back(static_cast<uint32_t>(values[i].value));
    return list;
  }

  // Null until Created() is first called.
  std::unique_ptr<Client> m_pClient;
};

// Measured against FFmpeg's parser: 1920 x 1080 in one layer, as built by default.
constexpr uint8_t kVps[] = {0x00, 0x00, 0x00, 0x01, 0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60, 0x00, 0x00,
                            0x03, 0x00, 0xB0, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0xBA, 0x2C, 0x09};
constexpr uint8_t kSps[] = {0x00, 0x00, 0x00, 0x01, 0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03,
                            0x00, 0xB0, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0xBA, 0xA0, 0x03,
                            0xC0, 0x80, 0x11, 0x07, 0xCB, 0xCB, 0x92, 0x42, 0x95, 0x12, 0xE0, 0x80};
constexpr uint8_t kPps[] = {0x00, 0x00, 0x00, 0x01, 0x44, 0x01, 0xE0, 0xF1, 0x80, 0x99, 0x20};

TEST_F(ZornHevcChannel, TheParameterSetsAreTheMeasuredBytes) {
  Client& client = Created();
  // Width is left at its default of 1920, but the default height is 1088, so the height has to be
  // written before the headers are asked for.
  ASSERT_EQ(client.Set(parameter::kHeight, 1080), Result::Ok);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(client.GetHeader(Client::Function::GetVps, bytes), Result::Ok);
  EXPECT_THAT(bytes, ElementsAreArray(kVps));
  ASSERT_EQ(client.GetHeader(Client::Function::GetSps, bytes), Result::Ok);
  EXPECT_THAT(bytes, ElementsAreArray(kSps));
  ASSERT_EQ(client.GetHeader(Client::Function::GetPps, bytes), Result::Ok);
  EXPECT_THAT(bytes, ElementsAreArray(kPps));

  // A buffer below the unit's size is refused and keeps what it held.
  bytes.assign(10, 0xEE);
  // The size pointer tells the call how much room there is: 10 bytes against the 36 of kSps. The
  // unit begins with a zero byte, so even a partial copy would show among the 0xEE bytes.
  uint32_t size = 10;
  Client::Request request{};
  request.first.pointer = reinterpret_cast<uintptr_t>(&size);
  request.rest.pointers.second = reinterpret_cast<uintptr_t>(bytes.data());
  EXPECT_EQ(client.Call(Client::Function::GetSps, request), Result::Failed);
  EXPECT_THAT(bytes, testing::Each(0xEE));
}

// The picture parameter set lets each coding unit change its QP under every rate-control method but the first.
TEST_F(ZornHevcChannel, EveryRateControlMethodButTheFirstTurnsTheQpDeltaOn) {
  // Each method gets its own session, so nothing set in one round reaches the next.
  for (const auto& [method, qpDelta] : {std::pair{0u, 0}, {1u, 1}, {2u, 1}, {3u, 1}}) {
    SCOPED_TRACE(method);
    Client client(host());
    ASSERT_EQ(client.Create(), Result::Ok);
    ASSERT_EQ(client.Set(parameter::kRateControlMethod, method), Result::Ok);
    sim::ByteVector stream;
    // The three sets are joined in the order in which they depend on each other: the picture set
    // names a sequence set, which names a video set, and the parser needs the earlier ones to read
    // the later.
    for (const auto function : {Client::Function::GetVps, Client::Function::GetSps, Client::Function::GetPps}) {
      std::vector<uint8_t> bytes;
      ASSERT_EQ(client.GetHeader(function, bytes), Result::Ok);
      stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    // ElementsAre with one value also demands that the flag occurs exactly once in the stream.
    EXPECT_THAT(TracedValues(TraceHeaders(stream, ".hevc"), "cu_qp_delta_enabled_flag"), testing::ElementsAre(qpDelta));
    EXPECT_EQ(client.Destroy(), Result::Ok);
  }
}

// The sequence parameter set announces long-term pictures from the first one the session keeps.
TEST_F(ZornHevcChannel, OneLongTermPictureIsEnoughForTheSequenceToAnnounceThem) {
  // Count 2 is there to show that the flag says whether there are such pictures, not how many: it
  // stays 1.
  for (const auto& [count, present] : {std::pair{0u, 0}, {1u, 1}, {2u, 1}}) {
    SCOPED_TRACE(count);
    Client client(host());
    ASSERT_EQ(client.Create(), Result::Ok);
    ASSERT_EQ(client.Set(parameter::kLongTermCount, count), Result::Ok);
    sim::ByteVector stream;
    // The flag sits in the sequence set, so the picture set is not needed here.
    for (const auto function : {Client::Function::GetVps, Client::Function::GetSps}) {
      std::vector<uint8_t> bytes;
      ASSERT_EQ(client.GetHeader(function, bytes), Result::Ok);
      stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    EXPECT_THAT(TracedValues(TraceHeaders(stream, ".hevc"), "long_term_ref_pics_present_flag"),
                testing::ElementsAre(present));
    EXPECT_EQ(client.Destroy(), Result::Ok);
  }
}

TEST_F(ZornHevcChannel, SizesAndLevelsFollowTheLevelLimits) {
  EXPECT_EQ(Values(parameter::kLevel, true).size(), 13u);
  // The present list keeps the levels that can hold the default 1920 x 1088, which leaves eight of
  // the thirteen.
  EXPECT_THAT(Values(parameter::kLevel, false), testing::ElementsAre(120, 123, 150, 153, 156, 180, 183, 186));
  EXPECT_EQ(Limits(parameter::kWidth, true), std::pair(4096u, 192u));

  Client& client = Created();
  ASSERT_EQ(client.Set(parameter::kLevel, 120), Result::Ok);
  // Each limit depends on the other dimension as it stands. Level 120 allows 2048 x 1088 =
  // 2,228,224 samples, so at 1088 lines the width may reach 2048.
  EXPECT_EQ(Limits(parameter::kWidth, false), std::pair(2048u, 192u));
  // The same 2,228,224 samples divided by the width of 1920 give 1160.5, rounded down to 1160.
  EXPECT_EQ(Limits(parameter::kHeight, false), std::pair(1160u, 128u));
  // A refused write changes nothing, neither the value nor the ranges that follow it.
  EXPECT_EQ(client.Set(parameter::kHeight, 2176), Result::InvalidArgument);
  // The height above was within the range as built (up to 2176) but over the present 1160; this
  // width is below the fixed minimum of 192. Both kinds of refusal have to leave the old values
  // standing.
  EXPECT_EQ(client.Set(parameter::kWidth, 0), Result::InvalidArgument);
  EXPECT_EQ(Read(parameter::kHeight), 1088u);
  EXPECT_EQ(Read(parameter::kWidth), 1920u);
  EXPECT_EQ(Limits(parameter::kWidth, false), std::pair(2048u, 192u));
  // The rule works in both directions: a level narrows the sizes, and a size rules out levels.
  // 1920 x 1088 is 2,088,960 samples, while level 93 ends at 1280 x 768 = 983,040.
  EXPECT_EQ(client.Set(parameter::kLevel, 93), Result::InvalidArgument) << "1920 x 1088 exceeds level 93";
}

// 4096 x 2176 is exactly the largest picture of level 150, and 1280 x 768 of level 93; each level still holds it.
TEST_F(ZornHevcChannel, ALevelWhoseLargestPictureTheSizeFillsStaysOnTheList) {
  const struct {
    uint32_t width, height;
    // Each list starts with the level that the size fills exactly, so a limit compared with "less
    // than" instead of "at most" would lose the first entry.
    std::vector<uint32_t> levels;
  } cases[] = {{4096, 2176, {150, 153, 156, 180, 183, 186}}, {1280, 768, {93, 120, 123, 150, 153, 156, 180, 183, 186}}};
  for (const auto& c : cases) {
    Client client(host());
    ASSERT_EQ(client.Create(), Result::Ok);
    // The level is still the default 186, the highest, so neither write is held back by a level,
    // nor is the size between them, such as 4096 x 1088.
    ASSERT_EQ(client.Set(parameter::kWidth, c.width), Result::Ok);
    ASSERT_EQ(client.Set(parameter::kHeight, c.height), Result::Ok);
    // The query of Values() is written out because that helper asks the fixture's shared client,
    // not this local one.
    std::array<SarnParameterValue, 16> values{};
    uint32_t count = 16;
    Client::Request request{};
    request.first.parameter = {.id = parameter::kLevel, .selector = 0};
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(&count);
    request.rest.pointers.third = reinterpret_cast<uintptr_t>(values.data());
    ASSERT_EQ(client.Call(Client::Function::GetValueList, request), Result::Ok);
    std::vector<uint32_t> levels;
    for (uint32_t i = 0; i < count; ++i) levels.push_back(static_cast<uint32_t>(values[i].value));
    EXPECT_EQ(levels, c.levels) << c.width << " x " << c.height;
    EXPECT_EQ(client.Destroy(), Result::Ok);
  }
}

// The list as its rows give it: every parameter's default, its bounds or its values in order as built, and in
// which banks it lives (the surfaces 90 and 92 cannot be read).
TEST_F(ZornHevcChannel, EveryParameterHasItsDefaultAndItsValuesAsBuilt) {
  struct Row {
    uint32_t id;
    // 64 bits wide so that one type holds both the negative minimum of parameter 60 (-6) and the
    // maximum of parameter 91 (4294967295).
    int64_t byDefault, minimum, maximum;  // bounds of a min-max range
    // An empty list marks a range parameter, whose bounds are checked; with a list, minimum and
    // maximum are left at 0 and not looked at.
    std::vector<int64_t> values;          // of a list, in order
    // True if the parameter can also be read while a layer other than 0 is selected.
    bool perLayer;
  };
  const Row rows[] = {
      {0, 0, 0, 0, {0}, false},
      {1, 1920, 192, 4096, {}, false},
      {2, 1088, 128, 2176, {}, false},
      {3, 1, 0, 0, {1}, false},
      {4, 0, 0, 0, {0, 1}, false},
      {5, 186, 0, 0, {30, 60, 63, 90, 93, 120, 123, 150, 153, 156, 180, 183, 186}, false},
      {6, 1, 1, 16, {}, false},
      {7, 64, 0, 0, {64}, false},
      {8, 8, 0, 0, {8}, false},
      {9, 0, 0, 0, {0, 1, 2, 4}, false},
      {10, 0, 0, 0, {0}, false},
      {11, 510, 1, 2176, {}, false},
      {12, 510, 1, 2176, {}, false},
      {13, 1, 1, 1, {}, false},
      {14, 0, 0, 0, {0, 1}, false},
      {15, 1, 0, 65535, {}, false},
      {16, 0, 0, 65535, {}, false},
      {17, 0, 0, 65535, {}, false},
      {18, 16, 1, 65535, {}, false},
      {19, 0, 0, 0, {0, 1, 2}, false},
      {20, 1, 1, 4, {}, false},
      {21, 1, 1, 4, {}, false},
      {22, 1, 0, 0, {1, 0}, false},
      {23, 1, 0, 0, {1, 0}, false},
      {24, 0, 0, 3, {}, false},
      {25, 0, 0, 16, {}, false},
      {26, 0, 0, 0, {1, 0}, false},
      {27, 0, 0, 15, {}, false},
      {28, 0, 0, 65535, {}, false},
      {29, 0, 0, 0, {1, 0}, false},
      {30, 0, 0, 0, {0, 1, 2}, false},
      {31, 8, 1, 65535, {}, false},
      {32, 1, 0, 0, {0, 1}, false},
      {33, 0, 0, 0, {0, 1}, false},
      {34, 0, 0, 0, {0, 1}, false},
      {35, 4, 0, 0, {64, 32, 16, 8, 4}, false},
      {36, 0, 0, 0, {0, 1, 2}, false},
      {37, 5, 1, 5, {}, false},
      {38, 0, 0, 0, {0, 1, 2, 3}, false},
      {39, 0, 0, 65535, {}, true},
      {40, 0, 0, 65535, {}, true},
      {41, 0, 0, 2147483647, {}, true},
      {42, 0, 0, 2147483647, {}, true},
      {43, 0, 0, 2147483647, {}, true},
      {44, 0, 0, 2147483647, {}, false},
      {45, 0, 0, 2147483647, {}, true},
      {46, 51, 0, 51, {}, true},
      {47, 0, 0, 51, {}, true},
      {48, 26, 0, 51, {}, true},
      {49, 51, 0, 51, {}, true},
      {50, 0, 0, 51, {}, true},
      {51, 26, 0, 51, {}, true},
      {52, 0, 0, 2, {}, true},
      {53, 0, 0, 0, {0, 1}, true},
      {54, 1, 0, 0, {0, 1}, true},
      {55, 0, 0, 0, {0, 1}, false},
      {56, 0, 0, 100, {}, false},
      {57, 0, 0, 51, {}, false},
      {58, 0, 0, 0, {0, 1}, false},
      {59, 0, 0, 0, {0, 1}, false},
      {60, 0, -6, 6, {}, false},
      {61, 0, -6, 6, {}, false},
      {62, 0, -12, 12, {}, false},
      {63, 0, -12, 12, {}, false},
      {64, 2, 0, 0, {0, 2, 1, 3}, false},
      {65, 0, 0, 0, {0, 1}, false},
      {66, 1, 0, 0, {0, 1}, false},
      {67, 1, 0, 0, {0, 1}, false},
      {68, 1, 0, 0, {0, 1}, false},
      {69, 1, 0, 0, {0, 1}, false},
      {70, 1, 0, 0, {0, 1}, false},
      {71, 4, 1, 255, {}, false},
      {72, 4, 1, 255, {}, false},
      {73, 8, 2, 255, {}, false},
      {74, 8, 2, 255, {}, false},
      {75, 16, 4, 255, {}, false},
      {76, 16, 4, 255, {}, false},
      {77, 12, 3, 255, {}, false},
      {78, 12, 3, 255, {}, false},
      {79, 2, 0, 0, {2, 1, 0}, false},
      {80, 0, 0, 65536, {}, false},
      {81, 0, 0, 65536, {}, false},
      {82, 0, 0, 65536, {}, false},
      {83, 0, 0, 65536, {}, false},
      {84, 0, 0, 0, {0, 1}, false},
      {85, 0, 0, 0, {0, 1}, false},
      {86, 0, 0, 0, {0, 1}, false},
      {87, 0, 0, 0, {0, 1}, false},
      {88, 0, 0, 0, {0, 1}, false},
      {89, 0, 0, 0, {0, 1}, false},
      {91, 0, 0, 4294967295, {}, false},
      {93, 0, 0, 0, {0, 1, 2, 3}, false},
      {94, 0, 0, 0, {0, 1}, false},
      {95, 0, 0, 0, {0, 1}, false},
      {105, 0, 0, 0, {1, 0}, false},
      {106, 0, 0, 0, {1, 0}, false},
      {107, 0, 0, 0, {0, 1}, false},
      {108, 0, 0, 0, {0, 1}, false},
  };
  Client& client = Created();
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "parameter " << row.id);
    EXPECT_EQ(static_cast<int32_t>(Read(row.id)), row.byDefault);
    if (row.values.empty()) {
      const auto [maximum, minimum] = Limits(row.id, true);
      // Limits() returns unsigned words: a minimum of -6 arrives as 4294967290 and the cast to
      // int32_t turns it back.
      EXPECT_EQ(static_cast<int32_t>(minimum), row.minimum);
      // The maximum is widened without a sign, unlike the minimum, since 4294967295 of parameter
      // 91 would otherwise become -1.
      EXPECT_EQ(static_cast<int64_t>(maximum), row.maximum);
    } else {
      std::vector<int64_t> values;
      for (uint32_t value : Values(row.id, true)) values.push_back(value);
      // Order counts in this comparison: parameter 22 lists {1, 0} while parameter 4 lists {0, 1}.
      EXPECT_EQ(values, row.values);
    }
  }
  // In the last layer's bank only the per-layer parameters answer, each with its default.
  ASSERT_EQ(client.Set(parameter::kLayerSelector, 3), Result::Ok);
  for (const Row& row : rows) {
    // The selector is not a per-layer parameter by its row, yet it has to stay within reach while
    // another bank is selected, or the write of 0 below could not lead back. The check in this
    // loop does not fit it.
    if (row.id == parameter::kLayerSelector) continue;
    SarnParameterValue value{};
    // Calls Get directly because a refusal is the expected answer for most rows, and Read() would
    // record it as a failure.
    const Result result = client.Get(row.id, value);
    EXPECT_EQ(result == Result::Ok, row.perLayer) << "parameter " << row.id;
    if (row.perLayer) EXPECT_EQ(static_cast<int32_t>(value.value), row.byDefault) << "parameter " << row.id;
  }
  ASSERT_EQ(client.Set(parameter::kLayerSelector, 0), Result::Ok);
}

TEST_F(ZornHevcChannel, ATemporalLayerSelectsItsBankAlone) {
  Client& client = Created();
  ASSERT_EQ(client.Set(parameter::kLayerSelector, 2), Result::Ok);
  SarnParameterValue value{};
  // The width belongs to the whole session, so it is unknown while layer 2 is selected.
  EXPECT_EQ(client.Get(parameter::kWidth, value), Result::Unknown);
  ASSERT_EQ(client.Set(parameter::kTargetBitRate, 3000000), Result::Ok);
  EXPECT_EQ(Read(parameter::kTargetBitRate), 3000000u);
  ASSERT_EQ(client.Set(parameter::kLayerSelector, 0), Result::Ok);
  // The same id gives 3000000 under layer 2 and still its default under layer 0: the write went to
  // the selected bank only.
  EXPECT_EQ(Read(parameter::kTargetBitRate), 0u);
}

TEST_F(ZornHevcChannel, StatesPresetsAndOutputIdsAnswerByTheRules) {
  Client& client = Created();
  EXPECT_EQ(client.SetState(Client::State::Held), Result::NotAllowedNow) << "a held state needs a pipeline";
  // Id 100 is an output: it cannot be written, and reading it before there is any output says that
  // nothing is ready, not that the id is unknown.
  EXPECT_EQ(client.Set(100, 1), Result::NotAllowedNow);
  SarnParameterValue value{};
  EXPECT_EQ(client.Get(100, value), Result::NothingReady);
  Client::Request preset{};
  preset.first.word = 3;
  EXPECT_EQ(client.Call(Client::Function::Preset, preset), Result::InvalidArgument);
  preset.first.word = 5;
  EXPECT_EQ(client.Call(Client::Function::Preset, preset), Result::Ok);
  // Parameter 75 is 16 as built, so 32 can only come from the preset.
  EXPECT_EQ(Read(75), 32u) << "1088 lines take the large-picture values";
  // Pictures below 481 lines are small: the quality preset takes its small-picture values and sets 107 and 108.
  preset.first.word = 0;
  // 481 and 480 sit on either side of the boundary. The height is written before the preset is
  // called, so that the preset chooses by the new height.
  ASSERT_EQ(client.Set(parameter::kHeight, 481), Result::Ok);
  ASSERT_EQ(client.Call(Client::Function::Preset, preset), Result::Ok);
  EXPECT_EQ(std::vector({Read(71), Read(73), Read(75), Read(77), Read(107)}),
            std::vector<uint32_t>({4, 12, 32, 16, 0}));
  ASSERT_EQ(client.Set(parameter::kHeight, 480), Result::Ok);
  ASSERT_EQ(client.Call(Client::Function::Preset, preset), Result::Ok);
  // One line less moves 73, 75 and 77 from 12, 32 and 16 down to 8, 16 and 8, raises 71 from 4 to
  // 8 and turns 107 on.
  EXPECT_EQ(std::vector({Read(71), Read(73), Read(75), Read(77), Read(107), Read(108)}),
            std::vector<uint32_t>({8, 8, 16, 8, 1, 1}));
  // Number 5 was accepted above, so the refusal that follows comes from the running state and not
  // from the number.
  preset.first.word = 5;

  ASSERT_EQ(client.SetState(Client::State::Running), Result::Ok);
  EXPECT_EQ(client.Call(Client::Function::Preset, preset), Result::NotAllowedNow);
  EXPECT_EQ(client.Set(parameter::kWidth, 1280), Result::NotAllowedNow) << "init-only once running";
  // The bit rate may change between pictures, so the running state does not lock it as it does the
  // width.
  EXPECT_EQ(client.Set(parameter::kTargetBitRate, 1000000), Result::Ok);
  // Without an input picture there is nothing to encode.
  uint32_t taskId = 0;
  Client::Request encode{};
  // Only the place for the task id is filled in; no surface goes with the request.
  encode.first.pointer = reinterpret_cast<uintptr_t>(&taskId);
  EXPECT_EQ(client.Call(Client::Function::Encode, encode), Result::Failed);
  // The same step was refused at the start of the test; it is allowed now because the session has
  // been running.
  EXPECT_EQ(client.SetState(Client::State::Held), Result::Ok);
  EXPECT_EQ(client.SetState(Client::State::Running), Result::Ok);
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
  EXPECT_EQ(client.Set(parameter::kWidth, 1280), Result::Ok) << "init-only values are free again";
}

// The speed preset and the quality preset of a large picture, each value as the encoder's table gives it.
TEST_F(ZornHevcChannel, EachPresetSetsItsValues) {
  // Runs in step with the value lists below: entry i belongs to parameter 64 + i, 26 in all.
  constexpr uint32_t kIds[] = {64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76,
                               77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89};
  const std::pair<uint32_t, std::vector<uint32_t>> presets[] = {
      {10, {2, 0, 1, 1, 1, 1, 1, 4, 4, 8, 8, 32, 32, 12, 12, 2, 255, 240, 240, 255, 0, 0, 1, 0, 0, 0}},
      {0, {2, 0, 1, 1, 1, 1, 1, 4, 4, 12, 12, 32, 32, 16, 16, 2, 240, 240, 240, 0, 0, 0, 0, 0, 0, 0}}};
  Client& client = Created();
  // Both presets go to the same session, so the second also has to overwrite what the first left:
  // 86 returns from 1 to 0 and 83 from 255 to 0.
  for (const auto& [number, values] : presets) {
    SCOPED_TRACE(number);
    Client::Request preset{};
    preset.first.word = number;
    ASSERT_EQ(client.Call(Client::Function::Preset, preset), Result::Ok);
    std::vector<uint32_t> read;
    for (uint32_t id : kIds) read.push_back(Read(id));
    EXPECT_EQ(read, values);
  }
}

TEST_F(ZornHevcChannel, CreationChecksVersionUsageAndTheSetting) {
  // Held by pointer so that the client can be released before Stop() further down.
  auto pClient = std::make_unique<Client>(host());
  Client& client = *pClient;
  EXPECT_EQ(client.Create({.minor = 6, .major = 4}), Result::IncompatibleVersion);
  EXPECT_EQ(client.Create({.minor = 0, .major = 4}, 4), Result::Failed) << "usage 4";
  // Together with usage 2 below, this covers each usage from 0 to 3; 4 is the first one refused.
  for (const uint32_t usage : {0u, 1u, 3u}) {
    ASSERT_EQ(client.Create({.minor = 0, .major = 4}, usage), Result::Ok) << "usage " << usage;
    EXPECT_EQ(client.Destroy(), Result::Ok);
  }
  ASSERT_EQ(client.Create({.minor = 0, .major = 9}, 2), Result::Ok);
  const uint64_t handle = client.Handle();
  EXPECT_EQ(client.Destroy(), Result::Ok);
  // Puts the handle of the destroyed session back, so that the second Destroy really names an
  // object that is gone.
  client.SetHandle(handle);
  ExpectAssertion("ZornHEVCFunctionParser::RemoveEncoderObject");
  EXPECT_EQ(client.Destroy(), Result::InvalidArgument) << "a second destroy finds nothing";

  // The client goes first, then the options change, then Stop(): the next host() runs with the new
  // options. The inner block ends the disabled client before the second Stop() for the same
  // reason.
  pClient.reset();
  options.settings.clear();
  Stop();
  {
    Client disabled(host());
    EXPECT_EQ(disabled.Create(), Result::Failed);
  }

  // The setting cannot give a chip the encoder that it lacks.
  options.chip = {135, 97};
  // The setting is back on, so it cannot be what makes this creation fail.
  options.settings.emplace_back(Setting::HevcEncEnable, 1);
  Stop();
  Client lacking(host());
  EXPECT_EQ(lacking.Create(), Result::Failed);
}

TEST_F(ZornHevcChannel, ASurfaceComesOnlyAsTheRequestsOneResource) {
  Client& client = Created();
  ExpectAssertion("Invalid surface parameter passed through ZORN channel.");
  Client::Request request{};
  request.first.parameter.id = parameter::kInputSurface;
  // The number is only a placeholder sent as a plain value; the request is refused because the
  // surface does not come with it as a resource.
  request.rest.value = {.type = SarnValueType::Surface, .value = 0x1000};
  EXPECT_EQ(client.Call(Client::Function::SetParameter, request), Result::InvalidArgument);
}

// The engine reads the visible picture from the input, so a smaller one would be read past its end.
TEST_F(ZornHevcChannel, AnInputSmallerThanThePictureIsRefusedAndTheNextOneEncodes) {
  Client& client = Created();
  // 200 x 136 lies just above the smallest size, 192 x 128.
  ASSERT_EQ(client.Set(parameter::kWidth, 200), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kHeight, 136), Result::Ok);
  ASSERT_EQ(client.SetState(Client::State::Running), Result::Ok);
  const auto pSmall = host().Upload(sim::Picture::Solid(sim::Format::Nv12, 64, 48, {120, 128, 128, 255}));
  const auto pPicture = host().Upload(sim::Picture::Solid(sim::Format::Nv12, 200, 136, {120, 128, 128, 255}));
  uint32_t taskId = 0;
  ExpectAssertion("The input picture is smaller than the coded picture.");
  EXPECT_EQ(client.Encode(*pSmall, taskId), Result::InvalidArgument);
  // The refusal must leave the session running: the next picture is taken without any new state
  // change, and the first piece that comes out carries its task id.
  ASSERT_EQ(client.Encode(*pPicture, taskId), Result::Ok);
  Client::Piece piece;
  ASSERT_EQ(client.NextPiece(piece), Result::Ok);
  EXPECT_EQ(piece.taskId, taskId);
  EXPECT_TRUE(piece.first);
  EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
}

}  // namespace
}  // namespace zyl::test
