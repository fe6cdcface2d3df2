/*
 * Tracks which firmware packages and parameter subsets are out of date and renews them on a push.
 * Builders read through Read and its siblings, which record the reader's bits per bank and
 * parameter; NotifyParameterChanged later clears those bits in the sent, delivered and valid
 * masks. PushTask builds packages and delivers subsets whose bits are clear, then passes the task
 * to the next stage. Before the first push the set must be initialized, connected and given its
 * encode state; Release undoes the last two.
 */
#include "encode/framework/codec_parameter_set.h"

#include "encode/framework/parameter_ids.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

constexpr char kOutputParameterReport[] =
    "ATTENTION: Output parameters are not supposed to be handled in parameter set object.";

// The order of a push.
constexpr uint32_t kPackageOrder[] = {package_bit::kSession,        package_bit::kEngineOption,
                                      package_bit::kTemporalLayers, package_bit::kSliceControl,
                                      package_bit::kCodecTools,     package_bit::kLoopFilter};
// Session rate control stands before the layers that depend on it. The static and encode-parameter
// subsets are absent: ComputeAllSubsets adds the first, and DeliverChangedSubsets handles the
// second by itself.
constexpr uint32_t kSubsetOrder[] = {
    subset_bit::kPictureControl,          subset_bit::kRateControlSessionInit,  subset_bit::RateControlLayerInit(0),
    subset_bit::RateControlLayerInit(1),  subset_bit::RateControlLayerInit(2),  subset_bit::RateControlLayerInit(3),
    subset_bit::RateControlPerPicture(0), subset_bit::RateControlPerPicture(1), subset_bit::RateControlPerPicture(2),
    subset_bit::RateControlPerPicture(3), subset_bit::kPreAnalysisPerPicture};

}  // namespace

SarnH264ParameterName::SarnH264ParameterName(uint32_t parameterId) : SarnParameterName{parameterId} {
  ZYL_CHECK(parameterId < kCodecParameterIds, "Invalid parameter name");
}

SarnHevcParameterName::SarnHevcParameterName(uint32_t parameterId) : SarnParameterName{parameterId} {
  ZYL_CHECK(parameterId < kCodecParameterIds, "Invalid parameter name");
}

bool SarnCodecParameterSet::IsOutputParameter(SarnParameterName name) const {
  const auto within = [&](uint32_t first, uint32_t last) { return first <= name.id && name.id <= last; };
  return within(m_traits.firstOutputId, m_traits.lastOutputId) ||
         within(m_traits.secondFirstOutputId, m_traits.secondLastOutputId);
}

uint32_t SarnCodecParameterSet::GetParameterBank(SarnParameterName name) {
  // The selector itself lives in bank 0. Other parameters take the bank that its committed value
  // names, so a value of 2 sends them to bank 2; without a selector range the answer is 0.
  if (name.id == m_traits.bankSelector) return 0;
  const SarnParameterRange* pSelector = FindRange(0, m_traits.bankSelector);
  return pSelector ? pSelector->GetCommitted().GetLow32() : 0;
}

// Only an index outside the table yields null, as it has no slot. An output parameter or one
// without a range is reported but still gets its slot, so its dependants are recorded all the
// same.
SarnParameterReaders* SarnCodecParameterSet::FindReaders(SarnParameterName name, uint32_t bank, const char* operation,
                                                         uint32_t line) {
  if (IsOutputParameter(name)) ReportUnder(operation, line, kOutputParameterReport);
  if (bank >= kParameterBanks || name.id >= kParameterIds) {
    ReportUnder(operation, line, "temporal layer index exceeds limit.");
    return nullptr;
  }
  if (!FindRange(bank, name.id)) ReportUnder(operation, line, "Internally query an unsupported parameter.");
  return &m_readers[bank][name.id];
}

