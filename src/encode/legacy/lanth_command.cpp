#include "encode/legacy/lanth_command.h"

#include <cstring>

#include "core/adapter.h"
#include "core/cmd/cmd_buf.h"
#include "core/cmd/encode_surface_sync.h"
#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "core/surface/plane.h"
#include "core/surface/surface.h"
#include "encode/legacy/picture_pool.h"
#include "platform/clock.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kMaxAddresses = 16;
constexpr uint32_t kSessionPackage = 0x00000001;
constexpr uint32_t kTaskPackage = 0x00000002;
constexpr uint32_t kClockTablePackage = 0x05000009;
constexpr uint32_t kSessionFlagsPackage = 0x0500000C;
constexpr uint32_t kDestroyPackage = 0x02000001;
constexpr uint32_t kLayerIndexPackage = 0x04000006;
constexpr uint32_t kMacroblockMapPackage = 0x0500000A;
constexpr uint32_t kResynchronizePackage = 0x05000008;
constexpr uint32_t kStopPackage = 0x03000004;
constexpr uint32_t kPictureAddressWord = 7;

// Toss mask bits: the whole command, then by task kind.
constexpr uint32_t kTossAll = 0x40;
constexpr uint32_t kTossCreate = 0x1;
constexpr uint32_t kTossDestroy = 0x2;
constexpr uint32_t kTossPictures = 0x4;
constexpr uint32_t kTossConfiguration = 0x8;

// The code that package 2 carries for the task type.
uint32_t TaskCode(LanthTaskType type) {
  switch (type) {
    case LanthTaskType::CreateSession: return 0;
    case LanthTaskType::DestroySession: return 1;
    case LanthTaskType::Configure: return 2;
    case LanthTaskType::EncodePicture:
    case LanthTaskType::TwoSurfaces: return 3;
    case LanthTaskType::Resynchronize: return 4;
    default: return 5;
  }
}

uint32_t DependencyCode(uint32_t value) { return value == 1 || value == 2 ? value : 0; }

const Plane* FramePlane(const Surface* pSurface) { return pSurface ? pSurface->GetPlane(0) : nullptr; }

}  // namespace

// Writes packages behind what the buffer holds, and keeps their address words until the whole task fits.
class LANTHCommand::Writer {
 public:
  Writer(std::array<uint32_t, kLanthIbBytes / 4>& ib, uint32_t start) : m_ib(ib), m_start(start), m_end(start) {}

  // The payload's first word, zero-filled; nothing when the package does not fit.
  std::optional<uint32_t> Open(uint32_t id, uint32_t payloadBytes) {
    const uint32_t dwords = (kHeaderBytes + payloadBytes) / 4;
    if (m_overflow || dwords > m_ib.size() - m_end) {
      m_overflow = true;
      return std::nullopt;
    }
    m_ib[m_end] = kHeaderBytes + payloadBytes;
    m_ib[m_end + 1] = id;
    std::fill_n(m_ib.begin() + m_end + 2, dwords - 2, 0u);
    const uint32_t payload = m_end + 2;
    m_end += dwords;
    return payload;
  }
  // A package that copies the first bytes of a record.
  std::optional<uint32_t> Copy(uint32_t id, uint32_t bytes, const void* pRecord) {
    const std::optional<uint32_t> at = Open(id, bytes);
    if (at && pRecord) std::memcpy(&m_ib[*at], pRecord, bytes);
    return at;
  }
  std::optional<uint32_t> CopySlot(uint32_t slot, const LanthBuffer& entry) {
    const LanthSlotRule& rule = kLanthSlotRules[slot];
    return Copy(rule.packageId, rule.recordBytes, entry.pRecord);
  }
  void Put(uint32_t word, uint32_t value) { m_ib[word] = value; }
  // The plane's address goes into two words; a missing plane fails the build.
  void Address(uint32_t firstWord, const Plane* pPlane) {
    if (!pPlane || m_addressCount == kMaxAddresses) {
      m_missing = true;
      return;
    }
    m_addresses[m_addressCount++] = {pPlane, firstWord};
  }

