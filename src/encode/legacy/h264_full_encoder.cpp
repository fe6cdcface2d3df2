/*
 * Runs an H.264 encode session from setup, through pictures and configuration changes, to
 * teardown. Initialize checks and completes m_setup, opens the command ring and builds the picture
 * pool, task manager, collector and reference manager. Encode sends waiting configuration first,
 * then attaches the client's surface to a pool picture and queues it with the reference manager;
 * GetOutputs later collects results from the task manager. The sections field of m_configuration
 * marks what still waits to be sent, while m_committedSections records what has been taken over.
 * Teardown goes from the reference manager down to the ring, as the upper parts use the lower
 * ones.
 */
#include "encode/legacy/h264_full_encoder.h"

#include <algorithm>
#include <cstring>

#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "core/surface/surface.h"
#include "encode/framework/level_tables.h"
#include "encode/legacy/encoder_caps.h"
#include "encode/legacy/session_tasks.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

constexpr uint32_t kCodecH264 = lanth_mode::kFull;
// GetClockMode compares strictly, so 1280 by 720, which is exactly 921,600 pixels, does not count
// as large.
constexpr uint32_t kLargePicture = 921'600;
constexpr uint32_t kMaxBPictures = 64;
// Of a multiplexer configuration: the word that makes the engine write the elementary stream alone.
constexpr uint32_t kMultiplexerElementary = 3;

}  // namespace

// Sorts the client's typed values into one record; when a pointer other than a map comes twice,
// the last one wins. An unknown type fails the call, with what came before it already in read.
bool ReadEncodeItems(std::span<const LanthEncodeItem> items, LanthEncodeItems& read) {
  read = {};
  for (const LanthEncodeItem& item : items) {
    switch (item.type) {
      case lanth_item::kPicture: read.pParameters = reinterpret_cast<const LanthPictureParameters*>(item.value); break;
      case lanth_item::kInput: read.pInput = reinterpret_cast<Surface*>(item.value); break;
      case lanth_item::kOutput:
      case lanth_item::kConvertedInput:
      case lanth_item::kConvertedChroma:
        read.clientValues |= 1u << item.type;
        (item.type == lanth_item::kOutput           ? read.pOutput
         : item.type == lanth_item::kConvertedInput ? read.pConvertedInput
                                                    : read.pConvertedChroma) = reinterpret_cast<Surface*>(item.value);
        break;
      case lanth_item::kMap: break;
      default: return false;
    }
  }
  return true;
}

bool AttachMacroblockMaps(LANTHPicture& picture, std::span<const LanthEncodeItem> items) {
  for (const LanthEncodeItem& item : items) {
    if (item.type != lanth_item::kMap) continue;
    const auto* pMap = reinterpret_cast<const LanthMacroblockMap*>(item.value);
    // A map that is null or of kind 0 is refused; maps set before it stay on the picture, which
    // Encode then returns to its pool.
    if (!pMap || pMap->kind == 0 || picture.SetMacroblockMap(pMap) != LanthStatus::Ok) return false;
  }
  return true;
}

// The client's number is an index into the table: 2 gives Idr, and 6 or more gives no value, which
// Encode refuses.
std::optional<LanthTaskPicture> TaskPictureOf(uint32_t type) {
  constexpr LanthTaskPicture kTypes[] = {LanthTaskPicture::Undecided, LanthTaskPicture::NonReferenceP,
                                         LanthTaskPicture::Idr,       LanthTaskPicture::I,
                                         LanthTaskPicture::P,         LanthTaskPicture::B};
  if (type >= std::size(kTypes)) return std::nullopt;
  return kTypes[type];
}

bool GetLevelLimits(uint32_t level, uint32_t& maxFrameSize, uint32_t& maxDpbMbs) {
  if (const H264LevelLimits* pLimits = FindH264Level(level)) {
    maxFrameSize = pLimits->maxFrameSize;
    maxDpbMbs = pLimits->maxDpbMbs;
    return true;
  }
  maxFrameSize = 396;
  maxDpbMbs = 2376;
  return false;
}

// A count of 0 asks the encoder to choose: the minimum plus the long-term pictures, cut to what
// the level's picture buffer holds. A count that the client gives is kept, and must lie between
// longTermCount + 1 and that ceiling.
bool CheckReferenceFrames(uint32_t& referenceFrames, uint32_t level, uint32_t frameMacroblocks, uint32_t minimum,
                          uint32_t longTermCount) {
  uint32_t maxFrameSize = 0;
  uint32_t maxDpbMbs = 0;
  if (!GetLevelLimits(level, maxFrameSize, maxDpbMbs) || frameMacroblocks == 0 || frameMacroblocks > maxFrameSize)
    return false;
  // Level 4 of H.264 allows 32,768 macroblocks in the buffer, so 1920 by 1088 with its 8,160
  // macroblocks has room for 4 frames; a minimum of 2 and one long-term picture then give 3.
  const uint32_t ceiling = std::min(maxDpbMbs / frameMacroblocks, kH264MaxDpbFrames);
  if (ceiling < 1) return false;
  if (referenceFrames == 0) {
    referenceFrames = std::min(minimum + longTermCount, ceiling);
    return true;
  }
  return referenceFrames >= longTermCount + 1 && referenceFrames <= ceiling;
}

