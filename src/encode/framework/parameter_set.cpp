#include "encode/framework/parameter_set.h"

#include <algorithm>

#include "runtime/check.h"

namespace zyl {
namespace {

constexpr char kOutputParameter[] =
    "ATTENTION: Output parameters are not supposed to be handled in parameter set object.";
constexpr char kUnsupported[] = "Internally query an unsupported parameter.";
constexpr char kBankOutOfRange[] = "temporal layer index exceeds limit.";

SarnParamResult FromRangeQuery(Status status) {
  if (status == Status::Ok) return SarnParamResult::Ok;
  return status == Status::NotSupported ? SarnParamResult::NotAllowed : SarnParamResult::Failed;
}

}  // namespace

Status SarnParameterDependencyTableEntry::AddDependentParameter(SarnParameterName name, uint32_t bank) {
  if (!ZYL_CHECK(bank < kParameterBanks, "Invalid dependent parameter info.")) return Status::InvalidArgument;
  const SarnDependantRange entry{name.id, bank};
  if (std::ranges::any_of(GetDependants(), [&](auto d) { return d.id == entry.id && d.bank == entry.bank; })) {
    return Status::Ok;
  }
  if (m_count == m_list.size()) {
    HeapArray<SarnDependantRange> larger(m_count + kGrowth);
    if (!larger) return Status::OutOfMemory;
    std::copy_n(m_list.data(), m_count, larger.data());
    m_list = std::move(larger);
  }
  m_list[m_count++] = entry;
  return Status::Ok;
}

Status SarnParameterSet::Initialize(Device& device) {
  if (m_initialized) return Status::Ok;
  ClearRanges();
  ZYL_TRY(GenerateParameterList(device));
  m_initialized = true;
  return Status::Ok;
}

void SarnParameterSet::DestroyRanges(Device&) { ClearRanges(); }

void SarnParameterSet::ClearRanges() {
  for (auto& bank : m_ranges) {
    for (auto& pRange : bank) pRange.reset();
  }
}

bool SarnParameterSet::StoreRange(std::unique_ptr<SarnParameterRange> pRange) {
  const uint32_t bank = pRange->GetBank();
  const uint32_t id = pRange->GetName().id;
  if (bank >= kParameterBanks || id >= kParameterIds) return false;
  m_ranges[bank][id] = std::move(pRange);
  return true;
}

void SarnParameterSet::ReportOutputParameter(SarnParameterName name, const char* operation, uint32_t line) const {
  if (IsOutputParameter(name)) ReportAssertion({operation, __FILE__, line}, kOutputParameter);
}

bool SarnParameterSet::HasParameter(SarnParameterName name) { return FindAddressed(name) != nullptr; }

SarnParamResult SarnParameterSet::GetSARNParameter(SarnParameterName name, SarnParameterValue* pValue) {
  ReportOutputParameter(name, "SarnParameterSet::GetSARNParameter", __LINE__);
  const SarnParameterRange* pRange = FindAddressed(name);
  if (!pRange) return SarnParamResult::NotSupported;
  if (!pRange->GetFlags().readable) return SarnParamResult::NotAllowed;
  if (!pValue) return SarnParamResult::Refused;
  *pValue = pRange->GetCommitted().GetRecord();
  return SarnParamResult::Ok;
}

SarnParamResult SarnParameterSet::SetSARNParameter(SarnParameterName name, const SarnParameterValue* pValue) {
  ReportOutputParameter(name, "SarnParameterSet::SetSARNParameter", __LINE__);
  SarnParameterRange* pRange = FindAddressed(name);
  if (!pRange) return SarnParamResult::NotSupported;
  const SarnRangeFlags& flags = pRange->GetFlags();
  if (!flags.writable || (flags.isStatic && !m_initialState)) return SarnParamResult::NotAllowed;
  return pRange->SetValue(pValue);
}

SarnParamResult SarnParameterSet::GetParameterRangeMinMax(SarnParameterName name, bool declared,
                                                          SarnParameterValue& maximum, SarnParameterValue& minimum) {
  ReportOutputParameter(name, "SarnParameterSet::GetParameterRangeMinMax", __LINE__);
  const SarnParameterRange* pRange = FindAddressed(name);
  if (!pRange) return SarnParamResult::NotSupported;
  return FromRangeQuery(pRange->GetRangeMinMax(declared, maximum, minimum));
}

SarnParamResult SarnParameterSet::GetParameterRangeValues(SarnParameterName name, bool declared, uint32_t& count,
                                                          SarnParameterValue* pRecords) {
  ReportOutputParameter(name, "SarnParameterSet::GetParameterRangeValues", __LINE__);
  const SarnParameterRange* pRange = FindAddressed(name);
  if (!pRange) return SarnParamResult::NotSupported;
  return FromRangeQuery(pRange->GetRangeValues(declared, count, pRecords));
}

Status SarnParameterSet::NotifyParameterChanging(SarnParameterName name, uint32_t bank) {
  ReportOutputParameter(name, "SarnParameterSet::NotifyParameterChanging", __LINE__);
  const SarnParameterDependencyTableEntry* pEntry = FindDependencies(bank, name.id);
  if (!pEntry) return Status::InvalidArgument;
  for (const SarnDependantRange& dependant : pEntry->GetDependants()) {
    SarnParameterRange* pRange = FindRange(dependant.bank, dependant.id);
    if (!pRange) continue;
    ZYL_TRY(pRange->NotifyParameterChanging(name, bank));
  }
  return Status::Ok;
}

void SarnParameterSet::NotifyParameterChanged(SarnParameterName name, uint32_t bank) {
  ReportOutputParameter(name, "SarnParameterSet::NotifyParameterChanged", __LINE__);
  const SarnParameterDependencyTableEntry* pEntry = FindDependencies(bank, name.id);
  if (!pEntry) return;
  for (const SarnDependantRange& dependant : pEntry->GetDependants()) {
    SarnParameterRange* pRange = FindRange(dependant.bank, dependant.id);
    if (pRange)
      ZYL_CHECK(pRange->NotifyParameterChanged(name, bank) == Status::Ok,
                "Parameter changed but broke parameter consistency.");
  }
}

Status SarnParameterSet::RegisterParameterDependency(SarnParameterName name, uint32_t bank, SarnParameterName dependant,
                                                     uint32_t dependantBank) {
  ReportOutputParameter(name, "SarnParameterSet::RegisterParameterDependency", __LINE__);
  ReportOutputParameter(dependant, "SarnParameterSet::RegisterParameterDependency", __LINE__);
  // Outside the table nothing can be recorded.
  if (!ZYL_CHECK(bank < kParameterBanks && dependantBank < kParameterBanks, kBankOutOfRange)) {
    return Status::InvalidArgument;
  }
  if (!ZYL_CHECK(name.id < kParameterIds && dependant.id < kParameterIds, kUnsupported)) {
    return Status::InvalidArgument;
  }
  ZYL_CHECK(FindRange(bank, name.id) && FindRange(dependantBank, dependant.id), kUnsupported);
  return m_dependencies[bank][name.id].AddDependentParameter(dependant, dependantBank);
}

uint32_t SarnParameterSet::ReadForRange(const SarnParameterRange& reader, bool committed, SarnParameterName name) {
  static_cast<void>(RegisterParameterDependency(name, 0, reader.GetName(), reader.GetBank()));
  return GetIntValue(committed, name, 0);
}

const SarnVariant& SarnParameterSet::GetParameter(bool committed, SarnParameterName name, uint32_t bank) {
  // What a caller that asks outside the table gets.
  static const SarnVariant kNothing;
  ReportOutputParameter(name, "SarnParameterSet::GetParameter", __LINE__);
  if (!ZYL_CHECK(bank < kParameterBanks, kBankOutOfRange)) return kNothing;
  const SarnParameterRange* pRange = FindRange(bank, name.id);
  if (!ZYL_CHECK(pRange, kUnsupported)) return kNothing;
  return committed ? pRange->GetCommitted() : pRange->GetPending();
}

bool SarnParameterSet::GetBoolValue(SarnParameterName name, uint32_t bank) {
  const SarnVariant& value = GetParameter(true, name, bank);
  switch (value.GetType()) {
    case SarnValueType::Bool: return value.GetLow32() == 1;
    case SarnValueType::Int:
    case SarnValueType::UInt: return value.GetLow32() != 0;
    case SarnValueType::Surface:
    case SarnValueType::Pointer: return value.GetBits() != 0;
  }
  return false;
}

}  // namespace zyl
