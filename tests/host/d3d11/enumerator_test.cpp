/*
 * Checks what the driver answers when a host asks about a video processor: formats, conversions,
 * frame rates, filters, capabilities and reference frames. The tests either build a
 * D3d11Enumerator from a processor description and pass its handle to the driver's function table
 * through ddi().Call, or have the host create a processor and read its references. Where a query
 * may go unanswered, its output holds a marker beforehand, so that untouched fields can be told
 * from answers. Options are set before the device is first used or after Stop(), and the
 * enumerators are gone by the time Stop() runs.
 */
#include <cstring>

#include "platform/process.h"
#include "sim/host/d3d11/d3d11_processor.h"
#include "sim/kernel/log_device.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using enum DxgiFormat;
using Funcs = ZylDxxDeviceFuncs;
using sim::D3d11Enumerator;
using testing::FieldsAre;

constexpr sim::ProcessorDesc kProgressive = {720, 576, 1280, 720};
// Differs from kProgressive in the frame format alone, so a different answer for the two comes
// from interlacing.
constexpr sim::ProcessorDesc kInterlaced = {720, 576, 1280, 720, dxx::FrameFormat::TopFieldFirst};

using EnumeratorTest = DeviceTest;

TEST_F(EnumeratorTest, FormatSupportIsAddedToTheHostsBits) {
  // The enumerator is a temporary that lives to the end of the call's statement, so its handle is
  // valid during the call. ddi() is evaluated anew on every use, which lets the same lambda ask
  // the device that follows Stop().
  const auto supportOf = [&](DxgiFormat format) {
    // The marker lies outside the answer bits: 0x103 shows that the driver ORs 0x3 into what the
    // host passed, and a plain 0x100 that it adds nothing for a refused format.
    uint32_t support = 0x100;
    ddi().Call(&Funcs::checkProcessorFormat, D3d11Enumerator(ddi(), kProgressive).Get(), format, &support);
    return support;
  };
  EXPECT_EQ(supportOf(Nv12), 0x103u);
  EXPECT_EQ(supportOf(P010), 0x103u);
  EXPECT_EQ(supportOf(Yuy2), 0x101u);
  EXPECT_EQ(supportOf(B8G8R8X8UnormSrgb), 0x100u);
  Stop();
  options.chip = {130, 80};
  EXPECT_EQ(supportOf(P010), 0x100u);
}

// Every format number up to past the last video format, against the table of what the processor takes and gives.
TEST_F(EnumeratorTest, EachFormatHasTheSupportOfItsRow) {
  // Bit 0 stands for input and bit 1 for output, so 0x3 is both and 0x1 is input alone. Format
  // 104, P010, is the one row that depends on the chip: 0x3 on family 142, nothing on family 130.
  const auto expected = [](uint32_t format, bool takesP010) -> uint32_t {
    constexpr uint32_t kBoth[] = {10, 24, 27, 28, 29, 87, 88, 89, 90, 91, 92, 103};
    constexpr uint32_t kInputOnly[] = {30, 32, 106, 107};
    if (std::ranges::count(kBoth, format) != 0) return 0x3;
    if (std::ranges::count(kInputOnly, format) != 0) return 0x1;
    return format == 104 && takesP010 ? 0x3 : 0;
  };
  for (const ChipId chip : {ChipId{142, 1}, ChipId{130, 80}}) {
    options.chip = chip;
    {
      D3d11Enumerator enumerator(ddi(), kProgressive);
      for (uint32_t format = 0; format <= 132; ++format) {
        uint32_t support = 0x40;
        ddi().Call(&Funcs::checkProcessorFormat, enumerator.Get(), DxgiFormat{format}, &support);
        EXPECT_EQ(support, 0x40 | expected(format, chip.family == 142)) << "format " << format << " on " << chip.family;
      }
    }
    Stop();
  }
}

