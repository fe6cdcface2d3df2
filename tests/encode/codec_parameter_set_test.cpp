/*
 * Checks how the H.264 encoder's parameter set judges single writes, narrows one parameter's range
 * by the values of others, and turns the committed values into subsets and command packages. A
 * test writes parameters by id, then reads the subsets directly or pushes tasks through the set
 * into a recording node that keeps what arrived. Order matters: static parameters and direct
 * subset reads belong before the pipeline is built, and a release opens that phase again with the
 * values kept. Expected results come from a table of rows, from worked numbers and from a second
 * set fed the same writes. Later fixtures use other chips and rings, and the last also writes to
 * an HEVC set.
 */
#include <algorithm>
#include <random>

#include "encode/encode_rig.h"
#include "encode/framework/h264_parameter_set.h"
#include "encode/framework/hevc_parameter_set.h"
#include "encode/framework/parameter_ids.h"
#include "encode/framework/subset_rules.h"
#include "encode/parameter_rows.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
namespace p = h264_param;

// Parameters are typed, so a test uses the helper that matches the type in the parameter's row of
// H264Rows: Bool for 10, Int for 54, UInt for 2.
SarnParameterValue UInt(uint32_t value) { return SarnVariant::Of(value).GetRecord(); }
SarnParameterValue Bool(bool value) { return SarnVariant::Of(value).GetRecord(); }
SarnParameterValue Int(int32_t value) { return SarnVariant::Of(value).GetRecord(); }

// The stage after the parameter set: it keeps what each task carried.
class RecordingNode final : public SarnPipelineNode {
 public:
  // This node ends the pipeline, so there is nothing to connect it to.
  void Connect(SarnPipelineNode*) override {}
  // Records the task before it answers, so a push that is made to fail leaves an entry too.
  // AFailedPushSendsAgainWhatItCarried compares that entry with the one of the repeated push.
  Status PushTask(Device&, SarnTaskPtr& pTask) override {
    // The cast is unchecked: it relies on the tasks coming from a FakeH264Pool. The task itself is
    // cast with dynamic_cast below, which throws std::bad_cast on a wrong type.
    const auto& packer = static_cast<const FakePacker<SarnH264CommandPacker>&>(*pTask->GetCommandPacker());
    std::vector<uint32_t> ids = packer.PackageIds();
    // Erasing the first id needs at least one package in the task. The expected lists in the tests
    // therefore start with the package after it.
    ids.erase(ids.begin());  // the task information
    packages.push_back(ids);
    auto& task = dynamic_cast<SarnH264TaskBase&>(*pTask);
    subsets.push_back(task.GetPresentSubsets());
    lastEncodeParam = task.GetEncodeParam();
    // Keeps the bare address and no reference, so a test may compare it but needs its own owner of
    // the surface to use it.
    lastInput = task.GetInputPicture() ? task.GetInputPicture()->GetSurface() : nullptr;
    // Layer 2 is the bank whose peak bit rate AChangeRebuildsExactlyWhatItFeeds changes.
    lastLayerInit = task.GetRateControlLayerInit(2);
    lastPreAnalysis = task.GetPreAnalysisPerPicture();
    // Hands out the result a test has set and puts Ok back, so exactly one push fails and the next
    // one succeeds.
    return std::exchange(result, Status::Ok);
  }
  Status Flush(Device&) override { return Status::Ok; }
  Status Purge(Device&) override { return Status::Ok; }
  void Release(Device&) override {}

  // Packages and subsets grow together, one entry for each task that reached this node, so index 1
  // in both belongs to the second such task.
  std::vector<std::vector<uint32_t>> packages;
  std::vector<uint32_t> subsets;
  SarnH264EncodeParam lastEncodeParam{};
  Surface* lastInput = nullptr;  // the input picture's surface, while the task held it
  SarnRateControlLayerInit lastLayerInit{};
  uint32_t lastPreAnalysis = 0;
  Status result = Status::Ok;  // of the next push
};

class H264ParameterSet : public EncodeRig {
 protected:
  // The chip is the rig's default, and false keeps the set off the third ring. The check is an
  // EXPECT because gtest's ASSERT macros return from the function, which a constructor does not
  // allow.
  H264ParameterSet() {
    Start();
    EXPECT_EQ(set.Initialize(device(), false), Status::Ok);
  }
  // This body runs before any member is destroyed, so the set gives up its tasks and its next node
  // while both still exist. Several tests have released the set already, so Release has to accept
  // a second call.
  ~H264ParameterSet() override {
    set.Release(device());
    set.DestroyRanges(device());
  }

  // The value is a copy, so a temporary from UInt, Bool or Int can be passed although the set
  // takes an address.
  SarnParamResult Set(uint32_t id, SarnParameterValue value) {
    return set.SetSARNParameter(SarnH264ParameterName(id), &value);
  }
  // Points the layer selector at the bank, writes, and points it back at 0. Without the last step
  // later writes would go to the wrong bank, and those to parameters without layers would be
  // refused as not supported. The value goes in as a UInt.
  SarnParamResult SetInBank(uint32_t id, uint32_t bank, uint32_t value) {
    EXPECT_EQ(Set(p::kLayerSelector, UInt(bank)), SarnParamResult::Ok);
    const SarnParamResult result = Set(id, UInt(value));
    EXPECT_EQ(Set(p::kLayerSelector, UInt(0)), SarnParamResult::Ok);
    return result;
  }
  // As the encoder builds its pipeline: stream headers from the subsets first.
  void Build() {
    // The subsets have to be asked for before the state is set and the next node connected;
    // afterwards the set reports an assertion. The result itself is not needed here.
    static_cast<void>(Subsets());
    set.SetEncodeState(&resource);
    set.Connect(&next);
  }
  // The default mode is a picture task; Start gives a task that carries no encode parameters.
  Status Push(SarnEncodeMode mode = SarnEncodeMode::Picture) { return PushThrough(device(), pool, set, mode); }
  SarnH264ParameterSubsets Subsets() {
    SarnH264ParameterSubsets subsets{};
    set.GetParameterSubsets(&subsets);
    return subsets;
  }
  // With false the set answers with the range as the other parameters narrow it now. The width's
  // row allows up to 4096, but with 1088 rows at level 41 this gives 1920.
  uint32_t CurrentMaximum(uint32_t id) {
    SarnParameterValue maximum{}, minimum{};
    EXPECT_EQ(set.GetParameterRangeMinMax(SarnH264ParameterName(id), false, maximum, minimum), SarnParamResult::Ok);
    return static_cast<uint32_t>(maximum.value);
  }
  uint32_t CurrentMinimum(uint32_t id) {
    SarnParameterValue maximum{}, minimum{};
    EXPECT_EQ(set.GetParameterRangeMinMax(SarnH264ParameterName(id), false, maximum, minimum), SarnParamResult::Ok);
    return static_cast<uint32_t>(minimum.value);
  }
  // The count goes in as the room in the array and comes back as the number of values written.
  // Sixteen is enough for the longest list in H264Rows, that of the levels.
  std::vector<uint32_t> CurrentValues(uint32_t id) {
    std::array<SarnParameterValue, 16> records{};
    uint32_t count = records.size();
    EXPECT_EQ(set.GetParameterRangeValues(SarnH264ParameterName(id), false, count, records.data()),
              SarnParamResult::Ok);
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count; ++i) values.push_back(static_cast<uint32_t>(records[i].value));
    return values;
  }

  SarnH264ParameterSet set;
  FakeH264Pool pool{&resource};
  RecordingNode next;
};

TEST_F(H264ParameterSet, TheFirstPushSendsTheDefaultsAndAnUnchangedOneNothing) {
  Build();
  ASSERT_EQ(Push(), Status::Ok);
  // The last id stands for the tuning preset. Once a tuning value is written explicitly,
  // 0x10000002 and 0x10200001 take its place, as the next test shows.
  EXPECT_THAT(next.packages[0], ElementsAre(3, 34, 4, 0x200001, 0x200002, 0x200004, 0x1000007));
  EXPECT_EQ(next.subsets[0], subset_bit::kPreAnalysisPerPicture | subset_bit::kEncodeParam);
  EXPECT_EQ(next.lastEncodeParam.pInputPicture, nullptr);
  ASSERT_EQ(Push(), Status::Ok);
  // Everything was sent by the first push and nothing was written since, so the second task goes
  // out with neither packages nor subsets.
  EXPECT_THAT(next.packages[1], IsEmpty());
  EXPECT_EQ(next.subsets[1], 0u);
  // A start task carries no encode parameters.
  ASSERT_EQ(Set(p::kParameter91, UInt(5)), SarnParamResult::Ok);
  ASSERT_EQ(Push(SarnEncodeMode::Start), Status::Ok);
  EXPECT_EQ(next.subsets[2], 0u);
  ASSERT_EQ(Push(), Status::Ok);
  EXPECT_EQ(next.subsets[3], subset_bit::kEncodeParam);
  EXPECT_EQ(next.lastEncodeParam.parameter91, 5u);
}

