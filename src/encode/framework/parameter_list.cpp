#include "encode/framework/parameter_list.h"

#include <string>

#include "runtime/check.h"

namespace zyl {
namespace {

SarnVariant ValueOf(SarnRowKind kind, uint32_t bits) {
  switch (kind) {
    case SarnRowKind::SignedMinMax: return SarnVariant::Of(static_cast<int32_t>(bits));
    case SarnRowKind::BoolList: return SarnVariant::Of(bits != 0);
    case SarnRowKind::Surface: return SarnVariant(SarnValueType::Surface);
    case SarnRowKind::UnsignedMinMax:
    case SarnRowKind::UnsignedList: break;
  }
  return SarnVariant::Of(bits);
}

std::unique_ptr<SarnParameterRange> MakeRange(SarnParameterSet& set, const SarnParameterRow& row, uint32_t bank) {
  const SarnRangeFlags flags{.isStatic = row.isStatic, .readable = true, .writable = row.writable};
  const SarnParameterName name{row.id};
  switch (row.kind) {
    case SarnRowKind::UnsignedMinMax:
    case SarnRowKind::SignedMinMax:
      return SarnParameterRangeMinMax(set, bank, name, flags, ValueOf(row.kind, row.initial),
                                      ValueOf(row.kind, row.minimum), ValueOf(row.kind, row.maximum),
                                      row.pMinMaxBounds);
    case SarnRowKind::UnsignedList:
    case SarnRowKind::BoolList: {
      std::array<SarnVariant, kMaxNumEnumRangeValues + 1> values;
      const size_t count = std::min(row.values.size(), values.size());
      for (size_t i = 0; i < count; ++i) values[i] = ValueOf(row.kind, row.values[i]);
      return SarnParameterRangeEnum(set, bank, name, flags, ValueOf(row.kind, row.initial),
                                    std::span(values).first(count), row.pEnumBounds);
    }
    case SarnRowKind::Surface: return SarnParameterRangeAny(set, bank, name);
  }
  return nullptr;
}

}  // namespace

Status BuildParameterList(SarnParameterSet& set, const std::vector<SarnParameterRow>& rows, const char* setName,
                          uint32_t idCount) {
  const std::string site = std::string(setName) + "::GenerateParameterList";
  for (const SarnParameterRow& row : rows) {
    for (uint32_t bank = 0; bank < (row.banked ? kParameterBanks : 1); ++bank) {
      if (set.FindRange(bank, row.id)) {
        ReportAssertion({site.c_str(), __FILE__, __LINE__}, "Duplicated parameter values are found.");
      }
      std::unique_ptr<SarnParameterRange> pRange = MakeRange(set, row, bank);
      if (!pRange || !set.StoreRange(std::move(pRange))) return Status::OutOfMemory;
    }
  }
  // The derived ranges compute their first bounds here, from the defaults they follow.
  for (uint32_t bank = 0; bank < kParameterBanks; ++bank) {
    for (uint32_t id = 0; id < idCount; ++id) {
      if (SarnParameterRange* pRange = set.FindRange(bank, id)) ZYL_TRY(pRange->Refresh());
    }
  }
  return Status::Ok;
}

}  // namespace zyl
