/*
 * Chooses where each buffer that a pipeline shares with its encode engine is placed, creates it,
 * and hands the results on to packers and output handlers. The request methods pick a
 * `BufferRequest` by generation, and `CreateLinearBuffer` turns it into a surface. The encoder's
 * settings have to be in place before `Initialize`, which works out the sizes from them and locks
 * the ring and the bitstream buffer. Packers and output handlers take over values that
 * `Initialize` stored, so they are made after it. `DestroyResources` has to run before the object
 * dies.
 */
#include "encode/backend/engine_resource.h"

#include <cstring>

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "encode/backend/h264_command_packer.h"
#include "encode/backend/hevc_command_packer.h"
#include "runtime/check.h"

namespace zyl {
namespace {

constexpr uint32_t kBufferWidth = 256;
constexpr uint32_t kMaxBitstreamBytes = 0x4000000;
// Bytes that the ring has beyond its slots; the first 8 bytes are cleared once the ring is locked.
constexpr uint32_t kRingHeaderSize = 8;

// Creation flags: the pool as given (1), explicit tiling (0x10), the decode engine's access (0x2000) and the
// protected placement of the engine's third instance (0x4000).
constexpr uint32_t kPool = surface_flag::kUsePool;
constexpr uint32_t kPoolTiled = surface_flag::kUsePool | surface_flag::kExplicitTiling;
constexpr uint32_t kThirdInstanceFlags = surface_flag::kProtected;

constexpr BufferRequest Request(MemoryPool pool, uint32_t flags, uint32_t tiling, SurfaceUsage usage) {
  return {.pool = pool, .flags = flags, .tiling = tiling, .alignment = 256, .usage = usage};
}

constexpr BufferRequest kVisibleTiled = Request(MemoryPool::Visible, kPoolTiled, 1, SurfaceUsage::Default);
constexpr BufferRequest kCachedTiled = Request(MemoryPool::Cached, kPoolTiled, 1, SurfaceUsage::Dynamic);
constexpr BufferRequest kLocalTiled = Request(MemoryPool::Local, kPoolTiled, 1, SurfaceUsage::Default);
constexpr BufferRequest kLocalLinear = Request(MemoryPool::Local, kPool, 0, SurfaceUsage::Default);
constexpr BufferRequest kCachedLinear = Request(MemoryPool::Cached, kPool, 0, SurfaceUsage::Dynamic);
constexpr BufferRequest kVisibleLinear = Request(MemoryPool::Visible, kPool, 0, SurfaceUsage::Default);

// Works on its own copy, so the shared constants keep their flags. Adding 0 changes nothing, which
// the callers use for their conditional flags.
BufferRequest WithFlags(BufferRequest request, uint32_t flags) {
  request.flags |= flags;
  return request;
}

// Locks the buffer for the pipeline's life; its first plane's address, or null.
uint8_t* LockForGood(Device& device, Surface& buffer) {
  // Null may also mean that the lock worked but gave no address. The buffer is then still locked,
  // and `DestroyResources` unlocks it.
  if (buffer.Lock(device, 0) != Status::Ok) return nullptr;
  return buffer.GetPlane() ? buffer.GetPlane()->GetCpuAddress() : nullptr;
}

void Unlock(Device& device, Surface& buffer) {
  // The test lets this run on a buffer whose lock failed. The status is dropped because the
  // teardown goes on either way.
  if (buffer.IsLocked()) static_cast<void>(buffer.Unlock(device));
}

}  // namespace

// `buffer` changes only on success. Its deleter is given the device's address, so the device has
// to outlive the buffer.
Status CreateLinearBuffer(Device& device, uint32_t size, const BufferRequest& request, SurfacePtr& buffer) {
  const SurfaceControlData control{.pool = request.pool,
                                   .flags = request.flags,
                                   .tiling = request.tiling,
                                   .hostValue = request.alignment,
                                   .usage = request.usage};
  Surface* pSurface = nullptr;
  // Rounds up to whole rows, in 64 bits so that a size near 4 GiB does not wrap: 1000 bytes give
  // 1255 / 256 = 4 rows, or 1024 bytes.
  const uint32_t rows = static_cast<uint32_t>((uint64_t{size} + kBufferWidth - 1) / kBufferWidth);
  const Status status =
      device.GetSurfaceSrv().CreateSurface(device, pSurface, kBufferWidth, rows, SurfaceFormatId::X8, control, {});
  if (status == Status::Ok) buffer = SurfacePtr(pSurface, {&device});
  return status;
}

// The first capability that is set wins, so the order of the tests counts. HEVC falls back to the
// Kesto engine without testing a capability for it, while H.264 has no such fallback.
const SarnEngine* SelectSarnEngine(const SarnConfig& config, SarnCodec codec) {
  const EncodeCapabilities& caps = config.GetCapabilities();
  if (codec == SarnCodec::H264) {
    if (caps.orva) return &kOrvaH264;
    if (caps.orva2) return &kOrva2H264;
    if (caps.orva3) return &kOrva3H264;
    return nullptr;
  }
  if (caps.orva) return &kOrvaHevc;
  if (caps.orva2) return &kOrva2Hevc;
  return caps.orva3 ? &kOrva3Hevc : &kKestoHevc;
}

uint32_t PerPictureBytes(uint32_t width, uint32_t height, uint32_t outputs, bool tenBit) {
  constexpr uint64_t kAlignment = 256;
  const uint64_t pixels = uint64_t{width} * height;
  // For 1920x1080 this is 3110400 bytes, already a multiple of 256, and 6220800 for 10-bit output.
  const uint64_t wanted = (pixels * 3 / 2 * (tenBit ? 2 : 1) + kAlignment - 1) / kAlignment * kAlignment;
  // Rounded down, so that `outputs` times the result stays within the limit. With 16 outputs it is
  // 4194304, which cuts the 10-bit 1920x1080 picture down from 6220800.
  const uint64_t limit = outputs == 0 ? kMaxBitstreamBytes : kMaxBitstreamBytes / outputs / kAlignment * kAlignment;
  return static_cast<uint32_t>(std::min(wanted, limit));
}

std::unique_ptr<EngineResource> EngineResource::Create(const SarnEngine& engine) {
  return Make<EngineResource>(engine);
}

// There is no device here to unlock the buffers with, so the owner has to call `DestroyResources`
// first.
EngineResource::~EngineResource() {
  ZYL_CHECK(!m_pSessionBuffer && !m_pRing && !m_pBitstreamBuffer,
            "Some resources are not released when destroy SarnResource.");
}

BufferRequest EngineResource::SessionRequest() const {
  switch (m_engine.generation) {
    case SarnGeneration::Orva: return kVisibleTiled;
    case SarnGeneration::Orva2: return m_capabilityFlag ? kCachedTiled : kLocalTiled;
    case SarnGeneration::Orva3: return kLocalLinear;
    case SarnGeneration::Kesto:
      return WithFlags(kVisibleTiled, m_kestoFlagsWithoutDecodeAccess ? 0 : surface_flag::kDecodeAccess);
  }
  return {};
}

// Each branch takes the cached pool, as `BitstreamRequest` does: these are the two buffers that
// the CPU keeps locked. The generations differ in tiling and decode access only.
BufferRequest EngineResource::RingRequest() const {
  switch (m_engine.generation) {
    case SarnGeneration::Orva3: return kCachedLinear;
    case SarnGeneration::Kesto:
      return WithFlags(kCachedLinear, m_kestoFlagsWithoutDecodeAccess ? 0 : surface_flag::kDecodeAccess);
    default: return kCachedTiled;
  }
}

BufferRequest EngineResource::BitstreamRequest() const {
  switch (m_engine.generation) {
    case SarnGeneration::Orva3: return kCachedLinear;
    case SarnGeneration::Kesto:
      // Tiled, unlike the ring of the same generation, which is linear.
      return WithFlags(kCachedTiled, m_kestoFlagsWithoutDecodeAccess ? 0 : surface_flag::kDecodeAccess);
    default: return kCachedTiled;
  }
}

BufferRequest EngineResource::StageBufferRequest(const Device& device) const {
  const bool hevc = m_engine.codec == SarnCodec::Hevc;
  // Used for H.264 only; the HEVC branches ignore the third instance.
  const uint32_t instance = m_thirdInstance ? kThirdInstanceFlags : 0;
  switch (m_engine.generation) {
    case SarnGeneration::Orva:
      if (hevc) return kVisibleTiled;
      // The plain request names tiling 1 without the explicit tiling flag; the third instance adds
      // that flag and the protected placement.
      return Request(MemoryPool::Visible, m_thirdInstance ? kPoolTiled | kThirdInstanceFlags : kPool, 1,
                     SurfaceUsage::Default);
    case SarnGeneration::Orva2: {
      const BufferRequest base = m_capabilityFlag ? kCachedTiled : kLocalTiled;
      return hevc ? base : WithFlags(base, instance);
    }
    case SarnGeneration::Orva3: {
      if (!hevc) return WithFlags(kLocalLinear, instance);
      const SarnConfig* pConfig = device.GetSarnConfig();
      // Without a configuration the buffer goes to plain local memory.
      const bool local = pConfig && pConfig->GetCapabilities().prefersLocalMemory;
      return local ? Request(MemoryPool::PreferVisible, kPool, 0, SurfaceUsage::Default) : kLocalLinear;
    }
    case SarnGeneration::Kesto: return kVisibleTiled;
  }
  return {};
}

Status EngineResource::Initialize(Device& device) {
  const Status status = CreateBuffers(device);
  // Nothing of a half-made set of buffers stays behind.
  if (status != Status::Ok) DestroyResources(device);
  return status;
}

Status EngineResource::CreateBuffers(Device& device) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (!pConfig) return Status::Fail;
  m_swizzledInput = pConfig->GetCapabilities().swizzledInput;
  ZYL_TRY(CreateLinearBuffer(device, kSessionBufferSize, SessionRequest(), m_pSessionBuffer));