  bool Overflowed() const { return m_overflow; }
  bool MissedAnAddress() const { return m_missing; }
  uint32_t Start() const { return m_start; }
  uint32_t End() const { return m_end; }
  struct PendingAddress {
    const Plane* pPlane = nullptr;
    uint32_t word = 0;
  };
  std::span<const PendingAddress> Addresses() const { return std::span(m_addresses).first(m_addressCount); }

 private:
  std::array<uint32_t, kLanthIbBytes / 4>& m_ib;
  uint32_t m_start = 0;
  uint32_t m_end = 0;
  bool m_overflow = false;
  bool m_missing = false;
  std::array<PendingAddress, kMaxAddresses> m_addresses{};
  uint32_t m_addressCount = 0;
};

void LANTHCommand::SetTaskInfo(const LanthTaskInfo& info) {
  m_slots = {};
  m_info = info;
}

LanthStatus LANTHCommand::AddBuffer(uint32_t index, const LanthBuffer* pEntry) {
  if (!pEntry || index >= kLanthBufferSlots) return LanthStatus::Fail;
  m_slots[index] = *pEntry;
  if (index == lanth_slot::kInputPicture && pEntry->pPicture) {
    if (m_syncSurfaceCount < m_syncSurfaces.size())
      m_syncSurfaces[m_syncSurfaceCount++] = pEntry->pPicture->GetAttachedSurface();
    else
      ZYL_REPORT();
  }
  return LanthStatus::Ok;
}

void LANTHCommand::Reset(Device&) {
  m_slots = {};
  m_info = {};
  m_ib.fill(0);
  m_ibLength = 0;
}

LanthStatus LANTHCommand::BuildIBPackage(Device& device) {
  Writer writer(m_ib, m_ibLength);
  if (m_ibLength == 0) {
    if (const auto at = writer.Open(kSessionPackage, 4)) writer.Put(*at, m_sessionId);
  }
  const std::optional<uint32_t> task = writer.Open(kTaskPackage, 24);
  if (task) {
    writer.Put(*task + 1, TaskCode(m_info.type));
    writer.Put(*task + 2, DependencyCode(m_info.dependencyA));
    writer.Put(*task + 3, DependencyCode(m_info.dependencyB));
    writer.Put(*task + 4, m_info.taskIndex);
    writer.Put(*task + 5, m_info.instance);
  }
  if (m_info.type != LanthTaskType::Resynchronize) {
    const LanthBuffer& feedback = m_slots[lanth_slot::kFeedbackBuffer];
    if (const auto at = writer.Open(kLanthSlotRules[lanth_slot::kFeedbackBuffer].packageId, 12)) {
      writer.Address(*at, FramePlane(feedback.pSurface));
      writer.Put(*at + 2, feedback.value);
    }
  }
  if (const LanthBuffer& reference = m_slots[lanth_slot::kReferenceBuffer]; reference.IsPresent()) {
    if (const auto at = writer.Open(kLanthSlotRules[lanth_slot::kReferenceBuffer].packageId, 8))
      writer.Address(*at, FramePlane(reference.pSurface));
  }
  if (const LanthBuffer& bitstream = m_slots[lanth_slot::kBitstreamBuffer]; bitstream.IsPresent()) {
    if (const auto at = writer.Open(kLanthSlotRules[lanth_slot::kBitstreamBuffer].packageId, 12)) {
      writer.Address(*at, FramePlane(bitstream.pSurface));
      writer.Put(*at + 2, bitstream.value);
    }
  }
  ZYL_TRY(WriteTaskPackages(device, writer));
  if (writer.Overflowed()) return LanthStatus::Busy;
  if (writer.MissedAnAddress()) return LanthStatus::Fail;

  for (const Writer::PendingAddress& address : writer.Addresses())
    ZYL_TRY(ResolveAddresses(device, address.pPlane, address.word, address.word + 1));
  m_ibLength = writer.End();
  if (task) m_ib[*task] = m_ibLength;
  return LanthStatus::Ok;
}

