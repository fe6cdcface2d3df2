/*
 * Builds up and tears down the Direct3D 11 device around an adapter of its own, and carries its
 * calls to the host. Init creates the adapter, starts the core on it and adds the host services;
 * any failure on the way runs ReleaseResources, which copes with a device that is only partly
 * built. The same method must run before the destructor, which checks that the adapter is gone.
 * Escapes and the lazily built profile list are each guarded by a lock.
 */
#include "host/d3d11/device_dxx.h"

#include <algorithm>

#include "core/adapter/host_services.h"
#include "core/caps/cm_strategy.h"
#include "core/decode_hw_config.h"
#include "core/power/voltrane_interface.h"
#include "core/resource_collector.h"
#include "host/common/adapter_vista.h"
#include "host/common/control_centre/app_profile.h"
#include "host/common/decoder_profiles.h"
#include "host/d3d11/cmd_buf_srv_dxx.h"
#include "host/d3d11/host_callbacks.h"
#include "host/d3d11/host_services.h"
#include "host/d3d11/resources/surface_srv_dxx.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/scope_exit.h"
#include "runtime/threads/queues_controller.h"
#include "zyl/bits.h"
#include "zyl/d3d11/device.h"

namespace zyl {

// The base starts without an adapter, since CreateAdapter makes it later.
DeviceDxx::DeviceDxx(dxx::HostDevice hostDevice, dxx::ContextHandle hostContext)
    : Device(nullptr), m_hostDevice(hostDevice), m_hostContext(hostContext) {}

DeviceDxx::~DeviceDxx() { ZYL_CHECK(!m_pOwnedAdapter, "Adapter was not released before device destructor"); }

Status DeviceDxx::Init(const ZylDxxCreateDeviceInput& input) {
  // Covers every early return below, and is dismissed only once all steps have succeeded.
  ScopeExit releaseOnFailure([this] { ReleaseResources(); });
  ZYL_TRY(CreateAdapter(input));
  m_engineNodes.Adopt(input.pKernelAdapterInfo->engineTypes);
  ZYL_TRY(StartCore());
  ZYL_TRY(CreateHostServices());

  ZYL_TRY(GetAdapter().GetPowerInterface().Initialize(*this));
  // The result is dropped, so a failed update of the decode settings does not stop the device from
  // being created.
  if (DecodeHWConfig* pDecodeConfig = GetDecodeHWConfig()) static_cast<void>(pDecodeConfig->Update());
  if (const Status status = InitEncoderSettings(); !ZYL_CHECK(status == Status::Ok)) return status;
  releaseOnFailure.Dismiss();
  return Status::Ok;
}

Status DeviceDxx::CreateAdapter(const ZylDxxCreateDeviceInput& input) {
  m_pAppProfile = Make<AppProfileVista>();
  m_pOwnedAdapter = Make<AdapterDxx>();
  if (!m_pAppProfile || !m_pOwnedAdapter) return Status::OutOfMemory;
  ZYL_TRY(m_pOwnedAdapter->Init(input.pHostAdapterInfo, input.pKernelAdapterInfo));
  // Published only after the adapter's Init has succeeded. This pointer does not own;
  // m_pOwnedAdapter does.
  m_pAdapter = m_pOwnedAdapter.get();
  return Status::Ok;
}

// The log channel opens even after a failure, so that the teardown can still report.
Status DeviceDxx::StartCore() {
  // Set before Init is tried, so that ReleaseResources also undoes a start that failed halfway.
  m_coreStarted = true;
  const Status status = Device::Init();
  ZYL_CHECK(status == Status::Ok);
  GetAdapter().AttachDevice(*this);
  m_pOwnedAdapter->StartWorker();
  return status;
}

Status DeviceDxx::CreateHostServices() {
  m_pSurfaceSrv = Make<SurfaceSrvDxx>();
  m_pBltSrv = Make<BltSrvDxx>();
  m_pDeviceCapsQuery = Make<DeviceCapsQueryDxx>();
  if (!m_pSurfaceSrv || !m_pBltSrv || !m_pDeviceCapsQuery) return Status::OutOfMemory;
  return m_pDeviceCapsQuery->Init(*this);
}

void DeviceDxx::ReleaseResources() {
  m_watchdog.Stop();
  // Taking the flag makes a second call skip this block, and so does a failure before StartCore,
  // when nothing was attached or started.
  if (std::exchange(m_coreStarted, false)) {
    GetAdapter().GetEvents().NotifyDeviceRemoved(*this);
    // Pending notifications are waited for while the device is still attached to the adapter.
    if (QueuesController* pQueues = GetAdapter().GetDisplayTarget().GetQueuesController())
      pQueues->WaitForQueue(QueueId::Notifications);
    GetAdapter().DetachDevice(*this);
    m_pOwnedAdapter->StopWorker();
  }
  // The base goes first, while the adapter still exists; the adapter is released and deleted after
  // it.
  Device::ReleaseResources();
  if (m_pOwnedAdapter) m_pOwnedAdapter->ReleaseResources();
  m_pAdapter = nullptr;
  m_pOwnedAdapter.reset();
}

std::unique_ptr<CmdBufSrv> DeviceDxx::CreateCmdBufSrv(Engine engine) { return Make<CmdBufSrvDxx>(*this, engine); }

uint32_t DeviceDxx::Escape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output,
                           EscapeAccess access) {
  return Escape(code, input, output, EscapeOptions{access});
}

