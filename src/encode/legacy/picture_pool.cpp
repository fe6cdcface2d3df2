/*
 * Hands the encoder a sample it can read for each client picture, either the client's own surface
 * or a filled NV12 copy. LANTHPicturePool lends out picture objects that share two surface pools,
 * one for copies and one for macroblock maps. A picture goes through GetPicture, AttachPicture,
 * optionally SetMacroblockMap and UploadMacroblockMap, and then ReturnToPool, which detaches it
 * and puts it on the free list. Detaching gives borrowed surfaces back to the pool they came from.
 * Surfaces need the device to be released, so LANTHPicturePool::Destroy has to run before the
 * pools are destructed.
 */
#include "encode/legacy/picture_pool.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/blt/blt_srv.h"
#include "core/blt/csc_matrix.h"
#include "core/cmd/cmd_buf.h"
#include "core/cmd/encode_surface_sync.h"
#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/surface/surface.h"
#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

constexpr uint32_t kPlainFlags = surface_flag::kUsePool | surface_flag::kDecodeAccess;
// ReturnSurface picks the set by the surface's isProtected trait, so this extra flag is what leads
// a surface back to the list it was made in.
constexpr uint32_t kSharedFlags = kPlainFlags | surface_flag::kProtected;
constexpr uint32_t kMapPoolWidth = 1024;
// The largest map block is 64 header bytes and 8,160 map bytes, 8,224 in all, which takes nine of
// these rows.
constexpr uint32_t kMapPoolHeight = 17;
constexpr uint32_t kMapMemoryKind = 5;
constexpr uint32_t kCopyMemoryKind = 0;
constexpr uint32_t kUploadBlockBytes = 16'448;

// Rounds up to a multiple of 16: 1080 becomes 1088, while 1088 and 0 stay as they are.
uint32_t AlignTo16(uint32_t value) { return (value + 15) / 16 * 16; }

// The sample of a structure: 1 frame, 2 top field, 3 bottom field. Stacked NV12 has no frame, tiled NV12 no fields.
std::optional<SampleIndex> SampleOf(uint32_t structure, SurfaceFormatId format) {
  // Any other structure value gives no sample, and AttachPicture then fails before it touches a
  // surface.
  switch (structure) {
    case 1: return format == SurfaceFormatId::Nv12Stacked ? SampleIndex::TopField : SampleIndex::Frame;
    case 2: return format == SurfaceFormatId::Nv12Tiled ? SampleIndex::Frame : SampleIndex::TopField;
    case 3: return format == SurfaceFormatId::Nv12Tiled ? SampleIndex::Frame : SampleIndex::BottomField;
    default: return std::nullopt;
  }
}

}  // namespace

// Makes no surface yet: they are created on demand by GetSurface, so a pool that is never used
// costs no video memory.
LanthStatus LANTHSurfacePool::Create(Device&, uint32_t width, uint32_t height, uint32_t memoryKind,
                                     std::unique_ptr<LANTHSurfacePool>& pPool) {
  pPool = Make<LANTHSurfacePool>(width, height, memoryKind);
  return pPool ? LanthStatus::Ok : LanthStatus::OutOfMemory;
}

// Only Release empties these lists, and it needs a device, so it must have run before destruction
// if any surface was ever made.
LANTHSurfacePool::~LANTHSurfacePool() { ZYL_CHECK(m_plain.made.empty() && m_shared.made.empty(), "Memory leak"); }

// The limit of 256 holds for each set on its own. On failure the caller gets a null surface.
LanthStatus LANTHSurfacePool::MakeSurface(Device& device, Set set, Surface*& pSurface) {
  pSurface = nullptr;
  Surfaces& surfaces = Of(set);
  if (surfaces.made.size() >= kMaxSurfaces) return LanthStatus::Fail;
  const SurfaceControlData control{.pool = static_cast<MemoryPool>(m_memoryKind),
                                   .flags = set == Set::Shared ? kSharedFlags : kPlainFlags};
  Surface* pMade = nullptr;
  if (device.GetSurfaceSrv().CreateSurface(device, pMade, m_width, m_height, SurfaceFormatId::Nv12, control, {}) !=
      Status::Ok)
    return LanthStatus::Fail;
  // Listed before its memory is allocated, so that Release also frees a surface whose allocation
  // or clearing fails.
  surfaces.made.push_back(pMade);
  if (pMade->AllocateResources(device) != Status::Ok || device.GetBltSrv().FillSurface(device, *pMade, 0) != Status::Ok)
    return LanthStatus::Fail;
  // Submits the clearing before the surface is handed out.
  device.GetGraphicsCmdBuf().Flush();
  pSurface = pMade;
  return LanthStatus::Ok;
}