LanthStatus LANTHCommand::WriteTaskPackages(Device& device, Writer& writer) {
  using enum LanthTaskType;
  switch (m_info.type) {
    case CreateSession: return WriteSessionPackages(device, writer);
    case DestroySession: writer.Open(kDestroyPackage, 0); return LanthStatus::Ok;
    case Configure: WriteConfigurationPackages(writer); return LanthStatus::Ok;
    case EncodePicture: return WritePicturePackages(writer);
    case TwoSurfaces: {
      const LanthBuffer& first = m_slots[lanth_slot::kFirstSurface];
      const LanthBuffer& second = m_slots[lanth_slot::kSecondSurface];
      if (!first.pSurface || !second.pSurface) return LanthStatus::Fail;
      if (const auto at = writer.Open(kLanthSlotRules[lanth_slot::kFirstSurface].packageId, 16)) {
        writer.Address(*at, FramePlane(first.pSurface));
        writer.Address(*at + 2, FramePlane(second.pSurface));
      }
      return LanthStatus::Ok;
    }
    case Start: {
      const LanthBuffer& start = m_slots[lanth_slot::kStart];
      if (!start.pRecord) return LanthStatus::Fail;
      writer.CopySlot(lanth_slot::kStart, start);
      return LanthStatus::Ok;
    }
    case Resynchronize: writer.Open(kResynchronizePackage, 0); return LanthStatus::Ok;
    case Stop: writer.Open(kStopPackage, 0); return LanthStatus::Ok;
    case PictureWithPackage: return WritePictureWithPackage(writer);
    default: return LanthStatus::Fail;
  }
}

LanthStatus LANTHCommand::WriteSessionPackages(Device& device, Writer& writer) {
  ZYL_TRY(AddClockTablePackage(device, writer));
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps) return LanthStatus::Fail;
  const LanthSettings& settings = pCaps->GetSettings();
  if (const auto at = writer.Open(kSessionFlagsPackage, 8)) {
    writer.Put(*at, settings.twoPipeModeDisabled ? 1 : 0);
    writer.Put(*at + 1, (settings.macroblockOffloadingDisabled ? 0 : 1) | (settings.reservedVmCacheDisabled ? 2 : 0));
  }
  const auto copyIfPresent = [&](uint32_t slot) {
    if (m_slots[slot].pRecord) writer.CopySlot(slot, m_slots[slot]);
  };
  if (m_slots[lanth_slot::kSession].pRecord)
    copyIfPresent(lanth_slot::kSession);
  else
    copyIfPresent(lanth_slot::kSessionSmall);
  for (uint32_t slot : {6u, 3u, 2u, 4u, 5u, 24u}) copyIfPresent(slot);
  if (const LanthBuffer& session = m_slots[lanth_slot::kSessionBuffer]; session.IsPresent()) {
    if (const auto at = writer.Open(kLanthSlotRules[lanth_slot::kSessionBuffer].packageId, 12)) {
      writer.Address(*at, FramePlane(session.pSurface));
      writer.Put(*at + 2, session.value);
    }
  }
  copyIfPresent(lanth_slot::kStreamExtra);
  return LanthStatus::Ok;
}

void LANTHCommand::WriteConfigurationPackages(Writer& writer) {
  const auto copyIfPresent = [&](uint32_t slot) {
    if (m_slots[slot].pRecord) writer.CopySlot(slot, m_slots[slot]);
  };
  copyIfPresent(lanth_slot::kPictureControl);
  copyIfPresent(lanth_slot::kKeyFrames);
  copyIfPresent(lanth_slot::kLayerStructure);
  copyIfPresent(lanth_slot::kFirstLayerRates);
  // The other layers' rates each name their layer: temporal index, then the spatial one.
  for (uint32_t slot = lanth_slot::kFirstLayerRates + 1; slot <= lanth_slot::kLastLayerRates; ++slot) {
    if (!m_slots[slot].pRecord) continue;
    writer.CopySlot(slot, m_slots[slot]);
    const uint32_t layer = slot - lanth_slot::kFirstLayerRates;
    if (const auto at = writer.Open(kLayerIndexPackage, 8)) {
      writer.Put(*at, layer / 2);
      writer.Put(*at + 1, layer % 2);
    }
  }
  for (uint32_t slot = lanth_slot::kMotionSearch; slot <= 43; ++slot) copyIfPresent(slot);
  copyIfPresent(lanth_slot::kMultiplexer);
  copyIfPresent(lanth_slot::kLastConfiguration);
}

