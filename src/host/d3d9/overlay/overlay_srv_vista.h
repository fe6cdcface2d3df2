// An application's overlay: it draws each frame into the next surface of the device's overlay plane, and flips to it.
// The host keeps its address as the handle.
#pragma once

#include <memory>

#include "host/d3d9/overlay/lrtc_srv_vista.h"
#include "host/d3d9/overlay/overlay_deinterlacer.h"
#include "host/d3d9/overlay/overlay_hw_vista.h"
#include "zyl/d3d9/overlay.h"

namespace zyl {

class OverlaySrvVista {
 public:
  explicit OverlaySrvVista(OverlayHwVista& plane) : m_plane(plane) {}
  ~OverlaySrvVista();

  // After a failure, too, the caller releases.
  Status Create(Device& device, const d3d9::CreateOverlayArgs& args);
  Status Update(Device& device, const d3d9::OverlayInfo& info);
  Status Flip(Device& device, const d3d9::FlipOverlayArgs& args);
  // Fails when the display would not let go of the overlay.
  Status ReleaseResources(Device& device);

 private:
  // Counts the frames that a plane was given, to keep them from overtaking the display.
  struct FlipChain {
    OverlayFlipStatusQuery::Overlay overlay{};
    uint32_t index = 0;
    uint32_t flipsSubmitted = 0;

    // False while every other surface is on display or waiting to be.
    bool Advance(Device& device, uint32_t surfaceCount);
  };

  void Place(Device& device, const d3d9::OverlayInfo& info);
  Status ShowNextFrame(Device& device, d3d9::ResourceHandle resource, uint32_t subresource, uint32_t fieldFlags,
                       bool startsSequence);
  Status DrawAndQueue(Device& device, Surface& source, uint32_t fieldFlags);
  Status Present(Device& device, Surface& source, uint32_t fieldFlags);
  Status Overdrive(Device& device, Surface& frame);
  Status Scale(Device& device, Surface& target, Surface& frame) const;

  Status PresentSecondary(Device& device, Surface& frame);
  Status CreateSecondary(Device& device);
  void ReleaseSecondary(Device& device);
  void Notify(Device& device, OverlayNotice::Kind kind) const;

  OverlayHwVista& m_plane;
  FlipChain m_chain{OverlayFlipStatusQuery::Overlay::Primary};
  RectF m_sourceRect;
  RectF m_destinationRect;
  OverlayDeinterlacer m_deinterlacer;
  LrtcSrvVista m_lrtc;

  // The same frames on a second display, when the control centre asks for that.
  std::unique_ptr<OverlayHwVista> m_pSecondary;
  FlipChain m_secondaryChain{OverlayFlipStatusQuery::Overlay::Secondary};
  Size m_secondarySize;
};

}  // namespace zyl
