/*
 * Answers the calls that the driver makes into the Direct3D 9 host. Each table entry names one
 * method, which runs on a Callbacks object made from the driver's device handle and the method's
 * name; that name goes into the call log and selects planned failures. Surface calls find their
 * subresource through the device's resource map, while command, session and semaphore calls go on
 * to the kernel's scheduler. Misuse by the driver is recorded as a fault rather than thrown.
 * Requests that are to be read back later are appended to lists on the device, under its mutex.
 */
#include "sim/host/d3d9/d3d9_callbacks.h"

#include <bit>
#include <cstring>

#include "sim/host/d3d9/formats.h"

namespace zyl::sim {
namespace {

using d3d9::Bool;
using d3d9::Error;

constexpr uint32_t kOverlayHandle = 0x0E1A;

// Takes the bytes in the order 2, 1, 0, 3 and keeps them as floats from 0 to 255: 0x80FF4020 gives
// {255, 64, 32, 128}.
Pixel PixelOf(uint32_t color) {
  const auto byte = [color](unsigned index) { return static_cast<float>(color >> 8 * index & 0xFF); };
  return {byte(2), byte(1), byte(0), byte(3)};
}

}  // namespace

// The handle is the address that HostHandle() gave the driver, so casting it back yields the
// device. The call is logged before the method runs, so calls that go on to fail are in the log
// too.
D3d9Device::Callbacks::Callbacks(d3d9::HostDevice device, std::string_view name)
    : m_device(*reinterpret_cast<D3d9Device*>(static_cast<uintptr_t>(device))), m_name(name) {
  m_device.m_calls.Add(name);
}

VistaHostCallbacks D3d9Device::Callbacks::Table() {
// The method's text becomes its name, so the four overlay requests are told apart by their
// template argument, and createSemaphore is known as NewSemaphore. A template argument list with a
// comma in it would be split into two macro arguments.
#define CALLBACK_TO(Method) CallbackThunk<d3d9::HostDevice, &Callbacks::Method>::Named(#Method)
  static const VistaHostCallbacks kTable = {
      .getDevice = CALLBACK_TO(GetDevice),
      .createSurface = CALLBACK_TO(CreateSurface),
      .destroySurface = CALLBACK_TO(DestroySurface),
      .lock = CALLBACK_TO(Lock),
      .unlock = CALLBACK_TO(Unlock),
      .fill = CALLBACK_TO(Fill),
      .blit = CALLBACK_TO(Blit),
      .querySurface = CALLBACK_TO(QuerySurface),
      .setColorConversion = CALLBACK_TO(SetColorConversion),
      .allocateCommands = CALLBACK_TO(AllocateCommands),
      .flush = CALLBACK_TO(Flush),
      .addPatch = CALLBACK_TO(AddPatch),
      .createOverlay = CALLBACK_TO(DriveOverlay<OverlayCreateRequest>),
      .destroyOverlay = CALLBACK_TO(DriveOverlay<OverlayDestroyRequest>),
      .updateOverlay = CALLBACK_TO(DriveOverlay<OverlayUpdateRequest>),
      .flipOverlay = CALLBACK_TO(DriveOverlay<OverlayFlipRequest>),
      .advanceCommands = CALLBACK_TO(AdvanceCommands),
      .createContext = CALLBACK_TO(CreateContext),
      .destroyContext = CALLBACK_TO(DestroyContext),
      .createSemaphore = CALLBACK_TO(NewSemaphore),
      .destroySemaphore = CALLBACK_TO(DestroySemaphore),
      .waitForSemaphores = CALLBACK_TO(WaitForSemaphores),
      .signalSemaphores = CALLBACK_TO(SignalSemaphores),
      .escape = CALLBACK_TO(Escape),
      .markSurface = CALLBACK_TO(MarkSurface),
      .addPatchEx = CALLBACK_TO(AddPatchEntry<d3d9::PatchEntry>),
      .getFreeWords = CALLBACK_TO(GetFreeWords),
      .acquireSurface = CALLBACK_TO(AcquireSurface),
      .query = CALLBACK_TO(Query),
      .addWidePatch = CALLBACK_TO(AddPatchEntry<d3d9::WidePatchEntry>),
      .createContextEx = CALLBACK_TO(CreateContextEx),
      .convertColors = CALLBACK_TO(ConvertColors),
      .openSession = CALLBACK_TO(OpenSession),
      .closeSession = CALLBACK_TO(CloseSession),
      .sendEngineHints = CALLBACK_TO(SendEngineHints),
  };
#undef CALLBACK_TO
  return kTable;
}

Error D3d9Device::Callbacks::Escape(const d3d9::Escape* pEscape) {
  if (Fails()) return Error::Failed;
  return Error{
      m_kernel.GetEscapes().Call({.code = pEscape->code,
                                  .input = {static_cast<const std::byte*>(pEscape->pInput), pEscape->inputSize},
                                  .output = {static_cast<std::byte*>(pEscape->pOutput), pEscape->outputSize},
                                  .context = pEscape->session,
                                  .hardwareAccess = (pEscape->flags & pEscape->kHardwareAccess) != 0})};
}

// The host has one overlay, which it drives by the kernel driver's escapes.
template <typename Request>
Error D3d9Device::Callbacks::DriveOverlay(uint32_t overlay, const void* pRecord, OverlayReply* pReply) {
  constexpr bool kCreates = Request::kCode == EscapeCode::OverlayCreate;
  // A create request has no handle to check yet, as it is the one that gives the handle out.
  if (!kCreates && overlay != kOverlayHandle) m_device.Fault("the driver named an overlay that does not exist");
  // A destroy request gives something back, so the short circuit keeps it from asking for a
  // planned failure at all.
  if (Request::kCode != EscapeCode::OverlayDestroy && Fails()) return Error::Failed;
  if (kCreates) pReply->hostOverlay = kOverlayHandle;
  return Error{m_kernel.GetEscapes().Call({Request::kCode,
                                           {static_cast<const std::byte*>(pRecord), sizeof(Request)},
                                           std::as_writable_bytes(std::span(pReply, 1))})};
}

// Surfaces

D3d9Resource::Subresource* D3d9Device::Callbacks::LookUp(Resource resource, uint32_t index) {
  // The mutex guards the map, not what it points to: the returned pointer outlives the lock and is
  // good only while the resource exists.
  std::scoped_lock lock(m_device.m_mutex);
  const auto found = m_device.m_resources.find(resource);
  if (found == m_device.m_resources.end() || index >= found->second->SubresourceCount()) return nullptr;
  return &(*found->second)[index];
}

D3d9Resource::Subresource* D3d9Device::Callbacks::Find(Resource resource, uint32_t index) {
  D3d9Resource::Subresource* pFound = LookUp(resource, index);
  if (!pFound) m_device.Fault("subresource " + std::to_string(index) + " of " + Hex(resource) + " does not exist");
  return pFound;
}

d3d9::ResourceHandle D3d9Device::Callbacks::CreateSurface(const d3d9::SurfaceRequest* pRequest) {
  if (Fails()) return 0;
  const d3d9::ResourceDescription description{.format = pRequest->format,
                                              .sharedHandle = (pRequest->flags & pRequest->kShareable) != 0};
  try {
    // Built before the mutex is taken, because AddResource takes the same mutex and one thread
    // cannot lock a std::mutex twice.
    auto pResource = std::make_unique<D3d9Resource>(m_device, description, pRequest->width, pRequest->height);
    std::scoped_lock lock(m_device.m_mutex);
    // std::move is just a cast, so Handle() is still read from a live pointer, whichever argument
    // is evaluated first.
    return m_device.m_driverResources.emplace(pResource->Handle(), std::move(pResource)).first->first;
  } catch (const std::runtime_error&) {
    // Device handles count up from 0x9001, so 0 can stand for no surface. Exceptions other than
    // std::runtime_error pass through.
    return 0;
  }
}

Bool D3d9Device::Callbacks::DestroySurface(Resource resource) {
  std::unique_lock lock(m_device.m_mutex);
  // Ownership leaves the map while the mutex is held, and the resource itself goes when `entry`
  // leaves scope, after the unlock. A handle that CreateSurface did not give out yields an empty
  // node, which is a fault and returns false.
  const auto entry = m_device.m_driverResources.extract(resource);
  lock.unlock();  // destroying the entry calls the driver
  if (!entry) m_device.Fault("the driver destroyed resource " + Hex(resource) + ", which is not its own");
  return !entry.empty();
}

// The driver looks up whatever handle an application gave it, so an unknown one is no fault.
Bool D3d9Device::Callbacks::QuerySurface(Resource resource, uint32_t index, d3d9::SurfaceQuery query, void* pAnswer) {
  const D3d9Resource::Subresource* pFound = LookUp(resource, index);
  if (!pFound || !pFound->pPicture) return false;
  // NOLINTNEXTLINE(bugprone-sizeof-expression): some answers are pointers.
  const auto answer = [pAnswer](auto value) { return std::memcpy(pAnswer, &value, sizeof value) != nullptr; };
  const VideoPicture& picture = *pFound->pPicture;
  const bool hasChromaRows = pFound->info.format == d3d9::Format::Nv12 || pFound->info.format == d3d9::Format::P010;

  using enum d3d9::SurfaceQuery;
  // `answer` copies as many bytes as its argument's type has, so the type of each expression below
  // fixes how much of pAnswer is written. It returns true because memcpy returns its destination.
  switch (query) {
    case DriverSurface: return answer(pFound->pSurface);
    case Allocation:
    case KernelHandle: return answer(picture.Handle());
    case GpuAddress: return answer(picture.Address());
    case Pitch: return answer(picture.Pitch());
    // NV12 and P010 have half as many chroma rows below the luma rows: a padded height of 1088
    // gives 1088 + 544 = 1632.
    case Rows: return answer(picture.PaddedHeight() + (hasChromaRows ? picture.PaddedHeight() / 2 : 0));
    case TileMode:
    case SwizzleMode: return answer(pFound->tilingMode);
    // Widened so that four bytes are written, whatever the flag's own size.
    case IsDisplayed: return answer(uint32_t{pFound->displayed});
    case PipeBankSwizzle:
    case TileInfo:
    case TileIndex: return answer(uint32_t{0});
    case ShortGpuAddress: break;
  }
  // ShortGpuAddress and values that the enum does not name arrive here.
  m_device.Fault("the host cannot answer surface query " + std::to_string(static_cast<uint32_t>(query)));
  return false;
}

void* D3d9Device::Callbacks::Lock(Resource resource, uint32_t index, uint32_t flags) {
  D3d9Resource::Subresource* pFound = Find(resource, index);
  const bool mayWait = !(flags & d3d9::kLockDoNotWait);
  // Every refusal comes before the count goes up, so a driver that got null owes no Unlock. Busy
  // pictures are refused just to a caller that will not wait; for the others the wait below makes
  // the picture idle before its pointer is handed out.
  if (!pFound || Fails() || (!mayWait && pFound->pPicture->IsBusy())) return nullptr;
  ++pFound->locks;
  if (mayWait) pFound->pPicture->WaitIdle();
  return pFound->pPicture->FirstPlaneIdle();
}

void D3d9Device::Callbacks::Unlock(Resource resource, uint32_t index) {
  D3d9Resource::Subresource* pFound = Find(resource, index);
  // A count of zero is left alone, so a surplus Unlock cannot take it below zero and upset later
  // pairs.
  if (pFound && pFound->locks == 0) return m_device.Fault("the driver unlocked a resource that it had not locked");
  if (pFound) --pFound->locks;
}

// The host's own work is done at once, so there is none to wait for.
void D3d9Device::Callbacks::AcquireSurface(const d3d9::SurfaceAcquire* pAcquire, d3d9::SurfaceAcquire::Reply*) {
  // Called for the fault that Find records when the surface does not exist; the reply is left
  // unwritten.
  Find(pAcquire->resource, pAcquire->subresource);
}

void D3d9Device::Callbacks::MarkSurface(Resource resource, uint32_t index, const d3d9::SurfaceMarking* pMarking) {
  D3d9Resource::Subresource* pFound = Find(resource, index);
  // Other kinds of marking change nothing. QuerySurface reports this flag for IsDisplayed.
  if (pFound && pMarking->kind == d3d9::SurfaceMarking::Kind::DisplayCopy) pFound->displayed = true;
}

void D3d9Device::Callbacks::SetColorConversion(Resource resource, uint32_t index,
                                               const d3d9::ColorConversion* pConversion) {
  if (auto* pFound = Find(resource, index))
    pFound->conversion = pConversion ? std::optional(*pConversion) : std::nullopt;
}

Bool D3d9Device::Callbacks::Blit(const d3d9::HostBlit* pBlit) {
  // Both lookups run before the test below, so a blit with two bad handles records two faults.
  const auto* pTarget = Find(pBlit->destination, pBlit->destinationSubresource);
  const auto* pSource = Find(pBlit->source, pBlit->sourceSubresource);
  return pTarget && pSource && !Fails() &&
         pTarget->pPicture->Stretch(RectOf(pBlit->destinationRect), *pSource->pPicture, RectOf(pBlit->sourceRect));
}

Bool D3d9Device::Callbacks::Fill(const d3d9::HostFill* pFill) {
  const auto* pTarget = Find(pFill->resource, pFill->subresource);
  return pTarget && !Fails() && pTarget->pPicture->Fill(RectOf(pFill->rect), PixelOf(pFill->color));
}

// No application of this host agrees with the driver on what the record's values name, so it keeps the record and
// converts nothing, as a host that cannot do it would.
Bool D3d9Device::Callbacks::ConvertColors(const d3d9::HostColorConversion* pConversion) {
  // A record whose size field differs from the structure's size counts as missing and is not kept.
  if (!pConversion || pConversion->size != sizeof *pConversion) {
    m_device.Fault("a colour conversion without its record");
    return false;
  }
  std::scoped_lock lock(m_device.m_mutex);
  m_device.m_colorConversions.push_back(*pConversion);
  return false;
}

// Contexts and command buffers

ContextHandle D3d9Device::Callbacks::CreateContext(uint32_t node, uint32_t flags) {
  // `node` is taken as an engine type by number. A refused request is kept as well, with context
  // 0.
  const ContextHandle context = Fails() ? 0 : m_scheduler.CreateContext(static_cast<EngineType>(node));
  std::scoped_lock lock(m_device.m_mutex);
  m_device.m_contextRequests.push_back({.node = node, .flags = flags, .context = context});
  return context;
}

Bool D3d9Device::Callbacks::CreateContextEx(const d3d9::ContextRequest* pRequest, d3d9::ContextReply* pReply) {
  // CreateContext runs on this same object, so a planned failure is looked up under
  // CreateContextEx. The reply is written on refusal too, with handle 0.
  pReply->handle = CreateContext(pRequest->node, pRequest->flags);
  return pReply->handle != 0;
}

Error D3d9Device::Callbacks::DestroyContext(ContextHandle context) {
  return m_scheduler.DestroyContext(context) ? Error::None : Error::Failed;
}

Bool D3d9Device::Callbacks::OpenSession(const d3d9::ContextRequest* pRequest, d3d9::SessionReply* pReply) {
  pReply->handle = Fails() ? 0 : m_scheduler.OpenSession(pRequest->sessionId);
  return pReply->handle != 0;
}

void D3d9Device::Callbacks::CloseSession(uint64_t session) { m_scheduler.CloseSession(session); }

// The simulated engines run at one speed, so the hints are only kept.
void D3d9Device::Callbacks::SendEngineHints(const d3d9::EngineHints* pHints) {
  if (!pHints) return m_device.Fault("engine hints without a record");
  // One value belongs to each set bit: mask 0b1010 means two values, the first for parameter 2 and
  // the second for parameter 4, which is how EngineHint::Value reads them.
  const auto count = static_cast<size_t>(std::popcount(pHints->mask));
  if (count != 0 && !pHints->pValues) return m_device.Fault("engine hints without their values");
  EngineHint hint{.context = pHints->context, .mask = pHints->mask};
  // Copied, because the hint stays on the device after the driver's call has returned.
  if (count != 0) hint.values.assign(pHints->pValues, pHints->pValues + count);
  std::scoped_lock lock(m_device.m_mutex);
  m_device.m_engineHints.push_back(std::move(hint));
}

uint32_t* D3d9Device::Callbacks::AllocateCommands(ContextHandle context, uint32_t words, uint32_t patchEntries) {
  if (Fails()) return nullptr;
  uint32_t* pWords = m_scheduler.Reserve(Resolve(context), words);
  // When the words cannot be reserved, no patch entries are, and the driver gets null.
  if (pWords) m_scheduler.ReservePatchEntries(Resolve(context), patchEntries);
  return pWords;
}

uint32_t D3d9Device::Callbacks::GetFreeWords(ContextHandle context) {
  return m_scheduler.GetBufferInfo(Resolve(context)).freeWords;
}

Bool D3d9Device::Callbacks::Query(uint32_t kind, const d3d9::ContextQuery* pQuery, d3d9::ContextQuery::Reply* pReply) {
  if (kind != pQuery->kKind) return false;
  const CommandBufferInfo buffer = m_scheduler.GetBufferInfo(Resolve(pQuery->context));
  *pReply = {reinterpret_cast<uintptr_t>(buffer.cpuAddress), buffer.gpuAddress};
  return true;
}

Bool D3d9Device::Callbacks::AddPatch(ContextHandle context, const uint32_t* pWords, uint64_t allocation, uint32_t value,
                                     uint32_t kind, uint32_t extra, uint32_t index) {
  const CommandBufferInfo buffer = m_scheduler.GetBufferInfo(Resolve(context));
  // The reserved part starts at cpuAddress + usedWords. A pointer to its very end still passes.
  if (pWords < buffer.cpuAddress + buffer.usedWords || pWords > buffer.cpuAddress + buffer.usedWords + buffer.freeWords)
    m_device.Fault("a patch entry lies outside the reserved part of the command buffer");
  // Counts the word from the start of the reserved part, not of the buffer: with 100 words used, a
  // pointer to word 110 and index 2 give 10 + 2 = 12. The entry therefore has to be added before
  // its words count as used.
  const auto word = static_cast<uint32_t>(pWords - (buffer.cpuAddress + buffer.usedWords)) + index;
  m_scheduler.AddPatch(Resolve(context), {static_cast<AllocationHandle>(allocation), kind, value, extra, word});
  return true;
}

// Both patch records use the same field names, so one template unpacks either and shares the range
// check.
template <typename Entry>
Bool D3d9Device::Callbacks::AddPatchEntry(const Entry* pEntry) {
  return AddPatch(pEntry->context, pEntry->pWords, pEntry->allocation, pEntry->value, pEntry->kind, pEntry->extra,
                  pEntry->index);
}

void D3d9Device::Callbacks::AdvanceCommands(ContextHandle context, uint32_t words) {
  m_scheduler.Advance(Resolve(context), words);
}

void D3d9Device::Callbacks::Flush(ContextHandle context) { m_scheduler.Flush(Resolve(context)); }

// Semaphores

uint64_t D3d9Device::Callbacks::NewSemaphore(uint32_t, uint32_t) {
  // The maximum and initial counts go unused; a semaphore here is a scheduler sync object, and 0
  // means refusal.
  return Fails() ? 0 : m_scheduler.CreateSyncObject();
}

uint32_t D3d9Device::Callbacks::DestroySemaphore(uint64_t semaphore) {
  // The negation turns success into 0 and failure into 1, the reverse of the Bool callbacks.
  return !m_scheduler.DestroySyncObject(static_cast<SyncHandle>(semaphore));
}

uint32_t D3d9Device::Callbacks::SignalSemaphores(ContextHandle context, uint32_t count, const uint64_t* pSemaphores) {
  // Runs once for each call, not for each semaphore: signalling three adds one context, and a
  // count of 0 still adds one.
  KeepSemaphoreContext(context);
  for (uint64_t semaphore : std::span(pSemaphores, count))
    m_scheduler.SignalSemaphore(static_cast<SyncHandle>(semaphore), Resolve(context));
  return 0;
}

uint32_t D3d9Device::Callbacks::WaitForSemaphores(ContextHandle context, uint32_t count, const uint64_t* pSemaphores) {
  KeepSemaphoreContext(context);
  for (uint64_t semaphore : std::span(pSemaphores, count))
    m_scheduler.WaitForSemaphore(static_cast<SyncHandle>(semaphore), Resolve(context));
  return 0;
}

void D3d9Device::Callbacks::KeepSemaphoreContext(ContextHandle context) {
  std::scoped_lock lock(m_device.m_mutex);
  // Stored after resolving, so a driver that passed 0 shows up under the device's graphics
  // context.
  m_device.m_semaphoreContexts.push_back(Resolve(context));
}

}  // namespace zyl::sim