void SarnCodecParameterSet::RegisterIBPackageDependency(SarnParameterName name, uint32_t bank, uint32_t mask) {
  if (SarnParameterReaders* pReaders = FindReaders(name, bank, "RegisterIBPackageDependency", __LINE__))
    pReaders->packages |= mask;
}

void SarnCodecParameterSet::RegisterParameterSubsetDependency(SarnParameterName name, uint32_t bank, uint32_t mask) {
  if (SarnParameterReaders* pReaders = FindReaders(name, bank, "RegisterParameterSubsetDependency", __LINE__))
    pReaders->subsets |= mask;
}

void SarnCodecParameterSet::RegisterDependency(SarnParameterName name, uint32_t bank,
                                               const SarnParameterDependant& dependant) {
  // Needed for its bounds check: the cases below index m_readers directly.
  if (!FindReaders(name, bank, "RegisterDependency", __LINE__)) return;
  switch (dependant.kind) {
    case SarnDependantKind::Range:
      if (!dependant.pName) {
        ReportUnder("RegisterDependency", __LINE__, "Invalid pointer.");
        return;
      }
      static_cast<void>(RegisterParameterDependency(name, bank, *dependant.pName, dependant.bank));
      return;
    case SarnDependantKind::Packages: m_readers[bank][name.id].packages |= dependant.mask; return;
    case SarnDependantKind::Subsets: m_readers[bank][name.id].subsets |= dependant.mask; return;
    case SarnDependantKind::None: return;
  }
}

// Registering on each read keeps the table in step with what a builder uses: a parameter read for
// the first time is tracked from then on. Bits are only added, so a reader that stops using a
// parameter is still marked when it changes.
uint32_t SarnCodecParameterSet::Read(const SarnParameterDependant& dependant, uint32_t id, uint32_t bank) {
  RegisterDependency({id}, bank, dependant);
  return GetIntValue(true, {id}, bank);
}

uint32_t SarnCodecParameterSet::ReadPending(const SarnParameterDependant& dependant, uint32_t id) {
  RegisterDependency({id}, 0, dependant);
  return GetIntValue(false, {id}, 0);
}

bool SarnCodecParameterSet::ReadBool(const SarnParameterDependant& dependant, uint32_t id, uint32_t bank) {
  RegisterDependency({id}, bank, dependant);
  return GetBoolValue({id}, bank);
}

Surface* SarnCodecParameterSet::ReadSurface(const SarnParameterDependant& dependant, uint32_t id) {
  RegisterDependency({id}, 0, dependant);
  const SarnVariant& value = GetParameter(true, {id}, 0);
  return value.GetType() == SarnValueType::Surface ? value.AsSurface() : nullptr;
}

bool SarnCodecParameterSet::CoversPicture(const Surface& input, uint32_t width, uint32_t rows) {
  return input.GetWidth() >= width && input.GetHeight() >= rows;
}

void SarnCodecParameterSet::NotifyParameterChanged(SarnParameterName name, uint32_t bank) {
  if (IsOutputParameter(name)) ReportUnder("NotifyParameterChanged", __LINE__, kOutputParameterReport);
  SarnParameterSet::NotifyParameterChanged(name, bank);
  if (bank >= kParameterBanks || name.id >= kParameterIds) return;
  const SarnParameterReaders& readers = m_readers[bank][name.id];
  // Clearing a sent bit makes the package due again. With readers in packages 0x5, a mask of 0x27
  // becomes 0x22.
  m_sentPackages &= ~readers.packages;
  if (!IsInInitialState() && (readers.subsets & subset_bit::kStatic)) {
    ReportUnder("NotifyParameterChanged", __LINE__,
                "A parameter change impacts static parameter sub-set when it is not in init state. The impacted "
                "sub-set parameter must be removed from static sub-set.");
  }
  // Both masks must lose the bit: delivered makes the next push hand the subset over, valid makes
  // ComputeSubset rebuild it first. With valid left set, the old contents would be delivered
  // again.
  m_deliveredSubsets &= ~readers.subsets;
  m_validSubsets &= ~readers.subsets;
}

