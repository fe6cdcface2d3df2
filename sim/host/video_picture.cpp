/*
 * Lays a picture's planes out in one block of video memory and gives the CPU access to them. The
 * constructor records each plane's offset and pitch in the allocation's descriptor, and the
 * mapping methods read them back from there. Stretch and Fill go through Map, which waits until
 * the scheduler is done with the allocation. MapIdle and FirstPlaneIdle do not wait, so their
 * caller must already know that the picture is idle.
 */
#include "sim/host/video_picture.h"

#include <algorithm>
#include <stdexcept>

namespace zyl::sim {
namespace {

constexpr uint32_t kPitchAlignment = 256;
constexpr uint32_t kVideoRowAlignment = 32;  // a macroblock of each field

uint32_t RoundUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// 1080 rows of NV12 become 1088, which moves the chroma plane down; views still report 1080.
uint32_t PadHeight(Format format, uint32_t height) {
  if (format == Format::Nv12 || format == Format::P010) return RoundUp(height, kVideoRowAlignment);
  return height;
}

// Pitches are 32 bits wide in the hosts' records, so a row must stay well inside that.
bool HasPitch(Format format, uint32_t width) {
  constexpr uint32_t kPixels = 64;  // a whole number of blocks of every format
  const uint64_t bytes = PlaneSizes(format, kPixels, 1).front().rowBytes;
  // The extra block covers a width that is no multiple of 64, and the added alignment covers the
  // rounding of the pitch.
  return (uint64_t{width} / kPixels + 1) * bytes + kPitchAlignment <= UINT32_MAX;
}

// Right and bottom are exclusive, empty or reversed rectangles fail, and the padding rows count as
// outside.
bool Fits(const Rect& rect, const PictureView& picture) {
  const Rect bounds = picture.Bounds();
  return 0 <= rect.left && rect.left < rect.right && rect.right <= bounds.right && 0 <= rect.top &&
         rect.top < rect.bottom && rect.bottom <= bounds.bottom;
}

}  // namespace

VideoPicture::VideoPicture(Kernel& kernel, Format format, uint32_t width, uint32_t height, uint64_t minimumSize,
                           uint64_t alignment)
    : m_kernel(kernel), m_format(format), m_width(width), m_height(height), m_paddedHeight(PadHeight(format, height)) {
  AllocationDesc desc{.alignment = alignment};
  desc.name = std::to_string(width) + " x " + std::to_string(height) + " " + std::string(NameOf(format));
  // Must come before the pitch is computed, since RoundUp adds in 32 bits and could wrap.
  if (!HasPitch(format, width)) throw std::runtime_error("no pitch can hold a row of a picture of " + desc.name);

  const std::vector<PlaneSize> planes = PlaneSizes(format, width, m_paddedHeight);
  const uint32_t pitch = RoundUp(planes.front().rowBytes, kPitchAlignment);
  for (const PlaneSize& plane : planes) {
    // A size of 0 marks the first plane. YV12 at width 720 gets a luma pitch of 768 and chroma
    // pitches of 384.
    const uint32_t planePitch = format == Format::Yv12 && desc.size != 0 ? pitch / 2 : pitch;
    desc.planes.push_back({desc.size, planePitch});
    desc.size += uint64_t{planePitch} * plane.rows;
  }
  // A larger minimum only adds room at the end; the planes keep their offsets.
  desc.size = std::max(desc.size, minimumSize);

  m_pAllocation = kernel.Memory().Allocate(desc);
  if (!m_pAllocation) throw std::runtime_error("there is no video memory for a picture of " + desc.name);
}

VideoPicture::~VideoPicture() {
  // Comes before Free, while the handle still names the allocation.
  m_kernel.GetScheduler().SubmitWorkUsing(Handle());
  m_kernel.Memory().Free(Handle());
}

// Not a passive query: asking also submits the work that uses this picture.
bool VideoPicture::IsBusy() const { return m_kernel.GetScheduler().SubmitWorkUsingAndIsBusy(Handle()); }

void VideoPicture::WaitIdle() const {
  if (IsBusy()) m_kernel.GetScheduler().WaitIdle(Handle());
}

PictureView VideoPicture::Map() const {
  WaitIdle();
  return MapIdle();
}

PictureView VideoPicture::MapIdle() const {
  PictureView view{m_format, m_width, m_height};
  auto* pMemory = reinterpret_cast<uint8_t*>(m_pAllocation->Bytes().data());
  // Planes that the format lacks keep their null pointers.
  std::ranges::transform(m_pAllocation->Desc().planes, view.planes.begin(), [&](const AllocationDesc::Plane& plane) {
    return PictureView::Plane{pMemory + plane.offset, plane.pitch};
  });
  return view;
}

uint8_t* VideoPicture::FirstPlaneIdle() const {
  return reinterpret_cast<uint8_t*>(m_pAllocation->Bytes().data()) + m_pAllocation->Desc().planes.front().offset;
}

bool VideoPicture::Stretch(const Rect& rect, const VideoPicture& source, const Rect& sourceRect) const {
  const PictureView to = Map(), from = source.Map();
  // StretchPixels requires rectangles inside their pictures, so a bad one is refused before any
  // pixel changes.
  if (!Fits(rect, to) || !Fits(sourceRect, from)) return false;
  StretchPixels(to, rect, from, sourceRect);
  return true;
}

bool VideoPicture::Fill(const Rect& rect, const Pixel& pixel) const {
  PictureView to = Map();
  // Changes the local view alone; both formats order their bytes alike, so only the fourth byte is
  // affected.
  if (to.format == Format::Xrgb) to.format = Format::Argb;  // a fill writes the unused byte too
  if (!Fits(rect, to)) return false;
  FillPixels(to, rect, pixel);
  return true;
}

}  // namespace zyl::sim
