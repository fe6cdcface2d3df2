/*
 * Checks how the HEVC parameter set accepts, refuses and narrows values, how it turns them into
 * the static subset and the rate-control record, and which packages and records it hands to the
 * next pipeline node. The first fixture starts the rig, initializes a parameter set on its device,
 * and offers helpers that write parameters by id and read back subsets, value lists and maxima.
 * Tests that push first give the set an encode state and connect it to a recording node, then
 * compare what that node noted with expected lists, and partly with the records the fake packer
 * keeps as statics. A second fixture starts the rig with another chip and 8K encoding switched on,
 * and looks at the declared lists and maxima alone.
 */
#include "encode/framework/hevc_parameter_set.h"

#include "encode/encode_rig.h"
#include "encode/framework/parameter_ids.h"
#include "encode/parameter_rows.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
namespace p = hevc_param;

// This and the two helpers below wrap a plain value in a variant of the matching type and hand out
// its raw record, the form the setter takes. The type matters as well as the number, so signed
// parameters go through Int and flags through Bool.
SarnParameterValue UInt(uint32_t value) { return SarnVariant::Of(value).GetRecord(); }
SarnParameterValue Bool(bool value) { return SarnVariant::Of(value).GetRecord(); }
SarnParameterValue Int(int32_t value) { return SarnVariant::Of(value).GetRecord(); }

// Ends the pipeline behind the parameter set. It forwards nothing and holds no task, so
// connecting, flushing, purging and releasing have no work to do, while each pushed task leaves
// one entry in each of the four vectors.
class RecordingHevcNode final : public SarnPipelineNode {
 public:
  void Connect(SarnPipelineNode*) override {}
  Status PushTask(Device&, SarnTaskPtr& pTask) override {
    // The cast is unchecked and relies on the fixture's pool handing out fake packers. A task with
    // another packer type would make this undefined behavior instead of a test failure.
    const auto& packer = static_cast<const FakePacker<SarnHevcCommandPacker>&>(*pTask->GetCommandPacker());
    std::vector<uint32_t> ids = packer.PackageIds();
    // The first package id is dropped, so the expected lists in the tests start with the second
    // one, and an empty list means a push with a single package. Every push must therefore carry
    // at least one package, because erasing from an empty vector is undefined.
    ids.erase(ids.begin());
    packages.push_back(ids);
    // A reference cast throws std::bad_cast when the task is not an HEVC task, so a wrong task
    // type shows up as a failing test and not as garbage in the vectors.
    auto& task = dynamic_cast<SarnHevcTaskBase&>(*pTask);
    subsets.push_back(task.GetPresentSubsets());
    seiModes.push_back(task.GetSeiParam().firstBlockMode);
    pictureRequests.push_back(task.GetEncodeParam().parameter97);
    return Status::Ok;
  }
  Status Flush(Device&) override { return Status::Ok; }
  Status Purge(Device&) override { return Status::Ok; }
  void Release(Device&) override {}

  // The four vectors run in parallel: index i in each of them belongs to the same push, counted
  // from 0.
  std::vector<std::vector<uint32_t>> packages;
  std::vector<uint32_t> subsets;
  std::vector<uint32_t> seiModes;
  std::vector<uint32_t> pictureRequests;  // parameter 97 as the encode parameters carry it
};

// GoogleTest builds a new fixture for each test, so parameters written in one test do not carry
// over to the next, and a test may rely on the defaults until it writes something.
class HevcParameterSet : public EncodeRig {
 protected:
  // The rig has to be started before the set is initialized, since Initialize works on the rig's
  // device. EXPECT is used because the ASSERT macros return from the function, which a constructor
  // does not allow.
  HevcParameterSet() {
    Start();
    EXPECT_EQ(set.Initialize(device()), Status::Ok);
  }
  // The set is released in the destructor's body, while the node, the pool and the resource it was
  // given are still alive, as members are destroyed after the body has run. The ranges go last.
  ~HevcParameterSet() override {
    set.Release(device());
    set.DestroyRanges(device());
  }

  // The value is taken by copy, and the setter gets a pointer to that copy, which is valid for the
  // length of this call. The result is passed back unchecked so that tests can expect a refusal as
  // well as success.
  SarnParamResult Set(uint32_t id, SarnParameterValue value) {
    return set.SetSARNParameter(SarnHevcParameterName(id), &value);
  }
  // Gives a snapshot: a later write does not show in a struct read earlier, so tests call this
  // again after each change they want to see. The struct starts zeroed, so it has no indeterminate
  // fields.
  SarnHevcParameterSubsets Subsets() {
    SarnHevcParameterSubsets subsets{};
    set.GetParameterSubsets(&subsets);
    return subsets;
  }
  // Reads the list as the other parameters currently narrow it, which can be shorter than the
  // declared one. At the default 1920 x 1088, for example, the level list has 8 entries although
  // 13 are declared.
  std::vector<uint32_t> CurrentValues(uint32_t id) {
    std::array<SarnParameterValue, 16> records{};
    // Goes in as the room in the array and comes back as the number of records filled, which
    // bounds the loop below. Sixteen places are enough for the longest list read here, the 13
    // levels; a longer list would need a larger array.
    uint32_t count = records.size();
    EXPECT_EQ(set.GetParameterRangeValues(SarnHevcParameterName(id), false, count, records.data()),
              SarnParamResult::Ok);
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count; ++i) values.push_back(static_cast<uint32_t>(records[i].value));
    return values;
  }
  // Reads the upper bound as currently narrowed, not as declared: at level 93 and a height of 1088
  // the width's maximum comes back as 903 instead of 4096.
  uint32_t CurrentMaximum(uint32_t id) {
    SarnParameterValue maximum{}, minimum{};
    EXPECT_EQ(set.GetParameterRangeMinMax(SarnHevcParameterName(id), false, maximum, minimum), SarnParamResult::Ok);
    return static_cast<uint32_t>(maximum.value);
  }

  // Sends one task through the set. The tests set the encode state and connect the recording node
  // before the first call; without the connection nothing would reach the vectors.
  Status Push() { return PushThrough(device(), pool, set); }

  // The order of these members matters. The pool keeps a pointer to the resource, so the resource
  // is declared first and, with members destroyed in reverse order, outlives the pool.
  FakeResource<FakeHevcPacker> hevcResource{state};
  SarnHevcParameterSet set;
  FakeHevcPool pool{&hevcResource};
  RecordingHevcNode next;
};