// Reuses the surface returned last and makes a new one when the set has none free. A reused
// surface keeps its old contents, as only MakeSurface clears.
LanthStatus LANTHSurfacePool::GetSurface(Device& device, Surface*& pSurface, Set set) {
  Surfaces& surfaces = Of(set);
  if (!surfaces.free.empty()) {
    pSurface = surfaces.free.back();
    surfaces.free.pop_back();
    return LanthStatus::Ok;
  }
  return MakeSurface(device, set, pSurface);
}

void LANTHSurfacePool::ReturnSurface(Surface& surface) {
  Surfaces& surfaces = Of(surface.Traits().isProtected ? Set::Shared : Set::Plain);
  // A surface that this pool did not make, or that is already free, is left alone. Listing it
  // twice would hand the same surface to two pictures.
  if (!ZYL_CHECK(std::ranges::find(surfaces.made, &surface) != surfaces.made.end())) return;
  if (!ZYL_CHECK(std::ranges::find(surfaces.free, &surface) == surfaces.free.end())) return;
  surfaces.free.push_back(&surface);
}

LanthStatus LANTHSurfacePool::Release(Device& device) {
  if (m_plain.free.size() < m_plain.made.size() && m_shared.free.size() < m_shared.made.size())
    ZYL_REPORT("There are surfaces haven't been returned to pool when release surface pool.");
  // Goes through the made lists, so surfaces that are still lent out are released as well and no
  // picture may use them afterwards. Locks are undone first. Emptying both lists at the end is
  // what satisfies the destructor's check.
  for (Surfaces* pSet : {&m_shared, &m_plain}) {
    for (Surface* pSurface : pSet->made) {
      if (pSurface->IsLocked()) static_cast<void>(pSurface->Unlock(device));
      if (!pSurface->KeepsShadow()) pSurface->ReleaseIndirectSurface(device);
      device.GetSurfaceSrv().Release(device, pSurface);
    }
    *pSet = {};
  }
  return LanthStatus::Ok;
}

LANTHPicture::LANTHPicture(LANTHPicturePool& pool, LANTHSurfacePool* pCopies, LANTHSurfacePool& maps, uint32_t width,
                           uint32_t height, bool interlaced)
    : m_pool(pool), m_pCopies(pCopies), m_maps(maps), m_width(width), m_height(height), m_interlaced(interlaced) {}

// The copy settings are read once and kept for the life of the picture. With copying enabled a
// copy pool is required, since AttachCopy has nowhere else to get its target.
LanthStatus LANTHPicture::Initialize(Device& device) {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps) return LanthStatus::Fail;
  m_copyEnabled = pCaps->GetSettings().yuvCopy;
  m_copyForced = pCaps->GetSettings().yuvCopyForced;
  return m_copyEnabled && !m_pCopies ? LanthStatus::Fail : LanthStatus::Ok;
}

// Looks at what is attached, not at what the client gave: an RGB input that was converted is
// attached as its NV12 copy and gives false. True therefore means RGB read in place.
bool LANTHPicture::IsRgb() const { return m_pAttached && m_pAttached->IsRgbFormat(); }

bool LANTHPicture::IsCopyNeeded(Device& device, const Surface& surface, bool allowDirect, bool forceCopy,
                                bool encoderReady) const {
  // With copying turned off each surface is read in place, even when the caller asks for a copy.
  if (!m_copyEnabled) return false;
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  // Interlaced pictures are copied whatever the surface looks like, and so is a picture whose
  // hardware limits are unknown.
  if (m_copyForced || m_interlaced || !allowDirect || forceCopy || !pCaps) return true;
  const LANTHEncoderHardwareConfig& hardware = pCaps->GetHardwareConfig();
  const uint32_t alignedWidth = hardware.AlignWidth(surface.GetWidth(), false);
  const uint32_t alignedHeight = hardware.AlignHeight(surface.GetHeight(), m_interlaced);
  if (m_width > alignedWidth || m_height > alignedHeight) ZYL_REPORT("frame size too big!");
  // The engine reads in place only a surface that already has the aligned size. If AlignHeight
  // turns 1080 into 1088, a surface of 1080 rows is copied and one of 1088 rows can pass.
  if (surface.GetWidth() != alignedWidth || surface.GetHeight() != alignedHeight || !surface.IsNv12Format() ||
      surface.IsLocalLayout())
    return true;
  // Either the surface's own trait or the caller's word is enough to read it in place.
  return !surface.Traits().encoderReady && !encoderReady;
}

