/*
 * Converts the YUY2 inputs of a blit into NV12 surfaces that the filter owns, then puts those in
 * the place of the inputs. The twins are kept between blits to save allocations, but their
 * contents are made anew by each Execute that converts.
 */
#include "vp/filters/convert/yuy2_to_nv12_filter.h"

#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/performance.h"
#include "vp/filters/base/tuning.h"

namespace zyl {

Status Yuy2ToNv12CsFilter::Execute(Device& device, SampleSubstitution& samples) {
  const FilterScope scope(device, FilterId::Yuy2ToNv12);
  const VideoProcessParamsBlt& blt = samples.GetBlt();
  const Surface& main = *blt.GetMainSample()->surface;

  const CapManager& caps = device.GetCapManager();
  const uint32_t modes =
      caps.QueryCap(Capability::Yuy2ToNv12, CurrentMode(device, Capability::Yuy2ToNv12), CapQuery::Offered);
  // Leaving here is a success: the samples stay as they are, and nothing is allocated.
  if (main.GetFormat() != SurfaceFormatId::Yuy2 || !Tweak(device, "Yuy2ToNv12", (modes & mode::kOn) != 0))
    return Status::Ok;

  ZYL_TRY(AllocateYuy2ToNv12Filter(device, main.GetSize(), blt.GetVideoCount()));
  for (uint32_t i = 0; i < blt.GetVideoCount(); ++i) {
    const Surface* input = blt.VideoSamples()[i].surface;
    if (!input) continue;
    // The main sample decides whether to convert, so an input of another format beside it fails
    // the blit.
    if (input->GetFormat() != SurfaceFormatId::Yuy2) return Status::Fail;
    ZYL_TRY(m_bltFilter->Yuy2ToNv12(device, *m_twins[i]->GetPlane(0), *m_twins[i]->GetPlane(1), *input->GetPlane(),
                                    input->GetRect(), input->GetRect(), /*field=*/0, {}));
  }
  // A separate loop, so that a failed conversion above returns while the blit still has all its
  // own surfaces.
  for (uint32_t i = 0; i < blt.GetVideoCount(); ++i) {
    if (blt.VideoSamples()[i].surface) samples.Replace(i, *m_twins[i]);
  }
  return Status::Ok;
}

Status Yuy2ToNv12CsFilter::AllocateYuy2ToNv12Filter(Device& device, Size size, uint32_t sampleCount) {
  if (!m_bltFilter.GetOrCreate([&] { return device.GetFactory().CreateBltFilter(device); })) return Status::Fail;

  for (uint32_t i = 0; i < m_twins.size(); ++i) {
    // Twins beyond the current count are given up: going from five samples to three releases twins
    // 3 and 4. A sample without a surface still gets a twin.
    if (i >= sampleCount) {
      m_twins[i].ReleaseResources(device);
    } else if (!m_twins[i].Ensure(device, size, SurfaceFormatId::Nv12, {}, WorkSurface::Match::Size)) {
      return Status::Fail;
    }
  }
  return Status::Ok;
}

void Yuy2ToNv12CsFilter::ReleaseResources(Device& device) {
  m_bltFilter.ReleaseResources(device);
  for (WorkSurface& twin : m_twins) twin.ReleaseResources(device);
}

}  // namespace zyl