// A progressive processor offers plain frame repetition, the motion-compensated conversion and, where the family
// allows it, the second version.
TEST_F(EnumeratorTest, TheRateConversionsCountWhatTheChipOffers) {
  // The setting acts as a mask. On family 142 the value 2 gives three conversions, just as 3 does.
  // Family 120 does not honour that upper bit, so 3 leaves two conversions there and 2 leaves the
  // plain one; it does not fall back to the lower bit.
  const struct {
    ChipId chip;
    uint32_t frc, count;
  } cases[] = {{{142, 1}, 0, 1}, {{142, 1}, 1, 2},  {{142, 1}, 3, 3},
               {{142, 1}, 2, 3}, {{120, 20}, 3, 2}, {{120, 20}, 2, 1}};
  for (const auto& c : cases) {
    options.chip = c.chip;
    // Both settings get the same value, so each row depends on one number and not on how the two
    // would combine.
    options.settings = {{Setting::CmSupp_FrameRateConv, c.frc}, {Setting::CmMode_FrameRateConv, c.frc}};
    dxx::ProcessorCaps caps{};
    ddi().Call(&Funcs::getProcessorCaps, D3d11Enumerator(ddi(), kProgressive).Get(), &caps);
    EXPECT_EQ(caps.rateConversionCount, c.count) << c.chip.family << " " << c.frc;
    Stop();
  }
}

// The whole table of conversions: each side is checked on its own, and only pairs of valid sides are answered.
TEST_F(EnumeratorTest, EachConversionFollowsBothSidesAndThePairsThatConvert) {
  const auto in = [](uint32_t value, std::initializer_list<uint32_t> list) {
    return std::ranges::count(list, value) != 0;
  };
  const auto between = [](uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; };
  const auto eightBitRgb = [&](uint32_t f) { return between(f, 27, 32) || in(f, {87, 88}) || between(f, 90, 93); };
  const auto p010Space = [&](uint32_t space, bool hlg) {
    return in(space, {8, 9, 10, 11, 13, 15, 16}) || (hlg && in(space, {18, 19}));
  };
  // Rules for the input side, by DXGI format number and colour space number. For instance 103,
  // NV12, takes spaces 5 to 9, while 104 takes its own list, and that only on a chip that accepts
  // P010 as input.
  const auto validInput = [&](uint32_t f, uint32_t space, bool hlg, bool takesP010) {
    if (f == 10) return space == 1;
    if (in(f, {24, 89})) return in(space, {12, 17});
    if (eightBitRgb(f)) return space == 0;
    if (in(f, {103, 106, 107})) return between(space, 5, 9);
    return f == 104 && takesP010 && p010Space(space, hlg);
  };
  // The output side is not a copy of the input side: 24 and 89 also take space 0, fewer eight-bit
  // RGB formats qualify, 106 and 107 are absent, and 104 does not depend on the chip.
  const auto validOutput = [&](uint32_t f, uint32_t space, bool hlg) {
    if (f == 10) return space == 1;
    if (in(f, {24, 89})) return in(space, {0, 12, 17});
    if (in(f, {28, 29, 87, 88, 91})) return space == 0;
    if (f == 103) return between(space, 5, 9);
    return f == 104 && p010Space(space, hlg);
  };
  // Reached only when both sides are valid, so it can look at the formats alone. Outputs 29 and
  // 91, for example, can be made from 106 but not from eight-bit RGB, which converts to 28, 87, 88
  // and 103.
  const auto converts = [&](uint32_t input, uint32_t output) {
    if (in(input, {103, 104})) return true;
    if (in(input, {10, 24, 89})) return in(output, {103, 104});
    if (eightBitRgb(input)) return in(output, {28, 87, 88, 103});
    return in(input, {106, 107}) && in(output, {28, 29, 87, 88, 91, 103});
  };
  // Neither 0 nor 1, so a query that still holds it was not answered.
  constexpr uint32_t kUnanswered = 7;
  const auto expected = [&](uint32_t input, uint32_t inSpace, uint32_t output, uint32_t outSpace, bool hlg,
                            bool takesP010) -> uint32_t {
    // This rule must come before the check of the sides: input 10 in space 0 is not a valid input,
    // yet with output space 6 the answer is 0 and not the untouched 7.
    if (in(input, {10, 24, 104}) && in(outSpace, {6, 7})) return 0;
    if (!validInput(input, inSpace, hlg, takesP010) || !validOutput(output, outSpace, hlg)) return kUnanswered;
    return converts(input, output) ? 1 : 0;
  };

  // The list mixes supported numbers with their neighbours, so that a range that is one too wide
  // shows up. With 29 formats and 21 spaces on each side, one run asks 609 * 609 = 370,881
  // questions.
  constexpr uint32_t kFormats[] = {2,  10, 23, 24, 25, 26, 27, 28,  29,  30,  31,  32,  33,  86, 87,
                                   88, 89, 90, 91, 92, 93, 94, 100, 103, 104, 105, 106, 107, 108};
  const struct {
    ChipId chip;
    uint32_t hlg;
  } kRuns[] = {{{142, 1}, 0}, {{142, 1}, 1}, {{130, 80}, 1}};
  for (const auto& run : kRuns) {
    options.chip = run.chip;
    options.settings = {{Setting::EnableHLGSupport, run.hlg}};
    const bool takesP010 = run.chip.family == 142;
    int wrong = 0;
    {
      D3d11Enumerator enumerator(ddi(), kProgressive);
      for (const uint32_t input : kFormats)
        for (uint32_t inSpace = 0; inSpace <= 20; ++inSpace)
          for (const uint32_t output : kFormats)
            for (uint32_t outSpace = 0; outSpace <= 20; ++outSpace) {
              dxx::FormatConversion query{DxgiFormat{input}, DxgiColorSpace{inSpace}, DxgiFormat{output},
                                          DxgiColorSpace{outSpace}, kUnanswered};
              ddi().Call(&Funcs::checkFormatConversion, enumerator.Get(), &query);
              const uint32_t want = expected(input, inSpace, output, outSpace, run.hlg == 1, takesP010);
              // The count goes up for every mismatch, but only the first ten are printed; one
              // wrong rule could otherwise flood the output with thousands of lines. The total is
              // checked after the loops.
              if (query.supported != want && ++wrong <= 10)
                ADD_FAILURE() << input << "/" << inSpace << " to " << output << "/" << outSpace << " answers "
                              << query.supported << " for " << want << " (HLG " << run.hlg << ", chip "
                              << run.chip.family << ")";
            }
    }
    EXPECT_EQ(wrong, 0);
    Stop();
  }
}