  const FeedbackLayout& layout = m_engine.feedback;
  // The full size adds the records that `LogFeedback` reads; it logs nothing from a slot of the
  // basic size.
  m_slotSize = pConfig->IsLogDumpEnabled() ? layout.FullSize() : layout.basicSize;
  m_slotCount = pConfig->GetFeedbackRingSize();
  // For example, 16 slots of 64 bytes give 8 + 1024 = 1032 bytes, for which `CreateLinearBuffer`
  // makes 5 rows.
  m_ringSize = kRingHeaderSize + m_slotCount * m_slotSize;
  ZYL_TRY(CreateLinearBuffer(device, m_ringSize, RingRequest(), m_pFeedbackRing));
  m_pRing = LockForGood(device, *m_pFeedbackRing);
  if (!m_pRing) return Status::Fail;
  // Only the header is cleared; the slots keep whatever the memory held.
  std::memset(m_pRing, 0, kRingHeaderSize);

  // A 32-bit product. It stays within 64 MiB if the per-picture bytes came from `PerPictureBytes`
  // with this same output count.
  m_bitstreamSize = pConfig->GetWorstCaseOutputCount() * m_perPictureBytes;
  ZYL_TRY(CreateLinearBuffer(device, m_bitstreamSize, BitstreamRequest(), m_pBitstreamBuffer));
  m_pBitstream = LockForGood(device, *m_pBitstreamBuffer);
  return m_pBitstream ? Status::Ok : Status::Fail;
}

