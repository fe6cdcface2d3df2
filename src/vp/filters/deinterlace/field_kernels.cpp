/*
 * Launches the compute kernels of deinterlacing for one plane at a time. An entry point chooses
 * how the plane's bytes are seen as texels, derives the work rectangle in those texels, and names
 * the images; Launch then adds the arguments that the kernels share. There is no state here, so
 * the caller decides which history is read and which is written. A null plane becomes an empty
 * image argument.
 */
#include "vp/filters/deinterlace/field_kernels.h"

#include <cmath>

#include "compute/kernel_launch.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "shaders/kernels/deinterlace.h"

namespace zyl {
namespace {

constexpr uint32_t kGroupSide = 8;

// The byte count must match the format, because Geometry converts pixel positions to texels with
// it.
struct Texels {
  cl::ImageFormat format;
  uint32_t bytes;
};
constexpr Texels kSingles = {kR8Unorm, 1}, kPairs = {kRg8Unorm, 2}, kWords = {kRgba8Unorm, 4};

// Families before kLussen see any plane as words of four bytes. Later ones see luma as single
// bytes and the other planes as pairs, so the same rectangle has other horizontal numbers there.
Texels TexelsOf(const Device& device, const FieldPlanes& planes) {
  if (device.GetResourceCollector().GetFamilyId() < family::kLussen) return kWords;
  return planes.IsLuma() ? kSingles : kPairs;
}

// The arguments that say where a kernel works.
struct Geometry {
  Geometry(const FieldPlanes& planes, const Texels& texels);

  // One item handles a line of the field together with the missing one, so the rows are halved. A
  // rectangle 480 texels wide and 1080 rows high makes 480 by 540 items.
  WorkSize Work(uint32_t texelsPerItem = 1) const {
    return Items(DivideRoundUp(static_cast<uint32_t>(rect.z), texelsPerItem), rect.w / 2)
        .InGroupsOf(kGroupSide, kGroupSide);
  }

