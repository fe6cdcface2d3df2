/*
 * Draws passes in order, sending each to an NV12 fill, the graphics-to-NV12 kernel, the video
 * scaler or a routine from the table, tried in that sequence. The scaler's state outlives a pass
 * and is refreshed before it is asked whether it applies. Streams are also routed here, either
 * straight to composition or through video processing first.
 */
#include "vp/compositor/moravel/moravel_pcom.h"

#include "core/device.h"
#include "core/resource_collector.h"
#include "runtime/settings.h"
#include "vp/compositor/moravel/routines.h"

namespace zyl {
namespace {

// The kernels take three layers at most, and only two over a graphics plane.
bool HasKernel(const Composition& stack) {
  // The first layer is read unchecked, so a stack must hold at least one.
  return stack.layers.size() <= 3 && stack.layers[0] != Composition::Layer::Graphics;
}

}  // namespace

// No composition routine writes the ten-bit ring.
MoravelPcom::MoravelPcom() : Pcom({.canDraw = HasKernel}) {}

void MoravelPcom::ReleaseResources(Device& device) {
  Pcom::ReleaseResources(device);
  m_scaler.ReleaseResources(device);
}

Status MoravelPcom::DrawPasses(Device& device, const PcomOutput& output, std::span<const PcomPass> passes) {
  // The first pass that fails ends the loop, and passes already launched stay launched.
  for (const PcomPass& pass : passes) ZYL_TRY(Compose(device, output, pass));
  return Status::Ok;
}

Status MoravelPcom::Compose(Device& device, const PcomOutput& output, const PcomPass& pass) {
  const GammaCurve gamma = GammaCurve::Of(device);
  // A video layout that the kernels cannot read skips the pass but reports success, so later
  // passes are still drawn.
  if (!pass.HasKnownVideoLayouts()) return Status::Ok;
  if (pass.operation == ShaderId::ComposeBackgroundToNv12) return ComposeBackgroundNV12(device, output, pass);
  if (pass.operation == ShaderId::ComposeGraphicsToNv12) return KolmComposeRgb1ToNv12(device, output, pass);

  if (pass.operation == ShaderId::ComposeVideo && !pass.inputs[0].IsPacked()) {
    // Update must come first, because ShouldScale and Scale read the scale that it stores. A pass
    // the scaler declines falls through to the table.
    ZYL_TRY(m_scaler.Update(device, pass));
    if (m_scaler.ShouldScale(device, output, pass)) return m_scaler.Scale(device, output, pass);
  }
  const CompositionRoutine* routine = SelectRoutine(output, pass);
  return routine ? RunRoutine(device, *routine, output, pass, gamma) : Status::Fail;
}

bool MoravelPcom::IsVideo(const Surface& stream) const { return stream.IsYuvFormat() || stream.IsNv12Format(); }

Pcom::StreamRoute MoravelPcom::ChooseRoute(Device& device, const PcomStreamBlt&, const PcomStream& stream) const {
  if (!IsVideo(*stream.eyes[0].current.surface)) return StreamRoute::Direct;
  // The setting counts as on when absent. Below kLussen a progressive video without rate
  // conversion then goes Direct; an interlaced one is still Processed.
  const bool mayBypass = device.GetResourceCollector().GetFamilyId() < family::kLussen &&
                         device.GetRegistry().GetOr(Setting::EnableOptimizationMS, 1) != 0;
  const bool needsPipeline = stream.sampleKind != SampleKind::Progressive || stream.rateConversion != 0;
  return mayBypass && !needsPipeline ? StreamRoute::Direct : StreamRoute::Processed;
}

}  // namespace zyl