LanthStatus LANTHCommand::WritePicturePackages(Writer& writer) {
  const LanthBuffer& pictureRecord = m_slots[lanth_slot::kPicture];
  const LANTHPicture* pPicture = m_slots[lanth_slot::kInputPicture].pPicture;
  if (!pictureRecord.pRecord || !pPicture || !pPicture->GetEncodeSample()) return LanthStatus::Fail;
  uint32_t structure = 0;
  std::memcpy(&structure, static_cast<const uint8_t*>(pictureRecord.pRecord) + 4, 4);
  const SampleIndex field = structure == 2 ? SampleIndex::BottomField : SampleIndex::TopField;
  const auto fieldPlane = [field](const Surface* pSurface) {
    return pSurface ? pSurface->GetPlane(0, field) : nullptr;
  };

  if (const LanthBuffer& output = m_slots[lanth_slot::kOutputLayout]; output.pRecord) {
    if (const auto at = writer.CopySlot(lanth_slot::kOutputLayout, output))
      writer.Address(*at, fieldPlane(m_slots[lanth_slot::kOutputSurface].pSurface));
  }
  if (const LanthBuffer& converted = m_slots[lanth_slot::kConvertedInput]; converted.pSurface) {
    const LanthBuffer& layout = m_slots[lanth_slot::kConvertedLayout];
    if (const auto at = writer.Copy(kLanthSlotRules[lanth_slot::kConvertedInput].packageId, 48, layout.pRecord)) {
      writer.Address(*at, fieldPlane(converted.pSurface));
      if (Surface* pSecond = m_slots[lanth_slot::kConvertedSecondInput].pSurface)
        writer.Address(*at + 5, FramePlane(pSecond));
    }
  }
  if (pPicture->GetMapSurface()) {
    if (const auto at = writer.Open(kMacroblockMapPackage, 32)) {
      writer.Address(*at, FramePlane(pPicture->GetMapSurface()));
      writer.Put(*at + 2, pPicture->GetMapSize());
    }
  }
  if (const LanthBuffer& statistics = m_slots[lanth_slot::kStatistics]; statistics.pRecord)
    writer.CopySlot(lanth_slot::kStatistics, statistics);
  if (const auto at = writer.CopySlot(lanth_slot::kPicture, pictureRecord)) {
    const Sample& sample = *pPicture->GetEncodeSample();
    writer.Address(*at + kPictureAddressWord, sample.GetPlane(0));
    if (!pPicture->IsRgb()) writer.Address(*at + kPictureAddressWord + 2, sample.GetPlane(1));
  }
  return LanthStatus::Ok;
}

LanthStatus LANTHCommand::WritePictureWithPackage(Writer& writer) {
  const LanthBuffer& record = m_slots[lanth_slot::kPictureWithPackage];
  const LANTHPicture* pPicture = m_slots[lanth_slot::kInputPicture].pPicture;
  if (!record.pRecord || !pPicture || !pPicture->GetEncodeSample()) return LanthStatus::Fail;
  if (const auto at = writer.CopySlot(lanth_slot::kPictureWithPackage, record)) {
    const Sample& sample = *pPicture->GetEncodeSample();
    writer.Address(*at + 1, sample.GetPlane(0));
    writer.Address(*at + 3, sample.GetPlane(1));
    if (Surface* pLuma = m_slots[lanth_slot::kPictureWithPackageLuma].pSurface)
      writer.Address(*at + 10, FramePlane(pLuma));
  }
  return LanthStatus::Ok;
}

bool LANTHCommand::IsTossed(const Device& device) const {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps) return false;
  const uint32_t mask = pCaps->GetTossPoints();
  if (mask & kTossAll) return true;
  using enum LanthTaskType;
  switch (m_info.type) {
    case CreateSession: return mask & kTossCreate;
    case DestroySession: return mask & kTossDestroy;
    case Configure: return mask & kTossConfiguration;
    case EncodePicture:
    case TwoSurfaces:
    case Start:
    case Resynchronize:
    case Stop: return mask & kTossPictures;
    default: return false;
  }
}

LanthStatus LANTHCommand::Submit(Device& device) {
  if (IsTossed(device)) return LanthStatus::Ok;
  if (m_ibLength == 0) {
    ZYL_REPORT("LANTH IB package cannot be empty.");
    return LanthStatus::Fail;
  }
  ZYL_TRY(SubmitToLANTH(device));
  Reset(device);
  return LanthStatus::Ok;
}

