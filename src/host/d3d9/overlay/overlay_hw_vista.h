// Drives one of the display's overlay planes, through the kernel driver's escapes or the host's callbacks. The
// device's own serves an application's overlay or a compositor's ring of back buffers, one at a time.
#pragma once

#include <array>
#include <memory>

#include "core/presentation.h"
#include "vp/overlay/overlay.h"
#include "zyl/d3d9/callbacks.h"

namespace zyl {

class OverlayHwVista final : public PresentService {
 public:
  explicit OverlayHwVista(std::unique_ptr<Overlay> pOverlay) : m_pOverlay(std::move(pOverlay)) {}

  // Each of these is a use of the chain of surfaces, which Release ends. The second makes them as large as any display.
  Status Initialize(Device& device, const OverlayDesc& desc);
  Status InitializeForDisplay(Device& device, SurfaceFormatId sourceFormat);
  void Release(Device& device);
  // Ends whatever is left.
  void ReleaseResources(Device& device);

  // Whether an application's overlay or a ring has the plane.
  bool IsTaken() const { return m_taken; }
  void SetTaken(bool taken) { m_taken = taken; }

  // These take effect with the next creation or flip.
  void SetSourceKey(const DisplayColorKey& key);
  void SetDestinationKey(const DisplayColorKey& key);
  void SetDisplay(uint32_t sourceId) { m_state.display = sourceId; }
  void SetDestination(Device& device, const RectF& rect) override;

  uint32_t GetBufferCount() const override { return m_pOverlay->GetSurfaceCount(); }
  Surface* GetBackBuffer(uint32_t position, uint32_t view) override {
    return m_pOverlay->GetSurface(position, view != 0);
  }
  const OverlayProgress& GetProgress() const { return m_progress; }

  // Create, destroy, flip through the command buffer, and flip.
  FlipStatus Start(Device& device, uint32_t position) override;
  FlipStatus Stop(Device& device) override;
  FlipStatus Queue(Device& device, uint32_t position, bool hasFlipData = false) override;
  FlipStatus Flip(Device& device, uint32_t position, const PcomFlipData* pFlipData = nullptr,
                  bool fullScreen = false) override;

 private:
  Status CreateRing(Device& device, const PresentRingDesc& desc) override;
  void DestroyRing(Device& device) override;
  void Enable(Device& device, uint32_t colorKey) override;
  void Reset(Device&) override { SetSourceKey({}); }

  OverlayMode GetMode() const { return m_pOverlay->GetMode(); }
  bool IsHostMode() const { return GetMode() == OverlayMode::Host; }
  bool FlipsWithoutWaiting() const { return GetMode() == OverlayMode::Immediate || GetMode() == OverlayMode::Stereo; }
  // Then the host's update and flip callbacks are not needed.
  bool StateTravelsWithFlips() const;

  void SetKey(DisplayColorKey& key, const DisplayColorKey& wanted, uint32_t change);
  OverlayState StateOf(Device& device, Surface& surface, uint32_t position) const;
  FlipStatus Update(Device& device, const OverlayState& state);
  void WriteFlip(Device& device, Surface& surface, uint32_t position);

  template <typename Request>
  bool Send(Device& device, d3d9::OverlayCallback VistaHostCallbacks::*callback, const Request& request,
            OverlayReply& reply, bool hardwareAccess = true) const;

  const std::unique_ptr<Overlay> m_pOverlay;
  uint32_t m_useCount = 0;
  bool m_taken = false;
  bool m_tenBit = false;
  uint32_t m_kernelCapabilities = 0;

  bool m_created = false;
  uint32_t m_hostOverlay = 0;
  OverlayState m_state;  // without what belongs to one surface
  OverlayProgress m_progress;
  bool m_outputChanged = false;

  uint32_t m_flipCount = 0;
  std::array<uint32_t, Overlay::kMaxSurfaces> m_flipStamps{};
  std::array<OverlayFlipRecord, Overlay::kMaxSurfaces> m_flipRecords;  // the host reads them when it submits the flip
};

}  // namespace zyl