TEST_F(HevcParameterSet, EveryPushCarriesTheSeiSubsetAndTheFirstTheDefaults) {
  static_cast<void>(Subsets());
  set.SetEncodeState(&hevcResource);
  set.Connect(&next);
  ASSERT_EQ(Push(), Status::Ok);
  EXPECT_THAT(next.packages[0], ElementsAre(3, 34, 4, 0x100001, 0x100002, 0x100003, 0x1000007));
  // The two bits name the subsets present in the first task. The second push expects 0 here,
  // because no parameter was written in between.
  EXPECT_EQ(next.subsets[0], subset_bit::kPreAnalysisPerPicture | subset_bit::kEncodeParam);
  EXPECT_EQ(next.seiModes[0], 0u);
  // Changes the SEI parameters directly, past the setter. The second task must still bring the new
  // mode along although it reports no changed subset and has no package beyond the first, which
  // shows that the SEI data travels with every push and not on change.
  set.GetSeiParam().firstBlockMode = 2;
  ASSERT_EQ(Push(), Status::Ok);
  EXPECT_THAT(next.packages[1], IsEmpty());
  EXPECT_EQ(next.subsets[1], 0u);
  EXPECT_EQ(next.seiModes[1], 2u);
  // The packer's last records are static, so they are read through the class and stay after the
  // push that wrote them. Zero is the coded form of the defaults: a minimum CU size of 8 is log2
  // 3, less 3, and a parallel merge level of 4 is log2 2, less 2.
  EXPECT_EQ(FakeHevcPacker::lastCodecTools.log2MinCuSizeMinus3, 0u);
  EXPECT_EQ(FakeHevcPacker::lastCodecTools.log2ParallelMergeLevelMinus2, 0u);
  EXPECT_EQ(FakeHevcPacker::lastCodecTools.fiveMinusMaxNumMergeCand, 0u);
  // Slices are not by size here; both sizes keep their defaults.
  EXPECT_EQ(FakeHevcPacker::lastSliceControl.mode, 0u);
  EXPECT_EQ(FakeHevcPacker::lastSliceControl.parameter12, 510u);
  EXPECT_EQ(FakeHevcPacker::lastSliceControl.parameter13, 510u);
}

// Each picture request of parameter 97 reaches the encode parameters as written, the fourth as well.
// Every tuning parameter lands in its own place of the tuning package, whose groups do not follow the
// parameters' order.
TEST_F(HevcParameterSet, TheTuningPackageHoldsEachParameterInItsPlace) {
  // The numbers are all different and none is its parameter's default, so a value that lands in
  // the wrong place, or is never copied, cannot pass unnoticed. They also stay within each range:
  // 75, for instance, allows 2 to 255.
  const std::pair<uint32_t, uint32_t> values[] = {{73, 5},   {74, 6},   {75, 9},  {76, 10}, {77, 13},
                                                  {78, 14},  {79, 17},  {80, 18}, {81, 1},  {82, 100},
                                                  {83, 101}, {84, 102}, {85, 103}};
  for (const auto& [id, value] : values) ASSERT_EQ(Set(id, UInt(value)), SarnParamResult::Ok) << id;
  // Flags have just two values, so neighbors in the package are given opposite ones: 70, 71 and 72
  // become 0, 1, 0. Two swapped neighbors then break the expected pattern.
  const std::pair<uint32_t, bool> flags[] = {{67, true},  {70, false}, {71, true},  {72, false},
                                             {86, true},  {87, true},  {88, false}, {89, true},
                                             {90, false}, {91, false}, {92, true},  {93, false}};
  for (const auto& [id, value] : flags) ASSERT_EQ(Set(id, Bool(value)), SarnParamResult::Ok) << id;
  set.SetEncodeState(&hevcResource);
  set.Connect(&next);
  ASSERT_EQ(Push(), Status::Ok);
  // The groups cut across the ids: 73 to 76 go to the first group of values, 79 and 80 to the
  // second, 81 to 85 to the third, and 77 and 78 come last. When a tuning parameter is added, its
  // position has to be matched here and not merely its id order.
  const SarnHevcEncodeTuningPackage& t = FakeHevcPacker::lastTuning;
  EXPECT_EQ(t.mode, 2u);
  EXPECT_EQ(t.parameter67, 1);
  EXPECT_THAT(t.flags, ElementsAre(0, 1, 0));
  EXPECT_THAT(t.valuesA, ElementsAre(5, 6, 9, 10));
  EXPECT_THAT(t.valuesB, ElementsAre(17, 18));
  EXPECT_THAT(t.valuesC, ElementsAre(1, 100, 101, 102, 103));
  EXPECT_THAT(t.flagsB, ElementsAre(1, 0, 1, 0, 1, 0));  // 86, 91, 87, 88, 89, 90
  EXPECT_THAT(t.valuesD, ElementsAre(13, 14));
  EXPECT_THAT(t.flagsC, ElementsAre(1, 0));
}

