// The one way in which the driver runs a kernel of the catalogue: fill its arguments, and say how many items to run.
//
//   LaunchKernel<ShiftArguments>(device, KernelId::Shift,
//                                {.source = {from, kR8Unorm}, .dest = {to, kR8Unorm}, .offset = {4, 0}},
//                                Items(width, height).InGroupsOf(8, 8));
//
// The launch is written into the graphics command buffer; nothing is flushed and nothing waits.
#pragma once

#include <array>
#include <span>
#include <variant>

#include "compute/work_size.h"
#include "gpu/launch.h"
#include "runtime/bytes.h"
#include "runtime/check.h"
#include "shaders/kernels/kernel_interface.h"
#include "zyl/compute/api.h"

namespace zyl {

inline constexpr cl::ImageFormat kR8Unorm = {cl::ChannelOrder::R, cl::ChannelType::UnormInt8};
inline constexpr cl::ImageFormat kRg8Unorm = {cl::ChannelOrder::Rg, cl::ChannelType::UnormInt8};
inline constexpr cl::ImageFormat kRgba8Unorm = {cl::ChannelOrder::Rgba, cl::ChannelType::UnormInt8};
inline constexpr cl::ImageFormat kBgra8Unorm = {cl::ChannelOrder::Bgra, cl::ChannelType::UnormInt8};
inline constexpr cl::ImageFormat kR16Unorm = {cl::ChannelOrder::R, cl::ChannelType::UnormInt16};
inline constexpr cl::ImageFormat kRg16Unorm = {cl::ChannelOrder::Rg, cl::ChannelType::UnormInt16};
inline constexpr cl::ImageFormat kRgb10Unorm = {cl::ChannelOrder::Rgba, cl::ChannelType::UnormInt101010};
inline constexpr cl::ImageFormat kRgba16Float = {cl::ChannelOrder::Rgba, cl::ChannelType::HalfFloat};
inline constexpr cl::ImageFormat kR8Uint = {cl::ChannelOrder::R, cl::ChannelType::UnsignedInt8};
inline constexpr cl::ImageFormat kRg8Uint = {cl::ChannelOrder::Rg, cl::ChannelType::UnsignedInt8};
inline constexpr cl::ImageFormat kRgba8Uint = {cl::ChannelOrder::Rgba, cl::ChannelType::UnsignedInt8};
inline constexpr cl::ImageFormat kR32Uint = {cl::ChannelOrder::R, cl::ChannelType::UnsignedInt32};
inline constexpr cl::ImageFormat kR16Uint = {cl::ChannelOrder::R, cl::ChannelType::UnsignedInt16};
inline constexpr cl::ImageFormat kR32Float = {cl::ChannelOrder::R, cl::ChannelType::Float};
inline constexpr cl::ImageFormat kRgba32Float = {cl::ChannelOrder::Rgba, cl::ChannelType::Float};

// A kernel always sees whole frames: the plane of a field stands for the same plane of its surface's frame.
struct ImageArgument {
  PlaneRef plane{};
  cl::ImageFormat format{};  // its size is the plane's, counted in elements of this format
};

// All the bytes of a plane, padding included.
struct BufferArgument {
  PlaneRef plane{};
};

struct LocalArgument {
  uint32_t bytes = 0;
};

namespace detail {

ImageArgument LaunchedAs(ReadImage);
ImageArgument LaunchedAs(FilteredImage);
ImageArgument LaunchedAs(WriteImage);
LocalArgument LaunchedAs(LocalMemory);
template <class Element>
BufferArgument LaunchedAs(GlobalBuffer<Element>);
template <class Element>
BufferArgument LaunchedAs(ConstantArray<Element>);
template <class Value>
Value LaunchedAs(Value);

}  // namespace detail

// The launcher's side of a kernel's arguments.
struct OnHost {
  template <class Kind>
  using Of = decltype(detail::LaunchedAs(Kind{}));
};

namespace detail {

using LaunchArgument = std::variant<std::span<const std::byte>, ImageArgument, BufferArgument, LocalArgument>;

Status LaunchKernel(Device& device, KernelId id, std::span<const LaunchArgument> arguments, const WorkSize& work);

}  // namespace detail

// Fails without a report when the chip lacks the kernel, a plane cannot be shown in its format, or there are no items.
template <template <class> class Arguments>
Status LaunchKernel(Device& device, KernelId id, const Arguments<OnHost>& arguments, const WorkSize& work) {
  if (!ZYL_CHECK(TakesArguments<Arguments>(id))) return Status::Fail;
  std::array<detail::LaunchArgument, Arguments<OnHost>::kCount> list;
  auto next = list.begin();
  ForEachArgument(arguments, [&]<class Kind, class Member>(Kind, const char*, const Member& member) {
    if constexpr (std::is_same_v<Kind, Member>) {
      *next++ = BytesOf(member);
    } else {
      *next++ = member;
    }
  });
  return detail::LaunchKernel(device, id, list, work);
}

// Submits what has been launched.
Status FlushKernels(Device& device);

}  // namespace zyl
