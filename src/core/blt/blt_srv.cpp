/*
 * Carries out blits and fills by creating filters on demand and passing each job to one of them or
 * to the host. `Blt` packs its arguments into a job, lets the router name a path, and calls the
 * matching filter or helper; the sample and plane calls skip the router and go straight to the
 * blit filter. Filters are kept between calls, so `ReleaseResources` has to run before the service
 * is destroyed. The graphics command buffer is flushed before work is offered to the host.
 */
#include "core/blt/blt_srv.h"

#include "core/blt/blt_route.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/surface/surface.h"
#include "platform/process.h"
#include "runtime/bytes.h"
#include "runtime/fixed_list.h"
#include "runtime/telemetry.h"
#include "zyl/bits.h"
#include "zyl/layout.h"

namespace zyl {
namespace {

using enum SurfaceFormatId;

constexpr SampleIndex kFields[] = {SampleIndex::TopField, SampleIndex::BottomField};

// Tells the maker which blits the driver has to leave to the host.
struct HostBltRecord {
  static constexpr uint32_t kId = 5;

  uint32_t processId = 0;
  bool forced = false;
  uint8_t reserved0[3] = {};
  uint32_t rotation = 0;
  bool filtered = false;
  uint8_t reserved1[2] = {};
  bool xrgbToXrgb = false;
  bool yuvToRgb = false;
  bool rgbToNv12 = false;
  bool twoPlaneSource = false;
  bool twoPlaneDestination = false;
};
// The record is written out as raw bytes, so its layout is fixed: 4 + 1 + 3 + 4 + 1 + 2 + 5 = 20.
// The reserved arrays stand where padding would otherwise be and keep those bytes zero.
ZYL_SIZE(HostBltRecord, 20);

template <typename Filter>
void Release(Device& device, std::unique_ptr<Filter>& filter) {
  // The filter gives up its device resources while it still exists; the reset then makes the next
  // use create a new one.
  if (filter) filter->ReleaseResources(device);
  filter.reset();
}

// The element to fill each plane with; none for a format that the filter cannot fill.
FixedList<uint32_t, 3> SplitFillColor(SurfaceFormatId format, uint32_t color) {
  const uint32_t alpha = Bits(color, 24, 8);
  const uint32_t y = Bits(color, 16, 8);
  const uint32_t u = Bits(color, 8, 8);
  const uint32_t v = Bits(color, 0, 8);
  switch (format) {
    case Xrgb8888:
    case Argb8888:
    case Rgb565:
    case Argb1555:
    case Ayuv8888: return {color};
    case X8: return {y};
    case Xx88: return {y | u << 8};
    case X32B32G32R32F: return {y | u << 8 | v << 16 | alpha << 24};
    case Nv12Tiled:
    case Nv12Stacked:
    // The list follows the plane order, since element i goes to plane i. Colour 0x00108070 gives
    // 0x10 for luma and 0x7080 for the interleaved chroma, with U in the low byte.
    case Nv12: return {y, u | v << 8};
    // V comes before U here, because the second plane of this format holds V.
    case Yv12: return {y, v, u};
    // One element covers two pixels, so Y appears twice: 0x00108080 becomes 0x80108010.
    case Yuy2: return {y | u << 8 | y << 16 | v << 24};
    case Uyvy: return {u | y << 8 | v << 16 | y << 24};
    default: return {};
  }
}

// A field has half the rows of its frame, so rows 100 to 300 of the frame become rows 50 to 150 of
// each field.
RectF InField(const RectF& frameRect) { return frameRect.Scaled(1, 0.5f); }

}  // namespace

// The arguments of one `Blt` call. The surfaces are references and must outlive the job, while the
// parameters are a copy that `Blt` may change without the caller seeing it.
struct BltSrv::Job {
  Surface& dst;
  Surface& src;
  RectF dstRect;
  RectF srcRect;
  BltParams params;
  uint32_t flip;

