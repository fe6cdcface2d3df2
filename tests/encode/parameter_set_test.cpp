/*
 * Checks how a parameter set validates, commits and refuses values, using a small set made for the
 * purpose. ToySet stores ranges whose limits or lists are computed by the functions above it from
 * other parameters, so a change to one parameter is tested against those that depend on it. The
 * fixture builds a new set for each test and resets g_watchers, the global through which a test
 * steers the watcher functions and counts their calls. The last test covers SarnVariant alone.
 */
#include "encode/framework/parameter_set.h"

#include <gmock/gmock.h>

#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;

SarnParameterValue UInt(uint32_t value) { return SarnVariant::Of(value).GetRecord(); }
SarnParameterValue Int(int32_t value) { return SarnVariant::Of(value).GetRecord(); }
SarnParameterValue Bool(bool value) { return SarnVariant::Of(value).GetRecord(); }

namespace id {
// Ids 40 to 44 and 99 are left free: one test adds the first five as new dependants, another uses
// 99 as an unsupported parameter.
constexpr uint32_t kLimit = 1, kSigned = 2, kFlag = 3, kBoolBounds = 4, kList = 5, kFollowsLimit = 6;
constexpr uint32_t kWatcherA = 7, kWatcherB = 8, kWatcherC = 9, kWatched = 10, kHidden = 11, kFixed = 12;
constexpr uint32_t kSurface = 20, kSelector = 21, kLayered = 33, kOutput = 200;
}  // namespace id

// How often each watcher was asked about a change, and which one objects.
struct Watchers {
  // Global because a range function is a plain function that receives the range and no context of
  // the test's own. An index of -1 matches no watcher.
  std::array<int, 3> asked{};
  int objecting = -1;  // before a change
  int breaking = -1;   // after it
} g_watchers;

// The largest value follows another parameter's.
Status FollowLimit(const SarnParameterRange& range, bool committed, SarnVariant& maximum, SarnVariant&) {
  maximum.Set(range.GetSet().ReadForRange(range, committed, {id::kLimit}));
  return Status::Ok;
}

template <int Index>
Status Watch(const SarnParameterRange& range, bool committed, SarnVariant& maximum, SarnVariant&) {
  // The value is thrown away, but the read is needed: nothing else ties a watcher to the watched
  // parameter, and it is what makes the watcher a dependant.
  static_cast<void>(range.GetSet().ReadForRange(range, committed, {id::kWatched}));
  if (!committed) ++g_watchers.asked[Index];
  // A range is computed once for the values on trial and once for the committed ones, and a test
  // can make either pass refuse. Refusing means a maximum of 0, which shuts out a watcher only if
  // its value is above 0, so the tests set the watchers to 1 first.
  const bool refuses = committed ? g_watchers.breaking == Index : g_watchers.objecting == Index;
  maximum.Set(refuses ? 0u : 100u);
  return Status::Ok;
}

// Odd limits allow only the first two listed values.
Status ListFollowsLimit(const SarnParameterRange& range, bool committed, uint32_t& count,
                        std::span<SarnVariant> values) {
  const uint32_t limit = range.GetSet().ReadForRange(range, committed, {id::kLimit});
  // This has to come before the test for odd limits, since 77 is odd too. A limit of 11 allows two
  // values, a limit of 12 all four, and 77 reports success with none.
  if (limit == 77) {
    count = 0;
    return Status::Ok;
  }
  const auto declared = range.GetDeclaredValues();
  count = limit % 2 ? 2 : static_cast<uint32_t>(declared.size());
  std::copy_n(declared.begin(), count, values.begin());
  return Status::Ok;
}

class ToySet : public SarnParameterSet {
 public:
  bool IsOutputParameter(SarnParameterName name) const override { return name.id == id::kOutput; }
  uint32_t GetParameterBank(SarnParameterName name) override {
    // The selector is kept in bank 0 alone. Without the exception, a selector of 2 would send its
    // own lookup to bank 2, and it could not be set back.
    return name.id == id::kSelector ? 0 : GetCommittedIntValue({id::kSelector});
  }
  void Freeze() { SetInitialState(false); }