Status SarnCodecParameterSet::InitializeSet(Device& device) {
  if (!IsInitialized()) {
    // The initialized flag is set only after the list is complete, so a call after a failure
    // starts again from cleared ranges.
    ClearRanges();
    ZYL_TRY(GenerateParameterList(device));
    SetInitialized(true);
  }
  if (!m_pSurfacePool) {
    m_pSurfacePool = Make<SarnSurfacePool>(SarnSurfacePoolOptions{.ownsSurfaces = false});
    if (!m_pSurfacePool) return Status::OutOfMemory;
  }
  ClearReservedSubsetFields();
  // The tuning packages start out as sent: without this first build a change of their parameters would never
  // mark them again.
  RegisterTuningDependencies();
  return Status::Ok;
}

void SarnCodecParameterSet::DestroyRanges(Device& device) {
  if (m_pSurfacePool) static_cast<void>(m_pSurfacePool->Release(device));
  m_pSurfacePool.reset();
  SarnParameterSet::DestroyRanges(device);
}

void SarnCodecParameterSet::SetEncodeState(SarnResource* pResource) {
  if (!pResource) ReportUnder("SetEncodeState", __LINE__, "Invalid pointer.");
  if (!IsInInitialState()) ReportUnder("SetEncodeState", __LINE__, "Encode state is already set.");
  m_pResource = pResource;
  SetInitialState(false);
}

// The value is tested before the state, so an unknown preset answers Refused even after the
// initial state has ended, and Failed means that a known one came too late.
SarnParamResult SarnCodecParameterSet::ApplySpeedQualityPreset(uint32_t preset) {
  uint32_t stored = 0;
  switch (preset) {
    case kSpeedPreset: stored = 2; break;
    case kBalancedPreset: stored = 1; break;
    case kQualityPreset: stored = 0; break;
    default: return SarnParamResult::Refused;
  }
  if (!IsInInitialState()) return SarnParamResult::Failed;
  m_preset = stored;
  // Clearing the preset bit asks for that package. The tuning bit must be set as well, because
  // BuildChangedPackages looks at the preset only when tuning counts as sent. A mask of 0x6F
  // becomes 0x3F.
  m_sentPackages = (m_sentPackages & ~package_bit::kPreset) | package_bit::kEncodeTuning;
  return SarnParamResult::Ok;
}

void SarnCodecParameterSet::Connect(SarnPipelineNode* pNext) {
  SarnPipelineStage::Connect(pNext);
  if (!IsInitialized()) ReportUnder("Connect", __LINE__, "Node must be initialized before connect.");
  // These subsets were taken while the pipeline was built, so the first push skips them unless a
  // later change clears their bits.
  m_deliveredSubsets |= kSubsetsTakenAtBuild;
}

void SarnCodecParameterSet::Release(Device&) {
  m_scratch.Drop();
  SetInitialState(true);
  Disconnect();
  m_pResource = nullptr;
  // The next pipeline must get its packages anew, so every bit but tuning is cleared. The valid
  // mask stays, which lets unchanged subsets be reused without a rebuild.
  m_sentPackages = kInitialSentPackages;
}

void SarnCodecParameterSet::ComputeSubset(uint32_t bit) {
  if (m_validSubsets & bit) return;
  // The builder's reads register the subset's bit, so a later change of an input clears the valid
  // bit set below.
  BuildSubset(bit);
  m_validSubsets |= bit;
}

void SarnCodecParameterSet::ComputeAllSubsets() {
  if (!IsInInitialState()) {
    ReportUnder("GetParameterSubsets", __LINE__,
                "Parameter subsets are supposed to be retrieved only in init state for initialization purpose or "
                "header NALU generation purpose.");
  }
  ComputeSubset(subset_bit::kStatic);
  for (uint32_t bit : kSubsetOrder) ComputeSubset(bit);
}

