#include "encode/legacy/h264_playback_encoder.h"

#include <array>
#include <cstdio>

#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "encode/framework/level_tables.h"
#include "platform/files.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

constexpr uint32_t kFieldCapture = 1;
constexpr uint32_t kReplayProfile = 4;
constexpr uint32_t kReplayNumerator = 60;
constexpr uint32_t kReplayPreset = 5;

}  // namespace

LanthStatus LANTHEncoderH264FullPlayback::LoadSessionInitParams(Device& device,
                                                                std::unique_ptr<LANTHEncoderH264Full>& pEncoder) {
  pEncoder.reset();
  std::array<uint32_t, 3> values{};
  {
    const platform::File file = platform::OpenFile(kSessionFile, "rb");
    if (!file || std::fread(values.data(), sizeof(uint32_t), values.size(), file.get()) != values.size())
      return LanthStatus::Fail;
  }
  const LanthFullSetup setup{.width = values[0],
                             .height = values[1],
                             .numerator = kReplayNumerator,
                             .denominator = 1,
                             .profile = kReplayProfile,
                             .level = 0,
                             .clientMode = 1,
                             .preset = kReplayPreset,
                             .interlaced = values[2] == kFieldCapture ? 1u : 0u};
  auto pMade = Make<LANTHEncoderH264FullPlayback>(setup);
  if (!pMade) return LanthStatus::OutOfMemory;
  if (const LanthStatus status = pMade->Initialize(device); status != LanthStatus::Ok) {
    // What the failed start made goes with it.
    static_cast<void>(pMade->Release(device));
    return status;
  }
  pEncoder = std::move(pMade);
  return LanthStatus::Ok;
}

LanthStatus LANTHEncoderH264FullPlayback::Initialize(Device& device) {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps || !(pCaps->GetSettings().modes & lanth_mode::kFull)) return LanthStatus::Fail;
  // The size comes from a file and sizes every buffer: it must be one that the engine codes.
  m_caps = pCaps->GetHardwareConfig().GetModeCaps(lanth_mode::kFull);
  const uint32_t width = m_setup.width;
  const uint32_t height = m_setup.height;
  if (width < m_caps.minSize.width || width > m_caps.maxSize.width || height < m_caps.minSize.height ||
      height > m_caps.maxSize.height)
    return LanthStatus::Fail;
  const bool interlaced = m_setup.interlaced != 0;

  auto pRing = Make<LANTHCommandRingPlayback>(GetEngineSlot(), GetClockMode(), Size{width, height});
  if (!pRing) return LanthStatus::OutOfMemory;
  m_pPlaybackRing = pRing.get();
  m_pRing = std::move(pRing);
  if (const LanthStatus status = m_pRing->Initialize(device); status != LanthStatus::Ok) {
    m_pRing->Release(device);
    m_pRing.reset();
    m_pPlaybackRing = nullptr;
    return status;
  }

  // The captured pictures name their places in the reference buffer by offset: it holds as many as H.264 allows.
  auto pManager = Make<LANTHTaskManagerH264FullPlayback>(
      *m_pRing, LanthTaskManagerSetup{
                    .width = width, .height = height, .interlaced = interlaced, .referenceFrames = kH264MaxDpbFrames});
  if (!pManager) return LanthStatus::OutOfMemory;
  m_pPlaybackManager = pManager.get();
  m_pTaskManager = std::move(pManager);
  if (const LanthStatus status = m_pTaskManager->Initialize(device, {}); status != LanthStatus::Ok) {
    static_cast<void>(m_pTaskManager->Release(device));
    m_pTaskManager.reset();
    m_pPlaybackManager = nullptr;
    return status;
  }
  m_frameMacroblocks = LanthMacroblocks(width) * LanthMacroblocks(interlaced ? height / 2 : height);
  m_initialized = true;
  ZYL_TRY(SetDefaultConfig({.width = width,
                            .height = height,
                            .profile = kReplayProfile,
                            .level = 0,
                            .numerator = kReplayNumerator,
                            .denominator = 1,
                            .preset = kReplayPreset}));
  uint32_t id = 0;
  return SubmitReplayTask(device, id);
}

LanthStatus LANTHEncoderH264FullPlayback::SubmitReplayTask(Device& device, uint32_t& id) {
  LANTHEncoderTask* pTask = nullptr;
  ZYL_TRY(m_pTaskManager->ReleaseFirstNonEncodeTasks(device, pTask));
  pTask->SetType(LanthTaskType::Replay);
  std::array<uint32_t, 96> record{};
  record[2] = m_pTaskManager->GetTaskBitstreamSize();
  const LanthBuffer recordEntry{.pRecord = record.data()};
  LANTHPicture* pPicture = nullptr;
  Surface* pInput = m_pPlaybackManager->GetCurrentInputSurface();
  if (pTask->SetBuffer(device, lanth_slot::kPicture, &recordEntry) != LanthStatus::Ok || !pInput ||
      m_pPlaybackManager->GetPicturePool()->GetPicture(device, pPicture) != LanthStatus::Ok) {
    pTask->SetType(LanthTaskType::None);
    return LanthStatus::Fail;
  }
  if (pPicture->AttachPicture(device, *pInput, 1, true, false, false, true) != LanthStatus::Ok) {
    static_cast<void>(pPicture->ReturnToPool(device));
    pTask->SetType(LanthTaskType::None);
    return LanthStatus::Fail;
  }
  const LanthBuffer pictureEntry{.pPicture = pPicture};
  static_cast<void>(pTask->SetBuffer(device, lanth_slot::kInputPicture, &pictureEntry));
  id = m_pTaskManager->GetNextSequenceNumber();
  pTask->SetOutputId(id);
  // From here the task holds the picture: a task that cannot be sent yet stays queued with it.
  return m_pTaskManager->SubmitTask(device);
}

LanthStatus LANTHEncoderH264FullPlayback::Encode(Device& device, std::span<const LanthEncodeItem>, uint32_t& id) {
  while (m_initialized) {
    // A task whose files could not be sent is tried again before the next one.
    if (m_pPlaybackManager->HasUnsentTasks()) {
      ZYL_TRY(m_pPlaybackManager->CheckAndSubmitToLANTH(device));
      if (m_pPlaybackManager->HasUnsentTasks()) return LanthStatus::Busy;
    } else {
      ZYL_TRY(SubmitReplayTask(device, id));
    }
    if (m_pPlaybackRing->IsInputPictureLoaded()) return LanthStatus::Ok;
  }
  return LanthStatus::Fail;
}

}  // namespace zyl
