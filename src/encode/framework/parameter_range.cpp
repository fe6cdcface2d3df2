#include "encode/framework/parameter_range.h"

#include <algorithm>

#include "encode/framework/parameter_set.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

// The reports name the kind, as the application's logs know it.
ReportSite KindSite(SarnRangeKind kind, const char* minMax, const char* list, uint32_t line) {
  return {kind == SarnRangeKind::MinMax ? minMax : list, __FILE__, line};
}

}  // namespace

void SarnVariant::Assign(const SarnVariant& other) {
  if (!ZYL_CHECK(other.GetType() == GetType(), "parameter type mismatch")) return;
  m_record.value = other.m_record.value;
  m_record.reserved2 = other.m_record.reserved2;
}

void SarnVariant::Set(bool value) {
  ZYL_CHECK(GetType() == SarnValueType::Bool, "suspecious parameter assignment");
  m_record.value = (m_record.value & ~uint64_t{0xFF}) | uint64_t{value};
}

void SarnVariant::Set(int32_t value) {
  ZYL_CHECK(GetType() == SarnValueType::Int, "suspecious parameter assignment");
  m_record.value = (m_record.value & ~uint64_t{0xFFFFFFFF}) | static_cast<uint32_t>(value);
}

void SarnVariant::Set(uint32_t value) {
  ZYL_CHECK(GetType() == SarnValueType::UInt, "suspecious parameter assignment");
  m_record.value = (m_record.value & ~uint64_t{0xFFFFFFFF}) | value;
}

Surface* SarnVariant::AsSurface() const {
  ZYL_CHECK(GetType() == SarnValueType::Surface, "suspecious parameter convertion");
  return reinterpret_cast<Surface*>(static_cast<uintptr_t>(m_record.value));
}

void* SarnVariant::AsPointer() const {
  ZYL_CHECK(GetType() == SarnValueType::Pointer, "suspecious parameter convertion");
  return reinterpret_cast<void*>(static_cast<uintptr_t>(m_record.value));
}

bool SarnVariant::Equals(const SarnVariant& other) const {
  if (GetType() != other.GetType()) return false;
  switch (GetType()) {
    case SarnValueType::Bool:
    case SarnValueType::Int:
    case SarnValueType::UInt: return GetLow32() == other.GetLow32();
    case SarnValueType::Surface:
    case SarnValueType::Pointer: return GetBits() == other.GetBits();
  }
  return false;
}

Status VerifyRange(const SarnVariant& value, const SarnVariant& minimum, const SarnVariant& maximum) {
  ZYL_CHECK(value.GetType() == minimum.GetType() && value.GetType() == maximum.GetType(), "Type mismatch.");
  switch (value.GetType()) {
    case SarnValueType::Int: {
      const auto v = static_cast<int32_t>(value.GetLow32());
      return static_cast<int32_t>(minimum.GetLow32()) <= v && v <= static_cast<int32_t>(maximum.GetLow32())
                 ? Status::Ok
                 : Status::InvalidArgument;
    }
    case SarnValueType::UInt:
      return minimum.GetLow32() <= value.GetLow32() && value.GetLow32() <= maximum.GetLow32() ? Status::Ok
                                                                                              : Status::InvalidArgument;
    case SarnValueType::Surface:
    case SarnValueType::Pointer:
      return minimum.GetBits() <= value.GetBits() && value.GetBits() <= maximum.GetBits() ? Status::Ok
                                                                                          : Status::InvalidArgument;
    case SarnValueType::Bool: break;
  }
  return Status::InvalidArgument;
}

SarnParameterRange::SarnParameterRange(SarnRangeKind kind, SarnParameterSet& set, uint32_t bank, SarnParameterName name,
                                       SarnRangeFlags flags, SarnVariant initial)
    : m_kind(kind), m_set(set), m_bank(bank), m_name(name), m_flags(flags), m_committed(initial), m_pending(initial) {}

