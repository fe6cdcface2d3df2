#include "encode/legacy/svc_encoder.h"

#include <algorithm>

#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "encode/framework/level_tables.h"
#include "encode/legacy/encoder_caps.h"
#include "encode/legacy/session_tasks.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

constexpr uint32_t kLargeLayeredPicture = 921'600;
constexpr uint32_t kLayerBitRate = 1'250'000;
constexpr uint32_t kMaxSvcReferences = 16;

}  // namespace

bool LANTHEncoderTaskH264SVC::IsReadyToSubmit() const {
  switch (GetType()) {
    case LanthTaskType::CreateSession: return Has(lanth_slot::kSession) && Has(lanth_slot::kLayers);
    case LanthTaskType::Configure:
      if (Has(lanth_slot::kPictureControl) || Has(lanth_slot::kLayerStructure)) return true;
      for (uint32_t slot = lanth_slot::kFirstLayerRates; slot <= 43; ++slot)
        if (Has(slot)) return true;
      return false;
    default: return LANTHEncoderTask::IsReadyToSubmit();
  }
}

LanthStatus LANTHTaskManagerH264SVCFull::CreateTask(Device&, uint32_t index, std::unique_ptr<LANTHEncoderTask>& pTask) {
  const uint32_t entrySize = GetFeedbackEntrySize();
  const std::span<uint8_t> entry(m_pFeedback + 8 + size_t{index} * entrySize, entrySize);
  pTask = Make<LANTHEncoderTaskH264SVC>(m_ring, entry, BitstreamView(), lanth_copy::kScalable);
  return pTask ? LanthStatus::Ok : LanthStatus::OutOfMemory;
}

uint32_t LANTHEncoderH264SVCFull::GetSvcClockMode() const {
  const bool flag = m_setup.clientFlag;
  if (m_setup.width * m_setup.height > kLargeLayeredPicture) return flag ? 2 : 4;
  return flag ? 1 : 3;
}

Engine LANTHEncoderH264SVCFull::GetSvcEngineSlot() const {
  if (!m_setup.clientFlag || m_engineOption) return Engine::Lanth;
  return Engine{5};
}

LanthStatus LANTHEncoderH264SVCFull::ValidateSvcSession(Device& device) {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps || !(pCaps->GetSettings().modes & lanth_mode::kSvc)) return LanthStatus::Fail;
  if (pCaps->GetSettings().instanceCount < 2) m_setup.singleInstance = true;
  if (m_setup.preset != 1 && m_setup.preset != 5 && m_setup.preset != 10) m_setup.preset = 5;
  if (m_setup.interlaced != 0) return LanthStatus::Fail;
  m_caps = pCaps->GetHardwareConfig().GetModeCaps(lanth_mode::kSvc);
  const uint32_t temporalLayers = std::max(m_caps.maxTemporalLayers, 1u);
  if (!FitsModeCaps(m_caps, m_setup.width, m_setup.height, m_setup.profile, m_setup.level) ||
      !IsCroppable(m_setup.height, false) || m_setup.referenceFrames > kMaxSvcReferences || m_svc.layerCount < 1 ||
      m_svc.layerCount > temporalLayers)
    return LanthStatus::Fail;
  m_frameMacroblocks = LanthMacroblocks(m_setup.width) * LanthMacroblocks(m_setup.height);
  if (m_setup.numerator == 0 || m_setup.denominator == 0) return LanthStatus::Fail;
  // Structure 1 needs a second spatial layer, structures 2 and 3 that and their own support flags.
  LanthCapabilityRecord record;
  ZYL_TRY(GetEncoderCaps(device, lanth_mode::kSvc, record));
  const auto& w = record.words;
  switch (m_svc.temporalStructure) {
    case 0: break;
    case 1:
      if (w[lanth_caps::kHighestSpatialLayer] == 0) return LanthStatus::Fail;
      break;
    case 2:
      if (w[lanth_caps::kHighestSpatialLayer] == 0 || w[lanth_caps::kTemporalStructureTwo] == 0)
        return LanthStatus::Fail;
      break;
    case 3:
      if (w[lanth_caps::kHighestSpatialLayer] == 0 || w[lanth_caps::kTemporalStructureThree] == 0)
        return LanthStatus::Fail;
      break;
    default: return LanthStatus::Fail;
  }
  if (m_setup.longTermOn != 0 && m_svc.temporalStructure != 0) return LanthStatus::Fail;
  if (m_setup.longTermOn == 0) m_setup.longTermCount = 0;
  m_referenceFrames = m_setup.referenceFrames;
  const uint32_t minimum = m_svc.temporalStructure == 3 ? 4 : 2;
  if (m_referenceFrames != 0 && m_referenceFrames < minimum) return LanthStatus::Fail;
  if (!CheckReferenceFrames(m_referenceFrames, m_setup.level, m_frameMacroblocks, minimum, m_setup.longTermCount))
    return LanthStatus::Fail;
  ZYL_TRY(SetDefaultConfig(GetSessionValues()));
  FillLayerDefaults(m_setup.preset);
  m_committedSections = m_configuration.sections;
  return LanthStatus::Ok;
}