LANTHEncoderH264Full::~LANTHEncoderH264Full() { ZYL_CHECK(!m_initialized, "Release is not called properly."); }

// m_usageOption is read from the capability record in ValidateSessionParameters, so the engine
// slot and the clock mode must be asked for after it.
bool LANTHEncoderH264Full::UsageOneMode() const { return m_setup.usage == 1 && m_usageOption; }

void LANTHEncoderH264Full::GetRefreshLayout(const LanthConfiguration& configuration, uint32_t& steps,
                                            uint32_t& columns) const {
  steps = columns = 0;
  const auto& p = configuration.pictureControl;
  if (p[picture_control::kRefreshMode] == 0) return;
  // An interlaced session codes fields, so rows are counted over half the height.
  const uint32_t rows = LanthMacroblocks(m_setup.interlaced ? m_setup.height / 2 : m_setup.height);
  const uint32_t macroblockColumns = LanthMacroblocks(m_setup.width);
  if (rows == 0) return;
  // Both divisions round up. With 45 rows, 80 columns and a refresh size of 100 macroblocks, (100
  // + 44) / 45 gives 3 columns at a time, and (80 + 2) / 3 gives 27 steps. A size of 0 leaves both
  // at 0.
  columns = (p[picture_control::kRefreshSize] + rows - 1) / rows;
  if (columns != 0) steps = (macroblockColumns + columns - 1) / columns;
}

uint32_t LANTHEncoderH264Full::GetClockMode() const {
  const bool light = m_setup.clientFlag || UsageOneMode();
  if (m_setup.width * m_setup.height > kLargePicture) return light ? 2 : 4;
  return light ? 1 : 3;
}

// Usage-1 mode takes precedence. Otherwise the client flag leads to slot 5 just on a device
// without the two-instance feature, which Initialize notes in m_engineOption.
Engine LANTHEncoderH264Full::GetEngineSlot() const {
  if (UsageOneMode()) return Engine::LanthQueue;
  if (!m_setup.clientFlag || m_engineOption) return Engine::Lanth;
  return Engine{5};
}

// Completes m_setup in place, derives the feature flags, the macroblock count and the reference
// count, and ends by loading the default configuration. ReInitialize runs it again, so a
// configuration that the client set earlier is replaced by the defaults.
LanthStatus LANTHEncoderH264Full::ValidateSessionParameters(Device& device) {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps || !(pCaps->GetSettings().modes & kCodecH264)) return LanthStatus::Fail;
  if (pCaps->GetSettings().instanceCount < 2 || pCaps->GetSettings().virtualFunction) m_setup.singleInstance = true;
  if (m_setup.preset != 1 && m_setup.preset != 5 && m_setup.preset != 10) m_setup.preset = 5;
  if (m_setup.interlaced > 1) return LanthStatus::Fail;
  const LANTHEncoderHardwareConfig& hardware = pCaps->GetHardwareConfig();
  m_caps = hardware.GetModeCaps(kCodecH264);
  LanthCapabilityRecord record;
  ZYL_TRY(GetEncoderCaps(device, kCodecH264, record));
  for (uint32_t k = 0; k < m_features.size(); ++k) m_features[k] = record.Byte(lanth_caps::kFeatureBytes + k);
  m_usageOption = m_features[lanth_feature_flag::kUsageOne] != 0;
  const bool interlaced = m_setup.interlaced != 0;
  if (!FitsModeCaps(m_caps, m_setup.width, m_setup.height, m_setup.profile, m_setup.level) ||
      !IsCroppable(m_setup.height, interlaced) || m_setup.referenceFrames > kH264MaxDpbFrames)
    return LanthStatus::Fail;
  m_frameMacroblocks =
      LanthMacroblocks(m_setup.width) * LanthMacroblocks(interlaced ? m_setup.height / 2 : m_setup.height);
  if (m_setup.numerator == 0 || m_setup.denominator == 0) return LanthStatus::Fail;
  if (m_setup.longTermOn != 0 && (interlaced || m_setup.longTermCount == 0)) return LanthStatus::Fail;
  // With long-term pictures off, a leftover count would still raise the reference count below, so
  // it is cleared.
  if (m_setup.longTermOn == 0) m_setup.longTermCount = 0;

  // One reference for frames or two for fields, plus one when the device has B pictures. A
  // progressive session on such a device needs 2; a client that asks for 1 still gets a session,
  // but without B pictures. Interlaced, the numbers are 3 and 2, and asking for 1 fails.
  uint32_t minimum = (interlaced ? 2 : 1) + (m_caps.bFrames ? 1 : 0);
  m_bPicturesDropped = !m_caps.bFrames;
  m_referenceFrames = m_setup.referenceFrames;
  if (m_referenceFrames != 0 && m_referenceFrames < minimum) {
    minimum = interlaced ? 2 : 1;
    if (m_referenceFrames < minimum) return LanthStatus::Fail;
    m_bPicturesDropped = true;
  }
  if (!CheckReferenceFrames(m_referenceFrames, m_setup.level, m_frameMacroblocks, minimum, m_setup.longTermCount))
    return LanthStatus::Fail;
  return SetDefaultConfig(GetSessionValues());
}

