#include "encode/framework/hevc_parameter_set.h"

#include "encode/encode_rig.h"
#include "encode/framework/parameter_ids.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
namespace p = hevc_param;

SarnParameterValue UInt(uint32_t value) { return SarnVariant::Of(value).GetRecord(); }
SarnParameterValue Bool(bool value) { return SarnVariant::Of(value).GetRecord(); }

class RecordingHevcNode final : public SarnPipelineNode {
 public:
  void Connect(SarnPipelineNode*) override {}
  Status PushTask(Device&, SarnTaskPtr& pTask) override {
    const auto& packer = static_cast<const FakePacker<SarnHevcCommandPacker>&>(*pTask->GetCommandPacker());
    std::vector<uint32_t> ids = packer.PackageIds();
    ids.erase(ids.begin());
    packages.push_back(ids);
    auto& task = dynamic_cast<SarnHevcTaskBase&>(*pTask);
    subsets.push_back(task.GetPresentSubsets());
    seiModes.push_back(task.GetSeiParam().firstBlockMode);
    return Status::Ok;
  }
  Status Flush(Device&) override { return Status::Ok; }
  Status Purge(Device&) override { return Status::Ok; }
  void Release(Device&) override {}

  std::vector<std::vector<uint32_t>> packages;
  std::vector<uint32_t> subsets;
  std::vector<uint32_t> seiModes;
};

class HevcParameterSet : public EncodeRig {
 protected:
  HevcParameterSet() {
    Start();
    EXPECT_EQ(set.Initialize(device()), Status::Ok);
  }
  ~HevcParameterSet() override {
    set.Release(device());
    set.DestroyRanges(device());
  }

  SarnParamResult Set(uint32_t id, SarnParameterValue value) {
    return set.SetSARNParameter(SarnHevcParameterName(id), &value);
  }
  SarnHevcParameterSubsets Subsets() {
    SarnHevcParameterSubsets subsets{};
    set.GetParameterSubsets(&subsets);
    return subsets;
  }
  std::vector<uint32_t> CurrentValues(uint32_t id) {
    std::array<SarnParameterValue, 16> records{};
    uint32_t count = records.size();
    EXPECT_EQ(set.GetParameterRangeValues(SarnHevcParameterName(id), false, count, records.data()),
              SarnParamResult::Ok);
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count; ++i) values.push_back(static_cast<uint32_t>(records[i].value));
    return values;
  }
  uint32_t CurrentMaximum(uint32_t id) {
    SarnParameterValue maximum{}, minimum{};
    EXPECT_EQ(set.GetParameterRangeMinMax(SarnHevcParameterName(id), false, maximum, minimum), SarnParamResult::Ok);
    return static_cast<uint32_t>(maximum.value);
  }

  Status Push() { return PushThrough(device(), pool, set); }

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
  EXPECT_EQ(next.subsets[0], subset_bit::kPreAnalysisPerPicture | subset_bit::kEncodeParam);
  EXPECT_EQ(next.seiModes[0], 0u);
  set.GetSeiParam().firstBlockMode = 2;
  ASSERT_EQ(Push(), Status::Ok);
  EXPECT_THAT(next.packages[1], IsEmpty());
  EXPECT_EQ(next.subsets[1], 0u);
  EXPECT_EQ(next.seiModes[1], 2u);
  EXPECT_EQ(FakeHevcPacker::lastCodecTools.log2MinCuSizeMinus3, 0u);
  EXPECT_EQ(FakeHevcPacker::lastCodecTools.log2ParallelMergeLevelMinus2, 0u);
  EXPECT_EQ(FakeHevcPacker::lastCodecTools.fiveMinusMaxNumMergeCand, 0u);
}

TEST_F(HevcParameterSet, TheListHasItsVocabularyAndTheFirstGenerationsLimits) {
  uint32_t ids = 0, ranges = 0;
  for (uint32_t id = 0; id < kCodecParameterIds; ++id) {
    ids += set.FindRange(0, id) != nullptr;
    for (uint32_t bank = 0; bank < kParameterBanks; ++bank) ranges += set.FindRange(bank, id) != nullptr;
  }
  EXPECT_EQ(ids, 123u);
  EXPECT_EQ(ranges, 168u);
  EXPECT_THAT(CurrentValues(p::kLevel), ElementsAre(120, 123, 150, 153, 156, 180, 183, 186));
  EXPECT_EQ(CurrentMaximum(p::kSliceSize), 2176u);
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
  for (const auto& c : cases) EXPECT_EQ(Set(c.id, c.value), c.expected) << c.id;
}

TEST_F(HevcParameterSet, SizesAndLevelsFollowEachOther) {
  ASSERT_EQ(Set(p::kLevel, UInt(93)), SarnParamResult::Refused);  // 1920 x 1088 is too large for it
  ASSERT_EQ(Set(p::kWidth, UInt(800)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kLevel, UInt(93)), SarnParamResult::Ok);
  EXPECT_EQ(CurrentMaximum(p::kWidth), 903u);
  ASSERT_EQ(Set(p::kLevel, UInt(186)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kWidth, UInt(3840)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kHeight, UInt(2160)), SarnParamResult::Ok);
  EXPECT_THAT(CurrentValues(p::kLevel), ElementsAre(150, 153, 156, 180, 183, 186));
}

TEST_F(HevcParameterSet, RecordsFollowTheirRules) {
  ASSERT_EQ(Set(p::kHeight, UInt(1080)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kWidth, UInt(1000)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kInputPictureFormat, UInt(1)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kParallelMergeLevel, UInt(64)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kParameter57, UInt(1)), SarnParamResult::Ok);
  ASSERT_EQ(Set(p::kParameter126, UInt(7)), SarnParamResult::Ok);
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

  EXPECT_EQ(set.GetPictureWidth(), 1000u);
  EXPECT_EQ(set.GetPictureHeight(), 1080u);
  EXPECT_EQ(set.GetFrameRateNumerator({}, 3), 30u);
  EXPECT_EQ(set.GetFrameRateDenominator({}, 3), 1u);
}

}  // namespace
}  // namespace zyl::test