TEST_F(H264ParameterSet, ExplicitTuningValuesGoOutInPlaceOfThePreset) {
  // Both values are written before Build, since afterwards the set answers NotAllowed for them.
  ASSERT_EQ(Set(p::kFirstTuningValue, UInt(5)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kEngineOption, UInt(7)), SarnParamResult::Ok);
  Build();
  ASSERT_EQ(Push(), Status::Ok);
  EXPECT_THAT(next.packages[0], ElementsAre(3, 34, 4, 0x200001, 0x200002, 0x200004, 0x10000002, 0x10200001));
  EXPECT_EQ(FakeH264Packer::lastTuning.values[0], 5u);
  EXPECT_EQ(set.GetEngineOption(), 7u);
}

TEST_F(H264ParameterSet, AChangeRebuildsExactlyWhatItFeeds) {
  // The first push sends all the defaults. Without it the cases below would find those still
  // pending and could not tell what their own change caused.
  Build();
  ASSERT_EQ(Push(), Status::Ok);
  // Each case names the one parameter it changes and the packages and subsets that must follow.
  // The changes add up over the loop, so a case also shows that earlier changes are not sent
  // again.
  const struct {
    uint32_t id, bank, value;
    std::vector<uint32_t> packages;
    uint32_t subsets;
  } cases[] = {
      {p::kPeakBitRate, 2, 9'000'000, {}, subset_bit::RateControlLayerInit(2)},
      {p::kFrameRateNumerator, 0, 25, {}, subset_bit::RateControlLayerInit(0)},
      {p::kIQp, 1, 30, {}, subset_bit::RateControlPerPicture(1)},
      {p::kParameter123, 0, 0, {}, subset_bit::kPictureControl},
      {p::kNumTemporalLayers, 0, 2, {4}, subset_bit::kPictureControl},
      {p::kPreAnalysis, 0, 1, {}, subset_bit::kPreAnalysisPerPicture},
  };
  for (const auto& c : cases) {
    // Parameter 123 is a Bool, so its case needs its own record. It also has to go through Set,
    // because SetInBank writes a UInt.
    const SarnParameterValue value = c.id == p::kParameter123 ? Bool(false) : UInt(c.value);
    if (c.bank == 0) {
      ASSERT_EQ(Set(c.id, value), SarnParamResult::Ok) << c.id;
    } else {
      ASSERT_EQ(SetInBank(c.id, c.bank, c.value), SarnParamResult::Ok) << c.id;
    }
    ASSERT_EQ(Push(), Status::Ok);
    EXPECT_EQ(next.packages.back(), c.packages) << c.id;
    EXPECT_EQ(next.subsets.back(), c.subsets) << c.id;
  }
  EXPECT_EQ(next.lastLayerInit.peakBitRate, 9'000'000u);
  EXPECT_EQ(next.lastPreAnalysis, 1u);
  // An equal write counts: the input surface is written before every picture.
  ASSERT_EQ(Set(p::kParameter91, UInt(0)), SarnParamResult::Ok);
  ASSERT_EQ(Push(), Status::Ok);
  EXPECT_EQ(next.subsets.back(), subset_bit::kEncodeParam);
}

TEST_F(H264ParameterSet, AFailedPushSendsAgainWhatItCarried) {
  Build();
  // The surface has the committed size of 1920 x 1088 and is owned by the test, so its address
  // stays valid over both pushes and can be compared with what the node saw.
  SurfacePtr picture =
      MakeBuffer(set.GetCommittedIntValue({p::kWidth}), set.GetCommittedIntValue({p::kHeight}), SurfaceFormatId::Nv12);
  ASSERT_EQ(Set(p::kInputSurface, SarnVariant::Of(picture.get()).GetRecord()), SarnParamResult::Ok);
  // The node takes the task and then reports the failure, so the set has to treat everything in
  // that task as not sent.
  next.result = Status::OutOfMemory;
  EXPECT_EQ(Push(), Status::OutOfMemory);
  ASSERT_EQ(Push(), Status::Ok);
  // The repeated push must equal the failed one, packages and subsets alike. If the set marked
  // them as sent before the result was known, the second entry would be empty.
  EXPECT_EQ(next.packages[0], next.packages[1]);
  EXPECT_EQ(next.subsets[0], next.subsets[1]);
  EXPECT_EQ(next.lastInput, picture.get());
  EXPECT_EQ(set.GetSurfacePool()->GetCachedCount(), 1u);  // the wrapper came back with each task
  // A package that does not fit fails the push the same way.
  state.failNextPackage = true;
  ASSERT_EQ(Set(p::kEngineOption, UInt(3)), SarnParamResult::NotAllowed);  // static now
  // A layer's bit rate may change while the pipeline stands, unlike the engine option and the
  // tuning value around it.
  ASSERT_EQ(SetInBank(p::kTargetBitRate, 0, 5'000'000), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kFirstTuningValue, UInt(9)), SarnParamResult::NotAllowed);
  // Release makes the static parameters writable again and forgets what was sent, so the push
  // after the rebuild has the whole list to send.
  set.Release(device());
  ASSERT_EQ(Set(p::kFirstTuningValue, UInt(9)), SarnParamResult::Ok);
  Build();
  EXPECT_EQ(Push(), Status::OutOfMemory);
  ASSERT_EQ(Push(), Status::Ok);
  // The full list arrives although the first attempt broke off at a package: a partly written task
  // counts as not sent.
  EXPECT_THAT(next.packages.back(), ElementsAre(3, 34, 4, 0x200001, 0x200002, 0x200004, 0x10000002, 0x10200001));
}

TEST_F(H264ParameterSet, StateRulesAndReportsOfTheNode) {
  // A preset that does not exist is Refused, while an existing one asked for after Build is
  // Failed, because the pipeline has already taken its values.
  EXPECT_EQ(set.ApplySpeedQualityPreset(3), SarnParamResult::Refused);
  EXPECT_EQ(set.ApplySpeedQualityPreset(SarnCodecParameterSet::kSpeedPreset), SarnParamResult::Ok);
  Build();
  EXPECT_EQ(set.ApplySpeedQualityPreset(SarnCodecParameterSet::kQualityPreset), SarnParamResult::Failed);
  ASSERT_EQ(Push(), Status::Ok);
  EXPECT_EQ(next.packages[0].back(), 0x1000008u);  // preset 2

  // Each expected report is announced before the call that causes it. A second state, a second
  // connection and a read of the subsets after Build are all reported.
  ExpectAssertion("Encode state is already set.");
  set.SetEncodeState(&resource);
  ExpectAssertion("Pipeline node has been connected already.");
  set.Connect(&next);
  ExpectAssertion("Parameter subsets are supposed to be retrieved only in init state");
  static_cast<void>(Subsets());

  // Back to the initial state: the sent packages start over, the values stay.
  set.Release(device());
  // After Release the set has neither a state nor a next node, so one push is expected to report
  // both and return InvalidArgument.
  ExpectAssertion("Encode state is not set before pushing task.");
  ExpectAssertion("Pipeline node has not yet connected.");
  EXPECT_EQ(Push(), Status::InvalidArgument);
  ExpectAssertion("SarnH264ParameterSet::Flush");
  EXPECT_EQ(set.Flush(device()), Status::InvalidArgument);
  // 132 is the largest id in H264Rows. A name made from 133 is reported, but the object still
  // exists and holds the id it was given.
  ExpectAssertion("Invalid parameter name");
  EXPECT_EQ(SarnH264ParameterName(133).id, 133u);
  // There are four layer banks, numbered 0 to 3, so 4 is the first index past them.
  ExpectAssertion("temporal layer index exceeds limit.");
  set.RegisterIBPackageDependency({p::kWidth}, 4, package_bit::kSession);
  ExpectAssertion("ATTENTION: Output parameters");
  SarnParameterValue out{};
  EXPECT_EQ(set.GetSARNParameter(SarnH264ParameterName(100), &out), SarnParamResult::NotSupported);
}

TEST_F(H264ParameterSet, TheSelectorAddressesLayerBanksOnly) {
  ASSERT_EQ(Set(p::kLayerSelector, UInt(2)), SarnParamResult::Ok);
  // The bank follows the selector for any name, also for the width, which has no range outside
  // bank 0. The write to the width therefore finds nothing to change and is not supported.
  EXPECT_EQ(set.GetParameterBank(SarnH264ParameterName(p::kWidth)), 2u);
  EXPECT_EQ(Set(p::kWidth, UInt(1280)), SarnParamResult::NotSupported);
  EXPECT_EQ(Set(p::kTargetBitRate, UInt(2'000'000)), SarnParamResult::Ok);
  // The selector itself stays writable while it points at bank 2, which is the way back to bank 0.
  EXPECT_EQ(Set(p::kLayerSelector, UInt(0)), SarnParamResult::Ok);
  // Bank 2 holds the written 2,000,000 while bank 0 still has the default of 10,000,000, so a
  // write touches the selected layer alone.
  EXPECT_EQ(set.GetIntValue(true, {p::kTargetBitRate}, 2), 2'000'000u);
  EXPECT_EQ(set.GetIntValue(true, {p::kTargetBitRate}, 0), 10'000'000u);
}