TEST_F(EnumeratorTest, RateConversionsAndTheirCustomRatesFollowTheirTable) {
  using Rate = dxx::RateConversionCaps;
  constexpr Rate kUntouched{9, 9, 9, 9, 9};
  const auto capsOf = [&](const sim::ProcessorDesc& desc, uint32_t index) {
    Rate caps = kUntouched;
    ddi().Call(&Funcs::getRateConversionCaps, D3d11Enumerator(ddi(), desc).Get(), index, &caps);
    return caps;
  };
  EXPECT_THAT(capsOf(kProgressive, 0), FieldsAre(0, 0, 0x20, 0, 0));
  // Index 0 is the entry that changes with interlacing: its third field is 0x1E here and 0x20 for
  // progressive input. The first two fields are left open.
  EXPECT_THAT(capsOf(kInterlaced, 0), FieldsAre(testing::_, testing::_, 0x1E, 0x1FF, 0));
  for (const auto& desc : {kProgressive, kInterlaced}) {
    EXPECT_THAT(capsOf(desc, 1), FieldsAre(0, 3, 0x20, 0, 1));
    EXPECT_THAT(capsOf(desc, 2), FieldsAre(0, 2, 0x20, 0, 1));
    // Three conversions exist, so index 3 is the first one past the end, and the driver must leave
    // the whole structure as it was.
    EXPECT_THAT(capsOf(desc, 3), FieldsAre(9, 9, 9, 9, 9));
  }

  D3d11Enumerator enumerator(ddi(), kProgressive);
  const auto rateOf = [&](uint32_t conversion, uint32_t index) {
    dxx::CustomRate rate{{9, 9}, 9, 9, 9};
    ddi().Call(&Funcs::getCustomRate, enumerator.Get(), conversion, index, &rate);
    return std::tuple{rate.rate.numerator, rate.rate.denominator, rate.outputFrames, rate.inputInterlaced,
                      rate.inputFramesOrFields};
  };
  // Index 6 gives the same rate as 0 and 1, so the rate index does not matter. Conversion 1 turns
  // 2 input frames into 5, a rate of 5/2, and conversion 2 turns 1 into 2.
  for (const uint32_t index : {0u, 1u, 6u}) {
    EXPECT_EQ(rateOf(1, index), std::tuple(5u, 2u, 5u, 0u, 2u));
    EXPECT_EQ(rateOf(2, index), std::tuple(2u, 1u, 2u, 0u, 1u));
    // Unlike the capabilities query, this one also answers for conversions past the end: 3 and 100
    // get the same one-to-one rate as conversion 0, and no 9 remains.
    for (const uint32_t other : {0u, 3u, 100u}) EXPECT_EQ(rateOf(other, index), std::tuple(1u, 1u, 1u, 0u, 1u));
  }
}