// One spatial and one temporal layer; each possible layer 2t + s has its rate control, layer t at 2^(t - 1) times
// the base's rate.
void LANTHEncoderH264SVCFull::FillLayerDefaults(uint32_t preset) {
  LanthConfiguration& c = m_configuration;
  c.layers = {};
  c.sections |= lanth_section::kLayers;
  uint32_t bufferSize = preset == 1 ? 5'000'000 : 10'000'000;
  if (preset == 10) {
    uint32_t maxBitRate = 0;
    static_cast<void>(GetLevelBitRates(m_setup.level, maxBitRate, bufferSize));
  }
  const uint32_t temporalLayers = std::max(m_caps.maxTemporalLayers, 1u);
  const uint32_t spatialLayers = std::min(std::max(m_caps.maxSpatialLayers, 1u), 2u);
  using namespace layer_rates;
  for (uint32_t t = 0; t < temporalLayers; ++t) {
    for (uint32_t s = 0; s < spatialLayers; ++s) {
      const uint32_t k = t == 0 ? 1 : 1u << (t - 1);
      auto& r = c.rates[2 * t + s];
      r = {};
      r[kTarget] = r[kPeak] = k * kLayerBitRate;
      r[kGroupSize] = 128 * k;
      r[kNumerator] = k * m_setup.numerator;
      r[kDenominator] = m_setup.denominator;
      r[kQpI] = r[kQpP] = r[kQpB] = 22;
      r[kFullness] = 48;
      r[kMaxQp] = 51;
      r[kOffsetA] = 4;
      r[kOffsetB] = 2;
      r[kBufferSize] = bufferSize;
      UpdatePerFrameBits(r);
      c.sections |= lanth_section::Rates(2 * t + s);
    }
  }
  c.motionSearch[8] = c.motionSearch[9] = 0;
  c.vui[lanth_vui::kReorderFrames] = c.vui[lanth_vui::kDecodeBuffering] = 0;
}

LanthStatus LANTHEncoderH264SVCFull::Initialize(Device& device) {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps) return LanthStatus::Fail;
  m_engineOption = pCaps->GetHardwareConfig().Has(lanth_feature::kTwoInstances);
  m_handlesPeaks = pCaps->GetHardwareConfig().HandlesPeaks();
  m_featureByte = pCaps->GetHardwareConfig().GetFeatureByte();
  // The engine's flag that allows the picture option is a feature flag of the H.264 record, which the scalable record
  // has no room for.
  m_pictureOption =
      pCaps->GetHardwareConfig().GetModeCaps(lanth_mode::kFull).featureFlags[lanth_feature_flag::kRefreshModeTwo] != 0;
  ZYL_TRY(ValidateSvcSession(device));
  ZYL_TRY(LANTHCommandRing::Create(device, GetSvcEngineSlot(), GetSvcClockMode(), m_pRing));
  ZYL_TRY(CreateSvcSession(device, 0));
  m_initialized = true;
  return LanthStatus::Ok;
}

LanthStatus LANTHEncoderH264SVCFull::ReInitialize(Device& device, const LanthReInitRecord& request) {
  constexpr uint32_t kScalableKind = 2;
  if (request.kind != kScalableKind || !m_initialized) return LanthStatus::Fail;
  m_initialized = false;
  const auto& g = request.scalable;
  m_setup.width = g[0];
  m_setup.height = g[1];
  m_setup.profile = g[2];
  m_setup.level = g[3];
  m_setup.numerator = g[4];
  m_setup.denominator = g[5];
  m_setup.interlaced = g[6];
  m_svc.temporalStructure = g[7];
  m_svc.clientWords = {g[8], g[9]};
  m_setup.preset = g[10];
  m_setup.referenceFrames = g[11];
  m_svc.layerCount = g[12];
  m_setup.longTermOn = g[13];
  m_setup.longTermCount = g[14];
  ZYL_TRY(ValidateSvcSession(device));
  if (!m_pRing) return LanthStatus::Fail;
  const uint16_t idrCounter = m_pLayers ? m_pLayers->GetIdrCounter() : 0;
  m_pLayers.reset();
  EndEncodeSession(device);
  ZYL_TRY(m_pRing->UpdateClockMode(device, GetSvcClockMode()));
  ZYL_TRY(CreateSvcSession(device, idrCounter));
  m_initialized = true;
  return LanthStatus::Ok;
}

