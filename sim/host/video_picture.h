// A picture's place in video memory, as either host lays it out and reaches it.
#pragma once

#include <memory>
#include <string>

#include "sim/host/picture.h"
#include "sim/kernel/kernel.h"

namespace zyl::sim {

class VideoPicture {
 public:
  // The driver may ask for more bytes, or a larger alignment, than the picture needs. Throws when there is no memory.
  VideoPicture(Kernel& kernel, Format format, uint32_t width, uint32_t height, uint64_t minimumSize = 0,
               uint64_t alignment = 0);
  VideoPicture(const VideoPicture&) = delete;
  VideoPicture& operator=(const VideoPicture&) = delete;
  ~VideoPicture();

  AllocationHandle Handle() const { return m_pAllocation->Handle(); }
  GpuAddress Address() const { return m_pAllocation->Address(); }
  uint64_t Size() const { return m_pAllocation->Size(); }
  uint32_t Pitch() const { return m_pAllocation->Desc().planes.front().pitch; }
  uint32_t PaddedHeight() const { return m_paddedHeight; }

  // These first submit the commands that use the picture; WaitIdle and Map then wait for them.
  bool IsBusy() const;
  void WaitIdle() const;
  PictureView Map() const;
  // For one who has seen that the picture is not busy: its memory as it is.
  PictureView MapIdle() const;
  // The first plane of MapIdle, which is all that a host's lock hands out.
  uint8_t* FirstPlaneIdle() const;

  // A display driver's blit and fill. False for a rectangle that does not lie inside its picture.
  bool Stretch(const Rect& rect, const VideoPicture& source, const Rect& sourceRect) const;
  bool Fill(const Rect& rect, const Pixel& pixel) const;

 private:
  Kernel& m_kernel;
  Format m_format;
  uint32_t m_width;
  uint32_t m_height;
  uint32_t m_paddedHeight;
  std::shared_ptr<const Allocation> m_pAllocation;
};

}  // namespace zyl::sim
