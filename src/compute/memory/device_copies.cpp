// Copies and fills. They are launches of the utility kernels, and so keep their order with all other launches.

#include <algorithm>
#include <bit>
#include <cstring>

#include "compute/memory/memory_commands.h"
#include "compute/programs/kernel.h"
#include "compute/queues/command_queue.h"
#include "shaders/kernels/utility.h"

namespace zyl {
namespace {

using Type = cl::CommandType;

constexpr uint64_t kWordBytes = 4;

constexpr WorkSize Run(uint64_t count) { return Items(count).InGroupsOf(64); }
constexpr WorkSize Area(uint64_t width, uint64_t height) { return Items(width, height).InGroupsOf(8, 8); }
constexpr uint32_t Words(uint64_t bytes) { return Low32(bytes / kWordBytes); }
constexpr bool AreWholeWords(auto... bytes) { return ((bytes % kWordBytes == 0) && ...); }
constexpr uint64_t Distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }
Int2 OriginOf(const ImageRect& rect) { return {static_cast<int32_t>(rect.x), static_cast<int32_t>(rect.y)}; }

// The threads of an image launch that can reach the plane: those beyond it would store nothing, and a rectangle that
// a kernel can count may still ask for more threads than a GPU runs. One thread stays, so that the launch still ends.
WorkSize AreaWithin(const cl::ImageDesc& plane, const ImageRect& rect) {
  const auto reach = [](uint64_t start, uint64_t length, uint64_t extent) {
    return std::max<uint64_t>(std::min(length, extent - std::min(start, extent)), 1);
  };
  return Area(reach(rect.x, rect.width, plane.width), reach(rect.y, rect.height, plane.height));
}

struct ImagePlane {
  KolmImage* pImage = nullptr;
  KolmPlaneDesc plane{};
};

// What stands for each kind of argument here.
struct InRuntime {
  static ImagePlane As(ReadImage);
  static ImagePlane As(WriteImage);
  template <class Element>
  static KolmImage* As(GlobalBuffer<Element>);
  template <class Element>
  static FillPattern As(ConstantArray<Element>);
  template <class Value>
  static Value As(Value);

  template <class Kind>
  using Of = decltype(As(Kind{}));
};

// One launch of a utility kernel on the queue of a call.
class UtilityLaunch {
 public:
  UtilityLaunch(KolmCommandQueue& queue, KernelId id, Type type)
      : m_queue(queue), m_pKernel(queue.GetContext().GetUtilityKernel(id)), m_type(type) {}

  cl::Error CheckKernel() const { return Require(m_pKernel, cl::Error::OutOfResources); }

  template <template <class> class Arguments>
  cl::Error Enqueue(const Arguments<InRuntime>& arguments, const WorkSize& work, const cl::Events& events) const {
    ZYL_TRY(CheckKernel());
    bool accepted = true;
    uint32_t index = 0;
    ForEachArgument(arguments,
                    [&](auto, const char*, const auto& value) { accepted &= Set(index++, value) == cl::Error::Ok; });
    ZYL_TRY(Require(accepted, cl::Error::OutOfResources));
    return m_pKernel->EnqueueNDRange(m_queue, ToNDRange(work), events, m_type);
  }

 private:
  cl::Error Set(uint32_t index, const ImagePlane& image) const {
    return m_pKernel->SetPlaneAsArgument(index, image.pImage, image.plane);
  }
  cl::Error Set(uint32_t index, const FillPattern& pattern) const {
    return m_pKernel->SetPatternArgument(index, pattern);
  }
  template <class Value>
  cl::Error Set(uint32_t index, const Value& value) const {
    return m_pKernel->SetArg(index, sizeof value, &value);  // NOLINT(bugprone-sizeof-expression): may be a handle
  }