LanthStatus LANTHEncoderH264SVCFull::CreateSvcSession(Device& device, uint16_t idrCounter) {
  const DeviceCapsInfo& caps = *device.GetDeviceCapsInfo();
  m_pRing->SetDumping(caps.GetSettings().commandDumping);
  ZYL_TRY(LANTHPicturePool::Create(device, m_setup.width, m_setup.height, false, m_pPool));
  m_pTaskManager =
      Make<LANTHTaskManagerH264SVCFull>(*m_pRing, LanthTaskManagerSetup{.width = m_setup.width,
                                                                        .height = m_setup.height,
                                                                        .referenceFrames = m_referenceFrames,
                                                                        .singleInstance = m_setup.singleInstance});
  ZYL_TRY(StartTaskManager(device));
  if (m_setup.longTermOn > 1) return LanthStatus::Fail;
  // The reference manager's structure: one spatial layer, two, or two with four references.
  const uint32_t structure = m_svc.temporalStructure == 0 ? 0 : m_svc.temporalStructure == 3 ? 2 : 1;
  m_pLayers = Make<LANTHReferenceManagerH264SVC>(m_pCollector.get(), GetReferenceSetup(idrCounter), structure);
  if (!m_pLayers) return LanthStatus::OutOfMemory;

  LANTHEncoderTask* pTask = nullptr;
  ZYL_TRY(m_pTaskManager->ReleaseFirstNonEncodeTasks(device, pTask));
  const LanthBufferDescription description = m_pTaskManager->GetBufferDescription();
  const std::array<uint32_t, 14> session = LanthSessionRecord(
      caps, *m_pTaskManager,
      {.profile = m_setup.profile, .level = m_setup.level, .width = m_setup.width, .height = m_setup.height});
  const uint32_t layers[3] = {m_svc.clientWords[0], m_svc.clientWords[1], m_svc.temporalStructure};
  const LanthSlotRecord records[] = {{lanth_slot::kBufferDescription, &description},
                                     {lanth_slot::kSession, session.data()},
                                     {lanth_slot::kLayers, layers}};
  ZYL_TRY(SubmitRecords(device, *m_pTaskManager, *pTask, LanthTaskType::CreateSession, records));
  if (RegisterLanthSession(device, false, m_setup.width, m_setup.height, m_referenceFrames, m_cmSession) !=
      LanthStatus::Ok)
    ZYL_REPORT("Failed to call register CM session");
  return LanthStatus::Ok;
}

// What the reference manager can hold: with one spatial layer each layer below the highest keeps a picture among the
// free references; with two, four layers when it has any free reference, else two.
uint32_t LANTHEncoderH264SVCFull::HighestTemporalIndex() const {
  const uint32_t structure = m_pLayers ? m_pLayers->GetStructure() : 0;
  const uint32_t free = m_pLayers ? m_pLayers->GetFreeReferenceCount() : m_referenceFrames;
  const uint32_t b = free > 0 ? free - 1 : 0;
  if (structure == 0) return b;
  return b != 0 ? 3 : 1;
}