LanthSessionValues LANTHEncoderH264Full::GetSessionValues() const {
  return {.width = m_setup.width,
          .height = m_setup.height,
          .profile = m_setup.profile,
          .level = m_setup.level,
          .numerator = m_setup.numerator,
          .denominator = m_setup.denominator,
          .preset = m_setup.preset};
}

LanthStatus LANTHEncoderH264Full::SetDefaultConfig(const LanthSessionValues& values) {
  if (!FillFullDefaults(m_configuration, values, m_referenceFrames, true)) return LanthStatus::Fail;
  // The sections that the defaults mark stay set in m_configuration, so the first Encode passes
  // them to UpdateConfig even if the client configures nothing.
  m_committedSections = m_configuration.sections;
  return LanthStatus::Ok;
}

LanthStatus LANTHEncoderH264Full::Initialize(Device& device) {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps) return LanthStatus::Fail;
  // GetEngineSlot reads this option, and GetClockMode needs the flags found by validation, so both
  // steps come before the ring is created.
  m_engineOption = pCaps->GetHardwareConfig().Has(lanth_feature::kTwoInstances);
  ZYL_TRY(ValidateSessionParameters(device));
  ZYL_TRY(LANTHCommandRing::Create(device, GetEngineSlot(), GetClockMode(), m_pRing));
  ZYL_TRY(CreateEncodeSession(device, 0));
  // Set last: once true, the task manager and the reference manager exist, which Encode and
  // GetOutputs rely on without testing them.
  m_initialized = true;
  return LanthStatus::Ok;
}

// Builds the parts of a session from the pool up and sends the engine its CreateSession task. The
// IDR counter is 0 for a new encoder and carried over by ReInitialize.
LanthStatus LANTHEncoderH264Full::CreateEncodeSession(Device& device, uint16_t idrCounter) {
  const DeviceCapsInfo& caps = *device.GetDeviceCapsInfo();
  m_pRing->SetDumping(caps.GetSettings().commandDumping);
  // Usage-1 mode runs on one instance, which must be settled before the task manager's setup and
  // the session record read the flag.
  if (UsageOneMode()) m_setup.singleInstance = true;
  const bool interlaced = m_setup.interlaced != 0;
  ZYL_TRY(LANTHPicturePool::Create(device, m_setup.width, m_setup.height, interlaced, m_pPool));
  m_pTaskManager =
      Make<LANTHTaskManagerH264Full>(*m_pRing, LanthTaskManagerSetup{.width = m_setup.width,
                                                                     .height = m_setup.height,
                                                                     .interlaced = interlaced,
                                                                     .referenceFrames = m_referenceFrames,
                                                                     .singleInstance = m_setup.singleInstance,
                                                                     .stream = m_setup.stream});
  ZYL_TRY(StartTaskManager(device));
  if (m_setup.longTermOn > 1) return LanthStatus::Fail;
  LanthReferenceSetup references = GetReferenceSetup(idrCounter);
  references.bPictures = m_caps.bFrames && !m_bPicturesDropped;
  references.interlaced = interlaced;
  m_pReferences = Make<LANTHReferenceManagerH264Full>(m_pCollector.get(), references);
  if (!m_pReferences) return LanthStatus::OutOfMemory;

  LANTHEncoderTask* pTask = nullptr;
  ZYL_TRY(m_pTaskManager->ReleaseFirstNonEncodeTasks(device, pTask));
  const LanthBufferDescription description = m_pTaskManager->GetBufferDescription();
  const uint32_t extra = m_setup.stream.extra;
  const LanthStreamDescription& stream = m_setup.stream;
  const auto& blank = m_pTaskManager->GetBlankPictureOffsets();
  std::array<uint32_t, 14> session = LanthSessionRecord(caps, *m_pTaskManager,
                                                        {.profile = m_setup.profile,
                                                         .level = m_setup.level,
                                                         .width = m_setup.width,
                                                         .height = m_setup.height,
                                                         .interlaced = interlaced});
  session[9] |= uint32_t{m_setup.singleInstance} << 24;
  session[10] = blank[0];
  session[11] = blank[1];
  session[12] = blank[2];
  // Four fields share the word at bits 0, 8, 16 and 24; a mode of 1 and a strength of 3 alone make
  // 0x03000001.
  session[13] = uint32_t{stream.mode} | uint32_t{stream.enable} << 8 | uint32_t{stream.second} << 16 |
                uint32_t{stream.strength} << 24;
  // Usage-1 mode runs the multiplexer's elementary-stream mode, with no table and no audio.
  constexpr std::array<uint32_t, 6> kStreamMode = {1, 4};
  std::array<uint32_t, 139> multiplexer{};
  multiplexer[kMultiplexerElementary] = 1;
  // The last two records are for usage-1 mode, so their place matters: taking the first three
  // leaves them out for other sessions.
  const LanthSlotRecord records[] = {{lanth_slot::kBufferDescription, &description},
                                     {lanth_slot::kStreamExtra, &extra},
                                     {lanth_slot::kSession, session.data()},
                                     {lanth_slot::kStreamMode, kStreamMode.data()},
                                     {lanth_slot::kMultiplexer, multiplexer.data()}};
  ZYL_TRY(SubmitRecords(device, *m_pTaskManager, *pTask, LanthTaskType::CreateSession,
                        std::span(records).first(UsageOneMode() ? 5 : 3)));
  if (RegisterLanthSession(device, false, m_setup.width, m_setup.height, m_referenceFrames, m_cmSession) !=
      LanthStatus::Ok)
    ZYL_REPORT("Failed to call register CM session");
  return LanthStatus::Ok;
}