 protected:
  Status GenerateParameterList(Device&) override {
    const SarnRangeFlags fixed{.isStatic = true};
    const SarnRangeFlags free{};
    const SarnVariant u0 = SarnVariant::Of(0u);
    Add(SarnParameterRangeMinMax(*this, 0, {id::kLimit}, free, SarnVariant::Of(10u), u0, SarnVariant::Of(100u)));
    Add(SarnParameterRangeMinMax(*this, 0, {id::kSigned}, fixed, SarnVariant::Of(0), SarnVariant::Of(-6),
                                 SarnVariant::Of(6)));
    const SarnVariant flags[] = {SarnVariant::Of(true), SarnVariant::Of(false)};
    Add(SarnParameterRangeEnum(*this, 0, {id::kFlag}, free, SarnVariant::Of(false), flags));
    Add(SarnParameterRangeMinMax(*this, 0, {id::kBoolBounds}, free, SarnVariant::Of(false), SarnVariant::Of(false),
                                 SarnVariant::Of(true)));
    // The values are not in rising order: the first two are 0 and 1, so an odd limit shuts out
    // both 4 and 2.
    const SarnVariant list[] = {u0, SarnVariant::Of(1u), SarnVariant::Of(4u), SarnVariant::Of(2u)};
    Add(SarnParameterRangeEnum(*this, 0, {id::kList}, free, u0, list, &ListFollowsLimit));
    Add(SarnParameterRangeMinMax(*this, 0, {id::kFollowsLimit}, free, SarnVariant::Of(5u), u0, SarnVariant::Of(1000u),
                                 &FollowLimit));
    // The declared maximum is 0, so a watcher can take the value 1 only because Watch computes a
    // maximum of 100.
    Add(SarnParameterRangeMinMax(*this, 0, {id::kWatcherA}, free, u0, u0, u0, &Watch<0>));
    Add(SarnParameterRangeMinMax(*this, 0, {id::kWatcherB}, free, u0, u0, u0, &Watch<1>));
    Add(SarnParameterRangeMinMax(*this, 0, {id::kWatcherC}, free, u0, u0, u0, &Watch<2>));
    Add(SarnParameterRangeMinMax(*this, 0, {id::kWatched}, free, u0, u0, SarnVariant::Of(100u)));
    Add(SarnParameterRangeMinMax(*this, 0, {id::kHidden}, {.readable = false}, u0, u0, SarnVariant::Of(9u)));
    Add(SarnParameterRangeMinMax(*this, 0, {id::kFixed}, {.writable = false}, u0, u0, SarnVariant::Of(9u)));
    Add(SarnParameterRangeAny(*this, 0, {id::kSurface}));
    Add(SarnParameterRangeMinMax(*this, 0, {id::kSelector}, free, u0, u0, SarnVariant::Of(3u)));
    for (uint32_t bank = 0; bank < kParameterBanks; ++bank) {
      Add(SarnParameterRangeMinMax(*this, bank, {id::kLayered}, free, SarnVariant::Of(30u), SarnVariant::Of(1u),
                                   SarnVariant::Of(65535u)));
    }
    // The ranges are computed after all of them are stored, because a range function reads other
    // parameters: the watchers are added before the parameter they watch.
    for (uint32_t bank = 0; bank < kParameterBanks; ++bank) {
      for (uint32_t i = 0; i < kParameterIds; ++i) {
        // A range of booleans between bounds refuses every value, its default too.
        SarnParameterRange* pRange = FindRange(bank, i);
        if (pRange && i != id::kBoolBounds) ZYL_TRY(pRange->Refresh());
      }
    }
    return Status::Ok;
  }

 private:
  void Add(std::unique_ptr<SarnParameterRange> pRange) { ASSERT_TRUE(StoreRange(std::move(pRange))); }
};

class ParameterSet : public DeviceTest {
 protected:
  ParameterSet() {
    // The reset comes before Initialize, which computes the ranges and so already calls the
    // watcher functions.
    g_watchers = {};
    EXPECT_EQ(set.Initialize(device()), Status::Ok);
  }
  ~ParameterSet() override { set.DestroyRanges(device()); }

  uint32_t Get(uint32_t parameter) { return set.GetCommittedIntValue({parameter}); }
  SarnParamResult Set(uint32_t parameter, SarnParameterValue value) {
    return set.SetSARNParameter({parameter}, &value);
  }

  ToySet set;
};

