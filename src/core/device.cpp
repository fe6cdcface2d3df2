/*
 * Brings up and takes down what video work needs on one adapter, and answers the events sent to
 * the device. Init makes the command buffers, then the services and the engine session table, and
 * registers for events last. A failed step leaves the earlier parts in place for ReleaseResources,
 * and the destructor merely checks that their pointers are empty. In between, HandleEvent changes
 * toss points and the firmware log value and passes query answers to the adapter's handler.
 * SetOperationPhase and WaitWhileProcessing meet in one array of idle events.
 */
#include "core/device.h"

#include <algorithm>
#include <atomic>

#include "core/blt/blt_srv.h"
#include "core/cmd/cmd_buf.h"
#include "core/cmd/engine_session_table.h"
#include "core/config/device_caps_info.h"
#include "core/config/device_caps_query.h"
#include "core/config/encoder_configs.h"
#include "core/decode_hw_config.h"
#include "core/device_queries.h"
#include "core/factory.h"
#include "core/performance.h"
#include "core/power/voltrane_interface.h"
#include "core/resource_collector.h"
#include "core/shader_manager_base.h"
#include "core/surface/surface_srv.h"
#include "core/tiling_manager.h"
#include "core/video/demo.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "zyl/bits.h"
#include "zyl/escape_adapter.h"

