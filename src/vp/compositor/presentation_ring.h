// A compositor's place in the host's ring of back buffers: where it composes next, and which frames wait to be shown.
#pragma once

#include <optional>

#include "core/presentation.h"
#include "zyl/pcom.h"

namespace zyl {

class PresentationRing {
 public:
  // What goes to the display with a frame.
  struct Frame {
    RectF rect;
    std::optional<PcomFlipData> flipData;
    bool fullScreen = false;
  };

  PresentationRing(PresentService& service, uint32_t colorKey, bool waits)
      : m_service(service), m_colorKey(colorKey), m_waits(waits) {}

  PcomResult CreateFlipChain(Device& device, const PresentRingDesc& desc);
  void StopPresentation(Device& device);

  uint32_t GetQueueDepth() const { return m_size > kReserve ? m_size - kReserve : 0; }
  uint32_t GetPendingFrames() const { return m_pendingFrames; }
  bool HasFreeBuffer() const { return m_pendingFrames < GetQueueDepth(); }
  Surface* GetBackBuffer(uint32_t view) const { return m_service.GetBackBuffer(m_composeIndex, view); }

  PcomResult QueueBackBuffer(Device& device, const Frame& frame);
  PcomResult Present(Device& device, const Frame& frame);
  PcomResult Drain(Device& device, const Frame& frame);

 private:
  static constexpr uint32_t kReserve = 2;  // one on the screen, and one on its way there
  static constexpr uint32_t kMaxTries = 500;

  PcomResult StartPresentation(Device& device, const RectF& rect);
  FlipStatus Flip(Device& device, const Frame& frame);
  void Advance();

  PresentService& m_service;
  const uint32_t m_colorKey;
  const bool m_waits;

  uint32_t m_size = 0;
  uint32_t m_composeIndex = 0;
  uint32_t m_presentIndex = 0;
  uint32_t m_pendingFrames = 0;
  std::optional<RectF> m_presentRect;  // set once presentation has started
};

}  // namespace zyl