  KolmCommandQueue& m_queue;
  KolmKernel* m_pKernel;
  Type m_type;
};

// A box of bytes in a buffer. A pitch of 0 means packed.
bool ContainsBox(const KolmImage& buffer, const cl::Size3& origin, const cl::Size3& region, uint64_t rowPitch,
                 uint64_t slicePitch) {
  const std::optional<uint64_t> slice = slicePitch ? slicePitch : Advance(0, region.y, rowPitch);
  if (!slice) return false;
  std::optional<uint64_t> lastRow = origin.x;
  for (const uint64_t rows : {origin.y, region.y - 1}) lastRow = Advance(lastRow, rows, rowPitch);
  for (const uint64_t slices : {origin.z, region.z - 1}) lastRow = Advance(lastRow, slices, *slice);
  return lastRow && buffer.Contains(*lastRow, region.x);
}

// Integers pass through a kernel unchanged.
ImagePlane AsIntegers(KolmImage& image, KolmPlaneDesc plane) {
  using enum cl::ChannelType;
  const uint32_t size = GetChannelTypeSize(plane.format.type);
  plane.format.type = size == 1 ? UnsignedInt8 : size == 2 ? UnsignedInt16 : UnsignedInt32;
  if (plane.format.order == cl::ChannelOrder::Rgb || plane.format.order == cl::ChannelOrder::Rgbx)
    plane.format.order = cl::ChannelOrder::R;  // three channels in one word
  return {&image, plane};
}

template <template <class> class Arguments>
cl::Error FillImageWith(KernelId id, const cl::FillImageCall& call, const ImageRect& rect) {
  KolmImage& image = *call.pImage;
  Arguments<InRuntime> arguments{.dest = {&image, image.AsOnePlane()},
                                 .end = {Low32(rect.x + rect.width), Low32(rect.y + rect.height)}};
  std::memcpy(static_cast<void*>(&arguments.color), call.pColor, sizeof arguments.color);
  return UtilityLaunch(*call.pQueue, id, Type::FillImage)
      .Enqueue(arguments, AreaWithin(image.AsOnePlane().desc, rect).From(rect.x, rect.y), call.events);
}

// Image copies and fills take any rectangle that a kernel can count; what lies outside the image is dropped.
std::optional<ImageRect> ToKernelRect(const cl::Size3* pOrigin, const cl::Size3* pRegion) {
  const auto fits = [](uint64_t start, uint64_t length) {
    return Advance(start, length, 1).value_or(UINT64_MAX) <= INT32_MAX;
  };
  const std::optional<ImageRect> rect = ToImageRect(pOrigin, pRegion);
  return rect && fits(rect->x, rect->width) && fits(rect->y, rect->height) ? rect : std::nullopt;
}

// A rectangle of an image's first plane, in words, for the kernels that take the image as flat memory.
struct WordRect {
  Ref<KolmImage> view;
  Uint2 origin;
  Uint2 size;
  uint32_t pitch = 0;
};

cl::Error ToWordRect(const auto& call, WordRect& words) {
  KolmImage& image = *call.pImage;
  const std::optional<ImageRect> rect = ToImageRect(call.pOrigin, call.pRegion);
  ZYL_TRY(Require(rect && rect->width != 0 && rect->height != 0 && call.pRegion->z == 1 && image.Contains(*rect)));

  const KolmPlaneDesc& plane = image.GetFirstPlane();
  const ImageRect part = image.ScaleRegionToPlane(plane, *rect);
  const uint64_t element = GetElementSize(plane.format);
  ZYL_TRY(Require(AreWholeWords(plane.desc.rowPitch, element * plane.desc.width, element * part.width, element * part.x,
                                call.offset)));
  ZYL_TRY(Require(call.pBuffer->Contains(call.offset, element * part.width * part.height)));

  words = {image.CreateFlatView().object,
           {Words(element * part.x), Low32(part.y)},
           {Words(element * part.width), Low32(part.height)},
           Words(plane.desc.rowPitch)};
  return Require(words.view.get(), cl::Error::OutOfResources);
}

}  // namespace

