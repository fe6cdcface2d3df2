/*
 * Brings a device up in a fixed order, tears it down again and carries its escapes to the host.
 * Init runs the core, the host services, the encoder settings, the power interface and the overlay
 * in turn, and any failure among them runs ReleaseResources, which therefore has to cope with a
 * half-built device. Both forms of Escape end in one host call under the escape lock, unless the
 * resource collector suppresses them.
 */
#include "host/d3d9/device_vista.h"

#include <utility>

#include "core/adapter/host_services.h"
#include "core/config/device_caps_query.h"
#include "core/decode_hw_config.h"
#include "core/factory.h"
#include "core/power/voltrane_interface.h"
#include "core/resource_collector.h"
#include "host/common/adapter_vista.h"
#include "host/common/control_centre/app_profile.h"
#include "host/d3d9/cmd_buf_srv_vista.h"
#include "host/d3d9/entries.h"
#include "host/d3d9/overlay/overlay_hw_vista.h"
#include "host/d3d9/surfaces/blt_srv_vista.h"
#include "host/d3d9/surfaces/surface_srv_vista.h"
#include "runtime/memory.h"
#include "runtime/scope_exit.h"
#include "zyl/bits.h"
#include "zyl/escape_adapter.h"

namespace zyl {

DeviceVista::DeviceVista(d3d9::HostDevice hostDevice, AdapterVista& adapter)
    : Device(&adapter), m_host(hostDevice), m_adapter(adapter) {}

DeviceVista::~DeviceVista() {
  // The destructor can only check, because the overlay needs a live device to release its
  // resources. ReleaseResources must have run before.
  ZYL_CHECK(!m_pOverlay);
  ZYL_CHECK(!m_pAppProfile);
}

DeviceVista* DeviceVista::GetDevice(d3d9::HostDevice hostDevice) {
  if (hostDevice == 0) return nullptr;
  // A host without this callback gives null here as well, since HostCalls::Call then returns an
  // empty result.
  DeviceVista* pDevice = HostCalls(hostDevice).Call(&VistaHostCallbacks::getDevice);
  ZYL_CHECK(pDevice);
  return pDevice;
}

void DeviceVista::FillDdiTable(VistaDeviceFuncs& funcs) {
  FillDecodeEntries(funcs);
  FillVideoProcessEntries(funcs);
  FillOverlayEntries(funcs);
}

Status DeviceVista::Init() {
  // Armed before the first step, so that a core that fails halfway is also undone.
  // ReleaseResources tests what was reached before it undoes it.
  ScopeExit releaseOnFailure([this] { ReleaseResources(); });
  ZYL_TRY(StartCore());
  ZYL_TRY(CreateHostServices());
  ZYL_TRY(InitEncoderSettings());
  ZYL_TRY(m_adapter.GetPowerInterface().Initialize(*this));
  ZYL_TRY(CreateOverlay());
  // The result is dropped on purpose: a decode configuration that cannot be updated does not cost
  // the caller the device.
  if (DecodeHWConfig* pDecodeConfig = GetDecodeHWConfig()) static_cast<void>(pDecodeConfig->Update());
  releaseOnFailure.Dismiss();
  return Status::Ok;
}

// The log channel opens even after a failure, so that the teardown can still report.
Status DeviceVista::StartCore() {
  m_pAppProfile = Make<AppProfileVista>();
  if (!m_pAppProfile) return Status::Fail;
  // The status is kept, not returned at once, so the adapter is attached and its worker started
  // even when the core failed. Setting m_attached makes the teardown undo both. Without a profile
  // the function leaves earlier, and there is nothing to detach.
  const Status status = Device::Init();
  m_attached = true;
  m_adapter.AttachDevice(*this);
  m_adapter.StartWorker();
  return status;
}

Status DeviceVista::CreateHostServices() {
  m_pSurfaceSrv = Make<SurfaceSrvVista>();
  m_pBltSrv = Make<BltSrvVista>();
  m_pDeviceCapsQuery = Make<DeviceCapsQuery>();
  if (!m_pSurfaceSrv || !m_pBltSrv || !m_pDeviceCapsQuery) return Status::Fail;
  return m_pDeviceCapsQuery->Init(*this);
}

// Every chip has an overlay, but the device can do without the object that drives it.
Status DeviceVista::CreateOverlay() {
  std::unique_ptr<Overlay> pChipOverlay = GetFactory().CreateOverlay();
  if (!pChipOverlay) return Status::Fail;
  // The result is not tested. When memory runs out Init still succeeds, GetOverlay gives null, and
  // the entry that creates overlays answers Fail.
  m_pOverlay = Make<OverlayHwVista>(std::move(pChipOverlay));
  return Status::Ok;
}

void DeviceVista::ReleaseResources() {
  // The exchange lets a second call pass over the adapter. The removal is announced before the
  // device is detached.
  if (std::exchange(m_attached, false)) {
    m_adapter.GetEvents().NotifyDeviceRemoved(*this);
    m_adapter.DetachDevice(*this);
    m_adapter.StopWorker();
  }
  // The member is cleared first, so GetOverlay already gives null while the overlay releases. The
  // object itself dies at the end of this statement, before the core is released.
  if (m_pOverlay) std::exchange(m_pOverlay, nullptr)->ReleaseResources(*this);
  Device::ReleaseResources();
}

std::unique_ptr<CmdBufSrv> DeviceVista::CreateCmdBufSrv(Engine engine) { return Make<CmdBufSrvVista>(*this, engine); }

uint32_t DeviceVista::Escape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output,
                             EscapeAccess access) {
  return Escape(code, input, output, access, {});
}

uint32_t DeviceVista::Escape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output,
                             EscapeAccess access, const EscapeScope& scope) {
  // Reports success without touching the output, so a caller reads back whatever it had put there
  // beforehand.
  if (GetResourceCollector().AreEscapesSuppressed()) return kEscapeOk;
  using Record = d3d9::Escape;
  // The record borrows the caller's buffers, which must outlive the call. An absent node and node
  // 0 both travel as 0, and only the kHasNode flag tells them apart; the session works the same
  // way.
  const Record escape{.code = code,
                      .inputSize = static_cast<uint32_t>(input.size()),
                      .pInput = input.data(),
                      .outputSize = static_cast<uint32_t>(output.size()),
                      .pOutput = output.data(),
                      .flags = (access == EscapeAccess::Hardware ? Record::kHardwareAccess : 0u) |
                               (scope.node ? Record::kHasNode : 0u) | (scope.session ? Record::kHasSession : 0u),
                      .node = scope.node.value_or(0),
                      .session = scope.session.value_or(0)};
  std::scoped_lock lock(GetMutex(DeviceLock::Escape));
  return ToUnderlying(m_host.Call(&VistaHostCallbacks::escape, &escape));
}

uint32_t DeviceVista::ReadRegister(uint32_t index) {
  // A failed query reads as 0, which the caller cannot tell from a register that holds 0.
  const auto reply = Query(RegisterReadRequest{.index = index});
  return ZYL_CHECK(reply) ? reply->value : 0;
}

Status DeviceVista::SetFullScreenOptimization(bool on) {
  // With the setting off no request is sent, not even one to turn the optimization off.
  return ToStatus(GetRegistry().IsOn(Setting::SORTEnableFullScreenOpt) &&
                  Query(FullScreenRequest{.on = on}, EscapeAccess::Hardware));
}

// The overlay object doubles as the present service, so a device without one has none to give.
PresentService* DeviceVista::GetPresentService() { return m_pOverlay.get(); }

}  // namespace zyl