// The collector is given the manager, so it is made after the manager has been initialized; a null
// manager here means that Make failed.
LanthStatus LANTHEncoderH264Full::StartTaskManager(Device& device) {
  if (!m_pTaskManager) return LanthStatus::OutOfMemory;
  ZYL_TRY(m_pTaskManager->Initialize(device, m_notification));
  m_pCollector = Make<LANTHDriverPictureTaskCollector>(device, *m_pTaskManager);
  return m_pCollector ? LanthStatus::Ok : LanthStatus::OutOfMemory;
}

LanthReferenceSetup LANTHEncoderH264Full::GetReferenceSetup(uint16_t idrCounter) const {
  return {.width = m_setup.width,
          .height = m_setup.height,
          .pitch = m_pTaskManager->GetLumaPitch(),
          .firstEntry = m_pTaskManager->GetFirstPictureOffset(),
          .entrySize = m_pTaskManager->GetPictureSize(),
          .idrCounter = idrCounter,
          .referenceFrames = m_referenceFrames,
          .longTerm = m_setup.longTermOn != 0,
          .longTermCount = m_setup.longTermCount};
}

LanthStatus LANTHEncoderH264Full::SubmitDestroyTask(Device& device) {
  LANTHEncoderTask* pTask = nullptr;
  if (m_pTaskManager->ReleaseFirstNonEncodeTasks(device, pTask) != LanthStatus::Ok) return LanthStatus::Fail;
  pTask->SetType(LanthTaskType::DestroySession);
  pTask->SetOutputId(m_pTaskManager->GetSequenceNumber());
  return m_pTaskManager->SubmitTask(device);
}

// Takes the encoder down in order of use. Failures of the steps are reported or passed over and do
// not stop it, so later parts are still freed, and the result is Ok.
LanthStatus LANTHEncoderH264Full::Release(Device& device) {
  m_initialized = false;
  m_configurationPending = false;
  // Pictures still queued go back before their pool.
  if (m_pReferences && m_pTaskManager) static_cast<void>(m_pReferences->Flush());
  m_pReferences.reset();
  m_pCollector.reset();
  if (m_pTaskManager) {
    if (m_pTaskManager->PurgeTaskQueue(device) != LanthStatus::Ok) ZYL_REPORT("Failed to purge task queue.");
    if (SubmitDestroyTask(device) != LanthStatus::Ok) ZYL_REPORT("Failed to submit destroy task.");
    // The second purge takes in the destroy task that was just submitted, before the manager is
    // released.
    if (m_pTaskManager->PurgeTaskQueue(device) != LanthStatus::Ok) ZYL_REPORT("Failed to purge task queue.");
    static_cast<void>(m_pTaskManager->Release(device));
    m_pTaskManager.reset();
  }
  if (m_pPool) static_cast<void>(LANTHPicturePool::Destroy(device, std::move(m_pPool)));
  LANTHCommandRing::Destroy(device, m_pRing);
  UnregisterLanthSession(m_cmSession);
  return LanthStatus::Ok;
}