LanthStatus LANTHEncoderH264SVCFull::ValidateSvcConfig(LanthConfiguration& c) const {
  const uint32_t temporalLayers = std::max(m_caps.maxTemporalLayers, 1u);
  const uint32_t spatialLayers = std::max(m_caps.maxSpatialLayers, 1u);
  if (c.sections & lanth_section::kPictureControl) {
    using namespace picture_control;
    const auto& p = c.pictureControl;
    // No B pictures on any engine: the layer pattern decides every picture's type and sends each picture as it
    // comes, so none could wait for a later anchor; a count would only make the stream promise a reordering.
    if (p[kSliceSize] > m_frameMacroblocks || p[kRefreshMode] != 0 || p[kBPictures] != 0) return LanthStatus::Fail;
    if ((p[kWord20] != 0 && p[kWord20] != 2) || p[kWord21] > 31 || p[kWord23] % 4 != 0) return LanthStatus::Fail;
  }
  if (c.sections & lanth_section::kLayers) {
    const uint32_t temporal = c.layers[layer_structure::kTemporalIndex];
    if (c.layers[layer_structure::kSpatialIndex] >= spatialLayers || temporal >= temporalLayers ||
        temporal >= m_svc.layerCount || temporal > HighestTemporalIndex())
      return LanthStatus::Fail;
  }
  const LanthRateRules rules{.configurationPending = m_configurationPending, .handlesPeaks = m_handlesPeaks};
  for (uint32_t layer = 0; layer < kLanthLayerSlots; ++layer) {
    if (!(c.sections & lanth_section::Rates(layer))) continue;
    auto& r = c.rates[layer];
    const uint32_t t = layer / 2;
    if (r[layer_rates::kGroupSize] == 0) r[layer_rates::kGroupSize] = t == 0 ? 128 : 128u << (t - 1);
    if (!ValidateBaseRates(r, m_caps, rules)) return LanthStatus::Fail;
  }
  if ((c.sections & lanth_section::kVui) && c.vui[lanth_vui::kNumUnitsInTick] == 0) return LanthStatus::Fail;
  return LanthStatus::Ok;
}

LanthStatus LANTHEncoderH264SVCFull::UpdateConfig(Device& device, const LanthConfiguration& request) {
  if (!m_pTaskManager || !m_pLayers) return LanthStatus::Fail;
  if (m_pTaskManager->GetFreeTaskCount() < 1) return LanthStatus::Busy;
  LanthConfiguration validated = request;
  ZYL_TRY(ValidateSvcConfig(validated));
  LanthConfiguration next = m_configuration;
  uint32_t changed = m_configuration.sections;
  const uint32_t asked = validated.sections;
  using namespace lanth_section;
  if (asked & kPictureControl) next.pictureControl = validated.pictureControl;
  // A new layer structure goes when the manager has the same temporal layers or nothing waiting; it waits otherwise.
  // Taken, a new one sends the rates of every layer that it holds.
  std::optional<std::array<uint32_t, 16>> heldLayers;
  if (asked & kLayers) {
    const uint32_t temporal = validated.layers[layer_structure::kTemporalIndex] + 1;
    if (temporal == m_pLayers->GetTemporalLayers() || m_pLayers->GetPendingCount() == 0) {
      if (validated.layers != m_configuration.layers) {
        const uint32_t spatial = validated.layers[layer_structure::kSpatialIndex] + 1;
        for (uint32_t t = 0; t < temporal; ++t)
          for (uint32_t s = 0; s < spatial; ++s) changed |= Rates(2 * t + s);
      }
      next.layers = validated.layers;
      changed |= kLayers;
    } else {
      heldLayers = validated.layers;
      changed &= ~kLayers;
    }
  }
  for (uint32_t layer = 0; layer < kLanthLayerSlots; ++layer)
    if (asked & Rates(layer)) next.rates[layer] = validated.rates[layer];
  changed |= asked & (kPictureControl | 0x3FC);
  for (uint32_t layer = 0; layer < kLanthLayerSlots; ++layer)
    if (changed & Rates(layer)) UpdatePerFrameBits(next.rates[layer]);
  if ((changed & Rates(0)) && !UpdateTimingConfig(next, m_configuration, true, changed)) return LanthStatus::Fail;
  changed |= MergeLaterSections(next, validated, asked);
  changed &= ~kAudio;
  if (changed == 0) return LanthStatus::Ok;
  const uint32_t temporalLayers = next.layers[layer_structure::kTemporalIndex] + 1;
  ZYL_TRY(SendConfiguration(device, next, changed, {.temporalLayers = temporalLayers}));
  const uint32_t period = next.pictureControl[picture_control::kKeyFramePeriod];
  const auto& l = next.layers;
  using namespace layer_structure;
  LanthSvcLayerSettings settings{.temporalLayers = temporalLayers,
                                 .unitExponent = l[kUnitExponent],
                                 .unitCompanion = l[kUnitCompanion],
                                 .intraPeriod = period,
                                 .headerPeriod = period,
                                 .refreshPeriod = l[kRefreshPeriod],
                                 .layerMode = l[kLayerMode],
                                 .reset = (changed & (kPictureControl | kLayers)) != 0};
  std::copy_n(l.begin() + kLayerRefresh, settings.layerRefresh.size(), settings.layerRefresh.begin());
  if (!m_pLayers->SetLayerConfig(settings)) return LanthStatus::Fail;
  next.sections = 0;
  m_configuration = next;
  m_committedSections |= changed;
  m_configurationPending = true;
  if (heldLayers) {
    m_configuration.layers = *heldLayers;
    m_configuration.sections |= kLayers;
  }
  return LanthStatus::Ok;
}

