// The services through which a compositor shows its frames itself. Only the Direct3D 9 host has them.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "runtime/status.h"

namespace zyl {

class Device;
class Surface;
struct PcomFlipData;

enum class FlipStatus : uint32_t { Done = 0, Failed = 1, StillDrawing = 5, StillFlipping = 6 };

struct PresentRingDesc {
  static constexpr uint32_t kBuffers = 3;

  uint32_t sourceId = 0;  // the display
  bool deepColor = false;
  bool stereo = false;  // every position holds a buffer for each view
};

// A ring of back buffers that the display shows in turn.
class PresentService {
 public:
  virtual ~PresentService() = default;

  virtual Status CreateRing(Device& device, const PresentRingDesc& desc) = 0;
  virtual void DestroyRing(Device& device) = 0;
  virtual uint32_t GetBufferCount() const = 0;
  // Null when the ring has no such buffer.
  virtual Surface* GetBackBuffer(uint32_t position, uint32_t view) = 0;

  virtual void Enable(Device& device, uint32_t colorKey) = 0;
  virtual void Reset(Device& device) = 0;
  virtual void SetDestination(Device& device, const RectF& rect) = 0;
  virtual FlipStatus Start(Device& device, uint32_t position) = 0;
  virtual FlipStatus Stop(Device& device) = 0;

  // The buffer is composed, and may be flipped.
  virtual FlipStatus Queue(Device& device, uint32_t position, bool hasFlipData) = 0;
  virtual FlipStatus Flip(Device& device, uint32_t position, const PcomFlipData* flipData, bool fullScreen) = 0;
};

// Tells the rest of the system that a compositor is at work.
class PresentNotifier {
 public:
  virtual ~PresentNotifier() = default;

  virtual bool IsAvailable(Device& device) = 0;
  virtual Status SetActive(Device& device, bool active, bool withRing) = 0;
};

}  // namespace zyl