// Changes size, rate, profile and the like without closing the ring: the old session is ended and
// a new one is created on it. Settings that the request does not carry, such as usage, long-term
// pictures and stream, stay as they were.
LanthStatus LANTHEncoderH264Full::ReInitialize(Device& device, const LanthReInitRecord& request) {
  if (request.kind != 1 || !m_initialized) return LanthStatus::Fail;
  // Stays false until the new session exists, so a failure on the way leaves an encoder that
  // refuses Encode, GetOutputs and a further ReInitialize, and has to be released.
  m_initialized = false;
  m_setup.width = request.width;
  m_setup.height = request.height;
  m_setup.numerator = request.numerator;
  m_setup.denominator = request.denominator;
  m_setup.profile = request.profile;
  m_setup.level = request.level;
  m_setup.preset = request.preset;
  m_setup.interlaced = request.interlaced;
  m_setup.referenceFrames = request.referenceFrames;
  m_setup.singleInstance = request.singleInstance != 0;
  ZYL_TRY(ValidateSessionParameters(device));
  if (!m_pRing) return LanthStatus::Fail;

  // The pictures still queued go out before the session ends; the IDR counter carries on into the new one.
  uint16_t idrCounter = 0;
  if (m_pReferences) {
    static_cast<void>(m_pReferences->Flush());
    idrCounter = m_pReferences->GetIdrCounter();
  }
  m_pReferences.reset();
  EndEncodeSession(device);
  ZYL_TRY(m_pRing->UpdateClockMode(device, GetClockMode()));
  ZYL_TRY(CreateEncodeSession(device, idrCounter));
  m_initialized = true;
  return LanthStatus::Ok;
}

// Does what Release does between the reference manager and the ring. The caller must have dropped
// the reference manager already, as it was given a raw pointer to the collector.
void LANTHEncoderH264Full::EndEncodeSession(Device& device) {
  m_pCollector.reset();
  if (m_pTaskManager) {
    if (m_pTaskManager->PurgeTaskQueue(device) != LanthStatus::Ok) ZYL_REPORT("Failed to purge task queue.");
    if (SubmitDestroyTask(device) != LanthStatus::Ok) ZYL_REPORT("Failed to submit destroy task.");
    static_cast<void>(m_pTaskManager->Release(device));
    m_pTaskManager.reset();
  }
  if (m_pPool) static_cast<void>(LANTHPicturePool::Destroy(device, std::move(m_pPool)));
  UnregisterLanthSession(m_cmSession);
}

// Indices count from 0 and must lie below the limit; a device that reports 0 layers still allows
// index 0.
bool LANTHEncoderH264Full::FitsCapabilityLimits(uint32_t temporal, uint32_t spatial) const {
  return temporal < std::max(m_caps.maxTemporalLayers, 1u) && spatial < std::max(m_caps.maxSpatialLayers, 1u);
}

LanthStatus LANTHEncoderH264Full::DestroyEncoder(Device& device, std::unique_ptr<LANTHEncoderH264Full> pEncoder) {
  if (!pEncoder) return LanthStatus::Fail;
  if (pEncoder->m_pRing) pEncoder->m_pRing->ReleaseThroughput(device);
  if (pEncoder->Release(device) != LanthStatus::Ok) ZYL_REPORT("Failed to call LANTHEncoder::Release.");
  return LanthStatus::Ok;
}

LanthStatus LANTHEncoderH264Full::GetConfig(LanthConfiguration& configuration) const {
  configuration = CommittedConfiguration(m_configuration, m_committedSections);
  return LanthStatus::Ok;
}