  BltFormats Formats() const { return {src.GetFormat(), dst.GetFormat()}; }
};

void BltSrv::ReleaseResources(Device& device) {
  m_bltFilter.ReleaseResources(device);
  Release(device, m_pScaler);
  Release(device, m_pBltScaler);
  Release(device, m_pHqScaler);
}

// The pointer is good only until the filter is released or a later call finds that the wanted
// variant has changed, so fetch it anew for each job. The lambda may run twice in one call, when
// the alternate variant cannot be made.
BltFilter* BltSrv::GetBltFilter(Device& device) {
  return m_bltFilter.GetFilter(device, [&device] { return device.GetFactory().CreateBltFilter(device); });
}

BltScaler* BltSrv::GetBltScaler(Device& device) {
  // This one is not remade when the filter variant changes. A failed creation leaves null, and the
  // next call tries again.
  if (!m_pBltScaler) m_pBltScaler = device.GetFactory().CreateScalingFilter();
  return m_pBltScaler.get();
}

Status BltSrv::Blt(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                   const BltParams& params, uint32_t flip) {
  Job job{dst, src, dstRect, srcRect, params, flip};
  // The source can veto filtering. This has to happen before the route is chosen, since the router
  // reads the flag: a filtered NV12 to NV12 blit without tables then goes to the blit filter
  // instead of the scaler.
  if (src.Records().Get<VpOutputRecord>().forbidsFiltering) job.params.filtered = false;

  const auto execute = [&](SurfaceScaler* scaler) {
    return scaler ? scaler->Execute(device, dst, src, dstRect, srcRect, params.rotation) : Status::Fail;
  };
  switch (ChooseBltRoute(job.Formats(), dstRect, srcRect, job.params)) {
    case BltRoute::Refused: break;
    case BltRoute::HqDownscale:
      if (!m_pHqScaler) m_pHqScaler = device.GetFactory().CreateHQScalingFilter();
      return execute(m_pHqScaler.get());
    case BltRoute::Repack:
      if (!m_pScaler) m_pScaler = device.GetFactory().CreateTamsikScalingFilter(device);
      return execute(m_pScaler.get());
    case BltRoute::WeaveFields: return WeaveStackedFields(device, job);
    case BltRoute::FieldByField: return BltIntoStackedFields(device, job);
    case BltRoute::YuvToRgb:
      if (BltFilter* filter = GetBltFilter(device)) {
        return filter->YUVtoRGB32(device, dst, src, dstRect, srcRect, job.params, flip);
      }
      // Without a filter the job leaves the switch and ends in the common `Fail`; it is not
      // retried through the host.
      break;
    case BltRoute::RgbToNv12:
      if (BltFilter* filter = GetBltFilter(device)) {
        return filter->RGB32toNV12(device, dst, src, dstRect, srcRect, job.params);
      }
      break;
    case BltRoute::UnfilteredFrames:
      // Source and destination have the same size here, so there is nothing to interpolate, and
      // the job goes on as a plain frame blit.
      job.params.filtered = false;
      job.params.fourTapTable = nullptr;
      [[fallthrough]];
    case BltRoute::Frames:
      if (!dst.GetSample() || !src.GetSample()) break;
      return BltSamples(device, *dst.GetSample(), *src.GetSample(), dstRect, srcRect, job.params, flip);
    case BltRoute::ScaleRgb:
      if (!GetBltScaler(device)) break;
      return m_pBltScaler->RGB32toRGB32(device, dst, src, dstRect, srcRect);
    case BltRoute::ScaleTwoPlane:
      if (!GetBltScaler(device)) break;
      return m_pBltScaler->NV12toNV12(device, dst, src, dstRect, srcRect, BltScaler::kDefaultMode, flip);
    case BltRoute::Host: return BltThroughHost(device, job);
  }
  return Status::Fail;
}

Status BltSrv::WeaveStackedFields(Device& device, const Job& job) {
  // The router picks this path before it looks at `forceHost`, because the host cannot weave.
  ZYL_CHECK(!job.params.forceHost);
  BltFilter* filter = GetBltFilter(device);
  if (!filter) return Status::Fail;

  // Plane 0 is luma and plane 1 is chroma. Each rectangle is rescaled for its own plane, as chroma
  // is smaller than luma.
  for (uint32_t i : {0, 1}) {
    Plane* frame = job.dst.GetPlane(i);
    Plane* top = job.src.GetPlane(i, SampleIndex::TopField);
    Plane* bottom = job.src.GetPlane(i, SampleIndex::BottomField);
    if (!frame || !top || !bottom) return Status::Fail;
    ZYL_TRY(filter->WeavePlanes(device, *frame, *top, *bottom, frame->ScaleRect(job.dstRect),
                                top->ScaleRect(job.srcRect), job.params));
  }
  return Status::Ok;
}

// Splits the job into two sample blits, top field first, with both rectangles halved in height. A
// failure in the top field ends the job before the bottom one is tried.
Status BltSrv::BltIntoStackedFields(Device& device, const Job& job) {
  ZYL_CHECK(!job.params.forceHost);
  for (SampleIndex field : kFields) {
    ZYL_TRY(BltSamples(device, *job.dst.GetSample(field), *job.src.GetSample(field), InField(job.dstRect),
                       InField(job.srcRect), job.params, job.flip));
  }
  return Status::Ok;
}

Status BltSrv::BltThroughHost(Device& device, const Job& job) {
  // Commands queued so far are submitted first, so that the host's blit comes after the work
  // recorded before it.
  device.GetGraphicsCmdBuf().Flush();
  const Status status = OSBlt(device, job.dst, job.src, job.dstRect, job.srcRect, job.params);
  if (m_logHostBlt) {
    // Only the first host blit of this service is reported. The record is written whatever the
    // status, so a failed blit uses up the one report too.
    m_logHostBlt = false;
    const HostBltRecord record{.processId = platform::CurrentProcessId(),
                               .forced = job.params.forceHost,
                               .rotation = job.params.rotation,
                               .filtered = job.params.filtered,
                               .xrgbToXrgb = job.Formats().AreBoth(Xrgb8888),
                               .yuvToRgb = job.Formats().IsYuvToRgb(),
                               .rgbToNv12 = job.Formats().IsRgbToNv12(),
                               .twoPlaneSource = job.src.IsTwoPlaneFormat(),
                               .twoPlaneDestination = job.dst.IsTwoPlaneFormat()};
    TelemetryLog::WriteRecord(TelemetryCategory::VideoProcessing, HostBltRecord::kId, BytesOf(record));
  }
  return status;
}

Status BltSrv::Copy(Device& device, Surface& dst, Surface& src, const BltParams& params) {
  // Both rectangles are whole surfaces, so surfaces of different sizes are scaled, not cropped.
  return Blt(device, dst, src, dst.GetRect(), src.GetRect(), params);
}

Status BltSrv::BltSamples(Device& device, Sample& dst, Sample& src, const RectF& dstRect, const RectF& srcRect,
                          const BltParams& params, uint32_t flip) {
  BltFilter* filter = GetBltFilter(device);
  return filter ? filter->Blt(device, dst, src, dstRect, srcRect, params, flip) : Status::Fail;
}

Status BltSrv::CopySample(Device& device, Sample& dst, Sample& src, const BltParams& params) {
  return BltSamples(device, dst, src, dst.GetRect(), src.GetRect(), params);
}

Status BltSrv::BltPlane(Device& device, Plane& dst, Plane& src, const RectF& dstRect, const RectF& srcRect,
                        const BltParams& params) {
  // The caller must leave these two options off: a plane goes straight to the blit filter, with no
  // router to act on them.
  ZYL_CHECK(!params.filtered);
  ZYL_CHECK(!params.allowHqDownscale);
  BltFilter* filter = GetBltFilter(device);
  return filter ? filter->BltPlane(device, dst, src, dstRect, srcRect, params) : Status::Fail;
}

Status BltSrv::BltPlaneFull(Device& device, Plane& dst, Plane& src) {
  return BltPlane(device, dst, src, dst.GetRect(), src.GetRect());
}

Status BltSrv::Fill(Device& device, Surface& surface, const RectF& rect, uint32_t color) {
  device.GetGraphicsCmdBuf().Flush();
  Status status = OSFill(device, surface, rect, color);
  // Only `NotSupported` leads to the filter. Another failure of the host is returned as it is,
  // without a second attempt.
  if (status == Status::NotSupported) status = FillWithFilter(device, surface, rect, color);
  ZYL_CHECK(status == Status::Ok);
  return status;
}

Status BltSrv::FillSurface(Device& device, Surface& surface, uint32_t color) {
  return Fill(device, surface, surface.GetRect(), color);
}

Status BltSrv::FillWithFilter(Device& device, Surface& surface, const RectF& rect, uint32_t color) {
  const auto elements = SplitFillColor(surface.GetFormat(), color);
  const auto fillSample = [&](SampleIndex sample, const RectF& sampleRect) {
    for (uint32_t i = 0; i < elements.size(); ++i) {
      Plane* plane = surface.GetPlane(i, sample);
      if (!plane) return Status::Fail;
      ZYL_TRY(FillPlaneRect(device, *plane, plane->ScaleRect(sampleRect), elements[i]));
    }
    // An empty list means that the format cannot be filled. The loop then did nothing, and this
    // turns that into a failure instead of a false success.
    return ToStatus(!elements.empty());
  };

  if (surface.GetFormat() != Nv12Stacked) return fillSample(SampleIndex::Frame, rect);
  // A stacked surface has no single frame to fill here, so each field gets the same elements over
  // its half-height rectangle.
  for (SampleIndex field : kFields) ZYL_TRY(fillSample(field, InField(rect)));
  return Status::Ok;
}

Status BltSrv::FillPlaneRect(Device& device, Plane& plane, const RectF& rect, uint32_t color) {
  BltFilter* filter = GetBltFilter(device);
  return filter ? filter->FillPlane(device, plane, rect, color) : Status::Fail;
}

Status BltSrv::FillPlane(Device& device, Plane& plane, uint32_t color) {
  return FillPlaneRect(device, plane, plane.GetRect(), color);
}

}  // namespace zyl
