// The input pictures of the older encode engine: the client's surface where the engine can read it in place, or a
// driver-owned NV12 copy where it cannot, with an optional per-macroblock map uploaded into a small surface of its own.
// Pools recycle pictures and surfaces through free lists and never shrink until they are released.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/surface/plane.h"
#include "encode/legacy/lanth_status.h"

namespace zyl {

class Device;
class Sample;
class Surface;
class LANTHPicturePool;

// NV12 surfaces of one size, in two sets: plain ones and ones that another process may share.
class LANTHSurfacePool {
 public:
  static constexpr uint32_t kMaxSurfaces = 256;
  enum class Set : uint8_t { Plain, Shared };

  static LanthStatus Create(Device& device, uint32_t width, uint32_t height, uint32_t memoryKind,
                            std::unique_ptr<LANTHSurfacePool>& pPool);
  LANTHSurfacePool(uint32_t width, uint32_t height, uint32_t memoryKind)
      : m_width(width), m_height(height), m_memoryKind(memoryKind) {}
  LANTHSurfacePool(const LANTHSurfacePool&) = delete;
  LANTHSurfacePool& operator=(const LANTHSurfacePool&) = delete;
  ~LANTHSurfacePool();

  LanthStatus GetSurface(Device& device, Surface*& pSurface, Set set = Set::Plain);
  void ReturnSurface(Surface& surface);
  LanthStatus Release(Device& device);

  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }

 private:
  struct Surfaces {
    std::vector<Surface*> made;
    std::vector<Surface*> free;
  };
  Surfaces& Of(Set set) { return set == Set::Shared ? m_shared : m_plain; }
  LanthStatus MakeSurface(Device& device, Set set, Surface*& pSurface);

  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_memoryKind = 0;
  Surfaces m_plain;
  Surfaces m_shared;
};

// Of the sample that the engine reads: pitches and the chroma plane's place, in the order the picture record wants.
struct LanthEncodeValues {
  uint32_t lumaPitch = 0;    // of an RGB surface: its pitch in bytes
  uint32_t chromaPitch = 0;  // of an RGB surface: half of it
  uint32_t chromaRows = 0;   // rows from the luma plane to the chroma plane; of an RGB surface its height
  uint32_t tiling = 0;       // the plane's tiling-parameter word
  uint32_t tileMode = 0;
  uint32_t swizzleMode = 0;
};

// One client picture on its way to the engine.
struct LanthMacroblockMap {
  uint32_t count = 0;
  uint32_t kind = 0;  // 1 replaces the first map; 2 adds into the second
  const uint8_t* pBytes = nullptr;
};

class LANTHPicture {
 public:
  // A map covers at most a 1920 x 1088 picture.
  static constexpr uint32_t kMaxMapMacroblocks = 8160;
  static constexpr uint32_t kMapHeaderBytes = 64;

  LANTHPicture(LANTHPicturePool& pool, LANTHSurfacePool* pCopies, LANTHSurfacePool& maps, uint32_t width,
               uint32_t height, bool interlaced);
  LANTHPicture(const LANTHPicture&) = delete;
  LANTHPicture& operator=(const LANTHPicture&) = delete;
  virtual ~LANTHPicture() = default;

  LanthStatus Initialize(Device& device);
  // `structure`: 1 frame, 2 top field, 3 bottom field.
  LanthStatus AttachPicture(Device& device, Surface& surface, uint32_t structure, bool allowDirect, bool forceCopy,
                            bool sharedCopy, bool encoderReady);
  LanthStatus SetMacroblockMap(const LanthMacroblockMap* pMap);
  bool HasMacroblockMap() const { return m_mapAPresent || m_mapBPresent; }
  void DetachPicture();
  LanthStatus UploadMacroblockMap(Device& device);
  LanthStatus ReturnToPool(Device& device);

  uint32_t GetFormat() const { return m_format; }
  const LanthEncodeValues& GetEncodeValues() const { return m_values; }
  bool IsRgb() const;
  Sample* GetEncodeSample() const { return m_pEncodeSample; }
  Surface* GetAttachedSurface() const { return m_pAttached; }
  Surface* GetMapSurface() const { return m_pMapSurface; }
  uint32_t GetMapSize() const { return m_mapSize; }
  bool IsCopyNeeded(Device& device, const Surface& surface, bool allowDirect, bool forceCopy, bool encoderReady) const;

 private:
  LanthStatus AttachCopy(Device& device, Surface& surface, SampleIndex sample, bool sharedCopy);
  void TakeEncodeValues(const Surface& surface, const Sample& sample);
  uint32_t MacroblockCount() const { return ((m_width + 15) / 16) * ((m_height + 15) / 16); }

  LANTHPicturePool& m_pool;
  LANTHSurfacePool* m_pCopies = nullptr;
  LANTHSurfacePool& m_maps;
  bool m_copyEnabled = false;
  bool m_copyForced = false;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  bool m_interlaced = false;
  Surface* m_pAttached = nullptr;
  bool m_attachedIsCopy = false;
  uint32_t m_format = 0;
  LanthEncodeValues m_values;
  Sample* m_pEncodeSample = nullptr;
  Surface* m_pMapSurface = nullptr;
  uint32_t m_mapSize = 0;
  bool m_mapAPresent = false;
  bool m_mapBPresent = false;
  uint32_t m_mapCount = 0;
  std::array<uint8_t, kMaxMapMacroblocks> m_mapA{};
  std::array<uint8_t, kMaxMapMacroblocks> m_mapB{};
};

class LANTHPicturePool {
 public:
  static constexpr uint32_t kMaxPictures = 256;

  static LanthStatus Create(Device& device, uint32_t width, uint32_t height, bool interlaced,
                            std::unique_ptr<LANTHPicturePool>& pPool);
  LANTHPicturePool(uint32_t width, uint32_t height, bool interlaced)
      : m_width(width), m_height(height), m_interlaced(interlaced) {}
  LANTHPicturePool(const LANTHPicturePool&) = delete;
  LANTHPicturePool& operator=(const LANTHPicturePool&) = delete;
  ~LANTHPicturePool();

  LanthStatus GetPicture(Device& device, LANTHPicture*& pPicture);
  void PushFree(LANTHPicture& picture) { m_free.push_back(&picture); }
  // Every picture must be back; then the surfaces go.
  static LanthStatus Destroy(Device& device, std::unique_ptr<LANTHPicturePool> pPool);

  uint32_t CountFree() const { return static_cast<uint32_t>(m_free.size()); }
  uint32_t CountPictures() const { return static_cast<uint32_t>(m_pictures.size()); }

 private:
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  bool m_interlaced = false;
  std::vector<std::unique_ptr<LANTHPicture>> m_pictures;
  std::vector<LANTHPicture*> m_free;
  std::unique_ptr<LANTHSurfacePool> m_pCopies;
  std::unique_ptr<LANTHSurfacePool> m_pMaps;
};

}  // namespace zyl
