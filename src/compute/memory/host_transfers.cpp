// Reads, writes and maps.

#include "compute/memory/memory_commands.h"
#include "compute/queues/command_queue.h"
#include "runtime/check.h"

namespace zyl {
namespace {

cl::Error CheckHostAccess(const KolmImage& object, Transfer direction) {
  using namespace cl::mem_flag;
  const uint64_t forbidding = kHostNoAccess | (direction == Transfer::Read ? kHostWriteOnly : kHostReadOnly);
  return Require(!(object.GetFlags() & forbidding), cl::Error::InvalidOperation);
}

HostMemory HostSide(Transfer direction, void* pHost, uint64_t rowPitch = 0, uint64_t slicePitch = 0) {
  if (direction == Transfer::Read) return {pHost, nullptr, rowPitch, slicePitch};
  return {nullptr, pHost, rowPitch, slicePitch};
}

cl::Error CheckMapMode(const KolmImage& object, cl::MapMode mode) {
  using enum cl::MapMode;
  ZYL_TRY(Require(IsAnyOf(mode, Read, Write, WriteInvalidateRegion), cl::Error::InvalidOperation));
  return CheckHostAccess(object, mode == Read ? Transfer::Read : Transfer::Write);
}

// Leaves the object locked. The address is valid at once; what it shows, when the map command has run.
cl::Error Map(KolmImage& object, const auto& call, cl::CommandType type, bool coversAll) {
  KolmCommandQueue& queue = *call.pQueue;
  if (!object.HasStaging()) ZYL_TRY(queue.Flush());
  ZYL_TRY(Require(object.LockSurface(lock_flag::kNoFlush, /*copyIn=*/false) == Status::Ok, cl::Error::OutOfResources));

  // A staging surface goes back whole, and while a map is writing to it, it is newer than the surface.
  KolmImage::Maps& maps = object.GetMaps();
  const bool refresh = !maps.written && !(call.mode == cl::MapMode::WriteInvalidateRegion && coversAll);
  const auto work = [&object, refresh, blocking = call.blocking] {
    if (refresh) ZYL_TRY(object.CopySurfaceToStaging());
    Device& device = object.GetContext().GetDevice();
    if (blocking) CompletionMarker::Now(device).Wait(device);
    return Status::Ok;
  };
  if (const cl::Error error = queue.Enqueue(MakeCommand(object, work), type, call.events, call.blocking);
      error != cl::Error::Ok) {
    static_cast<void>(object.UnlockSurface());
    return error;
  }
  ++maps.count;
  maps.written |= call.mode != cl::MapMode::Read;
  return cl::Error::Ok;
}

}  // namespace

cl::Error EnqueueBufferTransfer(Transfer direction, const cl::BufferTransferCall& call) {
  ZYL_TRY(RequireHandles(call.pBuffer, call.pQueue));
  KolmImage& buffer = *call.pBuffer;
  ZYL_TRY(Require(call.pHost));
  ZYL_TRY(CheckHostAccess(buffer, direction));
  ZYL_TRY(Require(call.size != 0 && buffer.Contains(call.offset, call.size)));

  const auto work = [&buffer, offset = call.offset, size = call.size, host = HostSide(direction, call.pHost)] {
    return buffer.CopyHostRange(offset, size, host);
  };
  return call.pQueue->Enqueue(MakeCommand(buffer, work),
                              direction == Transfer::Read ? cl::CommandType::ReadBuffer : cl::CommandType::WriteBuffer,
                              call.events, call.blocking);
}

cl::Error EnqueueImageTransfer(Transfer direction, const cl::ImageTransferCall& call) {
  ZYL_TRY(RequireHandles(call.pImage, call.pQueue));
  KolmImage& image = *call.pImage;
  ZYL_TRY(Require(call.pHost));
  ZYL_TRY(CheckHostAccess(image, direction));
  const std::optional<ImageRect> rect = ToImageRect(call.pOrigin, call.pRegion);
  ZYL_TRY(Require(rect && image.Contains(*rect)));
  const uint64_t planes = image.GetPlanes().size();
  const auto rowsEnd = Advance(reinterpret_cast<uintptr_t>(call.pHost), planes * rect->height, call.rowPitch);
  ZYL_TRY(Require(Advance(rowsEnd, planes - 1, call.slicePitch).has_value()));

  const auto work = [&image, rect = *rect, host = HostSide(direction, call.pHost, call.rowPitch, call.slicePitch)] {
    return image.CopyHostRegion(rect, host);
  };
  return call.pQueue->Enqueue(MakeCommand(image, work),
                              direction == Transfer::Read ? cl::CommandType::ReadImage : cl::CommandType::WriteImage,
                              call.events, call.blocking);
}

cl::Error EnqueueMap(const cl::MapBufferCall& call, void*& pMapped) {
  ZYL_TRY(RequireHandles(call.pQueue, call.pBuffer));
  KolmImage& buffer = *call.pBuffer;
  ZYL_TRY(CheckMapMode(buffer, call.mode));
  ZYL_TRY(Require(call.size != 0 && buffer.Contains(call.offset, call.size)));
  ZYL_TRY(Map(buffer, call, cl::CommandType::MapBuffer, call.size == buffer.GetSize()));
  pMapped = buffer.GetLockedBytes().data() + call.offset;
  return cl::Error::Ok;
}

// Only the image's first plane is mapped.
cl::Error EnqueueMap(const cl::MapImageCall& call, void*& pMapped) {
  ZYL_TRY(RequireHandles(call.pQueue, call.pImage));
  KolmImage& image = *call.pImage;
  ZYL_TRY(CheckMapMode(image, call.mode));
  const std::optional<ImageRect> rect = ToImageRect(call.pOrigin, call.pRegion);
  ZYL_TRY(Require(rect && image.Contains(*rect) && call.pRowPitch));
  ZYL_TRY(Map(image, call, cl::CommandType::MapImage, image.IsCoveredBy(*rect) && image.GetPlanes().size() == 1));

  const KolmPlaneDesc& first = image.GetFirstPlane();
  const ImageRect part = image.ScaleRegionToPlane(first, *rect);
  const Plane& locked = image.GetLockedPlane(first);
  pMapped = locked.GetRow(static_cast<uint32_t>(part.y)) + part.x * GetElementSize(first.format);
  *call.pRowPitch = locked.GetBytePitch();
  if (call.pSlicePitch) *call.pSlicePitch = 0;
  return cl::Error::Ok;
}

cl::Error EnqueueUnmap(const cl::UnmapCall& call) {
  ZYL_TRY(RequireHandles(call.pQueue, call.pObject));
  KolmImage& object = *call.pObject;
  KolmImage::Maps& maps = object.GetMaps();
  ZYL_TRY(Require(maps.count != 0));

  const auto work = [&object, written = maps.written] { return written ? object.CopyStagingToSurface() : Status::Ok; };
  ZYL_TRY(call.pQueue->Enqueue(MakeCommand(object, work), cl::CommandType::UnmapMemObject, call.events));
  ZYL_CHECK(object.UnlockSurface() == Status::Ok, "Surface unlock failed");
  if (--maps.count == 0) maps.written = false;
  return cl::Error::Ok;
}

}  // namespace zyl