TEST_F(HevcParameterSet, EveryPictureRequestReachesTheEncodeParameters) {
  static_cast<void>(Subsets());
  set.SetEncodeState(&hevcResource);
  set.Connect(&next);
  // The order ends with 0, the default, so the test also proves that going back to it is passed on
  // and that the 4 from the push before does not stick. Each request is compared with the last
  // entry, the one its own push has just added.
  for (const uint32_t request : {1u, 2u, 3u, 4u, 0u}) {
    ASSERT_EQ(Set(p::kParameter97, UInt(request)), SarnParamResult::Ok) << request;
    ASSERT_EQ(Push(), Status::Ok);
    EXPECT_EQ(next.pictureRequests.back(), request);
  }
}

// Counts the ranges so that one added or lost by accident is noticed, then tries values on both
// sides of this chip's limits. Adding a parameter means updating the counts here as well as the
// table in the next test.
TEST_F(HevcParameterSet, TheListHasItsVocabularyAndTheFirstGenerationsLimits) {
  uint32_t ids = 0, ranges = 0;
  for (uint32_t id = 0; id < kCodecParameterIds; ++id) {
    ids += set.FindRange(0, id) != nullptr;
    // Bank 0 is counted again in this loop, so the second total includes the first. The surplus of
    // 168 over 123 is 45, which fits three further banks for the 15 rows of the table below whose
    // last column is true.
    for (uint32_t bank = 0; bank < kParameterBanks; ++bank) ranges += set.FindRange(bank, id) != nullptr;
  }
  EXPECT_EQ(ids, 123u);
  EXPECT_EQ(ranges, 168u);
  EXPECT_THAT(CurrentValues(p::kLevel), ElementsAre(120, 123, 150, 153, 156, 180, 183, 186));
  EXPECT_EQ(CurrentMaximum(p::kSliceSize), 2176u);
  // The refused values lie outside the list or bounds that hold on this chip: the only CTB size is
  // 64, the only minimum CU size is 8, and 4160 is 64 past the largest width. The throughput gives
  // a different result, since it may not be written at all, whatever the value.
  const struct {
    uint32_t id;
    SarnParameterValue value;
    SarnParamResult expected;
  } cases[] = {
      {p::kInputPictureFormat, UInt(1), SarnParamResult::Ok},
      {p::kInputPictureFormat, UInt(4), SarnParamResult::Refused},
      {p::kSaoDisabled, Bool(false), SarnParamResult::Refused},
      {p::kCtbSize, UInt(32), SarnParamResult::Refused},
      {p::kMinimumCuSize, UInt(16), SarnParamResult::Refused},
      {p::kQpMap, UInt(4), SarnParamResult::Ok},  // this chip has the QP map
      {p::kMaxNumSliceOutputs, UInt(2), SarnParamResult::Refused},
      {p::kThroughput, UInt(0), SarnParamResult::NotAllowed},
      {p::kWidth, UInt(4160), SarnParamResult::Refused},
  };
  // The cases run on one set in the order listed, so an accepted value stays in force for those
  // after it. A new case must not depend on a parameter that an earlier one has changed.
  for (const auto& c : cases) EXPECT_EQ(Set(c.id, c.value), c.expected) << c.id;
}