// Describes the sample to the engine; the picture record takes its pitches, chroma place and
// tiling from here. For RGB there is no chroma plane, so half the pitch and the surface height
// stand in.
void LANTHPicture::TakeEncodeValues(const Surface& surface, const Sample& sample) {
  const Plane* pLuma = sample.GetPlane(0);
  const Plane* pChroma = sample.GetPlane(1);
  if (surface.IsRgbFormat()) {
    const uint32_t pitch = pLuma ? pLuma->GetBytePitch() : 0;
    m_values = {.lumaPitch = pitch,
                .chromaPitch = pitch / 2,
                .chromaRows = surface.GetHeight(),
                .tiling = pLuma ? pLuma->Layout().tileInfo : 0,
                .tileMode = pLuma ? pLuma->Layout().tileMode : 0,
                .swizzleMode = pLuma ? pLuma->Layout().swizzleMode : 0};
    return;
  }
  m_values = {};
  if (!pLuma || !pChroma) return;
  const uint32_t lumaPitch = pLuma->GetBytePitch();
  // The chroma place is given in rows: with a pitch of 2,048 and chroma 2,228,224 bytes after
  // luma, chromaRows is 1,088. A zero pitch gives 0 instead of a division by zero.
  m_values = {.lumaPitch = lumaPitch,
              .chromaPitch = pChroma->GetBytePitch(),
              .chromaRows = lumaPitch != 0
                                ? static_cast<uint32_t>((pChroma->GetGpuAddress() - pLuma->GetGpuAddress()) / lumaPitch)
                                : 0,
              .tiling = pLuma->Layout().tileInfo,
              .tileMode = pLuma->Layout().tileMode,
              .swizzleMode = pLuma->Layout().swizzleMode};
}

LanthStatus LANTHPicture::AttachPicture(Device& device, Surface& surface, uint32_t structure, bool allowDirect,
                                        bool forceCopy, bool sharedCopy, bool encoderReady) {
  if (m_pAttached) ZYL_REPORT("There is already an attached picture when attach picture.");
  const std::optional<SampleIndex> sampleIndex = SampleOf(structure, surface.GetFormat());
  if (!sampleIndex) return LanthStatus::Fail;
  if (IsCopyNeeded(device, surface, allowDirect, forceCopy, encoderReady))
    return AttachCopy(device, surface, *sampleIndex, sharedCopy);

  // In place the surface stays the client's: m_attachedIsCopy is false, so DetachPicture does not
  // hand it to the copy pool. The client must keep it alive until then.
  Sample* pSample = surface.GetSample(*sampleIndex);
  if (!pSample) return LanthStatus::Fail;
  m_pAttached = &surface;
  m_attachedIsCopy = false;
  m_format = static_cast<uint32_t>(surface.GetFormat());
  m_pEncodeSample = pSample;
  TakeEncodeValues(surface, *pSample);
  return LanthStatus::Ok;
}