TEST_F(EnumeratorTest, ConversionsAreAcceptedRefusedOrLeftUnanswered) {
  constexpr uint32_t kUnanswered = 7;
  // Answer 0 means that the driver refuses the pair, and 7 that one side was not valid and nothing
  // was written. YUY2 to P010 is refused, while NV12 to YUY2 goes unanswered because YUY2 is no
  // output format.
  const struct {
    DxgiFormat input;
    uint32_t inputSpace;
    DxgiFormat output;
    uint32_t outputSpace;
    uint32_t answer;
  } kCases[] = {
      {Nv12, 6, R16G16B16A16Float, 1, 1},
      {P010, 13, R10G10B10A2Unorm, 0, 1},
      {R16G16B16A16Float, 1, Nv12, 8, 1},
      {R16G16B16A16Float, 1, Nv12, 6, 0},
      {R16G16B16A16Float, 1, B8G8R8A8Unorm, 0, 0},
      {B8G8R8A8Unorm, 0, R8G8B8A8UnormSrgb, 0, 0},
      {Yuy2, 8, R8G8B8A8UnormSrgb, 0, 1},
      {Yuy2, 8, P010, 8, 0},
      {Nv12, 8, Yuy2, 8, kUnanswered},
      {Nv12, 10, Nv12, 8, kUnanswered},
      {P010, 18, P010, 18, kUnanswered},
  };
  // With HLG off, space 18 is not valid for P010, which is why the last case expects no answer.
  options.settings = {{Setting::EnableHLGSupport, 0}};
  D3d11Enumerator enumerator(ddi(), kProgressive);
  for (const auto& c : kCases) {
    dxx::FormatConversion query{c.input, DxgiColorSpace{c.inputSpace}, c.output, DxgiColorSpace{c.outputSpace},
                                kUnanswered};
    ddi().Call(&Funcs::checkFormatConversion, enumerator.Get(), &query);
    // The index comes from the element's address, so c has to be a reference into kCases and not a
    // copy.
    EXPECT_EQ(query.supported, c.answer) << "case " << &c - kCases;
  }
}

TEST_F(EnumeratorTest, FilterRangesAreWholeSteps) {
  D3d11Enumerator enumerator(ddi(), kProgressive);
  const auto rangeOf = [&](dxx::Filter filter) {
    dxx::FilterRange range{7, 7, 7, 7};
    ddi().Call(&Funcs::getFilterRange, enumerator.Get(), filter, &range);
    return range;
  };
  // The values are minimum, maximum, default and the step that one unit stands for: -1000 to 1000
  // in steps of 0.1 covers -100 to 100, and a contrast default of 100 in steps of 0.01 is 1.0.
  EXPECT_THAT(rangeOf(dxx::Filter::Brightness), FieldsAre(-1000, 1000, 0, 0.1f));
  EXPECT_THAT(rangeOf(dxx::Filter::Contrast), FieldsAre(0, 200, 100, 0.01f));
  EXPECT_THAT(rangeOf(dxx::Filter::Hue), FieldsAre(-180, 180, 0, 1.0f));
  EXPECT_THAT(rangeOf(dxx::Filter::Saturation), FieldsAre(0, 300, 100, 0.01f));
  // An unsupported filter leaves the range untouched.
  EXPECT_THAT(rangeOf(dxx::Filter::NoiseReduction), FieldsAre(7, 7, 7, 7));
}

TEST_F(EnumeratorTest, InterlacedContentAsksForTheFramesAroundIt) {
  EXPECT_THAT(host().CreateProcessor(kInterlaced)->References(), FieldsAre(1, 1));
  EXPECT_THAT(host().CreateProcessor(kProgressive)->References(), FieldsAre(0, 0));
}