LanthStatus LANTHEncoderH264SVCFull::SendConfiguration(Device& device, const LanthConfiguration& next, uint32_t changed,
                                                       const LanthReferenceAnswers& answers) {
  LANTHEncoderTask* pTask = nullptr;
  ZYL_TRY(m_pTaskManager->ReleaseFirstNonEncodeTasks(device, pTask));
  return SubmitConfiguration(device, *m_pTaskManager, *pTask, next, m_referenceFrames, changed, answers);
}

LanthStatus LANTHEncoderH264SVCFull::Encode(Device& device, std::span<const LanthEncodeItem> items, uint32_t& id) {
  if (!m_initialized || items.empty()) return LanthStatus::Fail;
  if (m_configuration.sections != 0) ZYL_TRY(UpdateConfig(device, m_configuration));
  if (m_pTaskManager->GetFreeTaskCount() < 1) return LanthStatus::Busy;
  LanthEncodeItems read;
  // Of the client's surfaces, the scalable encoder takes only the output.
  if (!ReadEncodeItems(items, read) || (read.clientValues & ~(1u << lanth_item::kOutput)) != 0)
    return LanthStatus::Fail;
  const LanthPictureParameters* const pParameters = read.pParameters;
  Surface* const pInput = read.pInput;
  // There is no flush: every call brings a picture.
  if (!pParameters || !pInput || pParameters->structure != 1) return LanthStatus::Fail;
  // The device option needs both speed grades of the engine, the picture option the engine's feature flag.
  const std::array<bool, 2>& speed = device.GetDeviceCapsInfo()->GetSettings().speedFlags;
  if ((pParameters->deviceOption != 0 && !(speed[0] && speed[1])) ||
      (pParameters->pictureOption != 0 && !m_pictureOption))
    return LanthStatus::Fail;
  const std::optional<LanthTaskPicture> type = TaskPictureOf(pParameters->type);
  if (!type) return LanthStatus::Fail;
  LANTHPicture* pPicture = nullptr;
  ZYL_TRY(m_pPool->GetPicture(device, pPicture));
  using namespace lanth_feature_byte;
  const bool allowDirect = (m_featureByte & kDirectInput) && pParameters->allowDirect != 0;
  // Where the collector has the encoder's engine, an input that suits it is read in place.
  const bool encoderReady = device.GetResourceCollector().IsEngineAvailable(GetSvcEngineSlot());
  if (const LanthStatus status =
          pPicture->AttachPicture(device, *pInput, 1, allowDirect, m_forceFlag, false, encoderReady);
      status != LanthStatus::Ok)
    return FailEncode(device, pPicture, status);
  if (!AttachMacroblockMaps(*pPicture, items)) return FailEncode(device, pPicture, {});
  // A speed control stays on unless the engine lets the picture choose and its speed grade is off.
  const auto control = [&](uint32_t k, uint8_t bit) -> uint32_t {
    return !speed[k] && (m_featureByte & bit) ? pParameters->controls[k] : 1;
  };
  LanthPictureTask task{.sequence = m_pTaskManager->GetNextSequenceNumber(),
                        .pPicture = pPicture,
                        .type = *type,
                        .headers = pParameters->headers != 0,
                        .timingHeaders = pParameters->timingHeaders != 0,
                        .longTerm = {.reset = pParameters->longTermReset != 0,
                                     .mask = static_cast<uint16_t>(pParameters->longTermMask),
                                     .use = pParameters->longTermUse != 0,
                                     .index = pParameters->longTermIndex},
                        .controls = {control(0, kFirstControl), control(1, kSecondControl), pParameters->pictureOption},
                        .contentFlags = {pParameters->flush, pParameters->flushContent},
                        .deviceOption = pParameters->deviceOption != 0,
                        .pOutput = read.pOutput};
  if (!m_pLayers->AddPicture(task)) return FailEncode(device, pPicture, {});
  id = task.sequence;
  return LanthStatus::Ok;
}

}  // namespace zyl