cl::Error EnqueueCopyBuffer(const cl::CopyBufferCall& call) {
  ZYL_TRY(RequireHandles(call.pQueue, call.pSource, call.pDest));
  ZYL_TRY(Require(call.size != 0 && call.pSource->Contains(call.sourceOffset, call.size) &&
                  call.pDest->Contains(call.destOffset, call.size)));
  // Ranges that only touch count as overlapping.
  ZYL_TRY(Require(call.pSource != call.pDest || Distance(call.sourceOffset, call.destOffset) > call.size,
                  cl::Error::MemCopyOverlap));

  const UtilityLaunch launch(*call.pQueue, KernelId::CopyBuffer, Type::CopyBuffer);
  ZYL_TRY(launch.CheckKernel());
  ZYL_TRY(Require(AreWholeWords(call.sourceOffset, call.destOffset, call.size)));
  return launch.Enqueue<CopyBufferArguments>(
      {call.pSource, call.pDest, Words(call.sourceOffset), Words(call.destOffset), Words(call.size)},
      Run(Words(call.size)), call.events);
}

cl::Error EnqueueCopyRect(const cl::CopyBufferRectCall& call) {
  ZYL_TRY(RequireHandles(call.pQueue, call.pSource, call.pDest));
  ZYL_TRY(Require(call.pSourceOrigin && call.pDestOrigin && call.pRegion));
  const cl::Size3 from = *call.pSourceOrigin, to = *call.pDestOrigin, region = *call.pRegion;
  ZYL_TRY(Require(region.x != 0 && region.y != 0 && region.z != 0));
  const uint64_t sourcePitch = call.sourceRowPitch ? call.sourceRowPitch : region.x;
  const uint64_t destPitch = call.destRowPitch ? call.destRowPitch : region.x;
  ZYL_TRY(Require(ContainsBox(*call.pSource, from, region, sourcePitch, call.sourceSlicePitch) &&
                  ContainsBox(*call.pDest, to, region, destPitch, call.destSlicePitch)));

  const UtilityLaunch launch(*call.pQueue, KernelId::CopyBufferRect, Type::CopyBufferRect);
  ZYL_TRY(launch.CheckKernel());
  ZYL_TRY(Require(region.z == 1 && from.z == 0 && to.z == 0));
  ZYL_TRY(Require(AreWholeWords(from.x, to.x, region.x, sourcePitch, destPitch)));
  return launch.Enqueue<CopyBufferRectArguments>({.source = call.pSource,
                                                  .dest = call.pDest,
                                                  .sourceOrigin = {Words(from.x), Low32(from.y)},
                                                  .destOrigin = {Words(to.x), Low32(to.y)},
                                                  .region = {Words(region.x), Low32(region.y)},
                                                  .sourcePitch = Words(sourcePitch),
                                                  .destPitch = Words(destPitch)},
                                                 Area(Words(region.x), region.y), call.events);
}

cl::Error EnqueueFillBuffer(const cl::FillBufferCall& call) {
  ZYL_TRY(RequireHandles(call.pQueue, call.pBuffer));
  FillPattern block;
  ZYL_TRY(Require(call.pPattern && std::has_single_bit(call.patternSize) && call.patternSize <= block.size()));
  ZYL_TRY(Require(call.offset % call.patternSize == 0 && call.size % call.patternSize == 0));
  ZYL_TRY(Require(call.pBuffer->Contains(call.offset, call.size)));
  for (size_t i = 0; i < block.size(); i += call.patternSize) std::memcpy(&block[i], call.pPattern, call.patternSize);

  if (!AreWholeWords(call.offset, call.size)) {
    return UtilityLaunch(*call.pQueue, KernelId::FillBufferUchar, Type::FillBuffer)
        .Enqueue<FillBufferUcharArguments>(
            {call.pBuffer, block, Low32(call.offset), Low32(call.patternSize), Low32(call.size)},
            Run(call.size / call.patternSize), call.events);
  }
  const uint32_t patternWords = std::max(Words(call.patternSize), 1u);
  return UtilityLaunch(*call.pQueue, KernelId::FillBufferUint, Type::FillBuffer)
      .Enqueue<FillBufferUintArguments>({call.pBuffer, block, Words(call.offset), patternWords, Words(call.size)},
                                        Run(Words(call.size) / patternWords), call.events);
}