TEST_F(ParameterSet, ValuesAreCheckedAgainstTheirKindAndType) {
  // The rows run in order on one set, so earlier ones count: the limit is 100 by the time the list
  // is tried, and an even limit allows 4. Values of the wrong type are refused even where the
  // number would fit, as with Int(50).
  const struct {
    uint32_t parameter;
    SarnParameterValue value;
    SarnParamResult expected;
  } cases[] = {
      {id::kLimit, UInt(100), SarnParamResult::Ok},       {id::kLimit, UInt(101), SarnParamResult::Refused},
      {id::kLimit, Int(50), SarnParamResult::Refused},    {id::kSigned, Int(-6), SarnParamResult::Ok},
      {id::kSigned, Int(-7), SarnParamResult::Refused},   {id::kFlag, Bool(true), SarnParamResult::Ok},
      {id::kFlag, UInt(1), SarnParamResult::Refused},     {id::kBoolBounds, Bool(false), SarnParamResult::Refused},
      {id::kList, UInt(4), SarnParamResult::Ok},          {id::kList, UInt(3), SarnParamResult::Refused},
      {id::kFixed, UInt(1), SarnParamResult::NotAllowed}, {99, UInt(1), SarnParamResult::NotSupported},
  };
  for (const auto& c : cases) {
    // Parameter 99 does not exist and has no value to read, so the limit stands in for it.
    const uint32_t before = Get(c.parameter == 99 ? id::kLimit : c.parameter);
    EXPECT_EQ(Set(c.parameter, c.value), c.expected) << c.parameter << " " << c.value.value;
    if (c.expected != SarnParamResult::Ok && c.parameter != 99) {
      EXPECT_EQ(Get(c.parameter), before);
      // A refused value must not linger as the pending one, or it would take part in later checks.
      EXPECT_TRUE(set.FindRange(0, c.parameter)->GetPending().Equals(set.FindRange(0, c.parameter)->GetCommitted()));
    }
  }
  EXPECT_EQ(set.SetSARNParameter({id::kLimit}, nullptr), SarnParamResult::Refused);

  SarnVariant surface(SarnValueType::Surface, 0x1234);
  EXPECT_EQ(Set(id::kSurface, surface.GetRecord()), SarnParamResult::Ok);
  SarnParameterValue out{};
  EXPECT_EQ(set.GetSARNParameter({id::kSurface}, &out), SarnParamResult::NotAllowed);
  EXPECT_EQ(set.GetSARNParameter({id::kHidden}, &out), SarnParamResult::NotAllowed);
  EXPECT_EQ(set.GetSARNParameter({id::kSigned}, &out), SarnParamResult::Ok);
  EXPECT_EQ(out.type, SarnValueType::Int);
  EXPECT_EQ(static_cast<int32_t>(out.value), -6);
}

TEST_F(ParameterSet, StaticParametersFreezeWithTheEncodeState) {
  EXPECT_EQ(Set(id::kSigned, Int(3)), SarnParamResult::Ok);
  set.Freeze();
  EXPECT_EQ(Set(id::kSigned, Int(4)), SarnParamResult::NotAllowed);
  EXPECT_EQ(static_cast<int32_t>(Get(id::kSigned)), 3);
  EXPECT_EQ(Set(id::kLimit, UInt(20)), SarnParamResult::Ok);
}

TEST_F(ParameterSet, RangeQueriesFitTheKind) {
  SarnParameterValue maximum{}, minimum{};
  EXPECT_EQ(set.GetParameterRangeMinMax({id::kLimit}, true, maximum, minimum), SarnParamResult::Ok);
  EXPECT_EQ(maximum.value, 100u);
  EXPECT_EQ(set.GetParameterRangeMinMax({id::kFlag}, true, maximum, minimum), SarnParamResult::NotAllowed);
  uint32_t count = 0;
  EXPECT_EQ(set.GetParameterRangeValues({id::kLimit}, true, count, nullptr), SarnParamResult::NotAllowed);
  EXPECT_EQ(set.GetParameterRangeValues({id::kList}, true, count, nullptr), SarnParamResult::Ok);
  EXPECT_EQ(count, 4u);
  std::array<SarnParameterValue, 4> values{};
  // On input the count is the room in the array. Two values are written, and the third place keeps
  // its 0 where the list's own third value would be 4.
  count = 2;
  EXPECT_EQ(set.GetParameterRangeValues({id::kList}, true, count, values.data()), SarnParamResult::Ok);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(values[1].value, 1u);
  EXPECT_EQ(values[2].value, 0u);
  // Neither query asks whether the application may read the value.
  EXPECT_EQ(set.GetParameterRangeMinMax({id::kHidden}, false, maximum, minimum), SarnParamResult::Ok);
}