// The list on a chip of the first video-core generation with the QP map and without the full parameter range, 8K or
// more than one slice, less the read-only throughput.
TEST_F(HevcParameterSet, EveryParameterHasItsKindDefaultAndBounds) {
  using enum SarnRangeKind;
  using enum SarnValueType;
  // A row gives id, kind, type, default, minimum, maximum and value list, then two flags. Enum
  // rows leave both bounds at 0 and use the list, MinMax rows leave the list empty, and Any rows
  // use neither. The enumerators brought in above hide the helper functions UInt, Bool and Int
  // inside this test, so those names mean types here.
  const ParameterRow rows[] = {
      {0, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {1, MinMax, UInt, 1920, 192, 4096, {}, true, false},
      {2, MinMax, UInt, 1088, 128, 4096, {}, true, false},
      {3, Enum, UInt, 1, 0, 0, {1, 2}, true, false},
      {4, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {5, Enum, UInt, 186, 0, 0, {30, 60, 63, 90, 93, 120, 123, 150, 153, 156, 180, 183, 186}, true, false},
      {6, MinMax, UInt, 1, 1, 16, {}, true, false},
      {7, Enum, UInt, 64, 0, 0, {64}, true, false},
      {8, Enum, UInt, 8, 0, 0, {8}, true, false},
      {9, Enum, UInt, 0, 0, 0, {0, 1, 2, 4}, true, false},
      {10, Enum, Bool, 0, 0, 0, {1, 0}, true, false},
      {124, MinMax, UInt, 0, 0, 0xFFFFFFFF, {}, true, false},
      {11, Enum, UInt, 0, 0, 0, {0}, true, false},
      {12, MinMax, UInt, 510, 1, 2176, {}, false, false},
      {13, MinMax, UInt, 510, 1, 2176, {}, true, false},
      {14, MinMax, UInt, 1, 1, 1, {}, true, false},
      {15, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {16, MinMax, UInt, 1, 0, 65535, {}, true, false},
      {17, MinMax, UInt, 0, 0, 0xFFFFFFFE, {}, true, false},
      {18, MinMax, UInt, 0, 0, 0xFFFFFFFE, {}, true, false},
      {19, MinMax, UInt, 16, 1, 0xFFFFFFFE, {}, true, false},
      {20, Enum, UInt, 0, 0, 0, {0, 1, 2}, true, false},
      {127, Enum, Bool, 1, 0, 0, {0, 1}, false, false},
      {21, MinMax, UInt, 1, 1, 4, {}, true, false},
      {22, MinMax, UInt, 1, 1, 4, {}, false, false},
      {23, Enum, Bool, 1, 0, 0, {1, 0}, true, false},
      {24, Enum, Bool, 1, 0, 0, {1, 0}, true, false},
      {25, MinMax, UInt, 0, 0, 3, {}, false, false},
      {26, MinMax, UInt, 0, 0, 16, {}, true, false},
      {27, Enum, Bool, 0, 0, 0, {1, 0}, false, false},
      {28, MinMax, UInt, 0, 0, 15, {}, false, false},
      {29, MinMax, UInt, 0, 0, 65535, {}, false, false},
      {30, Enum, Bool, 0, 0, 0, {1, 0}, false, false},
      {132, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {31, Enum, UInt, 0, 0, 0, {0, 1, 2}, true, false},
      {32, MinMax, UInt, 8, 1, 65535, {}, true, false},
      {33, Enum, Bool, 1, 0, 0, {0, 1}, true, false},
      {34, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {35, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {36, Enum, UInt, 4, 0, 0, {64, 32, 16, 8, 4}, true, false},
      {37, Enum, UInt, 0, 0, 0, {0, 1, 2}, true, false},
      {38, MinMax, UInt, 5, 1, 5, {}, true, false},
      {68, Enum, Bool, 1, 0, 0, {0, 1}, true, false},
      {69, Enum, Bool, 1, 0, 0, {0, 1}, true, false},
      {39, Enum, UInt, 0, 0, 0, {0, 1, 2, 3}, true, false},
      {45, MinMax, UInt, 0, 0, 100000000, {}, true, false},
      {46, MinMax, UInt, 0, 0, 51, {}, true, false},
      {40, MinMax, UInt, 30, 1, 65535, {}, false, true},
      {41, MinMax, UInt, 1, 1, 65535, {}, false, true},
      {42, MinMax, UInt, 10000000, 1, 2147483647, {}, false, true},
      {43, MinMax, UInt, 10000000, 1, 2147483647, {}, false, true},
      {44, MinMax, UInt, 0, 0, 2147483647, {}, false, true},
      {47, MinMax, UInt, 0, 0, 2147483647, {}, false, true},
      {48, MinMax, UInt, 51, 0, 51, {}, false, true},
      {49, MinMax, UInt, 0, 0, 51, {}, false, true},
      {50, MinMax, UInt, 26, 0, 51, {}, false, true},
      {51, MinMax, UInt, 51, 0, 51, {}, false, true},
      {52, MinMax, UInt, 0, 0, 51, {}, false, true},
      {53, MinMax, UInt, 26, 0, 51, {}, false, true},
      {54, MinMax, UInt, 0, 0, 2, {}, false, true},
      {55, Enum, Bool, 0, 0, 0, {0, 1}, false, true},
      {56, Enum, Bool, 1, 0, 0, {0, 1}, false, true},
      {128, Enum, UInt, 0, 0, 0, {0, 1}, false, false},
      {57, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {126, MinMax, UInt, 6, 0, 10, {}, true, false},
      {58, MinMax, UInt, 0, 0, 100, {}, true, false},
      {59, MinMax, UInt, 0, 0, 51, {}, true, false},
      {125, Enum, UInt, 0, 0, 0, {0, 1, 15}, true, false},
      {60, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {61, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {62, MinMax, Int, 0, -6, 6, {}, true, false},
      {63, MinMax, Int, 0, -6, 6, {}, true, false},
      {64, MinMax, Int, 0, -12, 12, {}, true, false},
      {65, MinMax, Int, 0, -12, 12, {}, true, false},
      {123, Enum, Bool, 1, 0, 0, {1}, true, false},
      {66, Enum, UInt, 2, 0, 0, {0, 2, 1, 3}, true, false},
      {67, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {70, Enum, Bool, 1, 0, 0, {0, 1}, true, false},
      {71, Enum, Bool, 1, 0, 0, {0, 1}, true, false},
      {72, Enum, Bool, 1, 0, 0, {0, 1}, true, false},
      {73, MinMax, UInt, 4, 1, 255, {}, true, false},
      {74, MinMax, UInt, 4, 1, 255, {}, true, false},
      {75, MinMax, UInt, 8, 2, 255, {}, true, false},
      {76, MinMax, UInt, 8, 2, 255, {}, true, false},
      {77, MinMax, UInt, 12, 2, 255, {}, true, false},
      {78, MinMax, UInt, 12, 2, 255, {}, true, false},
      {79, MinMax, UInt, 16, 4, 255, {}, true, false},
      {80, MinMax, UInt, 16, 4, 255, {}, true, false},
      {81, Enum, UInt, 2, 0, 0, {2, 1, 0}, true, false},
      {82, MinMax, UInt, 0, 0, 65536, {}, true, false},
      {83, MinMax, UInt, 0, 0, 65536, {}, true, false},
      {84, MinMax, UInt, 0, 0, 65536, {}, true, false},
      {85, MinMax, UInt, 0, 0, 65536, {}, true, false},
      {86, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {87, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {88, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {89, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {90, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {91, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {92, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {93, Enum, Bool, 0, 0, 0, {0, 1}, true, false},
      {94, Any, Surface, 0, 0, 0, {}, false, false},
      {95, MinMax, UInt, 0, 0, 0xFFFFFFFF, {}, false, false},
      {96, Any, Surface, 0, 0, 0, {}, false, false},
      {131, Any, Surface, 0, 0, 0, {}, false, false},
      {97, Enum, UInt, 0, 0, 0, {0, 1, 2, 3, 4}, false, false},
      {98, Enum, Bool, 0, 0, 0, {0, 1}, false, false},
      {99, Enum, Bool, 0, 0, 0, {0, 1}, false, false},
      {129, Any, Surface, 0, 0, 0, {}, false, false},
      {130, Enum, UInt, 0, 0, 0, {0, 1}, false, false},
      {109, Any, Surface, 0, 0, 0, {}, false, false},
      {111, Any, Surface, 0, 0, 0, {}, false, false},
      {112, Enum, UInt, 0, 0, 0, {0, 1, 2, 3, 4}, false, false},  // the chip has the QP map
      {114, Enum, UInt, 0, 0, 0, {0}, true, false},
      {115, Enum, UInt, 0, 0, 0, {0}, true, false},
      {116, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {117, Enum, UInt, 0, 0, 0, {0}, true, false},
      {118, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {119, Enum, UInt, 0, 0, 0, {0}, true, false},
      {120, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
      {121, Enum, UInt, 0, 0, 0, {0}, true, false},
      {122, Enum, UInt, 0, 0, 0, {0, 1}, true, false},
  };
  // The throughput is named separately because it has no row: the table's 122 rows and this one
  // parameter make up the 123 ids counted in the previous test.
  ExpectParameterRows(set, rows, p::kThroughput);
}

// Level and picture size limit each other, so the order of the writes is part of the test: a size
// has to shrink before a low level is accepted, and the level has to rise before a large size is.
TEST_F(HevcParameterSet, SizesAndLevelsFollowEachOther) {
  ASSERT_EQ(Set(p::kLevel, UInt(93)), SarnParamResult::Refused);  // 1920 x 1088 is too large for it
  // With the height still at 1088 this makes 870400 luma samples, which fits level 93's limit of
  // 983040, while the 2088960 of 1920 x 1088 did not.
  ASSERT_EQ(Set(p::kWidth, UInt(800)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kLevel, UInt(93)), SarnParamResult::Ok);
  // The limit divided by the current height and rounded down: 983040 / 1088 is 903.5, so 903.
  EXPECT_EQ(CurrentMaximum(p::kWidth), 903u);
  // Without raising the level again the width of 3840 would be above the current maximum of 903
  // and be refused.
  ASSERT_EQ(Set(p::kLevel, UInt(186)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kWidth, UInt(3840)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kHeight, UInt(2160)), SarnParamResult::Ok);
  // The picture now has 8294400 samples. That is more than the 2228224 that level 120 holds, so
  // 120 and 123 drop off the list, and less than the 8912896 of level 150, which becomes the
  // first.
  EXPECT_THAT(CurrentValues(p::kLevel), ElementsAre(150, 153, 156, 180, 183, 186));
}

// A picture of exactly a level's largest luma size (MaxLumaPs) keeps that level as the first on the list, and
// takes exactly that side for the other one's maximum at the level.
TEST_F(HevcParameterSet, EachLevelHoldsExactlyItsLargestPicture) {
  // The product of each row is its level's limit, such as 192 x 192 = 36864 for level 30 or 1280 x
  // 768 = 983040 for level 93. All sides are multiples of 64, so rounding up to whole blocks does
  // not push a picture over its limit.
  const struct {
    uint32_t width, height, level;
  } cases[] = {{192, 192, 30},  {384, 320, 60},    {640, 384, 63},   {960, 576, 90},
               {1280, 768, 93}, {2048, 1088, 120}, {4096, 2176, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // The round before left its own low level in force, which would refuse the next, larger
    // picture: at level 30 even 384 x 192 = 73728 samples are too many. Going back to the highest
    // level first lets both sides be set.
    ASSERT_EQ(Set(p::kLevel, UInt(186)), SarnParamResult::Ok);
    ASSERT_EQ(Set(p::kWidth, UInt(c.width)), SarnParamResult::Ok);
    ASSERT_EQ(Set(p::kHeight, UInt(c.height)), SarnParamResult::Ok);
    const std::vector<uint32_t> levels = CurrentValues(p::kLevel);
    // Stops the test here on an empty list, because front() on an empty vector is undefined.
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), c.level);
    ASSERT_EQ(Set(p::kLevel, UInt(c.level)), SarnParamResult::Ok);
    // With the height at c.height the division comes out even, so the maximum is exactly the row's
    // width. The cap is the declared maximum of this chip, which the last row just reaches.
    EXPECT_EQ(CurrentMaximum(p::kWidth), std::min(c.width, 4096u));
  }
}

// The static subset keeps the values its rules name and gives 0 for the others, field by field.
TEST_F(HevcParameterSet, StaticSubsetFieldsKeepOnlyTheirNamedValues) {
  using Field = uint32_t SarnHevcStaticSubset::*;
  // Each list of values ends with 0, so a parameter is back at its default before the next case
  // starts. The member pointer works here because the three fields share the type uint32_t.
  const struct {
    uint32_t id;
    Field field;
    std::vector<std::pair<uint32_t, uint32_t>> values;  // written, then as the subset holds it
  } cases[] = {
      {p::kHeaderInsertionMode, &SarnHevcStaticSubset::headerInsertionMode, {{1, 1}, {2, 2}, {0, 0}}},
      {p::kIntraRefreshMode, &SarnHevcStaticSubset::intraRefreshMode, {{1, 1}, {2, 2}, {0, 0}}},
      {p::kPreencodeMode, &SarnHevcStaticSubset::preencodeMode, {{1, 1}, {2, 2}, {4, 4}, {0, 0}}},
  };
  for (const auto& c : cases) {
    for (const auto& [written, held] : c.values) {
      ASSERT_EQ(Set(c.id, UInt(written)), SarnParamResult::Ok) << c.id << " = " << written;
      // The subset is fetched again for each value, as an earlier copy would still show the old
      // one. The member pointer applies to the static subset, since the dots before it bind more
      // tightly.
      EXPECT_EQ(Subsets().staticSubset.*c.field, held) << c.id << " = " << written;
    }
  }
}

// The static subset, field by field: with the list's defaults, and with every parameter that feeds it set away from its
// default (those that this engine allows; the ones limited to their default are left).
TEST_F(HevcParameterSet, TheStaticSubsetHoldsEachParameterInItsField) {
  using S = SarnHevcStaticSubset;
  // Pairs a field's name, for the failure message, with a function that reads it. Member pointers
  // would not fit in one array, because the fields have different types; the readers all return
  // uint32_t.
  struct Field {
    const char* name;
    uint32_t (*read)(const S&);
  };
// The lambda captures nothing and so converts to the plain function pointer in Field. The cast
// turns negative values into their 32-bit pattern, which is why an offset of -5 is expected as
// 0xFFFFFFFB and -3 as 0xFFFFFFFD further down.
#define FIELD(f)                                              \
  Field {                                                     \
    #f, [](const S& s) { return static_cast<uint32_t>(s.f); } \
  }
  const Field fields[] = {FIELD(tier),
                          FIELD(level),
                          FIELD(alignedWidth),
                          FIELD(alignedHeight),
                          FIELD(referencePictureLumaPitch),
                          FIELD(referencePictureChromaPitch),
                          FIELD(confirmanceWindowLeft),
                          FIELD(confirmanceWindowRight),
                          FIELD(confirmanceWindowTop),
                          FIELD(confirmanceWindowBottom),
                          FIELD(ctbSize),
                          FIELD(minimumCUSize),
                          FIELD(ampEnabled),
                          FIELD(strongIntraSmoothingEnabled),
                          FIELD(constrainedIntraPredEnabled),
                          FIELD(cbQpOffset),
                          FIELD(crQpOffset),
                          FIELD(loopFilterAcrossSlicesEnabled),
                          FIELD(deblockingFilterDisabled),
                          FIELD(betaOffsetDiv2),
                          FIELD(tcOffsetDiv2),
                          FIELD(log2ParallelMergeLevelMinus2),
                          FIELD(gopType),
                          FIELD(numGopsPerIdr),
                          FIELD(gopSize),
                          FIELD(gopSizeMin),
                          FIELD(gopSizeMax),
                          FIELD(headerInsertionMode),
                          FIELD(maxNumLtrFrames),
                          FIELD(ltrMode),
                          FIELD(maxNumTemporalLayers),
                          FIELD(maxNumSliceOutputs),
                          FIELD(intraRefreshMode),
                          FIELD(intraRefreshNumFrames),
                          FIELD(preencodeMode),
                          FIELD(preencodeChromaEnabled),
                          FIELD(twoPassSearchCenterMapMode),
                          FIELD(qpMapEnabled),
                          FIELD(saoDisabled),
                          FIELD(inputPictureFormat),
                          FIELD(inputColorSpace),
                          FIELD(inputColorIntegerRange),
                          FIELD(inputChromaLocation),
                          FIELD(inputColorPackingFormat),
                          FIELD(outputChromaLocation),
                          FIELD(outputColorIntegerRange)};
#undef FIELD
  // Goes by position: entry i belongs to fields[i], so a new field needs a value at the same place
  // in this list and in the second one. The default 1920 x 1088 is already a multiple of 64 both
  // ways, hence a window of 0, while the pitch rises to 2048, the next multiple of 256.
  const std::vector<uint32_t> defaults = {0, 186, 1920, 1088, 2048, 2048, 0, 0, 0, 0, 64, 8, 1, 0, 0, 0,
                                          0, 0,   0,    0,    0,    0,    0, 1, 0, 0, 16, 0, 0, 0, 1, 1,
                                          0, 8,   0,    0,    0,    0,    1, 0, 0, 0, 0,  0, 0, 0};
  // A list of the wrong length has to end the test here, as the loop below would otherwise read
  // past its end.
  ASSERT_EQ(defaults.size(), std::size(fields));
  // Has to be taken before the first write below, or it would no longer show the defaults.
  const SarnHevcStaticSubset fresh = Subsets().staticSubset;
  for (size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(fields[i].read(fresh), defaults[i]) << fields[i].name;
  for (const uint8_t byte : fresh.vui) ASSERT_EQ(byte, 0) << "the stored VUI starts cleared";

  // These pairs are parameter ids and values, not in the order of the fields. Written numbers can
  // differ from the ones held: a parallel merge level of 32 is log2 5, less 2, and so appears as
  // 3. The QP map is not written, so its field stays 0.
  const std::pair<uint32_t, SarnParameterValue> settings[] = {{p::kHeight, UInt(1080)},
                                                              {p::kWidth, UInt(1000)},
                                                              {4, UInt(1)},
                                                              {33, Bool(false)},
                                                              {34, Bool(true)},
                                                              {35, Bool(true)},
                                                              {64, Int(-5)},
                                                              {65, Int(7)},
                                                              {61, Bool(true)},
                                                              {60, Bool(true)},
                                                              {62, Int(-3)},
                                                              {63, Int(2)},
                                                              {36, UInt(32)},
                                                              {15, UInt(1)},
                                                              {16, UInt(3)},
                                                              {17, UInt(30)},
                                                              {18, UInt(5)},
                                                              {19, UInt(60)},
                                                              {20, UInt(2)},
                                                              {26, UInt(4)},
                                                              {132, UInt(1)},
                                                              {21, UInt(3)},
                                                              {31, UInt(2)},
                                                              {32, UInt(9)},
                                                              {9, UInt(4)},
                                                              {10, Bool(true)},
                                                              {125, UInt(15)},
                                                              {0, UInt(1)},
                                                              {116, UInt(1)},
                                                              {118, UInt(1)},
                                                              {120, UInt(1)},
                                                              {122, UInt(1)}};
  // Stops at the first refused write, since one missing setting would make the comparison of the
  // whole list below misleading.
  for (const auto& [id, value] : settings) ASSERT_EQ(Set(id, value), SarnParamResult::Ok) << "parameter " << id;
  // Width 1000 is 1024 aligned, 12 a side; 1080 rows are 1088, 4 a side. Input format 1 is packed as 4, a YUV
  // packing.
  const std::vector<uint32_t> set = {1, 186, 1024, 1088,       1024, 1024, 0, 12, 0,  4, 64, 8, 0, 1, 1, 0xFFFFFFFB,
                                     7, 1,   1,    0xFFFFFFFD, 2,    3,    1, 3,  30, 5, 60, 2, 4, 1, 3, 1,
                                     2, 9,   4,    1,          15,   0,    1, 4,  1,  1, 1,  4, 1, 1};
  // From its declaration on, this local list hides the fixture's parameter set of the same name,
  // so set[i] below is an expected value. Set and Subsets are members of the fixture and still
  // reach the parameter set.
  ASSERT_EQ(set.size(), std::size(fields));
  const SarnHevcStaticSubset changed = Subsets().staticSubset;
  for (size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(fields[i].read(changed), set[i]) << fields[i].name;
}

TEST_F(HevcParameterSet, RecordsFollowTheirRules) {
  ASSERT_EQ(Set(p::kHeight, UInt(1080)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kWidth, UInt(1000)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kInputPictureFormat, UInt(1)), SarnParamResult::Ok);
  // The subset stores the logarithm: 64 is 2 to the 6th, less 2, which gives the 4 expected below.
  ASSERT_EQ(Set(p::kParallelMergeLevel, UInt(64)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kParameter57, UInt(1)), SarnParamResult::Ok);
  // Moved off its default of 6, so that the check after parameter 57 returns to 0 can tell a kept
  // value from a reset one.
  ASSERT_EQ(Set(p::kParameter126, UInt(7)), SarnParamResult::Ok);
  // The subset keeps a flag and not the mode, so the 3 written here is expected as 1.
  ASSERT_EQ(Set(p::kQpMap, UInt(3)), SarnParamResult::Ok);
  SarnHevcParameterSubsets subsets = Subsets();
  EXPECT_EQ(subsets.staticSubset.qpMapEnabled, 1);
  EXPECT_EQ(subsets.staticSubset.alignedWidth, 1024u);
  EXPECT_EQ(subsets.staticSubset.referencePictureLumaPitch, 1024u);
  EXPECT_EQ(subsets.staticSubset.confirmanceWindowRight, 12u);
  EXPECT_EQ(subsets.staticSubset.confirmanceWindowBottom, 4u);
  EXPECT_EQ(subsets.staticSubset.log2ParallelMergeLevelMinus2, 4u);
  EXPECT_EQ(subsets.staticSubset.inputPictureFormat, 4u);
  EXPECT_EQ(subsets.staticSubset.inputColorPackingFormat, 4u);
  EXPECT_EQ(subsets.staticSubset.inputColorSpace, 1u);
  EXPECT_EQ(subsets.staticSubset.saoDisabled, 1);
  EXPECT_EQ(subsets.rateControlSessionInit.parameter57, 1u);
  EXPECT_EQ(subsets.rateControlSessionInit.parameter126, 7u);
  ASSERT_EQ(Set(p::kParameter57, UInt(0)), SarnParamResult::Ok);
  subsets = Subsets();
  EXPECT_EQ(subsets.rateControlSessionInit.parameter57, 0u);
  EXPECT_EQ(subsets.rateControlSessionInit.parameter126, 7u);  // left as it was

  // These return the size as written, 1000 x 1080, and not the aligned 1024 x 1088 that the static
  // subset holds.
  EXPECT_EQ(set.GetPictureWidth(), 1000u);
  EXPECT_EQ(set.GetPictureHeight(), 1080u);
  // The test writes no frame rate, so these are the defaults, a numerator of 30 over a denominator
  // of 1.
  EXPECT_EQ(set.GetFrameRateNumerator({}, 3), 30u);
  EXPECT_EQ(set.GetFrameRateDenominator({}, 3), 1u);
  // The width goes to a multiple of 64, the pitch to one of 256, and the window takes half the difference.
  ASSERT_EQ(Set(p::kWidth, UInt(330)), SarnParamResult::Ok);
  subsets = Subsets();
  EXPECT_EQ(subsets.staticSubset.alignedWidth, 384u);
  EXPECT_EQ(subsets.staticSubset.referencePictureLumaPitch, 512u);
  EXPECT_EQ(subsets.staticSubset.confirmanceWindowRight, 27u);
}

// The second generation with 8K encoding, without the full parameter range: the packed input formats' first extra
// one, the ten-bit depths and the larger sizes.
class HevcParameterSetOnTheSecondGeneration : public EncodeRig {
 protected:
  // The chip and the setting have to be in the options before Start, and the set is initialized
  // after it, because the declared lists depend on both.
  HevcParameterSetOnTheSecondGeneration() {
    options.chip = {142, 145};
    options.settings = {{Setting::SarnEnable8KEncoding, 1}};
    Start();
    EXPECT_EQ(set.Initialize(device()), Status::Ok);
  }
  // The tests on this fixture set no encode state and push nothing, so the ranges are what has to
  // be given back.
  ~HevcParameterSetOnTheSecondGeneration() override { set.DestroyRanges(device()); }

  // Reads the list as declared, in its declared order and before other parameters narrow it. The
  // id must have a range in bank 0, since the pointer is used without a check. Values are cut to
  // their low 32 bits, enough for the small numbers compared here.
  std::vector<uint32_t> Declared(uint32_t id) const {
    std::vector<uint32_t> values;
    for (const SarnVariant& value : set.FindRange(0, id)->GetDeclaredValues()) values.push_back(value.GetLow32());
    return values;
  }

  SarnHevcParameterSet set;
};

// The lists are compared in order as well as content. On the first chip the input formats were 0
// and 1 alone and the sample-adaptive offset could not be switched on; here format 4 joins them
// and 0 is allowed, and is the default, for its disabling parameter.
TEST_F(HevcParameterSetOnTheSecondGeneration, ItsListsTakeTheirSecondGenerationValues) {
  EXPECT_THAT(Declared(p::kInputPictureFormat), ElementsAre(0, 1, 4));
  EXPECT_THAT(Declared(p::kInputColorBitDepth), ElementsAre(0, 1));
  EXPECT_THAT(Declared(p::kOutputColorBitDepth), ElementsAre(0, 1));
  // The newer engines may apply the sample-adaptive offset, and do by default.
  EXPECT_THAT(Declared(p::kSaoDisabled), ElementsAre(1, 0));
  EXPECT_EQ(set.FindRange(0, p::kSaoDisabled)->GetCommitted().GetLow32(), 0u);
  // 8K encoding widens the picture and the slice sizes.
  const struct {
    // Against the first chip the width doubles from 4096, the height goes from 4096 to 4352, and
    // both slice sizes grow fourfold, from 2176 to 8704. The declared maxima are read, so the
    // current level and picture size do not lower them.
    uint32_t id, maximum;
  } sizes[] = {{p::kWidth, 8192}, {p::kHeight, 4352}, {p::kSliceSize, 8704}, {p::kParameter13, 8704}};
  for (const auto& c : sizes) EXPECT_EQ(set.FindRange(0, c.id)->GetDeclaredMaximum().GetLow32(), c.maximum) << c.id;
}

}  // namespace
}  // namespace zyl::test