// The engine reads an NV12 copy of the picture: converted from RGB, or the sample of the structure copied.
LanthStatus LANTHPicture::AttachCopy(Device& device, Surface& input, SampleIndex sample, bool sharedCopy) {
  if (!m_pCopies) return LanthStatus::Fail;
  const bool fields = m_interlaced;
  const uint32_t rows = fields ? m_height / 2 : m_height;
  // A smaller input would be read past its end.
  if (input.GetWidth() < m_width || input.GetHeight() < m_height) return LanthStatus::InvalidArgument;
  Surface* pCopy = nullptr;
  const auto set =
      input.Traits().isProtected || sharedCopy ? LANTHSurfacePool::Set::Shared : LANTHSurfacePool::Set::Plain;
  ZYL_TRY(m_pCopies->GetSurface(device, pCopy, set));

  CmdBuf& graphics = device.GetGraphicsCmdBuf();
  CmdBufSrv& service = graphics.GetService();
  // Both surfaces are waited for before the blit, and both are signalled on the failing paths
  // below too, so that each wait has its signal.
  service.WaitSurfaceSync1(input);
  service.WaitSurfaceSync1(*pCopy);
  // A host that tracks each engine's use of its resources is told of both surfaces for the copy.
  EncodeSurfaceSync* const pSync = device.GetEncodeSurfaceSync();
  const EncodeSyncEntry synced[] = {{.pSurface = pCopy}, {.pSurface = &input, .marked = true}};
  if (pSync) {
    if (const Status acquired = pSync->Acquire(device, Engine::Graphics, synced); acquired != Status::Ok) {
      service.SignalSurfaceSync1(*pCopy);
      service.SignalSurfaceSync1(input);
      m_pCopies->ReturnSurface(*pCopy);
      return ToLanthStatus(acquired);
    }
  }
  const RectF rect = RectF::Of({m_width, rows});
  // Stays Fail when the input is not RGB and one of the samples is missing, so the copy goes back
  // to its pool below.
  Status status = Status::Fail;
  Sample* pSource = input.GetSample(sample);
  Sample* pTarget = pCopy->GetSample(SampleIndex::Frame);
  if (input.IsRgbFormat()) {
    // The stream says nothing of its colours, so decoders read them as studio-range BT.601, as RGB is converted for
    // video everywhere; the blit's own choice is full range.
    const CscMatrix matrix = RgbToYuvOnCodes(device, ColorSpaceId::RgbToBt601Studio);
    status = device.GetBltSrv().Blt(device, *pCopy, input, rect, rect, {.matrix = &matrix});
  } else if (pSource && pTarget) {
    status = device.GetBltSrv().BltSamples(device, *pTarget, *pSource, rect, rect);
  }
  // The blit is submitted before the host is told that the graphics engine is done with the
  // surfaces.
  if (status == Status::Ok) graphics.Flush();
  if (pSync) static_cast<void>(pSync->Release(device, Engine::Graphics, synced));
  service.SignalSurfaceSync1(*pCopy);
  service.SignalSurfaceSync1(input);
  if (status != Status::Ok || !pTarget) {
    m_pCopies->ReturnSurface(*pCopy);
    return ToLanthStatus(status);
  }
  m_pAttached = pCopy;
  m_attachedIsCopy = true;
  m_format = static_cast<uint32_t>(pCopy->GetFormat());
  m_pEncodeSample = pTarget;
  TakeEncodeValues(*pCopy, *pTarget);
  return LanthStatus::Ok;
}

// The map needs one byte per macroblock of the picture, partial ones included: 1920 x 1080 gives
// 120 x 68 = 8,160, which is also the limit. A kind other than 1 or 2 is accepted but stores no
// map bytes.
LanthStatus LANTHPicture::SetMacroblockMap(const LanthMacroblockMap* pMap) {
  if (!pMap) return LanthStatus::Fail;
  const uint32_t count = MacroblockCount();
  if (pMap->count != count || count > kMaxMapMacroblocks || (!pMap->pBytes && (pMap->kind == 1 || pMap->kind == 2)))
    return LanthStatus::Fail;
  m_mapCount = count;
  if (pMap->kind == 1) {
    std::memcpy(m_mapA.data(), pMap->pBytes, count);
    m_mapAPresent = true;
  } else if (pMap->kind == 2) {
    // Maps of this kind add up over several calls, byte by byte and modulo 256: 200 and then 100
    // gives 44.
    for (uint32_t i = 0; i < count; ++i) m_mapB[i] = static_cast<uint8_t>(m_mapB[i] + pMap->pBytes[i]);
    m_mapBPresent = true;
  }
  return LanthStatus::Ok;
}

// Builds a block of a 64-byte header, with the kind and the count in its first eight bytes,
// followed by the sum of both maps. Without a map it succeeds and takes no surface.
LanthStatus LANTHPicture::UploadMacroblockMap(Device& device) {
  if (!HasMacroblockMap()) return LanthStatus::Ok;
  std::array<uint8_t, kUploadBlockBytes> block{};
  // When both maps are present the block is marked 1, although its bytes hold the sum of the two.
  const uint32_t kind = m_mapAPresent ? 1 : 2;
  std::memcpy(block.data(), &kind, 4);
  std::memcpy(block.data() + 4, &m_mapCount, 4);
  for (uint32_t i = 0; i < m_mapCount; ++i) {
    const uint8_t a = m_mapAPresent ? m_mapA[i] : 0;
    const uint8_t b = m_mapBPresent ? m_mapB[i] : 0;
    block[kMapHeaderBytes + i] = static_cast<uint8_t>(a + b);
  }
  m_mapSize = m_mapCount + kMapHeaderBytes;
  Surface* pSurface = m_pMapSurface;
  if (!pSurface) ZYL_TRY(m_maps.GetSurface(device, pSurface));
  // Kept before the lock is tried, so a failed upload leaves the surface with the picture; a later
  // upload reuses it and DetachPicture returns it.
  m_pMapSurface = pSurface;
  SurfaceLock lock(device, *pSurface);
  if (lock.GetStatus() != Status::Ok || !pSurface->GetPlane() || !pSurface->GetPlane()->GetCpuAddress())
    return LanthStatus::Fail;
  Plane& plane = *pSurface->GetPlane();
  // The block goes row by row: the pool's rows are 1,024 bytes, whatever the pitch.
  for (uint32_t at = 0, row = 0; at < m_mapSize; at += kMapPoolWidth, ++row)
    std::memcpy(plane.GetRow<uint8_t>(row), block.data() + at, std::min(kMapPoolWidth, m_mapSize - at));
  return LanthStatus::Ok;
}