TEST_F(H264ParameterSet, TheListHasItsVocabularyAndItsConditions) {
  uint32_t ids = 0, ranges = 0;
  for (uint32_t id = 0; id < kCodecParameterIds; ++id) {
    // FindRange gives null where a bank has no such parameter, so the two counts cover the
    // vocabulary and the layers' copies.
    ids += set.FindRange(0, id) != nullptr;
    for (uint32_t bank = 0; bank < kParameterBanks; ++bank) ranges += set.FindRange(bank, id) != nullptr;
  }
  EXPECT_EQ(ids, 110u);
  // The fifteen layer parameters, 33 to 37 and 40 to 49, have a range in all four banks and the
  // others in bank 0 alone: 110 + 15 * 3 = 155.
  EXPECT_EQ(ranges, 155u);
  EXPECT_THAT(CurrentValues(p::kLevel), testing::SizeIs(6));  // 1920 x 1088 from level 40 on
  // This chip has none of the wider ranges.
  const struct {
    uint32_t id, value;
    SarnParamResult expected;
  } cases[] = {
      {p::kInputPictureFormat, 1, SarnParamResult::Ok},
      {p::kInputPictureFormat, 2, SarnParamResult::Refused},
      {p::kInputColorVolume, 1, SarnParamResult::Refused},
      {p::kMaxNumConsecutiveBPictures, 1, SarnParamResult::Refused},
      {p::kMaxNumSliceOutputs, 2, SarnParamResult::Refused},
      {p::kRateControlMethod, 4, SarnParamResult::Refused},
      {p::kParameter50, 2, SarnParamResult::Refused},
      {p::kThroughput, 0, SarnParamResult::NotAllowed},
  };
  // Refused is the answer for a value outside this chip's range. The throughput is read-only, so
  // it gives NotAllowed whatever the value.
  for (const auto& c : cases) EXPECT_EQ(Set(c.id, UInt(c.value)), c.expected) << c.id << " " << c.value;
}