void SarnParameterRange::SetMinMax(SarnVariant minimum, SarnVariant maximum, SarnMinMaxBounds pBounds) {
  m_currentMin = m_declaredMin = minimum;
  m_currentMax = m_declaredMax = maximum;
  m_pMinMaxBounds = pBounds;
}

void SarnParameterRange::SetValues(std::span<const SarnVariant> values, SarnEnumBounds pBounds) {
  if (values.size() > kMaxNumEnumRangeValues) {
    ReportAssertion({"SarnParameterRangeEnum::SarnParameterRangeEnum", __FILE__, __LINE__},
                    "Number of range values exceeds limit. Need to increase MaxNumEnumRangeValues.");
    values = values.first(kMaxNumEnumRangeValues);
  }
  std::ranges::copy(values, m_declared.begin());
  std::ranges::copy(values, m_current.begin());
  m_declaredCount = m_currentCount = static_cast<uint32_t>(values.size());
  m_pEnumBounds = pBounds;
}

Status SarnParameterRange::CalculateRange(bool committed, SarnVariant& maximum, SarnVariant& minimum) const {
  return m_pMinMaxBounds ? m_pMinMaxBounds(*this, committed, maximum, minimum) : Status::Ok;
}

Status SarnParameterRange::CalculateRange(bool committed, uint32_t& count, std::span<SarnVariant> values) const {
  if (!m_pEnumBounds) {
    count = 0;
    return Status::Ok;
  }
  return m_pEnumBounds(*this, committed, count, values);
}

// The current bounds or list from the committed values of the parameters they follow.
Status SarnParameterRange::RecomputeFromCommitted() {
  if (m_kind == SarnRangeKind::MinMax) return CalculateRange(true, m_currentMax, m_currentMin);
  if (m_kind == SarnRangeKind::Enum) {
    std::array<SarnVariant, kMaxNumEnumRangeValues> values;
    values.fill(SarnVariant(GetType()));
    uint32_t count = kMaxNumEnumRangeValues;
    ZYL_TRY(CalculateRange(true, count, values));
    // No value at all keeps the list that was.
    if (count > 0) {
      m_currentCount = std::min(count, kMaxNumEnumRangeValues);
      std::copy_n(values.begin(), m_currentCount, m_current.begin());
    }
  }
  return Status::Ok;
}

Status SarnParameterRange::Refresh() {
  if (m_kind == SarnRangeKind::Any) return Status::Ok;
  ZYL_TRY(RecomputeFromCommitted());
  return VerifyValue(m_committed);
}

SarnParamResult SarnParameterRange::SetValue(const SarnParameterValue* pRecord) {
  if (!pRecord || pRecord->type != m_pending.GetType()) return SarnParamResult::Refused;
  m_pending = SarnVariant::FromRecord(*pRecord);
  if (m_set.IgnoresUnchangedWrites() && m_pending.GetType() != SarnValueType::Surface &&
      m_pending.Equals(m_committed)) {
    return SarnParamResult::Ok;
  }
  if (m_set.NotifyParameterChanging(m_name, m_bank) == Status::Ok && VerifyValue(m_pending) == Status::Ok) {
    m_committed.Assign(m_pending);
    m_set.NotifyParameterChanged(m_name, m_bank);
    return SarnParamResult::Ok;
  }
  m_pending.Assign(m_committed);
  return SarnParamResult::Refused;
}

Status SarnParameterRange::GetRangeMinMax(bool declared, SarnParameterValue& maximum,
                                          SarnParameterValue& minimum) const {
  if (m_kind != SarnRangeKind::MinMax) return Status::NotSupported;
  maximum = (declared ? m_declaredMax : m_currentMax).GetRecord();
  minimum = (declared ? m_declaredMin : m_currentMin).GetRecord();
  return Status::Ok;
}

Status SarnParameterRange::GetRangeValues(bool declared, uint32_t& count, SarnParameterValue* pRecords) const {
  if (m_kind != SarnRangeKind::Enum) return Status::NotSupported;
  const std::span<const SarnVariant> values = declared ? GetDeclaredValues() : GetCurrentValues();
  if (!pRecords) {
    count = static_cast<uint32_t>(values.size());
    return Status::Ok;
  }
  count = std::min(count, static_cast<uint32_t>(values.size()));
  for (uint32_t i = 0; i < count; ++i) pRecords[i] = values[i].GetRecord();
  return Status::Ok;
}