// Corrects c in place where a value can be brought into range and fails where it cannot;
// UpdateConfig passes a copy, so the client's request stays as it is.
LanthStatus LANTHEncoderH264Full::ValidateConfig(Device& device, LanthConfiguration& c) const {
  const uint32_t macroblocks = m_frameMacroblocks;
  if (c.sections & lanth_section::kPictureControl) {
    auto& p = c.pictureControl;
    using namespace picture_control;
    if (p[kSliceSize] != 0 && p[kSliceSize] > macroblocks) p[kSliceSize] = macroblocks;
    // Comes before the tests on B pictures, so a request with option 2 and 3 B pictures goes on
    // with none instead of failing on them.
    if (p[kPictureOption] == 2) p[kBPictures] = 0;
    if (p[kRefreshMode] != 0) {
      if (p[kBPictures] != 0) return LanthStatus::Fail;
      // Modes 1 and 2 need a refresh size from 1 to the macroblocks of one frame or field, which
      // GetRefreshLayout turns into columns.
      if ((p[kRefreshMode] == 1 || p[kRefreshMode] == 2) && (p[kRefreshSize] == 0 || p[kRefreshSize] > macroblocks))
        return LanthStatus::Fail;
    }
    if ((p[kWord20] != 0 && p[kWord20] != 2) || p[kWord21] > 31 || p[kWord23] % 4 != 0) return LanthStatus::Fail;
    const bool bAllowed = m_caps.bFrames && !m_bPicturesDropped;
    if (!bAllowed && p[kBPictures] != 0) return LanthStatus::Fail;
    if (p[kBPictures] > kMaxBPictures || (p[kBPictures] != 0 && m_setup.longTermOn != 0)) return LanthStatus::Fail;
  }
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  const LanthRateRules rules{.configurationPending = m_configurationPending,
                             .usageOne = UsageOneMode(),
                             .handlesPeaks = !pCaps || pCaps->GetHardwareConfig().HandlesPeaks()};
  if ((c.sections & lanth_section::Rates(0)) && !ValidateBaseRates(c.rates[0], m_caps, rules)) return LanthStatus::Fail;
  if (c.sections & lanth_section::kMotionSearch) {
    const uint32_t columns = LanthMacroblocks(m_setup.width);
    // The height is rounded down to a multiple of 16, so 64 to 79 match; those heights, and widths
    // of 3 or 6 macroblocks, force word 5 to 1 whatever the client gave.
    if (columns == 3 || columns == 6 || m_setup.height / 16 * 16 == 64) c.motionSearch[5] = 1;
    if (UsageOneMode()) c.motionSearch[13] &= ~0x80u;
  }
  if (UsageOneMode()) c.section11[12] = 0;
  if (c.sections & lanth_section::kVui) {
    c.vui[lanth_vui::kCpbCount] = 0;
    if (c.vui[lanth_vui::kNumUnitsInTick] == 0) return LanthStatus::Fail;
  }
  return LanthStatus::Ok;
}

LanthLayerSettings LANTHEncoderH264Full::GetLayerSettings(const LanthConfiguration& c, bool reset) const {
  const auto& p = c.pictureControl;
  uint32_t steps = 0;
  uint32_t columns = 0;
  GetRefreshLayout(c, steps, columns);
  return {.mode = UsageOneMode() ? 1u : 0u,
          .bPictures = p[picture_control::kBPictures],
          .idrPeriod = 0,
          .intraPeriod = p[picture_control::kKeyFramePeriod],
          .headerPeriod = p[picture_control::kKeyFramePeriod],
          .refreshPeriod = steps,
          .refreshColumns = columns,
          .reset = reset};
}