// The best deinterlacer that the feature manager allows is chosen, and asks for the frames around it that it reads.
TEST_F(EnumeratorTest, TheBestAllowedDeinterlacerSetsTheFramesAroundIt) {
  // The highest allowed bit decides: 0x3 behaves as 0x2 and asks for one past frame, and 0x5
  // behaves as 0x4 and asks for one on either side. With 0x1 or nothing allowed, no neighbours are
  // requested.
  const std::pair<uint32_t, std::pair<uint32_t, uint32_t>> kCases[] = {
      {0x0, {0, 0}}, {0x1, {0, 0}}, {0x2, {1, 0}}, {0x3, {1, 0}}, {0x4, {1, 1}}, {0x5, {1, 1}},
  };
  for (const auto& [allowed, frames] : kCases) {
    options.settings = {{Setting::CmSupp_Deinterlace, allowed}};
    const auto references = host().CreateProcessor(kInterlaced)->References();
    EXPECT_EQ(std::pair(references.past, references.future), frames) << "allowed " << allowed;
    Stop();
  }
}

TEST_F(EnumeratorTest, CapsAreReportedToTheLogOnce) {
  options.chip = {143, 1};
  options.settings = {{Setting::DX11HdrSupport, 1}, {Setting::EnableMirrorCapSupport, 1}};
  D3d11Enumerator enumerator(ddi(), kInterlaced);
  dxx::ProcessorCaps caps{};
  for (int i = 0; i < 2; ++i) ddi().Call(&Funcs::getProcessorCaps, enumerator.Get(), &caps);
  EXPECT_THAT(caps, FieldsAre(0x19, 0xAE6, 0xF, 0, 0, 0, 1, 52, 52));
  // The capabilities were queried twice, but exactly one matching record may exist. Other records
  // in the log do not disturb the check.
  EXPECT_THAT(kernel().GetLogDevice().TakeRecords(), testing::Contains(FieldsAre(3, 3, testing::SizeIs(40))).Times(1));
}

// The features follow two settings and the chip; the automatic enhancements are offered only below the chips whose
// feature core decides them itself. The record that goes to the log is the process and the answer as it stands.
TEST_F(EnumeratorTest, CapsFollowTheChipAndTheSettings) {
  // Comparing rows separates the bits: 0x800 is lost when DX11HdrSupport is 0 or 2, and 0x200
  // appears on family 143 unless the mirror setting is 0. Family 141 lacks 0x200 even with that
  // setting at 1.
  const struct {
    ChipId chip;
    std::vector<SettingValue> settings;
    uint32_t featureCaps;
    uint32_t autoStreamCaps;
  } kCases[] = {
      {{143, 1}, {}, 0xAE6, 0},
      {{143, 1}, {{Setting::DX11HdrSupport, 0}, {Setting::EnableMirrorCapSupport, 0}}, 0xE6, 0},
      {{143, 1}, {{Setting::DX11HdrSupport, 2}}, 0x2E6, 0},
      {{142, 1}, {}, 0x8E6, 0},
      {{141, 1}, {{Setting::EnableMirrorCapSupport, 1}}, 0x8E6, 0x1D},
  };
  for (const auto& c : kCases) {
    options.chip = c.chip;
    options.settings = c.settings;
    dxx::ProcessorCaps caps{};
    {
      D3d11Enumerator enumerator(ddi(), kInterlaced);
      ddi().Call(&Funcs::getProcessorCaps, enumerator.Get(), &caps);
    }
    const auto at = &c - kCases;
    EXPECT_THAT(caps, FieldsAre(0x19, c.featureCaps, 0xF, 0, c.autoStreamCaps, 0, 1, 52, 52)) << "case " << at;
    const std::vector<sim::LoggedRecord> records = kernel().GetLogDevice().TakeRecords();
    const auto report = std::ranges::find_if(records, [](const auto& r) { return r.category == 3 && r.id == 3; });
    ASSERT_NE(report, records.end()) << "case " << at;
    // The size has to hold before the copies below read the payload: 4 bytes of process id, then
    // the capabilities.
    ASSERT_EQ(report->payload.size(), 40u);
    uint32_t processId = 0;
    std::memcpy(&processId, report->payload.data(), 4);
    EXPECT_EQ(processId, platform::CurrentProcessId());
    EXPECT_EQ(std::memcmp(report->payload.data() + 4, &caps, sizeof(caps)), 0) << "case " << at;
    Stop();
  }
}

}  // namespace
}  // namespace zyl::test
