/*
 * One draw reads the stored frame and the new one and writes to both, so a call also prepares the
 * history for the next. Until a history is primed, the frame is copied into it and shown
 * unchanged.
 */
#include "vp/filters/color/pelvar_lrtc_filter.h"

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "gpu/launch.h"
#include "vp/filters/base/draw_constants.h"
#include "vp/filters/base/tuning.h"

namespace zyl {

Status PelvarLrtcFilter::Execute(Device& device, Surface& surface) {
  FilterScope scope(device, FilterId::Lrtc);
  if (!HasMode(device, Capability::LcdOverdrive)) return Status::Ok;

  Sample* frame = surface.GetSample();
  if (!ZYL_CHECK(frame)) return Status::Fail;
  ZYL_TRY(m_history.Ensure(device, surface.GetSize(), surface.GetFormat()));
  if (!m_history.IsPrimed()) {
    return m_history.NotePrimed(device.GetBltSrv().CopySample(device, m_history.GetFrame(), *frame));
  }

  const Plane& luma = *frame->GetPlane(0);
  const Plane& history = *m_history.GetFrame().GetPlane(0);
  // The view packs four samples into an element, so the width is counted in those while the height
  // stays in rows.
  const RectF rect = RectF::Of({luma.GetWidthInFormat(kFourSamples), luma.GetHeight()});
  return Draw(device, ShaderId::Lrtc,
              {.textures = {Nearest(history, kFourSamples), Nearest(luma, kFourSamples)},
               .targets = {{luma, kFourSamples}, {history, kFourSamples}},
               .source = rect,
               .dest = rect,
               .constants = {{0, device.GetPavoManager().GetLrtcCoefficient() / 100}}});
}

uint32_t PelvarLrtcFilter::ReadFrameCount(Device& device, uint8_t controllers) const {
  constexpr uint8_t kSecondController = 0x2;
  constexpr uint32_t kFirstFrameCounter = 0x1829, kSecondFrameCounter = 0x1A29;
  constexpr uint32_t kCountMask = 0xFFFFFF;
  // The second controller's counter is read whenever its bit is set, whatever the other bits say.
  // The count has 24 bits and returns to zero after 16777215.
  return device.ReadRegister(controllers & kSecondController ? kSecondFrameCounter : kFirstFrameCounter) & kCountMask;
}

}  // namespace zyl
