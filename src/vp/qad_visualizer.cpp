#include "vp/qad_visualizer.h"

#include <algorithm>
#include <array>

#include "core/adapter/tweaking_params.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "vp/debug_font.h"
#include "zyl/bits.h"

namespace zyl::QADVisualizer {
namespace {

using enum SurfaceFormatId;

bool IsSwitchedOn(const Device& device) {
  const Registry& registry = device.GetRegistry();
  const bool byDefault = registry.IsOn(Setting::FrameRateEstimatePrint) || registry.IsOn(Setting::EnableVisualizer);
  return device.GetTweakingParams().GetBool("DebugText", byDefault) || registry.IsOn(Setting::VP9HybridInfo) ||
         registry.IsOn(Setting::EnablePresentATFlags);
}

std::string_view TakeLine(std::string_view& text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  text.remove_prefix(std::min(line.size() + 1, text.size()));
  return line;
}

Size Measure(std::string_view text) {
  const auto lines = static_cast<uint32_t>(std::ranges::count(text, '\n')) + 1;
  size_t longest = 0;
  while (!text.empty()) longest = std::max(longest, TakeLine(text).size());
  return {static_cast<uint32_t>(longest) * debug_font::kWidth, lines * debug_font::kHeight};
}

// A new surface whose first plane shows the text; null on failure.
template <typename Pixel>
SurfacePtr Render(Device& device, SurfaceFormatId format, std::string_view text, Pixel foreground, Pixel background) {
  const Size size = Measure(text);
  SurfacePtr pSurface = MakeSurface(device, size.width, size.height, format, {.pool = MemoryPool::PreferVisible});
  if (!pSurface) return nullptr;
  if (const SurfaceLock lock(device, *pSurface, lock_flag::kWriteOnly); lock) {
    std::string_view line;
    for (uint32_t y = 0; y < size.height; ++y) {
      if (y % debug_font::kHeight == 0) line = TakeLine(text);
      Pixel* pRow = pSurface->GetPlane()->GetRow<Pixel>(y);
      for (uint32_t x = 0; x < size.width; ++x) {
        const char character = x / debug_font::kWidth < line.size() ? line[x / debug_font::kWidth] : ' ';
        pRow[x] =
            debug_font::IsInk(character, x % debug_font::kWidth, y % debug_font::kHeight) ? foreground : background;
      }
    }
    if (Plane* pChroma = pSurface->GetPlane(1))
      std::fill_n(pChroma->GetCpuAddress(), pChroma->GetSize(), uint8_t{0x80});
    return pSurface;
  }
  return nullptr;
}

// Both colours take the foreground's alpha.
std::array<uint8_t, 4> ToPixel(uint32_t color, uint32_t foreground) {
  return {static_cast<uint8_t>(Bits(color, 24, 8)), static_cast<uint8_t>(Bits(color, 16, 8)),
          static_cast<uint8_t>(Bits(color, 8, 8)), static_cast<uint8_t>(Bits(foreground, 0, 8))};
}

RectF PlaceOf(const Surface& text, int32_t x, int32_t y) {
  return text.GetRect().Moved(static_cast<float>(x), static_cast<float>(y));
}

}  // namespace

Status PrintText(Device& device, Surface& destination, std::string_view text, int32_t x, int32_t y, uint32_t foreground,
                 uint32_t background) {
  if (!IsSwitchedOn(device) || Measure(text).width == 0) return Status::Ok;
  if (destination.IsTwoPlaneFormat() || destination.GetFormat() == Yuy2) {
    Plane* pLuma = destination.GetPlane();  // stacked fields have none
    if (!pLuma) return Status::Ok;
    return PrintOnPlane(device, *pLuma, text, x, y, static_cast<uint8_t>(foreground), static_cast<uint8_t>(background));
  }
  if (!IsAnyOf(destination.GetFormat(), Xrgb8888, Argb8888, R16G16B16A16F, Rgb2101010)) return Status::Ok;

  const SurfacePtr pText =
      Render(device, Xrgb8888, text, ToPixel(foreground, foreground), ToPixel(background, foreground));
  if (!pText) return Status::Fail;
  return device.GetBltSrv().Blt(device, destination, *pText, PlaceOf(*pText, x, y), pText->GetRect());
}

Status PrintOnPlane(Device& device, Plane& destination, std::string_view text, int32_t x, int32_t y, uint8_t foreground,
                    uint8_t background) {
  if (!IsSwitchedOn(device) || Measure(text).width == 0) return Status::Ok;
  const SurfacePtr pText = Render(device, Nv12, text, foreground, background);
  if (!pText) return Status::Fail;
  const RectF place = PlaceOf(*pText, x, y);
  if (destination.GetSurface().IsTwoPlaneFormat())
    return device.GetBltSrv().BltPlane(device, destination, *pText->GetPlane(), place, pText->GetRect());

  const std::unique_ptr<SurfaceScaler> pScaler = device.GetFactory().CreateTamsikScalingFilter(device);
  if (!pScaler) return Status::Fail;
  const Status status = pScaler->Execute(device, destination.GetSurface(), *pText, place, pText->GetRect(), 0);
  pScaler->ReleaseResources(device);
  ZYL_CHECK(status == Status::Ok);
  return status;
}

}  // namespace zyl::QADVisualizer