uint32_t DeviceDxx::Escape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output,
                           const EscapeOptions& options) {
  // One block holds the header, the input and the output, in this order. With 16 bytes of input
  // and 8 of output, the output starts 16 bytes after the header and is the last 8 bytes of the
  // block.
  const HeapArray<std::byte> storage(sizeof(EscapeHeader) + input.size() + output.size());
  if (!storage) return ToUnderlying(HResult::OutOfMemory);
  const std::span<std::byte> buffer(storage.data(), storage.size());
  WriteRecord(buffer, EscapeHeader{.code = code});
  std::ranges::copy(input, buffer.begin() + sizeof(EscapeHeader));
  // The output area is sent with the caller's bytes in it, so it can carry data both ways. When
  // escapes are suppressed, the same bytes are copied back unchanged.
  std::ranges::copy(output, buffer.last(output.size()).begin());

  if (!GetResourceCollector().AreEscapesSuppressed()) {
    const dxx::Escape escape{.pBuffer = buffer.data(),
                             .bufferSize = static_cast<uint32_t>(buffer.size()),
                             .hardwareAccess = options.access == EscapeAccess::Hardware,
                             .context = options.context,
                             .sharedContext = options.sharedContext};
    std::scoped_lock lock(GetMutex(DeviceLock::Escape));
    // A host failure returns its own code and leaves the caller's output untouched. Otherwise the
    // result is the status in the header, so the two kinds of code share one return value.
    if (const HResult result = DxxCallbacks().escape(m_hostDevice, &escape); result != HResult::Ok)
      return ToUnderlying(result);
  }
  std::ranges::copy(buffer.last(output.size()), output.begin());
  return ReadRecord<EscapeHeader>(buffer)->status;
}

uint32_t DeviceDxx::QueryHostState() const {
  dxx::DeviceState state;
  static_cast<void>(DxxCallbacks().queryDeviceState(m_hostDevice, &state));
  return state.bits;
}

bool DeviceDxx::IsLinkedDevice() { return QueryHostState() & dxx::DeviceState::kLinked; }

bool DeviceDxx::AlternatesFrames() { return QueryHostState() & dxx::DeviceState::kAlternatesFrames; }

std::span<const Guid> DeviceDxx::GetDecoderProfiles() {
  std::scoped_lock lock(m_profileMutex);
  // Built on first use and then kept, so the returned span stays valid after the lock is released.
  // An empty result is not remembered: the next call asks again.
  if (m_decoderProfiles.empty()) m_decoderProfiles = ListDecoderProfiles(GetAdapter(), ProfileOrder::D3d11);
  return m_decoderProfiles;
}

}  // namespace zyl