void EngineResource::DestroyResources(Device& device) {
  // A buffer is unlocked before its surface is released. The null tests make this work on a
  // half-made set and on a second call. The session buffer is not locked here, so it only needs
  // its release.
  for (SurfacePtr* pBuffer : {&m_pBitstreamBuffer, &m_pFeedbackRing}) {
    if (*pBuffer) Unlock(device, **pBuffer);
    pBuffer->reset();
  }
  m_pBitstream = nullptr;
  m_pRing = nullptr;
  m_pSessionBuffer.reset();
}

Status EngineResource::CreateBuffer(Device& device, uint32_t size, Surface*& pBuffer) {
  SurfacePtr pMade;
  const Status status = CreateLinearBuffer(device, size, StageBufferRequest(device), pMade);
  // Ownership passes to the caller as a raw pointer, which is null if the creation failed.
  pBuffer = pMade.release();
  return status;
}

Status EngineResource::CreateAuxiliaryBuffer(Device& device, Surface*& pBuffer, uint32_t size) {
  SurfacePtr pMade;
  Status status = Status::Fail;
  switch (m_engine.generation) {
    case SarnGeneration::Orva2:
      status = CreateLinearBuffer(device, size, m_capabilityFlag ? kCachedTiled : kVisibleTiled, pMade);
      break;
    case SarnGeneration::Orva3: status = CreateLinearBuffer(device, size, kVisibleLinear, pMade); break;
    default: break;
  }
  pBuffer = pMade.release();
  return status;
}

std::unique_ptr<SarnCommandPacker> EngineResource::CreateCommandPacker() {
  if (m_engine.codec == SarnCodec::H264) return Make<VideoCoreH264Packer>(m_engine);
  auto pPacker = Make<HevcPacker>(m_engine);
  // The value is read from the configuration in `CreateBuffers`, so a packer made before
  // `Initialize` would get false.
  if (pPacker) pPacker->SetSwizzledInput(m_swizzledInput);
  return pPacker;
}

std::unique_ptr<SarnOutputHandler> EngineResource::CreateOutputHandler(bool pictureTask) {
  // The handler gets raw addresses into the locked buffers, so it must not use them after
  // `DestroyResources`.
  const FeedbackBuffers buffers{.ring = m_pRing,
                                .slotSize = m_slotSize,
                                .slotCount = m_slotCount,
                                .bitstream = m_pBitstream,
                                .bitstreamSize = m_bitstreamSize,
                                .perPictureSlots = m_perPictureSlots,
                                .perPictureBytes = m_perPictureBytes};
  return EngineOutputHandler::Create(m_engine, buffers, pictureTask);
}

}  // namespace zyl