TEST_F(ParameterSet, AChangeIsTestedAgainstItsDependantsFirst) {
  // The dependant's committed 5 must stay within the limit.
  EXPECT_EQ(Set(id::kLimit, UInt(4)), SarnParamResult::Refused);
  EXPECT_EQ(Get(id::kLimit), 10u);
  EXPECT_EQ(Set(id::kFollowsLimit, UInt(11)), SarnParamResult::Refused);
  // The limit has to rise before the value that follows it. Both reach 60, as the bound itself is
  // allowed.
  EXPECT_EQ(Set(id::kLimit, UInt(60)), SarnParamResult::Ok);
  EXPECT_EQ(Set(id::kFollowsLimit, UInt(60)), SarnParamResult::Ok);
  SarnParameterValue maximum{}, minimum{};
  ASSERT_EQ(set.GetParameterRangeMinMax({id::kFollowsLimit}, false, maximum, minimum), SarnParamResult::Ok);
  EXPECT_EQ(maximum.value, 60u);
  // With true the query gives the declared bounds and with false the computed ones, so the maximum
  // is 1000 here and 60 above.
  ASSERT_EQ(set.GetParameterRangeMinMax({id::kFollowsLimit}, true, maximum, minimum), SarnParamResult::Ok);
  EXPECT_EQ(maximum.value, 1000u);
}

TEST_F(ParameterSet, AListThatComputesNoValuesKeepsItsPreviousOne) {
  EXPECT_EQ(Set(id::kLimit, UInt(11)), SarnParamResult::Ok);  // only {0, 1} now
  EXPECT_EQ(Set(id::kList, UInt(4)), SarnParamResult::Refused);
  EXPECT_EQ(Set(id::kList, UInt(1)), SarnParamResult::Ok);
  // The list objects to an odd limit only while its value is one of the last two; no list accepts anything.
  EXPECT_EQ(Set(id::kLimit, UInt(77)), SarnParamResult::Ok);
  // The limit of 77 computed no values, so the list from limit 11, which is 0 and 1, still holds
  // and refuses 4.
  EXPECT_EQ(Set(id::kList, UInt(4)), SarnParamResult::Refused);
  EXPECT_EQ(Set(id::kLimit, UInt(12)), SarnParamResult::Ok);
  EXPECT_EQ(Set(id::kList, UInt(4)), SarnParamResult::Ok);
  // The list now stands at 4, which an odd limit would shut out, so the limit stays at 12.
  EXPECT_EQ(Set(id::kLimit, UInt(13)), SarnParamResult::Refused);
}

TEST_F(ParameterSet, TheFirstObjectionStopsTheChange) {
  for (uint32_t watcher : {id::kWatcherA, id::kWatcherB, id::kWatcherC})
    ASSERT_EQ(Set(watcher, UInt(1)), SarnParamResult::Ok);
  g_watchers.objecting = 1;
  g_watchers.asked = {};
  EXPECT_EQ(Set(id::kWatched, UInt(1)), SarnParamResult::Refused);
  // The second watcher objects, so the third is not asked. The accepted change below asks all
  // three once more, which gives 2, 2 and 1.
  EXPECT_THAT(g_watchers.asked, ElementsAre(1, 1, 0));
  EXPECT_EQ(Get(id::kWatched), 0u);
  g_watchers.objecting = -1;
  EXPECT_EQ(Set(id::kWatched, UInt(1)), SarnParamResult::Ok);
  EXPECT_THAT(g_watchers.asked, ElementsAre(2, 2, 1));
}

TEST_F(ParameterSet, ACommittedValueThatLeavesItsNewRangeIsReportedOnceAndTheChangeStands) {
  ASSERT_EQ(Set(id::kWatcherA, UInt(1)), SarnParamResult::Ok);
  // The trial pass lets the change through, and the first watcher's maximum drops to 0 only once
  // the change is committed. It is too late to refuse then: the new value stays, and so does the
  // watcher's 1.
  g_watchers.breaking = 0;
  ExpectAssertion("Data consistency is broken.");
  EXPECT_EQ(Set(id::kWatched, UInt(2)), SarnParamResult::Ok);
  EXPECT_EQ(Get(id::kWatched), 2u);
  EXPECT_EQ(Get(id::kWatcherA), 1u);
}

