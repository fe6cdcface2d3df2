/*
 * Draws debug text near the top of a decoded picture: its size, format and swizzle mode under one
 * setting, and the resource's creation flags under another. WantsTargetCaptions tells the caller
 * beforehand whether there is anything to print.
 */
#include "host/d3d11/decode/target_captions.h"

#include <string>

#include "core/device.h"
#include "core/resource_collector.h"
#include "core/surface/underlay.h"
#include "host/d3d11/resources/surface_dxx.h"
#include "runtime/text.h"
#include "vp/qad_visualizer.h"

namespace zyl {
namespace {

constexpr int32_t kColumnFromRight = 1024;
constexpr int32_t kFirstRow = 50;
constexpr int32_t kRowHeight = 10;
constexpr uint32_t kWhite = 255;
constexpr UnderlayState kCaptionedAsReady{2};

const char* DescribeUnderlay(const Underlay* pUnderlay) {
  if (!pUnderlay) return "";
  return pUnderlay->GetState() == kCaptionedAsReady ? "Decode Target ready for MPO"
                                                    : "Decode Target -- underlay DISABLED";
}

}  // namespace

// Has to name the same settings as PrintTargetCaptions. A caption under a setting missing here
// would appear only when the frame needs a conversion anyway.
bool WantsTargetCaptions(const Device& device) {
  return device.GetRegistry().IsOn(Setting::EnableVisualizer) ||
         device.GetRegistry().IsOn(Setting::EnablePresentATFlags);
}

void PrintTargetCaptions(Device& device, SurfaceDxx& target, const SurfaceDxx& resource) {
  int32_t row = kFirstRow;
  const auto print = [&](const std::string& text) {
    // The width is made signed first, because narrow targets give a negative column: 1920 gives
    // 896, but 640 gives -384.
    const int32_t column = static_cast<int32_t>(target.GetWidth()) - kColumnFromRight;
    // `row` is captured by reference, so each increase below moves the next line down.
    static_cast<void>(QADVisualizer::PrintText(device, target, text, column, row, kWhite, 0));
  };

  if (device.GetRegistry().IsOn(Setting::EnableVisualizer)) {
    print(FormatTextUnbounded("%s -- Actual Size: (%d x %d) %s", DescribeUnderlay(target.GetUnderlay()),
                              target.GetWidth(), target.GetHeight(), GetSurfaceFormatName(target.GetFormat())));
    if (device.GetResourceCollector().UsesSwizzleModes() && target.GetPlane()) {
      row += kRowHeight;
      print(FormatTextUnbounded("Decode Target SwizzleMode: %s",
                                GetSwizzleModeName(target.GetPlane()->GetSwizzleMode())));
    }
  }
  if (device.GetRegistry().IsOn(Setting::EnablePresentATFlags)) {
    using Creation = dxx::CreateResourceInput;
    // Added even when nothing was printed above: this line is at 60 on its own or after one line,
    // and at 70 after two.
    row += kRowHeight;
    print(FormatTextUnbounded("SharedFlag is: %u\t Displayable Resourec Flag is: %u",
                              (resource.GetMiscFlags() & Creation::kShared) != 0,
                              (resource.GetMiscFlags() & Creation::kDisplayable) != 0));
  }
}

}  // namespace zyl