Status SarnParameterRange::NotifyParameterChanging(SarnParameterName, uint32_t) {
  if (m_kind == SarnRangeKind::MinMax) {
    SarnVariant maximum(GetType());
    SarnVariant minimum(GetType());
    ZYL_TRY(CalculateRange(false, maximum, minimum));
    return VerifyRange(m_committed, minimum, maximum);
  }
  if (m_kind == SarnRangeKind::Enum) {
    std::array<SarnVariant, kMaxNumEnumRangeValues> values;
    values.fill(SarnVariant(GetType()));
    uint32_t count = kMaxNumEnumRangeValues;
    ZYL_TRY(CalculateRange(false, count, values));
    if (count == 0) return Status::Ok;
    const auto proposed = std::span(values).first(std::min(count, kMaxNumEnumRangeValues));
    return std::ranges::any_of(proposed, [&](const SarnVariant& v) { return v.Equals(m_committed); })
               ? Status::Ok
               : Status::InvalidArgument;
  }
  return Status::Ok;
}

Status SarnParameterRange::NotifyParameterChanged(SarnParameterName, uint32_t) {
  if (m_kind == SarnRangeKind::Any) return Status::Ok;
  ZYL_TRY(RecomputeFromCommitted());
  if (VerifyValue(m_committed) != Status::Ok) {
    ReportAssertion(KindSite(m_kind, "SarnParameterRangeMinMax::NotifyParameterChanged",
                             "SarnParameterRangeEnum::NotifyParameterChanged", __LINE__),
                    "The existing committed value failed the range check after a parameter changed. Data consistency "
                    "is broken.");
  }
  return Status::Ok;
}

Status SarnParameterRange::VerifyValue(const SarnVariant& value) const {
  switch (m_kind) {
    case SarnRangeKind::MinMax: return VerifyRange(value, m_currentMin, m_currentMax);
    case SarnRangeKind::Enum:
      return std::ranges::any_of(GetCurrentValues(), [&](const SarnVariant& v) { return v.Equals(value); })
                 ? Status::Ok
                 : Status::InvalidArgument;
    case SarnRangeKind::Any: break;
  }
  return Status::Ok;
}

std::unique_ptr<SarnParameterRange> SarnParameterRangeMinMax(SarnParameterSet& set, uint32_t bank,
                                                             SarnParameterName name, SarnRangeFlags flags,
                                                             SarnVariant initial, SarnVariant minimum,
                                                             SarnVariant maximum, SarnMinMaxBounds pBounds) {
  auto pRange = Make<SarnParameterRange>(SarnRangeKind::MinMax, set, bank, name, flags, initial);
  if (pRange) pRange->SetMinMax(minimum, maximum, pBounds);
  return pRange;
}

std::unique_ptr<SarnParameterRange> SarnParameterRangeEnum(SarnParameterSet& set, uint32_t bank, SarnParameterName name,
                                                           SarnRangeFlags flags, SarnVariant initial,
                                                           std::span<const SarnVariant> values,
                                                           SarnEnumBounds pBounds) {
  auto pRange = Make<SarnParameterRange>(SarnRangeKind::Enum, set, bank, name, flags, initial);
  if (pRange) pRange->SetValues(values, pBounds);
  return pRange;
}

std::unique_ptr<SarnParameterRange> SarnParameterRangeAny(SarnParameterSet& set, uint32_t /*bank*/,
                                                          SarnParameterName name) {
  // Surfaces belong to one picture, never to a temporal layer.
  return Make<SarnParameterRange>(SarnRangeKind::Any, set, 0, name,
                                  SarnRangeFlags{.isStatic = false, .readable = false, .writable = true},
                                  SarnVariant(SarnValueType::Surface));
}

}  // namespace zyl