// A package's bit is set only once it is built, so an error leaves it due. With no tuning change,
// the first push starts at 0x10: the six ordered packages bring the mask to 0x23F, then the preset
// follows, as tuning counts as sent, and makes it 0x27F.
Status SarnCodecParameterSet::BuildChangedPackages(Device& device, SarnCommandPacker& packer) {
  for (uint32_t bit : kPackageOrder) {
    if (m_sentPackages & bit) continue;
    ZYL_TRY(BuildPackage(bit, device, packer));
    m_sentPackages |= bit;
  }
  // Explicit tuning values and a preset are alternatives: sending the first stands for the second.
  if (!(m_sentPackages & package_bit::kEncodeTuning)) {
    ZYL_TRY(BuildPackage(package_bit::kEncodeTuning, device, packer));
    m_sentPackages |= package_bit::kEncodeTuning | package_bit::kPreset;
  } else if (!(m_sentPackages & package_bit::kPreset)) {
    ZYL_TRY(BuildPackage(package_bit::kPreset, device, packer));
    m_sentPackages |= package_bit::kPreset;
  }
  return Status::Ok;
}

Status SarnCodecParameterSet::DeliverChangedSubsets(SarnTask& task) {
  for (uint32_t bit : kSubsetOrder) {
    if (m_deliveredSubsets & bit) continue;
    // A layer's rate control follows the method that the session subset holds.
    if (bit >= subset_bit::RateControlLayerInit(0) && bit <= subset_bit::RateControlLayerInit(3)) {
      ComputeSubset(subset_bit::kRateControlSessionInit);
    }
    ComputeSubset(bit);
    ZYL_TRY(DeliverSubset(bit, task));
    m_deliveredSubsets |= bit;
  }
  ZYL_TRY(DeliverEveryPush(task));
  // A task in another mode skips this step, and a clear bit then stays clear until a picture task
  // comes.
  if (task.GetEncodeMode() == SarnEncodeMode::Picture && !(m_deliveredSubsets & subset_bit::kEncodeParam)) {
    ZYL_TRY(DeliverEncodeParam(task));
    m_deliveredSubsets |= subset_bit::kEncodeParam;
  }
  return Status::Ok;
}

Status SarnCodecParameterSet::PushTask(Device& device, SarnTaskPtr& pTask) {
  const bool hasTask = pTask != nullptr;
  if (!hasTask) ReportUnder("PushTask", __LINE__, "Invalid pointer.");
  if (!GetNext()) ReportUnder("PushTask", __LINE__, "Pipeline node has not yet connected.");
  if (IsInInitialState()) ReportUnder("PushTask", __LINE__, "Encode state is not set before pushing task.");
  if (!hasTask || !GetNext() || !m_pResource) return Status::InvalidArgument;

  SarnCommandPacker* pPacker = m_scratch.Take(*m_pResource);
  if (!pPacker) return Status::OutOfMemory;
  if (!HasPackagingInterface(*pPacker)) return Status::Fail;

  // A push that fails anywhere sent and delivered nothing: the task that carried it goes back to its pool.
  const uint32_t sent = m_sentPackages;
  const uint32_t delivered = m_deliveredSubsets;
  // Each step runs only when the one before it succeeded. If the next stage fails on a first push,
  // the sent mask goes from 0x27F back to 0x10, and the following push builds those packages
  // again.
  Status status = BuildChangedPackages(device, *pPacker);
  if (status == Status::Ok) status = pTask->AddIBPackage(pPacker);
  if (status == Status::Ok) status = DeliverChangedSubsets(*pTask);
  if (status == Status::Ok) status = GetNext()->PushTask(device, pTask);
  if (status != Status::Ok) {
    m_sentPackages = sent;
    m_deliveredSubsets = delivered;
    // Its input picture's wrapper went back with the task.
    m_validSubsets &= ~subset_bit::kEncodeParam;
  }
  return status;
}

}  // namespace zyl