LanthStatus LANTHCommandRing::Create(Device& device, Engine engine, uint32_t clockMode,
                                     std::unique_ptr<LANTHCommandRing>& pRing) {
  pRing = Make<LANTHCommandRing>(engine, clockMode);
  if (!pRing) return LanthStatus::Fail;
  const LanthStatus status = pRing->Initialize(device);
  if (status != LanthStatus::Ok) {
    pRing->Release(device);
    pRing.reset();
  }
  return status;
}

void LANTHCommandRing::Destroy(Device& device, std::unique_ptr<LANTHCommandRing>& pRing) {
  if (!pRing) return;
  pRing->Reset(device);
  pRing->Release(device);
  pRing.reset();
}

LANTHCommandRing::LANTHCommandRing(Engine engine, uint32_t clockMode) : m_engine(engine), m_clockMode(clockMode) {
  // The counter's low half names the session until the scheduler gives it a context of its own.
  do {
    m_sessionId = static_cast<uint32_t>(platform::PerformanceCounter());
  } while (m_sessionId == 0);
}

LANTHCommandRing::~LANTHCommandRing() { ZYL_CHECK(!m_pCmdBuf && !m_registered, "Memory leak"); }

LanthStatus LANTHCommandRing::Initialize(Device& device) {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps) return LanthStatus::Fail;
  if (pCaps->GetSettings().taskSubmissionDisabled) return LanthStatus::Ok;
  LANTHPowerStates* pStates = device.GetAdapter().GetPowerInterface().GetLanthPowerStates();
  if (!pStates) return LanthStatus::Fail;
  if (pStates->RegisterEncodeSession(device, m_clockMode, m_engine, m_registration) != Status::Ok)
    return LanthStatus::Fail;
  m_registered = true;
  if (m_registration.session.id != 0) m_sessionId = m_registration.session.id;
  m_pCmdBuf = device.GetCmdBuf(m_engine);
  return m_pCmdBuf ? LanthStatus::Ok : LanthStatus::Fail;
}

void LANTHCommandRing::Release(Device& device) {
  if (m_sessionOpen && m_pCmdBuf) m_pCmdBuf->CancelSession();
  m_sessionOpen = false;
  if (m_registered) {
    if (LANTHPowerStates* pStates = device.GetAdapter().GetPowerInterface().GetLanthPowerStates())
      static_cast<void>(pStates->UnregisterEncodeSession(device, m_registration));
    m_registered = false;
  }
  m_pCmdBuf = nullptr;
}

LanthStatus LANTHCommandRing::UpdateClockMode(Device& device, uint32_t clockMode) {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps) return LanthStatus::Fail;
  if (m_registered && !pCaps->GetSettings().powerManagementDisabled) {
    LANTHPowerStates* pStates = device.GetAdapter().GetPowerInterface().GetLanthPowerStates();
    if (!pStates || pStates->UpdateEncodeSession(device, m_registration, clockMode) != Status::Ok)
      return LanthStatus::Fail;
  }
  m_clockMode = clockMode;
  return LanthStatus::Ok;
}

LanthStatus LANTHCommandRing::BeginSession(Device&) {
  if (m_pCmdBuf && !m_sessionOpen) {
    m_pCmdBuf->BeginSession(kLanthIbBytes / 4, true);
    m_sessionOpen = true;
  }
  m_syncSurfaces = {};
  m_syncSurfaceCount = 0;
  return LanthStatus::Ok;
}

void LANTHCommandRing::Reset(Device& device) {
  LANTHCommand::Reset(device);
  if (m_sessionOpen && m_pCmdBuf) m_pCmdBuf->CancelSession();
  m_sessionOpen = false;
}

LanthStatus LANTHCommandRing::RequireThroughput(Device&, uint32_t throughput) {
  if (!m_pCmdBuf) return LanthStatus::Ok;
  return ToLanthStatus(
      m_pCmdBuf->GetService().RequireThroughput(throughput, m_sessionId, m_registration.session.hostHandle));
}

void LANTHCommandRing::ReleaseThroughput(Device&) {
  if (m_pCmdBuf)
    static_cast<void>(m_pCmdBuf->GetService().ReleaseThroughput(m_sessionId, m_registration.session.hostHandle));
}

