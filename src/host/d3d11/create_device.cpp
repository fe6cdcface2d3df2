// The export through which the Direct3D 11 host binds the library.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "host/d3d11/device_dxx.h"
#include "host/d3d11/entries.h"
#include "host/d3d11/host_callbacks.h"
#include "host/d3d11/versioned_record.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using Input = ZylDxxCreateDeviceInput;

// The callback block lies in the middle of the record and has a size of its own, which moves the fields after it.
Input ReadInput(const Input* pHostInput) {
  constexpr size_t kBlockStart = offsetof(Input, callbacks);
  constexpr size_t kTailStart = offsetof(Input, pHostAdapterInfo);

  Input input = ReadVersioned(pHostInput);
  const size_t size = std::min<size_t>(HostSizeOf(pHostInput), sizeof input);
  // The fields after the block start here in the host's record, but at kTailStart in ours. If,
  // say, the block starts at 16 and is 160 bytes long at the host and 200 here, the host's tail
  // starts at 176 and ours at 216.
  const size_t blockEnd = kBlockStart + std::min<size_t>(input.callbacks.size, sizeof input.callbacks);
  // The plain copy is already right if the records have the same size or the block ends where our
  // tail begins.
  if (HostSizeOf(pHostInput) == sizeof input || blockEnd == kTailStart) return input;

  auto* pBytes = reinterpret_cast<std::byte*>(&input);
  // The plain copy left the host's tail inside our callback block, where it would pass for
  // function pointers. It is cleared first, then copied from the host's record to its proper
  // place, limited by what the host supplied and by what fits.
  std::memset(pBytes + blockEnd, 0, sizeof input - blockEnd);
  if (size > blockEnd) {
    std::memcpy(pBytes + kTailStart, reinterpret_cast<const std::byte*>(pHostInput) + blockEnd,
                std::min(size - blockEnd, sizeof input - kTailStart));
  }
  return input;
}

void DestroyDevice(DeviceDxx* pDevice) {
  // Takes back the ownership that CreateDevice gave up. The resources are released while the
  // object is still whole, and it is deleted on return; a null pointer is accepted.
  const std::unique_ptr<DeviceDxx> pOwned(pDevice);
  if (pOwned) pOwned->ReleaseResources();
}

// The answer depends on neither the device nor the description, so one function serves all six
// kinds of object.
uint64_t GetPrivateSize(DeviceDxx*, const void*) { return sizeof(dxx::PrivateArea<void>); }

void FillVideoEntries(ZylDxxDeviceFuncs& funcs) {
  funcs.getDecoderSize = funcs.getEnumeratorSize = funcs.getProcessorSize = GetPrivateSize;
  funcs.getDecoderViewSize = funcs.getInputViewSize = funcs.getOutputViewSize = GetPrivateSize;
  FillDecoderQueryEntries(funcs);
  FillDecoderEntries(funcs);
  FillEnumeratorEntries(funcs);
  FillProcessorEntries(funcs);
  FillViewEntries(funcs);
}

HResult CreateDevice(const Input* pHostInput, ZylDxxCreateDeviceOutput* pHostOutput) {
  if (!pHostInput || !pHostOutput) return HResult::Fail;
  const Input input = ReadInput(pHostInput);
  VersionedOutput output(pHostOutput);
  // The callbacks are stored before the device is made, because code in this library reaches the
  // host through DxxCallbacks.
  if (!StoreDxxCallbacks(input.callbacks)) return HResult::InvalidArgument;

  FillResourceEntries(output->funcs);
  FillQueryEntries(output->funcs);

  auto pDevice = Make<DeviceDxx>(input.hostDevice, input.hostContext);
  if (!pDevice || pDevice->Init(input) != Status::Ok) return HResult::Fail;

  // Ownership passes to the host only after Init has succeeded. On an earlier failure the device
  // is freed here and the host gets no pointer to it.
  output->pDevice = pDevice.release();
  output->funcs.destroyDevice = kEntryPoint<DestroyDevice>;
  FillVideoEntries(output->funcs);
  return HResult::Ok;
}

}  // namespace

HResult ZylDxxCreateDevice(const Input* pInput, ZylDxxCreateDeviceOutput* pOutput) {
  return kEntryPoint<CreateDevice>(pInput, pOutput);
}

}  // namespace zyl
