/*
 * Converts and scales pictures with libswscale between NV12 and 32-bit RGB. A scaler fixes sizes,
 * formats and colour details when it is built, and Run can then repeat the same conversion on
 * whatever pixels the views point at. ScaleByReference wraps this for whole pictures, with spare
 * rows around the work.
 */
#include "sim/media/reference_scaler.h"

#include <stdexcept>

extern "C" {
#include <libswscale/swscale.h>
}

namespace zyl::sim {
namespace {

AVPixelFormat ToLibav(Format format) {
  if (format != Format::Nv12 && format != Format::Xrgb) throw std::invalid_argument("no reference for this format");
  return format == Format::Nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA;
}

struct Planes {
  explicit Planes(const PictureView& view) {
    for (size_t i = 0; i < view.planes.size(); ++i) {
      data[i] = view.planes[i].pData;
      pitches[i] = static_cast<int>(view.planes[i].pitch);
    }
  }

  uint8_t* data[4] = {};
  int pitches[4] = {};
};

}  // namespace

// Keeps views and not pixels, so the memory behind both must outlive the scaler.
ReferenceScaler::ReferenceScaler(const PictureView& target, const PictureView& source)
    : m_target(target),
      m_source(source),
      m_pContext(
          sws_getContext(source.Bounds().right, source.Bounds().bottom, ToLibav(source.format), target.Bounds().right,
                         target.Bounds().bottom, ToLibav(target.format), SWS_BICUBIC, nullptr, nullptr, nullptr),
          sws_freeContext) {
  constexpr int kUnity = 1 << 16;
  if (!m_pContext) throw std::runtime_error("libswscale refuses the conversion");
  const int* pMatrix = sws_getCoefficients(SWS_CS_ITU709);
  // The range flags are 0 for YUV, meaning studio range, and 1 for RGB, meaning full range.
  // Brightness stays at 0, while contrast and saturation are 16.16 fixed point, where 65536 is
  // 1.0.
  sws_setColorspaceDetails(m_pContext.get(), pMatrix, !IsYuv(source.format), pMatrix, !IsYuv(target.format), 0, kUnity,
                           kUnity);
}

void ReferenceScaler::Run() const {
  const Planes from(m_source), to(m_target);
  sws_scale(m_pContext.get(), from.data, from.pitches, 0, m_source.Bounds().bottom, to.data, to.pitches);
}

Picture ScaleByReference(const Picture& picture, Format format, uint32_t width, uint32_t height) {
  // libswscale reads and writes a little past the last row.
  constexpr uint32_t kSpareRows = 2;
  Picture source(picture.GetFormat(), picture.Width(), picture.Height() + kSpareRows);
  Picture target(format, width, height + kSpareRows);
  PictureView from = source.View(), to = target.View();
  // A 72-row picture gets 74 rows of memory and a 72-row view. The plane pointers were set for the
  // taller picture, so NV12 chroma still starts after row 74.
  from.height -= kSpareRows;
  to.height -= kSpareRows;

  StretchPixels(from, from.Bounds(), picture.View(), from.Bounds());
  ReferenceScaler(to, from).Run();
  return Picture(to);
}

}  // namespace zyl::sim