cl::Error EnqueueCopyImage(const cl::CopyImageCall& call) {
  ZYL_TRY(RequireHandles(call.pQueue, call.pSource, call.pDest));
  KolmImage& source = *call.pSource;
  KolmImage& dest = *call.pDest;
  const size_t planes = source.GetPlanes().size();
  ZYL_TRY(Require(source.GetFormat() == dest.GetFormat() && planes == dest.GetPlanes().size(),
                  cl::Error::ImageFormatMismatch));
  const std::optional<ImageRect> from = ToKernelRect(call.pSourceOrigin, call.pRegion);
  const std::optional<ImageRect> to = ToKernelRect(call.pDestOrigin, call.pRegion);
  ZYL_TRY(Require(from && to));
  ZYL_TRY(Require(&source != &dest || Distance(from->x, to->x) > from->width || Distance(from->y, to->y) > from->height,
                  cl::Error::MemCopyOverlap));

  for (size_t i = 0; i < planes; ++i) {
    const KolmPlaneDesc& sourcePlane = source.GetPlanes()[i];
    const KolmPlaneDesc& destPlane = dest.GetPlanes()[i];
    ZYL_TRY(Require(sourcePlane.format == destPlane.format, cl::Error::ImageFormatMismatch));
    const ImageRect part = source.ScaleRegionToPlane(sourcePlane, *from);
    const ImageRect destPart = dest.ScaleRegionToPlane(destPlane, *to);
    // One row or column may have no chroma of its own. The launch is still made, for its event.
    const WorkSize work = AreaWithin(destPlane.desc, {destPart.x, destPart.y, part.width, part.height});
    cl::Events events = call.events;
    if (i + 1 != planes) events.ppEvent = nullptr;
    ZYL_TRY(UtilityLaunch(*call.pQueue, KernelId::CopyImage, Type::CopyImage)
                .Enqueue<CopyImageArguments>({.source = AsIntegers(source, sourcePlane),
                                              .dest = AsIntegers(dest, destPlane),
                                              .sourceOrigin = OriginOf(part),
                                              .destOrigin = OriginOf(destPart),
                                              .region = {Low32(part.width), Low32(part.height)}},
                                             work, events));
  }
  return cl::Error::Ok;
}

cl::Error EnqueueFillImage(const cl::FillImageCall& call) {
  using enum cl::ChannelType;
  ZYL_TRY(RequireHandles(call.pQueue, call.pImage));
  const std::optional<ImageRect> rect = ToKernelRect(call.pOrigin, call.pRegion);
  ZYL_TRY(Require(call.pColor && rect));
  const cl::ChannelType type = call.pImage->GetFormat().type;
  if (IsAnyOf(type, UnsignedInt8, UnsignedInt16, UnsignedInt32))
    return FillImageWith<FillImageUintArguments>(KernelId::FillImageUint, call, *rect);
  if (IsAnyOf(type, SignedInt8, SignedInt16, SignedInt32))
    return FillImageWith<FillImageIntArguments>(KernelId::FillImageInt, call, *rect);
  return FillImageWith<FillImageFloatArguments>(KernelId::FillImageFloat, call, *rect);
}

cl::Error EnqueueCopyToBuffer(const cl::CopyImageToBufferCall& call) {
  ZYL_TRY(RequireHandles(call.pQueue, call.pImage, call.pBuffer));
  WordRect rect;
  ZYL_TRY(ToWordRect(call, rect));
  return UtilityLaunch(*call.pQueue, KernelId::CopyBufferRectToBuffer, Type::CopyImageToBuffer)
      .Enqueue<CopyRectToBufferArguments>(
          {rect.view.get(), call.pBuffer, Words(call.offset), rect.origin, rect.pitch, rect.size},
          Area(rect.size.x, rect.size.y), call.events);
}

cl::Error EnqueueCopyFromBuffer(const cl::CopyBufferToImageCall& call) {
  ZYL_TRY(RequireHandles(call.pQueue, call.pImage, call.pBuffer));
  WordRect rect;
  ZYL_TRY(ToWordRect(call, rect));
  return UtilityLaunch(*call.pQueue, KernelId::CopyBufferToBufferRect, Type::CopyBufferToImage)
      .Enqueue<CopyBufferToRectArguments>(
          {call.pBuffer, rect.view.get(), Words(call.offset), rect.origin, rect.pitch, rect.size},
          Area(rect.size.x, rect.size.y), call.events);
}

}  // namespace zyl