// Merges the asked sections into a copy of the configuration, sends what changed as one Configure
// task and stores the copy at the end. A failure before that leaves m_configuration as it was,
// with its waiting sections still marked. Encode calls it with m_configuration itself to send
// those.
LanthStatus LANTHEncoderH264Full::UpdateConfig(Device& device, const LanthConfiguration& request) {
  if (!m_pTaskManager || !m_pReferences) return LanthStatus::Fail;
  // The queued pictures will need a task apiece and the configuration one more: with 3 pending, 4
  // tasks must be free.
  if (m_pTaskManager->GetFreeTaskCount() < m_pReferences->GetPendingCount() + 1) return LanthStatus::Busy;
  LanthConfiguration validated = request;
  ZYL_TRY(ValidateConfig(device, validated));
  LanthConfiguration next = m_configuration;
  // Starts from the sections still waiting, so defaults not yet sent go out with this update even
  // if the request does not name them.
  uint32_t changed = m_configuration.sections;
  const uint32_t asked = validated.sections;
  using namespace lanth_section;
  if (asked & kPictureControl) {
    next.pictureControl = validated.pictureControl;
    changed |= kPictureControl;
    const uint32_t period = validated.pictureControl[picture_control::kKeyFramePeriod];
    // A new key-frame period also changes the buffering period, and has the rates worked out and
    // sent again even if the client did not ask for rates.
    if (period != m_configuration.pictureControl[picture_control::kKeyFramePeriod]) {
      changed |= Rates(0) | kBufferingPeriod;
      next.bufferingPeriod[1] = period;
    }
  }
  // A new layer structure waits while pictures are queued, unless it keeps the manager's one temporal layer.
  std::optional<std::array<uint32_t, 16>> heldLayers;
  if (asked & kLayers) {
    if (validated.layers[layer_structure::kTemporalIndex] == 0 || m_pReferences->GetPendingCount() == 0) {
      next.layers = validated.layers;
      changed |= kLayers;
    } else {
      // The layers leave this update and are stored with their mark at the end, so a later Encode
      // tries them again.
      heldLayers = validated.layers;
      changed &= ~kLayers;
    }
  }
  if (asked & Rates(0)) {
    next.rates[0] = validated.rates[0];
    changed |= Rates(0);
  }
  if (changed & Rates(0)) {
    UpdatePerFrameBits(next.rates[0]);
    if (!UpdateTimingConfig(next, m_configuration, true, changed)) return LanthStatus::Fail;
  }
  changed |= MergeLaterSections(next, validated, asked);
  changed &= ~kAudio;
  // Returning here leaves the stored mark of a held layer structure untouched, so it is tried
  // again with the next picture.
  if (changed == 0) return LanthStatus::Ok;

  const auto& p = next.pictureControl;
  const uint32_t refreshMode = p[picture_control::kRefreshMode];
  if (refreshMode > 2 || (refreshMode == 2 && m_features[lanth_feature_flag::kRefreshModeTwo] == 0))
    return LanthStatus::Fail;
  LANTHEncoderTask* pTask = nullptr;
  ZYL_TRY(m_pTaskManager->ReleaseFirstNonEncodeTasks(device, pTask));
  pTask->SetType(LanthTaskType::Configure);
  // The full encoder sends the base layer's rates alone.
  constexpr uint32_t kSent = kPictureControl | Rates(0) | kMotionSearch | kSection11 | kSection12 | kVui |
                             kBufferingPeriod | kPictureTiming | kRegions | kSection17 | kSection19;
  const LanthReferenceAnswers answers{.bPictures = m_pReferences->GetLog2Bits(p[picture_control::kBPictures])};
  ZYL_TRY(SubmitConfiguration(device, *m_pTaskManager, *pTask, next, m_referenceFrames, changed & kSent, answers));

  next.sections = 0;
  m_configurationPending = true;
  // A new picture control starts a new group of pictures.
  if (!m_pReferences->SetLayerConfig(GetLayerSettings(next, (changed & kPictureControl) != 0)))
    return LanthStatus::Fail;
  m_configuration = next;
  m_committedSections |= changed;
  if (heldLayers) {
    m_configuration.layers = *heldLayers;
    m_configuration.sections |= kLayers;
  }
  return LanthStatus::Ok;
}

// Gives the picture back on a failing path of Encode. A status of Ok is turned into Fail, so such
// a path cannot report success.
LanthStatus LANTHEncoderH264Full::FailEncode(Device& device, LANTHPicture* pPicture, LanthStatus status) {
  if (pPicture) static_cast<void>(pPicture->ReturnToPool(device));
  return status == LanthStatus::Ok ? LanthStatus::Fail : status;
}

// Encode calls this in usage-1 mode. A protected input, or m_forceFlag, has the reference buffers
// updated, which may ask for an IDR picture through idr; Encode then overrides the client's type.
LanthStatus LANTHEncoderH264Full::DecideForce(Device& device, const Surface& input, bool& idr) {
  idr = false;
  const bool changedKind = input.Traits().isProtected;
  if (changedKind || m_forceFlag) ZYL_TRY(m_pTaskManager->UpdateReferenceBuffers(device, changedKind, idr));
  m_contentFlag = changedKind;
  return LanthStatus::Ok;
}

