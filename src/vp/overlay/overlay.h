// The display controllers' overlay plane: its chain of surfaces, its state, and the flips between the surfaces.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/surface/surface.h"
#include "vp/overlay/overlay_layout.h"

namespace zyl {

// Who flips the overlay, and when.
enum class OverlayMode : uint32_t {
  Queued = 0,
  Immediate = 1,
  Host = 2,
  QueuedKeyed = 3,
  Secondary = 4,
  Borrowed = 5,  // shows a surface that is not its own
  Stereo = 6,    // with a second surface for each
  None = 7,
};

struct OverlayDesc {
  SurfaceFormatId format = SurfaceFormatId::Invalid;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerPixel = 32;  // of the desktop
  uint32_t keyDepth = 1;       // 2: colour keys have ten bits
  uint32_t controllerMask = 0;
  uint32_t minimumSurfaces = 0;
  OverlayMode mode = OverlayMode::Queued;
  bool wide = false;
};

struct OverlayColorKey {
  bool enabled = false;
  uint32_t color = 0;
};

class Overlay {
 public:
  static constexpr uint32_t kMaxSurfaces = 4;

  explicit Overlay(const OverlayLayout& layout) : m_layout(layout) {}
  virtual ~Overlay();

  // Fixes the format and the mode until Reset.
  Status Initialize(Device& device, const OverlayDesc& desc);
  void Reset(Device& device);

  OverlayMode GetMode() const { return m_desc.mode; }
  uint32_t GetSurfaceCount() const { return m_surfaceCount; }
  uint32_t GetCurrentIndex() const { return m_currentIndex; }
  // Null where there is none.
  Surface* GetSurface(uint32_t index, bool second = false) const;

  // These take effect with the next update.
  void SetControllerMask(uint32_t mask) { m_desc.controllerMask = mask; }
  void SetDestRect(const RectF& rect);
  void SetGraphicsColorKey(const OverlayColorKey& key);
  void SetOverlayColorKey(const OverlayColorKey& key);
  void MarkSurfaceDirty() { m_dirty.surface = true; }

  // Writes what has changed and shows the surface.
  void Update(Device& device, const Surface& surface);
  void UpdateByIndex(Device& device, uint32_t index);
  // A flip in the command stream, and one at once. Both tell whether the chain has come round to its first surface.
  bool FlipInternal(Device& device, const Surface& surface);
  bool AsyncFlip(Device& device, const Surface& surface);
  bool IsFlipPending(Device& device);

  void Enable(Device& device) { WriteAll(device, m_layout.enable, 1); }
  void Disable(Device& device);

 protected:
  virtual uint32_t ReadRegister(Device& device, uint32_t reg);
  virtual void WriteRegister(Device& device, uint32_t reg, uint32_t value);

 private:
  struct Dirty {
    bool surface = false;
    bool graphicsKey = false;
    bool overlayKey = false;
    bool position = false;

    friend bool operator==(const Dirty&, const Dirty&) = default;
  };

  struct SurfaceKind {
    SurfaceFormatId format;
    uint32_t flags;
    uint32_t fillColor;
  };

  bool Is(DisplayGeneration generation) const { return m_layout.generation == generation; }
  bool FlipsInCommandStream() const;
  bool Advance();

  std::optional<SurfaceKind> MapSourceFormat(const OverlayDesc& desc) const;
  Status AllocateSurfaces(Device& device, const OverlayDesc& desc);
  void ReleaseSurfaces();

  // Calls `action` with the offset of each controller's registers.
  void ForEachController(auto action);
  void WriteAll(Device& device, uint32_t reg, uint32_t value);
  void ModifyAll(Device& device, uint32_t reg, uint32_t clear, uint32_t set);

  void LockUpdates(Device& device);
  void UnlockUpdates(Device& device);
  void ArmFlipControl(Device& device);
  void WriteFlipPackets(Device& device, uint64_t address);
  void SetupSurface(Device& device, const Plane& plane);
  uint32_t GetArrayMode(const Plane& plane) const;
  uint32_t GetControlWord(const Plane& plane) const;
  void WriteFormatControl(Device& device);
  void WritePosition(Device& device);
  void SetKeyModeBits(Device& device, bool on);
  void SetKeyControlBits(Device& device, bool on);
  void EnableKey(Device& device, bool on);
  void WriteGraphicsKey(Device& device);
  void WriteOverlayKey(Device& device);

  const OverlayLayout& m_layout;
  OverlayDesc m_desc{.mode = OverlayMode::None};
  RectF m_destRect;
  OverlayColorKey m_graphicsKey;
  OverlayColorKey m_overlayKey;
  Dirty m_dirty;
  std::array<SurfacePtr, kMaxSurfaces> m_surfaces;
  std::array<SurfacePtr, kMaxSurfaces> m_secondSurfaces;
  uint32_t m_surfaceCount = 0;
  uint32_t m_currentIndex = 0;
};

}  // namespace zyl