void LANTHPicture::DetachPicture() {
  if (!m_pAttached) {
    ZYL_REPORT("There is no attached picture when detach picture.");
    return;
  }
  // The surfaces go back before the pointers are cleared. The maps must be zeroed too: the picture
  // object is reused, and maps of kind 2 are added onto what m_mapB holds.
  if (m_attachedIsCopy && m_pCopies) m_pCopies->ReturnSurface(*m_pAttached);
  if (m_pMapSurface) m_maps.ReturnSurface(*m_pMapSurface);
  m_pAttached = nullptr;
  m_attachedIsCopy = false;
  m_pEncodeSample = nullptr;
  m_pMapSurface = nullptr;
  m_mapSize = 0;
  m_mapCount = 0;
  m_mapAPresent = m_mapBPresent = false;
  m_mapA.fill(0);
  m_mapB.fill(0);
}

// To be called once for each GetPicture: PushFree does not look for duplicates, and a picture
// listed twice would be lent to two callers.
LanthStatus LANTHPicture::ReturnToPool(Device&) {
  if (m_pAttached) DetachPicture();
  m_pool.PushFree(*this);
  return LanthStatus::Ok;
}

LanthStatus LANTHPicturePool::Create(Device& device, uint32_t width, uint32_t height, bool interlaced,
                                     std::unique_ptr<LANTHPicturePool>& pPool) {
  pPool = Make<LANTHPicturePool>(width, height, interlaced);
  if (!pPool) return LanthStatus::OutOfMemory;
  // Without device capabilities the pool exists but has no surface pools, and GetPicture then
  // fails.
  if (!device.GetDeviceCapsInfo()) return LanthStatus::Ok;
  // An interlaced session copies one field at a time, so 1080 rows need copies of 540, aligned to
  // 544; a progressive one needs 1088.
  const uint32_t copyHeight = AlignTo16(interlaced ? height / 2 : height);
  if (LANTHSurfacePool::Create(device, AlignTo16(width), copyHeight, kCopyMemoryKind, pPool->m_pCopies) !=
          LanthStatus::Ok ||
      LANTHSurfacePool::Create(device, kMapPoolWidth, kMapPoolHeight, kMapMemoryKind, pPool->m_pMaps) !=
          LanthStatus::Ok) {
    pPool.reset();
    return LanthStatus::Fail;
  }
  return LanthStatus::Ok;
}

LANTHPicturePool::~LANTHPicturePool() = default;

LanthStatus LANTHPicturePool::GetPicture(Device& device, LANTHPicture*& pPicture) {
  pPicture = nullptr;
  if (!m_free.empty()) {
    pPicture = m_free.back();
    m_free.pop_back();
    return LanthStatus::Ok;
  }
  // The limit counts pictures made, lent or free, and none is destroyed before Destroy.
  if (m_pictures.size() >= kMaxPictures) return LanthStatus::OutOfMemory;
  if (!m_pMaps) return LanthStatus::Fail;
  auto pMade = Make<LANTHPicture>(*this, m_pCopies.get(), *m_pMaps, m_width, m_height, m_interlaced);
  if (!pMade || pMade->Initialize(device) != LanthStatus::Ok) return LanthStatus::Fail;
  pPicture = pMade.get();
  m_pictures.push_back(std::move(pMade));
  return LanthStatus::Ok;
}

// Takes ownership, so the pool itself ends with this call. Pictures go first because they hold
// references to the surface pools; the surfaces are then released while the device is still at
// hand. A null pool is accepted.
LanthStatus LANTHPicturePool::Destroy(Device& device, std::unique_ptr<LANTHPicturePool> pPool) {
  if (!pPool) return LanthStatus::Ok;
  ZYL_CHECK(pPool->m_free.size() == pPool->m_pictures.size(), "A picture was not returned to its pool.");
  pPool->m_pictures.clear();
  pPool->m_free.clear();
  for (auto* pSurfaces : {pPool->m_pCopies.get(), pPool->m_pMaps.get()})
    if (pSurfaces) static_cast<void>(pSurfaces->Release(device));
  return LanthStatus::Ok;
}

}  // namespace zyl