TEST_F(ParameterSet, TheSelectorAddressesTheLayerBanks) {
  EXPECT_EQ(Set(id::kSelector, UInt(2)), SarnParamResult::Ok);
  EXPECT_EQ(Set(id::kLayered, UInt(60)), SarnParamResult::Ok);
  // The limit exists in bank 0 alone, so it is unsupported while the selector points to bank 2.
  // The layered parameter exists in each bank, and its 60 went to bank 2, while bank 0 keeps the
  // default 30.
  EXPECT_EQ(Set(id::kLimit, UInt(20)), SarnParamResult::NotSupported);
  EXPECT_FALSE(set.HasParameter({id::kLimit}));
  EXPECT_EQ(Set(id::kSelector, UInt(0)), SarnParamResult::Ok);
  EXPECT_EQ(set.GetIntValue(true, {id::kLayered}, 2), 60u);
  EXPECT_EQ(set.GetIntValue(true, {id::kLayered}, 0), 30u);
}

TEST_F(ParameterSet, DependenciesOutsideTheTableAreRefused) {
  ExpectAssertion("temporal layer index exceeds limit.");
  // The selector's values run from 0 to 3, and bank 4 is refused as the first one past them.
  EXPECT_EQ(set.RegisterParameterDependency({id::kLimit}, 4, {id::kList}, 0), Status::InvalidArgument);
  ExpectAssertion("Internally query an unsupported parameter.");
  EXPECT_EQ(set.RegisterParameterDependency({300}, 0, {id::kList}, 0), Status::InvalidArgument);
  EXPECT_FALSE(set.HasParameter({300}));
  ExpectAssertion("temporal layer index exceeds limit.");
  EXPECT_EQ(set.GetParameter(true, {id::kLimit}, 4).GetBits(), 0u);
  ExpectAssertion("ATTENTION: Output parameters");
  SarnParameterValue out{};
  EXPECT_EQ(set.GetSARNParameter({id::kOutput}, &out), SarnParamResult::NotSupported);
}

TEST_F(ParameterSet, DependantListsGrowByFourAndKeepEachOnce) {
  for (uint32_t dependant = 40; dependant < 45; ++dependant) {
    ASSERT_TRUE(set.StoreRange(SarnParameterRangeMinMax(set, 0, {dependant}, {}, SarnVariant::Of(0u),
                                                        SarnVariant::Of(0u), SarnVariant::Of(1u))));
    EXPECT_EQ(set.RegisterParameterDependency({id::kWatched}, 0, {dependant}, 0), Status::Ok);
    EXPECT_EQ(set.RegisterParameterDependency({id::kWatched}, 0, {dependant}, 0), Status::Ok);
  }
  // Registering a pair twice succeeds but adds it once; otherwise the list would hold 3 + 10
  // entries. The three watchers fit into the first four places, the second new dependant makes the
  // list grow to eight, and the fifth fills it.
  const SarnParameterDependencyTableEntry& entry = *set.FindDependencies(0, id::kWatched);
  EXPECT_EQ(entry.GetDependants().size(), 8u);  // three watchers and five more
  EXPECT_EQ(entry.GetCapacity(), 8u);
}

TEST(SarnVariant, ReportsMismatchedTypesAndStoresAnyway) {
  SarnVariant value(SarnValueType::UInt);
  value.Assign(SarnVariant::Of(-1));  // refused: another type
  EXPECT_EQ(value.GetLow32(), 0u);
  // Unlike Assign, Set stores a value of another type, and the variant reads 1 afterwards.
  value.Set(true);  // stored: the byte alone
  EXPECT_EQ(value.GetLow32(), 1u);
  EXPECT_TRUE(SarnVariant::Of(7u).Equals(SarnVariant::Of(7u)));
  // The numbers are equal, but one is unsigned and the other signed, and the type takes part in
  // the comparison.
  EXPECT_FALSE(SarnVariant::Of(7u).Equals(SarnVariant::Of(7)));
}

}  // namespace
}  // namespace zyl::test