// The list on a chip without the full parameter range, the third generation or any of the optional capabilities,
// less the read-only throughput, whose value the chip decides.
const std::vector<ParameterRow>& H264Rows() {
  using enum SarnRangeKind;
  using enum SarnValueType;
  // A row gives the id, the kind, the type, the default, the minimum, the maximum and the listed
  // values. The width starts at 1920 and may be 112 to 4096. For an Enum the bounds are 0 and the
  // list counts; for an Any neither does. The last flag marks the parameters that have one value
  // per layer. The table is static, so the returned reference stays valid and the random test can
  // use it too.
  static const std::vector<ParameterRow> rows = {
      {0, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {1, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {2, MinMax, UInt, 1920, 112, 4096, {}, true, false},
      {3, MinMax, UInt, 1088, 16, 4096, {}, true, false},
      {4, Enum, UInt, 77, 0, 0, {66, 77, 100}, true, false},
      {5, Enum, UInt, 41, 0, 0, {10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52}, true, false},
      {6, MinMax, UInt, 4, 4, 255, {}, true, false},
      {7, MinMax, UInt, 1, 1, 16, {}, true, false},
      {8, Enum, UInt, 0, 0, 0, {0, 2}, true, false},
      {9, Enum, UInt, 0, 0, 0, {0, 1, 2, 4}, true, false},
      {10, Enum, Bool, 0, 0, 0, {1, 0}, true, false},
      {120, MinMax, UInt, 0, 0, 0xFFFFFFFF, {}, true, false},
      {11, Enum, UInt, 0, 0, 0, {0}, true, false},
      {12, MinMax, UInt, 8160, 1, 34816, {}, false, false},
      {13, MinMax, UInt, 1, 1, 1, {}, true, false},
      {14, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {15, MinMax, UInt, 0, 0, 0xFFFFFFFE, {}, true, false},
      {16, MinMax, UInt, 0, 0, 0xFFFFFFFE, {}, true, false},
      {17, MinMax, UInt, 16, 1, 0xFFFFFFFE, {}, true, false},
      {18, Enum, UInt, 0, 0, 0, {0, 1, 2}, true, false},
      {123, Enum, Bool, 1, 0, 0, {0, 1}, false, false},
      {19, MinMax, UInt, 1, 1, 4, {}, true, false},
      {20, MinMax, UInt, 1, 1, 4, {}, false, false},
      {21, MinMax, UInt, 0, 0, 3, {}, false, false},
      {124, MinMax, UInt, 0, 0, 0, {}, true, false},
      {125, MinMax, UInt, 0, 0, 0, {}, false, false},
      {126, Enum, Bool, 0, 0, 0, {1, 0}, false, false},
      {127, Enum, UInt, 0, 0, 0, {0, 2}, true, false},
      {22, MinMax, UInt, 0, 0, 16, {}, true, false},
      {23, Enum, Bool, 0, 0, 0, {1, 0}, false, false},
      {24, MinMax, UInt, 0, 0, 15, {}, false, false},
      {25, MinMax, UInt, 0, 0, 65535, {}, false, false},
      {26, Enum, Bool, 0, 0, 0, {1, 0}, false, false},
      {132, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {27, Enum, UInt, 0, 0, 0, {0, 1, 2}, true, false},
      {28, MinMax, UInt, 8, 1, 65535, {}, true, false},
      {29, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {30, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {31, Enum, UInt, 0, 0, 0, {0, 1, 2}, true, false},
      {60, Enum, Bool, 1, 0, 0, {0, 1}, true, false},
      {61, Enum, Bool, 1, 0, 0, {0, 1}, true, false},
      {32, Enum, UInt, 0, 0, 0, {0, 1, 2, 3}, true, false},
      {38, MinMax, UInt, 0, 0, 100000000, {}, true, false},
      {39, MinMax, UInt, 0, 0, 51, {}, true, false},
      {33, MinMax, UInt, 30, 1, 65535, {}, false, true},
      {34, MinMax, UInt, 1, 1, 65535, {}, false, true},
      {35, MinMax, UInt, 10000000, 1, 2147483647, {}, false, true},
      {36, MinMax, UInt, 10000000, 1, 2147483647, {}, false, true},
      {37, MinMax, UInt, 0, 0, 2147483647, {}, false, true},
      {40, MinMax, UInt, 0, 0, 2147483647, {}, false, true},
      {41, MinMax, UInt, 51, 0, 51, {}, false, true},
      {42, MinMax, UInt, 0, 0, 51, {}, false, true},
      {43, MinMax, UInt, 26, 0, 51, {}, false, true},
      {44, MinMax, UInt, 51, 0, 51, {}, false, true},
      {45, MinMax, UInt, 0, 0, 51, {}, false, true},
      {46, MinMax, UInt, 26, 0, 51, {}, false, true},
      {47, Enum, Bool, 0, 0, 0, {0, 1}, false, true},
      {48, Enum, Bool, 0, 0, 0, {0, 1}, false, true},
      {49, Enum, Bool, 1, 0, 0, {0, 1}, false, true},
      {128, Enum, UInt, 0, 0, 0, {0, 1}, false, false},
      {50, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {122, MinMax, UInt, 6, 0, 10, {}, true, false},
      {51, MinMax, UInt, 0, 0, 100, {}, true, false},
      {52, MinMax, UInt, 0, 0, 51, {}, true, false},
      {121, Enum, UInt, 0, 0, 0, {0, 1, 15}, true, false},
      {53, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {54, MinMax, Int, 0, -6, 6, {}, true, false},
      {55, MinMax, Int, 0, -6, 6, {}, true, false},
      {56, MinMax, Int, 0, -12, 12, {}, true, false},
      {57, MinMax, Int, 0, -12, 12, {}, true, false},
      {58, Enum, UInt, 1, 0, 0, {0, 1, 2, 3, 4, 5}, true, false},
      {63, MinMax, UInt, 4, 1, 0xFFFFFFFF, {}, true, false},
      {64, MinMax, UInt, 4, 1, 0xFFFFFFFF, {}, true, false},
      {65, MinMax, UInt, 16, 1, 0xFFFFFFFF, {}, true, false},
      {66, MinMax, UInt, 16, 1, 0xFFFFFFFF, {}, true, false},
      {67, MinMax, UInt, 4, 1, 0xFFFFFFFF, {}, true, false},
      {68, MinMax, UInt, 4, 1, 0xFFFFFFFF, {}, true, false},
      {69, MinMax, UInt, 16, 1, 0xFFFFFFFF, {}, true, false},
      {70, MinMax, UInt, 16, 1, 0xFFFFFFFF, {}, true, false},
      {71, MinMax, UInt, 0, 0, 65536, {}, true, false},
      {80, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {82, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {83, MinMax, UInt, 0, 0, 3, {}, true, false},
      {84, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {85, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {86, MinMax, Int, 0, -512, 511, {}, true, false},
      {87, MinMax, Int, 0, -512, 511, {}, true, false},
      {88, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {89, Any, Surface, 0, 0, 0, {}, false, false},
      {90, Enum, Bool, 0, 0, 0, {0, 1}, false, false},
      {91, MinMax, UInt, 0, 0, 0xFFFFFFFF, {}, false, false},
      {92, Any, Surface, 0, 0, 0, {}, false, false},
      {131, Any, Surface, 0, 0, 0, {}, false, false},
      {93, Enum, UInt, 0, 0, 0, {0, 1, 2, 3, 4, 5}, false, false},
      {94, Enum, Bool, 0, 0, 0, {0, 1}, false, false},
      {95, Enum, Bool, 0, 0, 0, {0, 1}, false, false},
      {129, Any, Surface, 0, 0, 0, {}, false, false},
      {130, Enum, UInt, 0, 0, 0, {0, 1}, false, false},
      {105, Any, Surface, 0, 0, 0, {}, false, false},
      {106, Any, Surface, 0, 0, 0, {}, false, false},
      {107, Enum, UInt, 0, 0, 0, {0, 1, 2, 3, 4}, false, false},
      {109, Enum, UInt, 0, 0, 0, {0}, true, false},
      {110, Enum, UInt, 0, 0, 0, {0}, true, false},
      {111, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {112, Enum, UInt, 0, 0, 0, {0}, true, false},
      {113, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {114, Enum, UInt, 0, 0, 0, {0}, true, false},
      {115, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {116, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
  };
  return rows;
}

TEST_F(H264ParameterSet, EveryParameterHasItsKindDefaultAndBounds) {
  // The throughput's id is passed along because the table leaves that parameter out.
  ExpectParameterRows(set, H264Rows(), p::kThroughput);
}

// The static subset keeps the values its rules name and gives 0 for the others, field by field.
TEST_F(H264ParameterSet, StaticSubsetFieldsKeepOnlyTheirNamedValues) {
  using Field = uint32_t SarnH264StaticSubset::*;
  // The pointer to member lets one loop read a different field in each case. Every list of values
  // ends with 0, which leaves the parameter at its default for the cases after it.
  const struct {
    uint32_t id;
    Field field;
    std::vector<std::pair<uint32_t, uint32_t>> values;  // written, then as the subset holds it
  } cases[] = {
      {p::kHeaderInsertionMode, &SarnH264StaticSubset::headerInsertionMode, {{1, 1}, {2, 2}, {0, 0}}},
      {p::kPreencodeMode, &SarnH264StaticSubset::preencodeMode, {{1, 1}, {2, 2}, {4, 4}, {0, 0}}},
      {p::kIntraRefreshMode, &SarnH264StaticSubset::intraRefreshMode, {{1, 1}, {2, 2}, {0, 0}}},
      {p::kBPictureWeightedPrediction, &SarnH264StaticSubset::bPictureWeightedPredictionMode, {{2, 2}, {0, 0}}},
      {p::kTwoPassSearchCenterMapMode, &SarnH264StaticSubset::twoPassSearchCenterMapMode, {{1, 1}, {15, 15}, {0, 0}}},
      {p::kGopType, &SarnH264StaticSubset::gopType, {{1, 1}, {0, 0}}},
      {p::kLtrMode, &SarnH264StaticSubset::ltrMode, {{1, 1}, {0, 0}}},
  };
  for (const auto& c : cases) {
    for (const auto& [written, held] : c.values) {
      ASSERT_EQ(Set(c.id, UInt(written)), SarnParamResult::Ok) << c.id << " = " << written;
      // The subsets are computed anew after every write, so a cached field that a write fails to
      // refresh would show here.
      EXPECT_EQ(Subsets().staticSubset.*c.field, held) << c.id << " = " << written;
    }
  }
}

TEST_F(H264ParameterSet, SizesLevelsAndReferenceCountsFollowEachOther) {
  // The size is counted in macroblocks of 16 x 16. Level 41 allows 8192 in a picture, and 1088
  // rows are 68 macroblock rows: 8192 / 68 gives 120 columns, or 1920 pixels.
  EXPECT_EQ(CurrentMaximum(p::kWidth), 1920u);
  // Level 41 has room for 32768 macroblocks of reference pictures. One picture of 120 x 68 takes
  // 8160, so four fit.
  EXPECT_EQ(CurrentMaximum(p::kMaxNumReferenceFrames), 4u);
  EXPECT_THAT(CurrentValues(p::kLevel), ElementsAre(40, 41, 42, 50, 51, 52));
  ASSERT_EQ(Set(p::kHeight, UInt(4096)), SarnParamResult::Refused);  // 1920 wide at level 41
  // The width has to shrink first. 120 x 256 macroblocks are 30720, far over the 8192 allowed,
  // while 31 x 256 are 7936 and fit. With 256 rows the widest picture is then 32 macroblocks, or
  // 512 pixels.
  ASSERT_EQ(Set(p::kWidth, UInt(496)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kHeight, UInt(4096)), SarnParamResult::Ok);
  EXPECT_EQ(CurrentMaximum(p::kWidth), 512u);
  // The picture shrinks before the level drops, since a level too low for the current size is not
  // in the current list. At level 10 a picture has at most 99 macroblocks, which is exactly 11 x
  // 9, so a width of 192 with its 12 columns is refused.
  ASSERT_EQ(Set(p::kWidth, UInt(176)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kHeight, UInt(144)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kLevel, UInt(10)), SarnParamResult::Ok);
  EXPECT_EQ(CurrentMaximum(p::kWidth), 176u);
  EXPECT_EQ(Set(p::kWidth, UInt(192)), SarnParamResult::Refused);
  // However large the level's buffer, a decoder keeps sixteen frames.
  ASSERT_EQ(Set(p::kLevel, UInt(52)), SarnParamResult::Ok);
  EXPECT_EQ(CurrentMaximum(p::kMaxNumReferenceFrames), 16u);
  // No macroblock row: nothing to divide by, and the proposal is refused.
  EXPECT_EQ(Set(p::kHeight, UInt(0)), SarnParamResult::Refused);
  // Adding 15 to round this height up to whole macroblocks would wrap in 32 bits to 4, which again
  // makes no row.
  EXPECT_EQ(Set(p::kHeight, UInt(0xFFFFFFF5)), SarnParamResult::Refused);

  ASSERT_EQ(Set(p::kWidth, UInt(1920)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kHeight, UInt(1088)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kLevel, UInt(41)), SarnParamResult::Ok);
  // The references that the layers keep: raise the count before the layers.
  EXPECT_EQ(Set(p::kMaxNumTemporalLayers, UInt(3)), SarnParamResult::Refused);
  ASSERT_EQ(Set(p::kMaxNumReferenceFrames, UInt(4)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kMaxNumTemporalLayers, UInt(3)), SarnParamResult::Ok);
  EXPECT_EQ(CurrentMinimum(p::kMaxNumReferenceFrames), 2u);
  ASSERT_EQ(Set(p::kMaxNumTemporalLayers, UInt(4)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kMaxNumLtrFrames, UInt(1)), SarnParamResult::Ok);
  EXPECT_EQ(CurrentMinimum(p::kMaxNumReferenceFrames), 4u);  // five, lowered to the level's four
}

// The fewest reference frames are those that the layers' pattern keeps (one for one or two layers, two for three,
// four for four) and the long-term pictures, at most what the level's buffer holds: nine 720p frames at level 41.
TEST_F(H264ParameterSet, TheFewestReferencesAreWhatTheLayersAndLongTermPicturesKeep) {
  ASSERT_EQ(Set(p::kWidth, UInt(1280)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kHeight, UInt(720)), SarnParamResult::Ok);
  // The count is set to the level's most, 32768 / 3600 = 9 frames, so that the minimum can rise
  // through the cases without passing the value in force.
  ASSERT_EQ(Set(p::kMaxNumReferenceFrames, UInt(9)), SarnParamResult::Ok);
  EXPECT_EQ(CurrentMaximum(p::kMaxNumReferenceFrames), 9u);
  // Four layers with two long-term pictures need 4 + 2 = 6. Two layers with nine need 1 + 9 = 10,
  // which is lowered to the nine that fit.
  const struct {
    uint32_t layers, longTerm, fewest;
  } cases[] = {{2, 0, 1}, {3, 0, 2}, {4, 0, 4}, {4, 2, 6}, {3, 3, 5}, {1, 1, 2}, {2, 9, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layers << " layers, " << c.longTerm << " long-term");
    // The long-term count goes back to 0 first, so the new number of layers is judged without the
    // previous case's long-term pictures.
    ASSERT_EQ(Set(p::kMaxNumLtrFrames, UInt(0)), SarnParamResult::Ok);
    ASSERT_EQ(Set(p::kMaxNumTemporalLayers, UInt(c.layers)), SarnParamResult::Ok);
    ASSERT_EQ(Set(p::kMaxNumLtrFrames, UInt(c.longTerm)), SarnParamResult::Ok);
    EXPECT_EQ(CurrentMinimum(p::kMaxNumReferenceFrames), c.fewest);
  }
}

// The static subset, field by field: with the list's defaults, and with every parameter that feeds it set away from its
// default (those that this engine allows; the ones limited to their default are left).
TEST_F(H264ParameterSet, TheStaticSubsetHoldsEachParameterInItsField) {
  using S = SarnH264StaticSubset;
  // The fields are read through a function that converts to uint32_t, which lets one table hold
  // fields of different types. The lambdas capture nothing, so they convert to plain function
  // pointers.
  struct Field {
    const char* name;
    uint32_t (*read)(const S&);
  };
// The macro makes an entry from one field name: the text for the failure message and the lambda
// that reads the field.
#define FIELD(f)                                              \
  Field {                                                     \
    #f, [](const S& s) { return static_cast<uint32_t>(s.f); } \
  }
  // The order of this table ties the name to the number: defaults and set below list their values
  // in the same order, so a new field needs an entry at the same place in all three.
  const Field fields[] = {FIELD(profile),
                          FIELD(level),
                          FIELD(constraintSetFlags),
                          FIELD(alignedWidth),
                          FIELD(alignedHeight),
                          FIELD(referencePictureLumaPitch),
                          FIELD(referencePictureChromaPitch),
                          FIELD(croppingLeft),
                          FIELD(croppingRight),
                          FIELD(croppingTop),
                          FIELD(croppingBottom),
                          FIELD(progressiveOnly),
                          FIELD(picOrderCntType),
                          FIELD(constrainedIntraPredEnabled),
                          FIELD(enableCabac),
                          FIELD(cabacInitIdc),
                          FIELD(deblockingFilterDisabled),
                          FIELD(alphaC0OffsetDiv2),
                          FIELD(betaOffsetDiv2),
                          FIELD(gopType),
                          FIELD(gopSize),
                          FIELD(gopSizeMin),
                          FIELD(gopSizeMax),
                          FIELD(headerInsertionMode),
                          FIELD(maxNumReferenceFrames),
                          FIELD(maxNumLtrFrames),
                          FIELD(ltrMode),
                          FIELD(maxNumTemporalLayers),
                          FIELD(maxNumSliceOutputs),
                          FIELD(bPictureWeightedPredictionMode),
                          FIELD(intraRefreshMode),
                          FIELD(intraRefreshNumFrames),
                          FIELD(preencodeMode),
                          FIELD(preencodeChromaEnabled),
                          FIELD(twoPassSearchCenterMapMode),
                          FIELD(inputPictureFormat),
                          FIELD(inputColorSpace),
                          FIELD(inputColorIntegerRange),
                          FIELD(inputChromaLocation),
                          FIELD(inputColorPackingFormat),
                          FIELD(outputChromaLocation),
                          FIELD(outputColorIntegerRange)};
#undef FIELD
  // The pitches are the width rounded up to a multiple of 256, so 1920 gives 2048 twice.
  const std::vector<uint32_t> defaults = {77, 41, 4, 1920, 1088, 2048, 2048, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0,  16, 0, 1,    0,    0,    1,    1, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(defaults.size(), std::size(fields));
  const SarnH264StaticSubset fresh = Subsets().staticSubset;
  for (size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(fields[i].read(fresh), defaults[i]) << fields[i].name;

  // The order of the writes counts. Four reference frames, parameter 7, come before two layers and
  // two long-term pictures, parameters 19 and 22, which together keep 1 + 2 = 3 and would be
  // refused with the default of one.
  const std::pair<uint32_t, SarnParameterValue> settings[] = {
      {3, UInt(1080)},  {2, UInt(1000)}, {4, UInt(100)},   {6, UInt(9)},   {8, UInt(2)},   {29, Bool(true)},
      {30, Bool(true)}, {31, UInt(2)},   {53, Bool(true)}, {54, Int(-3)},  {55, Int(5)},   {14, UInt(1)},
      {15, UInt(30)},   {16, UInt(5)},   {17, UInt(60)},   {18, UInt(2)},  {7, UInt(4)},   {19, UInt(2)},
      {22, UInt(2)},    {132, UInt(1)},  {127, UInt(2)},   {27, UInt(1)},  {28, UInt(9)},  {9, UInt(2)},
      {10, Bool(true)}, {121, UInt(15)}, {0, UInt(1)},     {111, UInt(1)}, {113, UInt(1)}, {115, UInt(1)},
      {116, UInt(1)}};
  for (const auto& [id, value] : settings) ASSERT_EQ(Set(id, value), SarnParamResult::Ok) << "parameter " << id;
  // Width 1000 is 1008 aligned, 4 a side; 1080 rows are 1088, 4 a side. Input format 1 stays 1 and is packed as 4.
  const std::vector<uint32_t> set = {100, 41, 9, 1008,       1088, 1024, 1024, 0, 4,  0, 4, 1, 2, 1,
                                     1,   2,  1, 0xFFFFFFFD, 5,    1,    30,   5, 60, 2, 4, 2, 1, 2,
                                     1,   2,  1, 9,          2,    1,    15,   1, 1,  1, 1, 4, 1, 1};
  // The local list named set hides the fixture's parameter set from here on; Subsets still reads
  // the fixture's.
  ASSERT_EQ(set.size(), std::size(fields));
  const SarnH264StaticSubset changed = Subsets().staticSubset;
  // The offset of -3 reads back as 0xFFFFFFFD, since the table converts every field to uint32_t.
  // The number of slice outputs stays 1, the one value this chip allows.
  for (size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(fields[i].read(changed), set[i]) << fields[i].name;
}

TEST_F(H264ParameterSet, RecordsFollowTheirRules) {
  ASSERT_EQ(Set(p::kHeight, UInt(1080)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kInputPictureFormat, UInt(1)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kInterlaced, UInt(1)), SarnParamResult::Ok);
  // In layer 0 the peak is deliberately twice the target, so that the later change of method has a
  // visible effect on it.
  ASSERT_EQ(SetInBank(p::kTargetBitRate, 0, 4'000'000), SarnParamResult::Ok);
  ASSERT_EQ(SetInBank(p::kPeakBitRate, 0, 8'000'000), SarnParamResult::Ok);
  ASSERT_EQ(SetInBank(p::kTargetBitRate, 1, 10'000'000), SarnParamResult::Ok);
  ASSERT_EQ(SetInBank(p::kFrameRateNumerator, 1, 30000), SarnParamResult::Ok);
  ASSERT_EQ(SetInBank(p::kFrameRateDenominator, 1, 1001), SarnParamResult::Ok);
  SarnH264ParameterSubsets subsets = Subsets();
  EXPECT_EQ(subsets.staticSubset.alignedHeight, 1088u);
  EXPECT_EQ(subsets.staticSubset.referencePictureLumaPitch, 2048u);
  EXPECT_EQ(subsets.staticSubset.croppingBottom, 4u);
  EXPECT_EQ(subsets.staticSubset.progressiveOnly, 0);
  EXPECT_EQ(subsets.staticSubset.inputPictureFormat, 1u);
  EXPECT_EQ(subsets.staticSubset.inputColorPackingFormat, 4u);
  EXPECT_EQ(subsets.staticSubset.inputColorSpace, 1u);
  EXPECT_EQ(subsets.rateControlLayerInit[0].peakBitRate, 8'000'000u);
  // The bits per picture are the bit rate divided by the frame rate, rounded down: 10,000,000 *
  // 1001 / 30000 = 333,666.67.
  EXPECT_EQ(subsets.rateControlLayerInit[1].targetBitsPerPicture, 333'666u);

  // The peak follows a method written after the layer subsets were computed.
  ASSERT_EQ(Set(p::kRateControlMethod, UInt(3)), SarnParamResult::Ok);
  subsets = Subsets();
  const SarnRateControlLayerInit& layer = subsets.rateControlLayerInit[0];
  EXPECT_EQ(layer.peakBitRate, 4'000'000u);
  EXPECT_EQ(layer.targetBitsPerPicture, 133'333u);
  EXPECT_EQ(layer.peakBitsPerPicture, 133'333u);
  // 4,000,000 / 30 leaves a third of a bit, kept as a 32-bit binary fraction: 2^32 / 3, rounded
  // down, is 1,431,655,765.
  EXPECT_EQ(layer.peakBitsPerPictureFraction, 1'431'655'765u);

  // The largest rate at the slowest frame rate saturates instead of wrapping.
  ASSERT_EQ(SetInBank(p::kTargetBitRate, 2, 2'147'483'647), SarnParamResult::Ok);
  ASSERT_EQ(SetInBank(p::kFrameRateDenominator, 2, 65535), SarnParamResult::Ok);
  EXPECT_EQ(Subsets().rateControlLayerInit[2].targetBitsPerPicture, 0xFFFFFFFFu);

  // 1000 columns round up to 63 macroblocks, or 1008. The next multiple of 256 is 1024, and the 8
  // extra columns count as 4 in the cropping, which goes in pairs.
  ASSERT_EQ(Set(p::kWidth, UInt(1000)), SarnParamResult::Ok);
  subsets = Subsets();
  EXPECT_EQ(subsets.staticSubset.alignedWidth, 1008u);
  EXPECT_EQ(subsets.staticSubset.referencePictureLumaPitch, 1024u);
  EXPECT_EQ(subsets.staticSubset.croppingRight, 4u);

  ASSERT_EQ(Set(p::kParameter90, Bool(true)), SarnParamResult::Ok);
  Build();
  ASSERT_EQ(Push(), Status::Ok);
  EXPECT_EQ(next.lastEncodeParam.fieldMode, 2u);
  // The session counts the padding in single columns and rows, 1008 - 1000 and 1088 - 1080, where
  // the cropping of the static subset has 4 for the same 8.
  EXPECT_EQ(FakeH264Packer::lastSession.extraColumns, 8u);
  EXPECT_EQ(FakeH264Packer::lastSession.extraRows, 8u);
}

TEST_F(H264ParameterSet, HighLevelsWidenTheSearch) {
  ASSERT_EQ(Set(p::kWidth, UInt(1280)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kHeight, UInt(720)), SarnParamResult::Ok);
  // Level 31 allows 3600 macroblocks, exactly 80 x 45 for 1280 x 720. Level 30 allows 1620, so the
  // second round first shrinks the picture to 720 x 480 with its 45 x 30 = 1350.
  for (auto [level, expected] : {std::pair{31u, 0x70u}, std::pair{30u, 0u}}) {
    if (level == 30) {
      ASSERT_EQ(Set(p::kWidth, UInt(720)), SarnParamResult::Ok);
      ASSERT_EQ(Set(p::kHeight, UInt(480)), SarnParamResult::Ok);
    }
    ASSERT_EQ(Set(p::kLevel, UInt(level)), SarnParamResult::Ok);
    // An explicit tuning value makes the set send the tuning values themselves in place of the
    // preset, which is what puts them into lastTuning.
    ASSERT_EQ(Set(p::kFirstTuningValue, UInt(4)), SarnParamResult::Ok);
    Build();
    ASSERT_EQ(Push(), Status::Ok);
    EXPECT_EQ(FakeH264Packer::lastTuning.values[8], expected) << level;
    // Without the release the next round could not write the size and level, which are static once
    // the pipeline is built.
    set.Release(device());
  }
}

// The codec-tools package: each flag alone away from its default, in its own field.
TEST_F(H264ParameterSet, EachCodecToolReachesItsOwnField) {
  // Runs one whole cycle of build, push and release. The release makes the set forget what it
  // sent, so the package goes out again on every call and the writes between two calls are
  // allowed.
  const auto tools = [&] {
    Build();
    EXPECT_EQ(Push(), Status::Ok);
    set.Release(device());
    const SarnH264CodecToolsPackage& t = FakeH264Packer::lastCodecTools;
    return std::vector<uint32_t>{t.constrainedIntraPred, t.cabac, t.cabacInitIdc, t.parameter60, t.parameter61};
  };
  EXPECT_EQ(tools(), (std::vector<uint32_t>{0, 0, 0, 1, 1}));
  // The reset value is the parameter's default, so just one tool differs in each case. Parameters
  // 60 and 61 are on by default and are therefore tested by switching them off.
  const struct {
    uint32_t id;
    SarnParameterValue value, reset;
    std::vector<uint32_t> expected;
  } cases[] = {
      {p::kConstrainedIntraPred, Bool(true), Bool(false), {1, 0, 0, 1, 1}},
      {p::kCabac, Bool(true), Bool(false), {0, 1, 0, 1, 1}},
      {p::kCabacInitIdc, UInt(2), UInt(0), {0, 0, 2, 1, 1}},
      {p::kParameter60, Bool(false), Bool(true), {0, 0, 0, 0, 1}},
      {p::kParameter61, Bool(false), Bool(true), {0, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(Set(c.id, c.value), SarnParamResult::Ok);
    EXPECT_EQ(tools(), c.expected);
    ASSERT_EQ(Set(c.id, c.reset), SarnParamResult::Ok);
  }
}

// The rate control's start keeps the search-centre map modes that the engine knows, as the static subset does.
TEST_F(H264ParameterSet, TheRateControlStartKeepsOnlyNamedSearchCentreModes) {
  // The modes 1 and 15 pass through unchanged, and 0 comes last to show that the record also goes
  // back.
  for (const auto& [written, held] : {std::pair{1u, 1u}, {15u, 15u}, {0u, 0u}}) {
    ASSERT_EQ(Set(p::kTwoPassSearchCenterMapMode, UInt(written)), SarnParamResult::Ok) << written;
    EXPECT_EQ(Subsets().rateControlSessionInit.twoPassSearchCenterMapMode, held) << written;
  }
}

// The tuning package: each flag alone in its own field, the others at their default, and the value bounds.
TEST_F(H264ParameterSet, EachTuningParameterReachesItsOwnField) {
  // Reads the package last sent, so pushed has to run before it. The order of the fields matches
  // that of ids below, which lets an index stand for a flag.
  const auto flags = [] {
    const SarnH264EncodeTuningPackage& t = FakeH264Packer::lastTuning;
    return std::vector<uint32_t>{t.parameter80, t.parameter82, t.parameter84, t.parameter85, t.parameter88};
  };
  const auto pushed = [&] {
    Build();
    EXPECT_EQ(Push(), Status::Ok);
    set.Release(device());
  };
  const uint32_t ids[] = {p::kParameter80, p::kParameter82, p::kParameter84, p::kParameter85, p::kParameter88};
  for (size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(ids[i]);
    ASSERT_EQ(Set(ids[i], Bool(true)), SarnParamResult::Ok);
    pushed();
    // Exactly the flag under test is 1: for the third id the list is 0, 0, 1, 0, 0. A flag that
    // landed in a neighbour's field would differ in two places.
    std::vector<uint32_t> expected(5, 0);
    expected[i] = 1;
    EXPECT_EQ(flags(), expected);
    ASSERT_EQ(Set(ids[i], Bool(false)), SarnParamResult::Ok);
  }
  ASSERT_EQ(Set(p::kParameter83, UInt(3)), SarnParamResult::Ok);
  // The first value past each bound is tried after the bound itself. The push below then shows 3,
  // 511 and -512, so the refused writes left no trace.
  EXPECT_EQ(Set(p::kParameter83, UInt(4)), SarnParamResult::Refused);
  ASSERT_EQ(Set(p::kParameter86, Int(511)), SarnParamResult::Ok);
  EXPECT_EQ(Set(p::kParameter86, Int(512)), SarnParamResult::Refused);
  ASSERT_EQ(Set(p::kParameter87, Int(-512)), SarnParamResult::Ok);
  EXPECT_EQ(Set(p::kParameter87, Int(-513)), SarnParamResult::Refused);
  pushed();
  EXPECT_EQ(FakeH264Packer::lastTuning.parameter83, 3u);
  EXPECT_EQ(FakeH264Packer::lastTuning.parameter86, 511u);
  // Negative values travel as two's complement: -512 is 0xFFFFFE00 in the package.
  EXPECT_EQ(FakeH264Packer::lastTuning.parameter87, static_cast<uint32_t>(-512));
}

// Random writes: a refused write changes nothing, and what the set caches equals what a fresh set computes.
// The static subset and the picture control, field by field, from the committed parameters.
void ExpectStaticSubsetFollowsTheParameters(const SarnParameterSet& set, const SarnH264ParameterSubsets& subsets) {
  // Reads the committed value of an id in bank 0. The pointer is not checked, so every id used
  // below needs a range on the fixture's chip. A signed value comes out as its low 32 bits.
  const auto v = [&](uint32_t id) { return set.FindRange(0, id)->GetCommitted().GetLow32(); };
  // Gives the value if the list names it and 0 otherwise, as the static subset is meant to do with
  // values it does not know.
  const auto kept = [&](uint32_t id, std::initializer_list<uint32_t> values) {
    return std::ranges::count(values, v(id)) ? v(id) : 0;
  };
  // The integer division drops the remainder: for 1000 and 16 it is 1015 / 16 = 63, times 16 is
  // 1008.
  const auto roundUp = [](uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; };
  const SarnH264StaticSubset& s = subsets.staticSubset;
  const uint32_t width = roundUp(v(2), 16), height = roundUp(v(3), 16);
  // The two lists are compared position by position, so a field added here needs its rule at the
  // same place in the expected list.
  const std::vector<uint32_t> actual = {s.profile,
                                        s.level,
                                        s.constraintSetFlags,
                                        s.alignedWidth,
                                        s.alignedHeight,
                                        s.referencePictureLumaPitch,
                                        s.referencePictureChromaPitch,
                                        s.croppingLeft,
                                        s.croppingRight,
                                        s.croppingTop,
                                        s.croppingBottom,
                                        s.progressiveOnly,
                                        s.picOrderCntType,
                                        s.constrainedIntraPredEnabled,
                                        s.enableCabac,
                                        s.cabacInitIdc,
                                        s.deblockingFilterDisabled,
                                        s.alphaC0OffsetDiv2,
                                        s.betaOffsetDiv2,
                                        s.gopType,
                                        s.gopSize,
                                        s.gopSizeMin,
                                        s.gopSizeMax,
                                        s.headerInsertionMode,
                                        s.maxNumReferenceFrames,
                                        s.maxNumLtrFrames,
                                        s.ltrMode,
                                        s.maxNumTemporalLayers,
                                        s.maxNumSliceOutputs,
                                        s.maxNumConsecutiveBPictures,
                                        s.bPictureWeightedPredictionMode,
                                        s.intraRefreshMode,
                                        s.intraRefreshNumFrames,
                                        s.preencodeMode,
                                        s.preencodeChromaEnabled,
                                        s.twoPassSearchCenterMapMode,
                                        s.inputPictureFormat,
                                        s.inputColorSpace,
                                        s.inputColorPackingFormat,
                                        subsets.pictureControl.numTemporalLayers,
                                        subsets.pictureControl.parameter123,
                                        subsets.pictureControl.parameter125,
                                        subsets.pictureControl.parameter126};
  // Indexed by the input format, this gives the colour packing: format 1 is packed as 4. A packing
  // of 4 or more also means colour space 1.
  constexpr uint32_t kPackings[] = {0, 4, 5, 6, 1, 2, 3, 7, 8};
  const uint32_t packing = kPackings[v(0)];
  // The rules are written out a second time here from the parameter ids, independently of the
  // set's own code, so a wrong formula there does not repeat itself in the expectation.
  const std::vector<uint32_t> expected = {v(4),
                                          v(5),
                                          v(6),
                                          width,
                                          height,
                                          roundUp(width, 256),
                                          roundUp(width, 256),
                                          0,
                                          (width - v(2)) / 2,
                                          0,
                                          (height - v(3)) / 2,
                                          v(1) == 0,
                                          v(8),
                                          v(29) != 0,
                                          v(30) != 0,
                                          v(31),
                                          v(53) != 0,
                                          v(54),
                                          v(55),
                                          v(14) == 1,
                                          v(15),
                                          v(16),
                                          v(17),
                                          kept(18, {1, 2}),
                                          v(7),
                                          v(22),
                                          v(132) == 1,
                                          v(19),
                                          v(13),
                                          v(124),
                                          kept(127, {1, 2}),
                                          kept(27, {1, 2}),
                                          v(28),
                                          kept(9, {1, 2, 4}),
                                          v(10) != 0,
                                          kept(121, {1, 15}),
                                          kept(0, {1, 2, 3, 4, 5, 6, 7, 8}),
                                          packing >= 4,
                                          packing,
                                          v(20),
                                          v(123) != 0,
                                          v(125),
                                          v(126) != 0};
  EXPECT_EQ(actual, expected);
}

TEST_F(H264ParameterSet, RandomWritesKeepValuesInRangeAndSubsetsFresh) {
  // The seed is fixed and the numbers are reduced with plain remainders, not with the library's
  // distributions, so a failure comes back with the same writes on the next run.
  std::mt19937 random(21);
  // This second set receives just the accepted writes, without any reads of its subsets in
  // between, and so gives the reference for the first one.
  SarnH264ParameterSet fresh;
  ASSERT_EQ(fresh.Initialize(device(), false), Status::Ok);
  // Takes the bits of every committed value in all banks, so a refused write that changes some
  // other parameter or layer is noticed as well.
  const auto committed = [](SarnParameterSet& s) {
    std::vector<uint64_t> values;
    for (uint32_t bank = 0; bank < kParameterBanks; ++bank) {
      for (uint32_t id = 0; id < kCodecParameterIds; ++id) {
        if (const SarnParameterRange* pRange = s.FindRange(bank, id))
          values.push_back(pRange->GetCommitted().GetBits());
      }
    }
    return values;
  };
  std::vector<std::pair<uint32_t, SarnParameterValue>> accepted;
  for (int i = 0; i < 400; ++i) {
    const uint32_t id = random() % kCodecParameterIds;
    const SarnParameterRange* pRange = set.FindRange(0, id);
    // Ids without a range and the surfaces are skipped. So is the layer selector: it would send
    // later writes to another bank, while the range looked up here is that of bank 0.
    if (!pRange || pRange->GetKind() == SarnRangeKind::Any || id == p::kLayerSelector) continue;
    SarnVariant value(pRange->GetType());
    // Three in four writes to an Enum take a listed value, since random numbers would nearly all
    // be refused. The rest try any number.
    if (pRange->GetKind() == SarnRangeKind::Enum && random() % 4) {
      const auto values = pRange->GetDeclaredValues();
      value = values[random() % values.size()];
    } else {
      // Two in three numbers stay below 5000, where sizes and counts have a chance. The others use
      // all 32 bits to reach the far bounds and to provoke overflow.
      value = SarnVariant(pRange->GetType(), random() % 3 ? random() % 5000 : random());
    }
    const std::vector<uint64_t> before = committed(set);
    const SarnParamResult result = set.SetSARNParameter(SarnH264ParameterName(id), &value.GetRecord());
    if (result == SarnParamResult::Ok) {
      accepted.emplace_back(id, value.GetRecord());
    } else {
      EXPECT_EQ(committed(set), before) << id;
    }
    // Reading the subsets now and then fills the set's caches, so that the writes that follow have
    // to make them stale. With one read at the end a forgotten refresh could not show.
    if (i % 16 == 0) static_cast<void>(Subsets());
  }
  for (uint32_t id = 0; id < kCodecParameterIds; ++id) {
    if (const SarnParameterRange* pRange = set.FindRange(0, id)) {
      // Ranges move with other parameters, so this checks the committed values at the end against
      // the ranges as they stand then: no accepted write may leave an earlier value outside its
      // range.
      EXPECT_EQ(pRange->VerifyValue(pRange->GetCommitted()),
                pRange->GetKind() == SarnRangeKind::MinMax && pRange->GetType() == SarnValueType::Bool
                    ? Status::InvalidArgument
                    : Status::Ok)
          << id;
    }
  }
  // Every value stays within what its row allows.
  for (const ParameterRow& row : H264Rows()) {
    if (row.kind == SarnRangeKind::Any) continue;
    // The value is widened to 64 signed bits, so that -512 and 0xFFFFFFFF can both be compared
    // with the row's bounds.
    const int64_t value = ValueOf(set.FindRange(0, row.id)->GetCommitted());
    if (row.kind == SarnRangeKind::MinMax) {
      EXPECT_TRUE(value >= row.minimum && value <= row.maximum) << row.id << ": " << value;
    } else {
      EXPECT_THAT(row.values, testing::Contains(value)) << row.id;
    }
  }
  // The replay keeps the original order, since a write may depend on one before it, as the layers
  // do on the reference count. Each must be accepted again, because the refused ones between them
  // changed nothing.
  for (const auto& [id, value] : accepted) {
    ASSERT_EQ(fresh.SetSARNParameter(SarnH264ParameterName(id), &value), SarnParamResult::Ok) << id;
  }
  SarnH264ParameterSubsets expected{};
  fresh.GetParameterSubsets(&expected);
  const SarnH264ParameterSubsets actual = Subsets();
  EXPECT_TRUE(actual == expected);
  ExpectStaticSubsetFollowsTheParameters(set, actual);
  // Guards the test against passing on nothing: of the 400 rounds more than 40 must have led to an
  // accepted write.
  EXPECT_GT(accepted.size(), 40u);
  // The fixture's destructor looks after its own set alone, so this one gives its ranges back
  // here. It was never built into a pipeline.
  fresh.DestroyRanges(device());
}

}  // namespace
}  // namespace zyl::test

namespace zyl::test {
namespace {

// A third-generation chip without the extended rate control, on the engine's third ring.
class H264ParameterSetOnThirdRing : public EncodeRig {
 protected:
  // The chip has to be chosen before Start. The ring is a parameter with a default, so gtest can
  // construct this fixture without arguments and the first-ring fixture can derive from it.
  explicit H264ParameterSetOnThirdRing(bool thirdRing = true) {
    options.chip = {143, 50};
    Start();
    EXPECT_EQ(set.Initialize(device(), thirdRing), Status::Ok);
  }
  // No test on this fixture builds a pipeline, so the ranges are all there is to give back.
  ~H264ParameterSetOnThirdRing() override { set.DestroyRanges(device()); }

  SarnParamResult Set(uint32_t id, uint32_t value) {
    const SarnParameterValue record = SarnVariant::Of(value).GetRecord();
    return set.SetSARNParameter(SarnH264ParameterName(id), &record);
  }

  SarnH264ParameterSet set;
};

TEST_F(H264ParameterSetOnThirdRing, WiderRangesAndTheUltraHighDefinitionRestriction) {
  // The default chip of the other fixture refuses formats from 2 on.
  EXPECT_EQ(Set(h264_param::kInputPictureFormat, 8), SarnParamResult::Ok);
  // B-pictures need two references, which come first.
  EXPECT_EQ(Set(h264_param::kMaxNumConsecutiveBPictures, 3), SarnParamResult::Refused);
  ASSERT_EQ(Set(h264_param::kMaxNumReferenceFrames, 2), SarnParamResult::Ok);
  // The bound lies one below the largest 32-bit number, so 0xFFFFFFFF is the one value too many.
  // The count then returns to 0 for the rest of the test.
  EXPECT_EQ(Set(h264_param::kMaxNumConsecutiveBPictures, 0xFFFFFFFE), SarnParamResult::Ok);
  EXPECT_EQ(Set(h264_param::kMaxNumConsecutiveBPictures, 0xFFFFFFFF), SarnParamResult::Refused);
  EXPECT_EQ(Set(h264_param::kMaxNumConsecutiveBPictures, 0), SarnParamResult::Ok);
  EXPECT_EQ(Set(h264_param::kTwoPassSearchCenterMapMode, 15), SarnParamResult::Ok);
  // 3840 x 2160 is 240 x 135 = 32400 macroblocks, which level 51 allows and the default level 41
  // with its 8192 does not.
  ASSERT_EQ(Set(h264_param::kLevel, 51), SarnParamResult::Ok);
  // The search-centre map must leave 15 before the picture grows to 3840 x 2160.
  ASSERT_EQ(Set(h264_param::kWidth, 3840), SarnParamResult::Ok);
  EXPECT_EQ(Set(h264_param::kHeight, 2160), SarnParamResult::Refused);
  ASSERT_EQ(Set(h264_param::kTwoPassSearchCenterMapMode, 0), SarnParamResult::Ok);
  ASSERT_EQ(Set(h264_param::kHeight, 2160), SarnParamResult::Ok);
  // The restriction holds from both sides: a map mode keeps the picture from growing, and the
  // large picture keeps the mode from being set.
  EXPECT_EQ(Set(h264_param::kTwoPassSearchCenterMapMode, 1), SarnParamResult::Refused);
  // One row less lifts the restriction, although 2159 rows still round up to 2160. The rule
  // therefore goes by the height as written and not by the aligned one.
  ASSERT_EQ(Set(h264_param::kHeight, 2159), SarnParamResult::Ok);
  EXPECT_EQ(Set(h264_param::kTwoPassSearchCenterMapMode, 1), SarnParamResult::Ok);
}

// The same chip on an ordinary ring keeps the whole search-centre list at 3840 x 2160.
class H264ParameterSetOnFirstRing : public H264ParameterSetOnThirdRing {
 protected:
  // Passes false for the ring and keeps the chip, so a difference between the two fixtures comes
  // from the ring alone.
  H264ParameterSetOnFirstRing() : H264ParameterSetOnThirdRing(false) {}
};

TEST_F(H264ParameterSetOnFirstRing, TheUltraHighDefinitionRestrictionIsTheThirdRingsOnly) {
  ASSERT_EQ(Set(h264_param::kLevel, 51), SarnParamResult::Ok);
  // The mode is set before the picture grows, the same order that the third ring refuses.
  ASSERT_EQ(Set(h264_param::kTwoPassSearchCenterMapMode, 15), SarnParamResult::Ok);
  ASSERT_EQ(Set(h264_param::kWidth, 3840), SarnParamResult::Ok);
  EXPECT_EQ(Set(h264_param::kHeight, 2160), SarnParamResult::Ok);
  EXPECT_EQ(Set(h264_param::kTwoPassSearchCenterMapMode, 1), SarnParamResult::Ok);
}

// Every input format of the full range: the picture format itself, its colour packing by the firmware's numbering,
// and the colour space that the packing implies.
TEST_F(H264ParameterSetOnThirdRing, EachInputFormatTakesItsPackingAndColourSpace) {
  constexpr uint32_t kPackings[] = {0, 4, 5, 6, 1, 2, 3, 7, 8};
  // The format is also the index into the table. Formats 1, 2, 3, 7 and 8 have a packing of 4 or
  // more and so colour space 1, while 0, 4, 5 and 6 have 0.
  for (uint32_t format = 0; format < std::size(kPackings); ++format) {
    SCOPED_TRACE(format);
    ASSERT_EQ(Set(h264_param::kInputPictureFormat, format), SarnParamResult::Ok);
    SarnH264ParameterSubsets subsets{};
    // The set stays in its initial state throughout, so its subsets may be read after every write.
    set.GetParameterSubsets(&subsets);
    EXPECT_EQ(subsets.staticSubset.inputPictureFormat, format);
    EXPECT_EQ(subsets.staticSubset.inputColorPackingFormat, kPackings[format]);
    EXPECT_EQ(subsets.staticSubset.inputColorSpace, kPackings[format] >= 4 ? 1u : 0u);
  }
}

// The full range's colour fields take every value of their lists, each into its own field.
TEST_F(H264ParameterSetOnThirdRing, EachColourFieldTakesEveryValueOfItsList) {
  using Field = uint32_t SarnH264StaticSubset::*;
  const struct {
    uint32_t id;
    Field field;
    uint32_t last;  // the list is 0 to this
  } cases[] = {
      {h264_param::kInputColorVolume, &SarnH264StaticSubset::inputColorVolume, 4},
      {h264_param::kInputColorIntegerRange, &SarnH264StaticSubset::inputColorIntegerRange, 1},
      {h264_param::kInputChromaSubsampling, &SarnH264StaticSubset::inputChromaSubsampling, 1},
      {h264_param::kInputChromaLocation, &SarnH264StaticSubset::inputChromaLocation, 1},
      {h264_param::kInputColorBitDepth, &SarnH264StaticSubset::inputColorBitDepth, 2},
      {h264_param::kOutputColorVolume, &SarnH264StaticSubset::outputColorVolume, 4},
      {h264_param::kOutputChromaLocation, &SarnH264StaticSubset::outputChromaLocation, 1},
      {h264_param::kOutputColorIntegerRange, &SarnH264StaticSubset::outputColorIntegerRange, 1},
  };
  for (const auto& c : cases) {
    // The last value comes first and 0 second, so the 0 is seen to replace something and the
    // parameter is back at 0 for the next case.
    for (uint32_t value : {c.last, 0u}) {
      SCOPED_TRACE(testing::Message() << "parameter " << c.id << " = " << value);
      ASSERT_EQ(Set(c.id, value), SarnParamResult::Ok);
      SarnH264ParameterSubsets subsets{};
      set.GetParameterSubsets(&subsets);
      EXPECT_EQ(subsets.staticSubset.*c.field, value);
    }
  }
}

}  // namespace
}  // namespace zyl::test

namespace zyl::test {
namespace {

// A late second-generation chip, whose engine may cut a picture into more than one slice: H.264 into up to 256, HEVC
// into up to 64.
class ParameterSetsWithSlices : public EncodeRig {
 protected:
  // The chip has to be in the options before Start, as the ranges of both sets depend on it.
  ParameterSetsWithSlices() {
    options.chip = {142, 145};
    Start();
  }

  template <typename Set, typename Name>
  static void ExpectSliceOutputsUpTo(Set& set, Name name, uint32_t most) {
    // For 256 this accepts 1, 2 and 256 and refuses 257 and 0. The set and the name are template
    // parameters because H.264 and HEVC each have a name type of their own.
    for (const auto& [value, expected] : {std::pair{1u, SarnParamResult::Ok},
                                          {2u, SarnParamResult::Ok},
                                          {most, SarnParamResult::Ok},
                                          {most + 1, SarnParamResult::Refused},
                                          {0u, SarnParamResult::Refused}}) {
      const SarnParameterValue record = SarnVariant::Of(value).GetRecord();
      EXPECT_EQ(set.SetSARNParameter(name, &record), expected) << value;
    }
  }
};

TEST_F(ParameterSetsWithSlices, UpTo256SliceOutputsInH264And64InHevc) {
  SarnH264ParameterSet h264;
  EXPECT_EQ(h264.Initialize(device(), false), Status::Ok);
  ExpectSliceOutputsUpTo(h264, SarnH264ParameterName(h264_param::kMaxNumSliceOutputs), 256);
  // Both sets are locals that the fixture does not know, so the test destroys their ranges itself
  // while the device is still there.
  h264.DestroyRanges(device());

  SarnHevcParameterSet hevc;
  EXPECT_EQ(hevc.Initialize(device()), Status::Ok);
  ExpectSliceOutputsUpTo(hevc, SarnHevcParameterName(hevc_param::kMaxNumSliceOutputs), 64);
  hevc.Release(device());
  hevc.DestroyRanges(device());
}

}  // namespace
}  // namespace zyl::test