LanthStatus LANTHEncoderH264Full::Encode(Device& device, std::span<const LanthEncodeItem> items, uint32_t& id) {
  if (!m_initialized || items.empty()) return LanthStatus::Fail;
  if (m_configuration.sections != 0) ZYL_TRY(UpdateConfig(device, m_configuration));
  if (m_pReferences->GetPendingCount() + 1 > m_pTaskManager->GetFreeTaskCount()) return LanthStatus::Busy;

  LANTHPicture* pPicture = nullptr;
  // From here until AddPicture succeeds, an early return has to give the picture back, or the pool
  // would lose it.
  ZYL_TRY(m_pPool->GetPicture(device, pPicture));
  LanthEncodeItems read;
  const DeviceCapsInfo& caps = *device.GetDeviceCapsInfo();
  const LanthSettings& settings = caps.GetSettings();
  // Client values cannot be captured with the commands.
  if (!ReadEncodeItems(items, read) || (read.clientValues != 0 && settings.commandDumping) || !read.pParameters ||
      (read.pConvertedChroma && !read.pConvertedInput))
    return FailEncode(device, pPicture, {});
  const LanthPictureParameters& parameters = *read.pParameters;
  Surface* const pInput = read.pInput;
  // No input means a flush call: it needs no pool picture, must carry one of the two flush flags,
  // and answers with id 0.
  if (!pInput) {
    static_cast<void>(pPicture->ReturnToPool(device));
    if (!parameters.flush && !parameters.flushContent) return LanthStatus::Fail;
    id = 0;
    return m_pReferences->Flush(parameters.flush, parameters.flushContent) ? LanthStatus::Ok : LanthStatus::Fail;
  }
  // The device option needs both speed grades of the engine, the picture option the engine's feature flag.
  if ((parameters.deviceOption != 0 && !(settings.speedFlags[0] && settings.speedFlags[1])) ||
      (parameters.pictureOption != 0 && m_features[lanth_feature_flag::kRefreshModeTwo] == 0))
    return FailEncode(device, pPicture, {});
  const bool interlaced = m_setup.interlaced != 0;
  // A progressive session takes structure 1 alone, and an interlaced one refuses it.
  if ((parameters.structure == 1) == interlaced) return FailEncode(device, pPicture, {});
  std::optional<LanthTaskPicture> type = TaskPictureOf(parameters.type);
  if (!type) return FailEncode(device, pPicture, {});
  bool forcedIdr = false;
  if (UsageOneMode()) {
    if (const LanthStatus status = DecideForce(device, *pInput, forcedIdr); status != LanthStatus::Ok)
      return FailEncode(device, pPicture, status);
    if (forcedIdr) type = LanthTaskPicture::Idr;
  }
  // Where the collector has the encoder's engine, an input that suits it is read in place.
  const bool encoderReady = device.GetResourceCollector().IsEngineAvailable(GetEngineSlot());
  if (const LanthStatus status = pPicture->AttachPicture(device, *pInput, parameters.structure,
                                                         parameters.allowDirect != 0, m_forceFlag, false, encoderReady);
      status != LanthStatus::Ok)
    return FailEncode(device, pPicture, status);
  if (!AttachMacroblockMaps(*pPicture, items)) return FailEncode(device, pPicture, {});
  // A speed control that the picture leaves at 0 is the engine's speed grade; usage-1 mode keeps the second on.
  const auto control = [&](uint32_t k) -> uint32_t {
    return parameters.controls[k] != 0 ? parameters.controls[k] : settings.speedFlags[k];
  };
  std::array<uint32_t, 3> controls = {control(0), control(1), parameters.pictureOption};
  if (UsageOneMode()) controls[1] = 1;
  // In an interlaced session a structure of 2 gives parity 1, and 3 gives 2; a progressive picture
  // has parity 0.
  LanthPictureTask task{.sequence = m_pTaskManager->GetNextSequenceNumber(),
                        .pPicture = pPicture,
                        .type = *type,
                        .parity = interlaced ? parameters.structure - 1 : 0,
                        .headers = parameters.headers != 0,
                        .timingHeaders = parameters.timingHeaders != 0,
                        .noB = parameters.noB != 0,
                        .longTerm = {.reset = parameters.longTermReset != 0,
                                     .mask = static_cast<uint16_t>(parameters.longTermMask),
                                     .use = parameters.longTermUse != 0,
                                     .index = parameters.longTermIndex},
                        .controls = controls,
                        .contentFlags = {parameters.flush, parameters.flushContent},
                        .contentFlag = m_contentFlag,
                        .deviceOption = parameters.deviceOption != 0,
                        .pOutput = read.pOutput,
                        .pConvertedInput = read.pConvertedInput,
                        .pConvertedChroma = read.pConvertedChroma};
  // Once added, the picture is left to the reference manager and its tasks, so success does not
  // return it to the pool here while a failure does.
  if (!m_pReferences->AddPicture(task)) return FailEncode(device, pPicture, {});
  id = task.sequence;
  return LanthStatus::Ok;
}

LanthStatus LANTHEncoderH264Full::GetOutputs(Device& device, bool wait, uint32_t& count, LanthOutput* pOutputs) {
  if (!m_initialized) return LanthStatus::Fail;
  return m_pTaskManager->GetOutputs(device, count, pOutputs, wait);
}

LanthStatus LANTHEncoderH264Full::ReleaseOutputResource(Device& device, uint32_t id) {
  if (!m_initialized) return LanthStatus::Fail;
  return m_pTaskManager->ReleaseOutputResource(device, id);
}

// Command 1 asks the ring for the throughput that the session's picture rate needs; other
// commands, and a demand that fails, still give Ok.
LanthStatus LANTHEncoderH264Full::Control(Device& device, uint32_t command) {
  if (command == 1 && m_pRing && m_setup.denominator != 0) {
    // Multiplied in 64 bits before dividing: 3,600 macroblocks at 30000/1001 pictures a second
    // give 107,892.
    const uint64_t throughput = uint64_t{m_frameMacroblocks} * m_setup.numerator / m_setup.denominator;
    static_cast<void>(m_pRing->RequireThroughput(device, static_cast<uint32_t>(throughput)));
  }
  return LanthStatus::Ok;
}

}  // namespace zyl
