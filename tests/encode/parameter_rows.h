// A parameter list as its rows give it: kind, type, default, bounds or values in their declared order, whether it is
// static, and whether every temporal layer has its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "encode/framework/parameter_ids.h"
#include "encode/framework/parameter_set.h"

namespace zyl::test {

struct ParameterRow {
  uint32_t id;
  SarnRangeKind kind;
  SarnValueType type;
  int64_t byDefault;
  int64_t minimum, maximum;     // of a min-max range
  std::vector<int64_t> values;  // of a list, in order
  bool isStatic;
  bool perLayer;
};

inline int64_t ValueOf(const SarnVariant& value) {
  return value.GetType() == SarnValueType::Int ? static_cast<int32_t>(value.GetLow32())
                                               : static_cast<int64_t>(value.GetBits());
}

inline constexpr uint32_t kNoFixedParameter = UINT32_MAX;

// Every row is in the set as given, beside the one read-only parameter whose fixed value the chip decides (where the
// set has one), and the set has no parameter that the rows leave out.
inline void ExpectParameterRows(const SarnParameterSet& set, std::span<const ParameterRow> rows, uint32_t fixedId) {
  uint32_t found = 0;
  for (uint32_t id = 0; id < kCodecParameterIds; ++id) found += set.FindRange(0, id) != nullptr;
  EXPECT_EQ(found, rows.size() + (fixedId == kNoFixedParameter ? 0 : 1));
  if (fixedId == kNoFixedParameter) {
  } else if (const SarnParameterRange* pFixed = set.FindRange(0, fixedId)) {
    EXPECT_FALSE(pFixed->GetFlags().writable);
    EXPECT_EQ(pFixed->GetDeclaredMinimum().GetBits(), pFixed->GetCommitted().GetBits());
    EXPECT_EQ(pFixed->GetDeclaredMaximum().GetBits(), pFixed->GetCommitted().GetBits());
  } else {
    ADD_FAILURE() << "no parameter " << fixedId;
  }
  for (const ParameterRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "parameter " << row.id);
    const SarnParameterRange* pRange = set.FindRange(0, row.id);
    ASSERT_NE(pRange, nullptr);
    EXPECT_EQ(pRange->GetKind(), row.kind);
    EXPECT_EQ(pRange->GetType(), row.type);
    EXPECT_EQ(pRange->GetFlags().isStatic, row.isStatic);
    EXPECT_EQ(pRange->GetFlags().readable, row.kind != SarnRangeKind::Any);
    if (row.kind == SarnRangeKind::Any) continue;
    EXPECT_EQ(ValueOf(pRange->GetCommitted()), row.byDefault);
    if (row.kind == SarnRangeKind::MinMax) {
      EXPECT_EQ(ValueOf(pRange->GetDeclaredMinimum()), row.minimum);
      EXPECT_EQ(ValueOf(pRange->GetDeclaredMaximum()), row.maximum);
    } else {
      std::vector<int64_t> values;
      for (const SarnVariant& value : pRange->GetDeclaredValues()) values.push_back(ValueOf(value));
      EXPECT_EQ(values, row.values);
    }
    for (uint32_t bank = 1; bank < kParameterBanks; ++bank)
      EXPECT_EQ(set.FindRange(bank, row.id) != nullptr, row.perLayer) << "bank " << bank;
  }
}

}  // namespace zyl::test