namespace zyl {
namespace {

// Counts the devices ever made, not those alive: nothing lowers it, so the second device gets
// serial number 1 even if device 0 is already gone.
std::atomic<uint32_t> g_deviceCount = 0;

// The events by which a debugging tool reaches every device.
constexpr EventType kToolEvents[] = {
    EventType::SetDecodeTossPoints, EventType::SetEncodeTossPoints, EventType::SetBltTossPoints,
    EventType::GetDecodeTossPoints, EventType::GetEncodeTossPoints, EventType::GetBltTossPoints,
    EventType::SetFirmwareLog,      EventType::GetFirmwareLog,      EventType::ToolAttached,
};

// Lets the part give back what it holds while the device still works, and only then deletes it. An
// empty pointer is fine, which the clean-up after a half-finished start relies on.
template <typename Part>
void Release(std::unique_ptr<Part>& part, Device& device) {
  if (part) part->ReleaseResources(device);
  part.reset();
}

}  // namespace

// Every operation starts out idle. With the events left unset, a WaitWhileProcessing that came
// before the first operation would run into its time-out.
Device::Device(Adapter* adapter) : m_pAdapter(adapter), m_serialNumber(g_deviceCount++) {
  for (EventObjectVista& idle : m_idleEvents) idle.Set();
}

// ReleaseResources must have run by now. It cannot wait until here, because the derived host is
// already destroyed and its overrides, Escape among them, are out of reach.
Device::~Device() {
  ZYL_CHECK(!m_pShaderManager);
  ZYL_CHECK(!m_pSurfaceSrv);
  ZYL_CHECK(!m_pBltSrv);
  ZYL_CHECK(!m_pDeviceCapsQuery);
  ZYL_CHECK(!m_pTilingManager);
  ZYL_CHECK(!m_pBorderColor);
  ZYL_CHECK(!m_pPerformance);
  ZYL_CHECK(!m_pKolmObjectManager);
}

Status Device::Init() {
  Status status = CreateCmdBufs();

  // The collector reports what it could not learn; the device works without.
  static_cast<void>(GetResourceCollector().UpdateStaticDeviceInfo(*this));
  static_cast<void>(GetResourceCollector().UpdateDynamicDeviceInfo(*this));

  // Comes after the collector's updates because CreateTilingManager takes the chip's family,
  // revision and tile registers from that collector.
  if (status == Status::Ok) status = CreateServices();

  if (!m_pEngineSessionTable)
    m_pEngineSessionTable = Make<EngineSessionTable>(&GetResourceCollector(), GetDecodeHWConfig());
  // The first failure wins: if CreateCmdBufs gave Fail and this allocation fails too, Init still
  // returns Fail.
  if (!m_pEngineSessionTable && status == Status::Ok) status = Status::OutOfMemory;
  // Happens after a failed start as well; the host's call to ReleaseResources undoes it.
  RegisterEvents();
  return status;
}

Status Device::CreateCmdBufs() {
  for (uint32_t slot = 0; slot < kEngineCount; ++slot) {
    std::unique_ptr<CmdBufSrv>& service = m_cmdBufSrvs[slot];
    // Stored in its slot at once, so that ReleaseCmdBufs finds the service even when a later step
    // for this engine fails.
    service = CreateCmdBufSrv(Engine{slot});
    if (!service) return Status::OutOfMemory;
    ZYL_TRY(service->IsAvailable());
    m_cmdBufs[slot] = GetFactory().CreateCmdBuf(*service);
    if (!m_cmdBufs[slot]) return Status::Fail;
    ZYL_TRY(m_cmdBufs[slot]->Init(*this));
  }
  return Status::Ok;
}

Status Device::CreateServices() {
  const Factory& factory = GetFactory();
  m_pShaderManager = factory.CreateShaderManager();
  if (!ZYL_CHECK(m_pShaderManager)) return Status::Fail;
  ZYL_TRY(CreateTilingManager());
  m_pDemo = Make<Demo>();
  if (!ZYL_CHECK(m_pDemo)) return Status::Fail;

  // The default of 0 means that an unset value cuts nothing. GetRegistryValue would give
  // 0xFFFFFFFF here, which has every toss bit set, kTossBlt (0x1) included.
  m_bltProfiling.tossPoints = GetRegistry().GetOr(Setting::BltTossPoints, 0);
  m_bltProfiling.profiling = GetRegistry().GetOr(Setting::BltProfiling, 0);

  m_pBorderColor = factory.CreateBorderColor();
  if (!ZYL_CHECK(m_pBorderColor)) return Status::Fail;
  m_pPerformance = factory.CreatePerformance();
  if (!ZYL_CHECK(m_pPerformance)) return Status::Fail;
  m_pKolmObjectManager = factory.CreateKolmObjectManager();
  if (!ZYL_CHECK(m_pKolmObjectManager)) return Status::Fail;
  return m_pKolmObjectManager->Initialize(*this);
}

// With Setting::Palladium on, this returns Ok before the null check, so GetTilingManager can give
// null even after a successful start. Otherwise a missing manager or a failed InitWithTiling fails
// the start.
Status Device::CreateTilingManager() {
  m_pTilingManager = GetFactory().CreateTilingManager();
  // Left without its address library, the manager answers by fixed rules.
  if (GetRegistry().IsOn(Setting::Palladium)) return Status::Ok;
  if (!ZYL_CHECK(m_pTilingManager)) return Status::Fail;

  const AdapterDescription& chip = GetResourceCollector().GetDescription();
  const Status status = m_pTilingManager->InitWithTiling(*this, {.engine = chip.addressEngine,
                                                                 .family = chip.familyId,
                                                                 .revision = chip.revisionId,
                                                                 .tileModeRegisters = chip.tileModeRegisters,
                                                                 .macroModeRegisters = chip.macroModeRegisters});
  ZYL_CHECK(status == Status::Ok, "TilingManager::Init() failed!");
  return status;
}

Status Device::InitEncoderSettings() {
  std::unique_ptr<LANTHEncoderHardwareConfig> hardware = GetFactory().CreateLanthEncoderHardwareConfig();
  // A factory that keeps the default gives null, so on such a chip none of the three encoder
  // settings is made.
  if (!hardware) return Status::Fail;
  m_pDeviceCapsInfo = Make<DeviceCapsInfo>(std::move(hardware));
  if (!m_pDeviceCapsInfo) return Status::Fail;
  m_pDeviceCapsInfo->Init(*this);

  m_pSarnConfig = Make<SarnConfig>();
  if (!m_pSarnConfig) return Status::Fail;
  m_pAdapter->GetAsicCaps().ApplyWorkarounds(GetResourceCollector());
  m_pSarnConfig->Initialize(*m_pAdapter);

  m_pHevcEncConfig = Make<HevcEncConfig>(GetFactory().CreateAsicCaps2(), GetRegistry());
  return ToStatus(m_pHevcEncConfig != nullptr);
}

void Device::ReleaseResources() {
  if (m_pAppProfile) m_pAppProfile->Release();
  m_pAppProfile.reset();
  // Must precede the resets below, since HandleEvent reads m_pDeviceCapsQuery and
  // m_pDeviceCapsInfo.
  UnregisterEvents();
  if (m_pAdapter) m_pAdapter->ForgetDevice(*this);

  m_pDeviceCapsInfo.reset();
  m_pSarnConfig.reset();
  m_pHevcEncConfig.reset();

  // These hold surfaces, which go back through the surface service and may flush a command buffer.
  m_pJpegDecoder.reset();
  Release(m_pKolmObjectManager, *this);
  Release(m_pBorderColor, *this);
  Release(m_pDemo, *this);
  // Gives up its resources here but is deleted only after the command buffers, so FindPerformance
  // still finds it while the shader manager, the blit service and the buffers are released.
  if (m_pPerformance) m_pPerformance->ReleaseResources(*this);
  Release(m_pShaderManager, *this);
  Release(m_pBltSrv, *this);
  m_pDeviceCapsQuery.reset();
  ReleaseCmdBufs();

  m_pPerformance.reset();
  m_pSurfaceSrv.reset();
  if (m_pTilingManager) m_pTilingManager->ReleaseResources();
  m_pTilingManager.reset();
  m_pEngineSessionTable.reset();
}

// Works in two passes. All buffers release their resources while every buffer and service still
// exists; then each slot drops its buffer before the service that the buffer was created from.
void Device::ReleaseCmdBufs() {
  for (const auto& cmdBuf : m_cmdBufs) {
    if (cmdBuf) cmdBuf->ReleaseResources(*this);
  }
  for (uint32_t slot = 0; slot < kEngineCount; ++slot) {
    m_cmdBufs[slot].reset();
    Release(m_cmdBufSrvs[slot], *this);
  }
}

void Device::RegisterEvents() {
  if (!GetRegistry().IsOn(Setting::EnableEventDispatcher)) return;
  // UnregisterEvents reads this setting again and relies on it being unchanged.
  if (GetRegistry().IsOn(Setting::EnableZylUIO)) {
    for (EventType type : kToolEvents) ZylEventDispatcher::RegisterEvent(*this, this, type);
  }
  ZylEventDispatcher::RegisterEvent(*this, this, EventType::Escape);
  m_eventsRegistered = true;
}

void Device::UnregisterEvents() {
  // Clearing the flag makes a second call do nothing. Testing it first also keeps GetRegistry from
  // being reached when a host failed before it set m_pAdapter.
  if (!std::exchange(m_eventsRegistered, false)) return;
  if (GetRegistry().IsOn(Setting::EnableZylUIO)) {
    for (EventType type : kToolEvents) ZylEventDispatcher::UnRegisterEvent(*this, this, type);
  }
  ZylEventDispatcher::UnRegisterEvent(*this, this, EventType::Escape);
}

void Device::HandleEvent(const ZylEvent& event) {
  const uint32_t value = Low32(event.data);
  // A copy, so that the answer carries the query's own type while the event itself stays
  // untouched.
  ZylEvent answer = event;
  bool isQuery = false;
  switch (event.type) {
    case EventType::Escape:
      // The mutex stays held between two separate events, so each kBefore needs its closing event;
      // without that the mutex would stay locked.
      if (event.data == ZylEvent::kBefore)
        LockMutex(DeviceLock::Escape);
      else
        UnlockMutex(DeviceLock::Escape);
      break;
    case EventType::SetDecodeTossPoints:
      if (m_pDeviceCapsQuery) m_pDeviceCapsQuery->SetTossPoints(value);
      break;
    case EventType::SetEncodeTossPoints:
      if (m_pDeviceCapsInfo) m_pDeviceCapsInfo->SetTossPoints(value);
      break;
    case EventType::SetBltTossPoints: m_bltProfiling.tossPoints = value; break;
    case EventType::SetFirmwareLog:
      if (DecodeHWConfig* config = GetDecodeHWConfig()) config->SetFirmwareLogValue(value);
      break;
    // Both toss-point queries answer with the decoder's points.
    case EventType::GetDecodeTossPoints:
    case EventType::GetEncodeTossPoints:
      if (m_pDeviceCapsQuery) answer.data = m_pDeviceCapsQuery->GetTossPoints();
      isQuery = true;
      break;
    case EventType::GetBltTossPoints: isQuery = true; break;
    case EventType::GetFirmwareLog:
      if (DecodeHWConfig* config = GetDecodeHWConfig()) answer.data = config->GetFirmwareLogValue();
      isQuery = true;
      break;
    default: break;
  }
  if (!isQuery) return;
  if (DeviceQueryHandler* pHandler = GetDeviceQueryHandler(GetAdapter())) pHandler->HandleDeviceQuery(answer);
}

void Device::SetOperationPhase(const ZylEvent& event) {
  const uint32_t operation = ToUnderlying(event.type);
  // Only numbers 0 (VideoProcess) to 3 (DecoderLifetime) have phases here. Escape is 4 and
  // returns, as HandleEvent guards escapes with a mutex instead.
  if (operation >= ToUnderlying(DeviceLock::Escape)) return;
  if (event.data == ZylEvent::kBefore)
    m_idleEvents[operation].Reset();
  else
    m_idleEvents[operation].Set();
}

bool Device::WaitWhileProcessing(DeviceLock operation, uint32_t timeoutMs) {
  return m_idleEvents[ToUnderlying(operation)].Wait(timeoutMs);
}

// A result of 0 may also be the register's real content. A caller that must tell the two apart can
// use Query, which returns an empty optional on failure.
uint32_t Device::ReadRegister(uint32_t index) {
  const auto reply = Query(RegisterReadRequest{.index = index});
  return reply ? reply->value : 0;
}

// Compares the raw value with 1, so an unset setting (0xFFFFFFFF) counts as off.
bool Device::UsesCachedClocks() const {
  return GetRegistryValue(Setting::EnableVCOPforclocks) == 1 && GetResourceCollector().SchedulerSetsClocks();
}

Status Device::GetEncodePerformanceFigures(EncodePerformanceFigures& figures) {
  CurrentClocks clocks;
  ZYL_TRY(GetAdapter().GetPowerInterface().GetCurrentClocks(*this, clocks));
  figures = {.engineClock = clocks.engine, .activity = clocks.activity};
  return Status::Ok;
}

uint32_t Device::GetRegistryValue(Setting setting) const { return GetRegistry().Raw(setting); }

// The range check makes an engine number outside the array give null, just like a slot that was
// never filled.
CmdBuf* Device::GetCmdBuf(Engine engine) const {
  const uint32_t slot = ToUnderlying(engine);
  return slot < kEngineCount ? m_cmdBufs[slot].get() : nullptr;
}

}  // namespace zyl
