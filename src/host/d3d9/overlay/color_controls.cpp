/*
 * Translates the overlay's colour controls between the fixed scales of the application and the
 * ranges that the display reports. Reading and setting both query the display, walk the same table
 * and convert with Map, with the two scales swapped. Reading fills in the caller's record, while
 * setting gathers the accepted values into a single escape.
 */
#include "host/d3d9/overlay/color_controls.h"

#include "core/device.h"
#include "core/geometry.h"
#include "zyl/bits.h"
#include "zyl/control_centre.h"

namespace zyl {
namespace {

using Args = d3d9::OverlayColorArgs;

struct Scale {
  int64_t lowest;
  int64_t neutral;
  int64_t highest;

  bool Contains(int64_t value) const { return lowest <= value && value <= highest; }
};

// The member pointer lets one loop reach each field of the arguments by table row.
struct Control {
  ColorControl id;
  uint32_t flag;
  int32_t Args::*value;
  Scale scale;
};

// In the order in which the display is told.
constexpr Control kControls[] = {
    {ColorControl::Brightness, Args::kBrightness, &Args::brightness, {0, 750, 10'000}},
    {ColorControl::Saturation, Args::kSaturation, &Args::saturation, {0, 10'000, 20'000}},
    {ColorControl::Gamma, Args::kGamma, &Args::gamma, {1, 1, 500}},
    {ColorControl::Contrast, Args::kContrast, &Args::contrast, {0, 10'000, 20'000}},
    {ColorControl::Hue, Args::kHue, &Args::hue, {-180, 0, 180}},
};

// Map works in whole numbers, so fractions in the display's limits are dropped here.
Scale ScaleOf(const ColorControlState& state) {
  return {Truncate(state.minimum), Truncate(state.defaultValue), Truncate(state.maximum)};
}

// Two straight pieces that meet at the neutral values. Gamma has only the upper one, which continues downward.
int64_t Map(ColorControl control, int64_t value, const Scale& from, const Scale& to) {
  // When setting, the value has been checked already, so this serves a display whose current value
  // lies outside its own limits.
  if (!from.Contains(value)) return to.neutral;
  // With brightness 0, 750, 10000 and a display of 0, 50, 100, a value of 375 gives 375 * 50 / 750
  // = 25, and 5375 takes the upper piece: 50 + 4625 * 50 / 9250 = 75. The divisor here cannot be
  // 0, as the value lies at or above the lowest and below the neutral one.
  if (value < from.neutral && control != ColorControl::Gamma)
    return to.lowest + (value - from.lowest) * (to.neutral - to.lowest) / (from.neutral - from.lowest);
  // Avoids a division by zero when the source scale has no upper part.
  if (from.highest == from.neutral) return to.neutral;
  return to.neutral + (value - from.neutral) * (to.highest - to.neutral) / (from.highest - from.neutral);
}

}  // namespace

HResult GetOverlayColorControls(Device& device, Args& args) {
  const auto display = device.Query(ColorControlsQuery{});
  if (!display) return HResult::InvalidArgument;
  // Flags from the caller are discarded. Afterwards a set flag marks a value that was filled in,
  // and the fields of unsupported controls keep their old contents.
  args.flags = 0;
  for (const Control& control : kControls) {
    const ColorControlState& state = display->controls[ToUnderlying(control.id)];
    if (!state.supported) continue;
    args.flags |= control.flag;
    args.*control.value = static_cast<int32_t>(Map(control.id, Truncate(state.current), ScaleOf(state), control.scale));
  }
  return HResult::Ok;
}

HResult SetOverlayColorControls(Device& device, const Args& args) {
  const auto display = device.Query(ColorControlsQuery{});
  if (!display) return HResult::InvalidArgument;
  ColorAdjustmentRequest request;
  for (const Control& control : kControls) {
    const ColorControlState& state = display->controls[ToUnderlying(control.id)];
    const int32_t value = args.*control.value;
    // Accepted entries are packed without gaps, so the count is also the next free index.
    if (args.flags & control.flag && control.scale.Contains(value) && state.supported)
      request.entries[request.count++] = {
          .control = control.id, .value = static_cast<float>(Map(control.id, value, control.scale, ScaleOf(state)))};
  }
  if (request.count == 0) return HResult::InvalidArgument;

  // The size is taken after the loop, and the header and the escape below use the same one.
  request.header = ServiceHeader::For(ServiceFunction::SetColorControls, request.Bytes());
  uint32_t reply = 0;
  // The reply is not examined; the status alone decides.
  const uint32_t status = device.Escape(EscapeCode::Service, BytesOf(request).first(request.Bytes()),
                                        WritableBytesOf(reply), EscapeAccess::Software);
  return status == kEscapeOk ? HResult::Ok : HResult::Fail;
}

}  // namespace zyl