LanthStatus LANTHCommandRing::WaitForFence(Device&, uint64_t value) {
  if (!m_pCmdBuf) return LanthStatus::NotSupported;
  return ToLanthStatus(m_pCmdBuf->GetService().WaitForFence(value));
}

LanthStatus LANTHCommandRing::SignalFence(Device&, uint64_t& value) {
  if (!m_pCmdBuf) return LanthStatus::NotSupported;
  CmdBufSrv& service = m_pCmdBuf->GetService();
  uint32_t next = 0;
  ZYL_TRY(ToLanthStatus(service.GetFenceValue(next)));
  value = next;
  return ToLanthStatus(service.SignalFence());
}

LanthStatus LANTHCommandRing::ResolveAddresses(Device&, const Plane* pPlane, uint32_t firstWord, uint32_t secondWord) {
  if (!pPlane || firstWord >= IB().size() || secondWord >= IB().size()) return LanthStatus::Fail;
  const uint64_t address = pPlane->GetGpuAddress();
  IB()[firstWord] = High32(address);
  IB()[secondWord] = Low32(address);
  if (m_pCmdBuf) {
    m_pCmdBuf->AddSurfaceWideHandle({pPlane->GetAllocation(),
                                     {Low32(address), RelocationKind::EncodeAddressLow, secondWord},
                                     {High32(address), RelocationKind::EncodeAddressHigh, firstWord}});
  }
  return LanthStatus::Ok;
}

LanthStatus LANTHCommandRing::AddClockTablePackage(Device& device, Writer& writer) {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps) return LanthStatus::Fail;
  if (!pCaps->GetSettings().usesClockTable) return LanthStatus::Ok;
  const LANTHPowerStates* pStates = device.GetAdapter().GetPowerInterface().GetLanthPowerStates();
  if (!pStates) return LanthStatus::Fail;
  const auto& table = pStates->GetClockTable();
  if (const auto at = writer.Open(kClockTablePackage, static_cast<uint32_t>(table.size() * 12))) {
    for (uint32_t i = 0; i < table.size(); ++i) {
      writer.Put(*at + 3 * i, table[i].engineClock);
      writer.Put(*at + 3 * i + 1, table[i].memoryClock);
      writer.Put(*at + 3 * i + 2, table[i].encodeClock1);
    }
  }
  return LanthStatus::Ok;
}

LanthStatus LANTHCommandRing::SubmitToLANTH(Device& device) {
  if (!m_pCmdBuf) return LanthStatus::Ok;
  CmdBufSrv& service = m_pCmdBuf->GetService();
  const auto surfaces = std::span(m_syncSurfaces).first(m_syncSurfaceCount);
  std::array<EncodeSyncEntry, 2> entries{};
  for (size_t i = 0; i < surfaces.size(); ++i) {
    if (ZYL_CHECK(surfaces[i])) service.WaitSurfaceSync2(*surfaces[i]);
    entries[i] = {surfaces[i]};
  }
  // A host that tracks the engines' use of surfaces hears of the pictures that the engine reads.
  const std::span<const EncodeSyncEntry> synchronised = std::span(entries).first(surfaces.size());
  EncodeSurfaceSync* pSync = device.GetEncodeSurfaceSync();
  bool acquired = false;
  if (pSync)
    acquired =
        ZYL_CHECK(pSync->Acquire(device, m_engine, synchronised) == Status::Ok, "Failed to sync LANTH encode surface");
  Status status = m_pCmdBuf->Submit(m_sessionId);
  if (status == Status::Ok) {
    m_pCmdBuf->WriteDwords(GetIB());
    m_pCmdBuf->EndSession();
    m_sessionOpen = false;
    m_pCmdBuf->Flush();
  }
  for (Surface* pSurface : surfaces) {
    if (pSurface) service.SignalSurfaceSync2(*pSurface);
  }
  // Only what was acquired is given back: the host refuses to end an access that never began.
  if (acquired)
    ZYL_CHECK(pSync->Release(device, m_engine, synchronised) == Status::Ok, "Failed to sync LANTH encode surface");
  return ToLanthStatus(status);
}

}  // namespace zyl