  // Left, top, width and height. The top counts lines of the field, but the height counts rows of
  // the frame, twice as many.
  Int4 rect;
  Int2 dest;
  uint32_t interleaved;
  uint32_t lineStep;
};

Geometry::Geometry(const FieldPlanes& planes, const Texels& texels) {
  const Plane& field = *planes.current;
  // Texels per pixel: 0.25 for one-byte luma seen as words, 0.5 for two-byte chroma seen as words,
  // and 1 where texel and pixel are of one size.
  const float across = static_cast<float>(field.GetBytesPerPixel()) / static_cast<float>(texels.bytes);
  const RectF area = planes.rect.Scaled(across, 1);
  const auto nearest = [](float value) { return Truncate(std::round(value)); };

  // A frame with an odd number of rows has one below the last line of its fields.
  const auto lines = static_cast<int32_t>(field.GetHeight());
  const bool hasSpareRow = planes.outputFrame && planes.outputFrame->GetHeight() == 2 * field.GetHeight() + 1;
  const int32_t bottom = hasSpareRow && nearest(area.bottom) >= lines ? lines + 1 : nearest(area.bottom);

  const Int2 corner{nearest(area.left), nearest(area.top)};
  // The right edge is rounded up so that a partly covered texel is still processed: 0.4 to 10.2
  // gives a left of 0 and a width of 11. An inverted rectangle ends up with size 0 instead of a
  // negative one.
  rect = {corner.x, corner.y, std::max(Truncate(std::ceil(area.right)) - corner.x, 0),
          2 * std::max(bottom - corner.y, 0)};
  dest = {nearest(planes.dstOrigin.x * across), nearest(planes.dstOrigin.y)};

  // A denoised field is the frame of a surface of its own.
  interleaved = field.GetField() != SampleIndex::Frame;
  // The lines of a field that shares its surface with the other one are two rows apart.
  lineStep = interleaved ? 2 : 1;
}

ImageArgument ImageOf(const Plane* plane, const Texels& texels) {
  return plane ? ImageArgument{*plane, texels.format} : ImageArgument{};
}

// Launches a field kernel with the arguments that say where it works added to the kernel's own.
template <template <class> class Kernel>
Status Launch(Device& device, KernelId id, const FieldPlanes& planes, const Geometry& geometry,
              Kernel<OnHost> arguments, const WorkSize& work) {
  arguments.rect = geometry.rect;
  arguments.bottomField = planes.bottomField;
  arguments.interleaved = geometry.interleaved;
  arguments.lineStep = geometry.lineStep;
  // Arguments without a `destX` belong to a kernel that takes no destination, and the position is
  // left out for it at compile time.
  if constexpr (requires { arguments.destX; }) {
    arguments.destX = geometry.dest.x;
    arguments.destY = geometry.dest.y;
  }
  return LaunchKernel(device, id, arguments, work);
}

// The shared path of the kernels that read and write histories. The histories are seen in the same
// texels as the picture, so one geometry fits all the images.
Status LaunchWithHistory(Device& device, KernelId id, const FieldPlanes& planes, const HistoryRoles& history,
                         uint32_t texelsPerItem = 1) {
  const Texels texels = TexelsOf(device, planes);
  const Geometry geometry(planes, texels);
  return Launch<MotionDeintArguments>(device, id, planes, geometry,
                                      {.previous = ImageOf(planes.previous, texels),
                                       .current = ImageOf(planes.current, texels),
                                       .next = ImageOf(planes.next, texels),
                                       .lastHistory = {history.last, texels.format},
                                       .olderHistory = {history.older, texels.format},
                                       .newHistory = {history.written, texels.format},
                                       .output = ImageOf(planes.outputOtherField, texels)},
                                      geometry.Work(texelsPerItem));
}

}  // namespace

Status MoravelKolmBobDeintKernel::Execute(Device& device, const FieldPlanes& planes) {
  const Texels texels = TexelsOf(device, planes);
  const Geometry geometry(planes, texels);
  return Launch<BobDeintArguments>(
      device, KernelId::BobDeint, planes, geometry,
      {.current = ImageOf(planes.current, texels), .output = ImageOf(planes.outputOtherField, texels)},
      geometry.Work());
}

Status MoravelKolmMA1DeintKernel::Execute(Device& device, const FieldPlanes& planes) {
  const Texels texels = TexelsOf(device, planes);
  const Geometry geometry(planes, texels);
  return Launch<AdaptiveDeintArguments>(device, KernelId::Ma1Deint, planes, geometry,
                                        {.previous = ImageOf(planes.previous, texels),
                                         .current = ImageOf(planes.current, texels),
                                         .output = ImageOf(planes.outputOtherField, texels)},
                                        geometry.Work());
}

Status MoravelKolmMA2DeintKernel::Execute(Device& device, const FieldPlanes& planes, const HistoryRoles& history) {
  return LaunchWithHistory(device, KernelId::Ma2Deint, planes, history);
}

Status MoravelKolmMA2ChromaDeintKernel::Execute(Device& device, const FieldPlanes& planes,
                                                const HistoryRoles& history) {
  return LaunchWithHistory(device, KernelId::Ma2UvDeint, planes, history);
}

Status MoravelKolmCafDeinterlacingFilter::Execute(Device& device, const FieldPlanes& planes,
                                                  const HistoryRoles& history) {
  // An item spans a fixed number of luma samples. Dividing by the bytes of a texel gives its span
  // in texels, a quarter as many for words as for single bytes.
  return LaunchWithHistory(device, KernelId::Caf7YDeint, planes, history,
                           kDirectionalSamplesPerItem / TexelsOf(device, planes).bytes);
}

Status MoravelKolmUpdateMotionMapKernel::Execute(Device& device, const FieldPlanes& planes,
                                                 const HistoryRoles& history) {
  // Goes from the given plane back to its sample and takes plane 0, so that a chroma history is
  // also built from the luma. The geometry below still comes from the given plane, and words are
  // used on all families.
  const auto lumaOf = [](const Plane* plane) {
    return ImageOf(plane ? plane->GetSample().GetPlane(0) : nullptr, kWords);
  };
  const Geometry geometry(planes, kWords);
  return Launch<MotionMapArguments>(device, KernelId::UpdateMotionMap, planes, geometry,
                                    {.previous = lumaOf(planes.previous),
                                     .current = lumaOf(planes.current),
                                     .next = lumaOf(planes.next),
                                     .lastHistory = {history.last, kWords.format},
                                     .olderHistory = {history.older, kWords.format},
                                     .newHistory = {history.written, kWords.format}},
                                    geometry.Work());
}

}  // namespace zyl
