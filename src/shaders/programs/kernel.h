// Everything needed to write the body of a kernel of the compute runtime. A kernel takes three steps:
//
// 1. In its family's header in shaders/kernels, its arguments and a row of the family's table (see utility.h). A new
//    family adds its table to kernel_interface.cpp.
// 2. Its body, in any file of this folder or below. As in program.h it takes a Thread or a Group, or takes the Launch
//    and returns the body. Images arrive as Texture and Image, buffers as Buffer, values as themselves.
//
//      void Shift(const Thread& t, const ShiftArguments<OnGpu>& a) {
//        a.dest.Store(t.Position(), a.source.Load(t.Position() + a.offset));
//      }
//      ZYL_KERNEL(Shift, KernelId::Shift);
//
// 3. Its launcher, which fills the same arguments.
//
// A thread's id includes the launch's global offset. Launches are rounded up to whole groups, so a body must ignore
// the threads beyond its work.
#pragma once

#include "shaders/kernels/kernel_interface.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace detail {

// Each kind of argument, taken from the bindings.
Texture Receive(ReadImage, const Launch& launch, const KernelArgument& argument);
Texture Receive(FilteredImage, const Launch& launch, const KernelArgument& argument);
Image Receive(WriteImage, const Launch& launch, const KernelArgument& argument);
Buffer ReceiveBuffer(const Launch& launch, const KernelArgument& argument);
inline LocalMemory Receive(LocalMemory, const Launch&, const KernelArgument&) { return {}; }

template <class Element>
Buffer Receive(GlobalBuffer<Element>, const Launch& launch, const KernelArgument& argument) {
  return ReceiveBuffer(launch, argument);
}

template <class Element>
Buffer Receive(ConstantArray<Element>, const Launch& launch, const KernelArgument& argument) {
  return ReceiveBuffer(launch, argument);
}

template <class T>
T Receive(T, const Launch& launch, const KernelArgument& argument) {
  return launch.ConstBuf(kArgumentConstBuffer).LoadAt<T>(argument.offset);
}

}  // namespace detail

struct OnGpu {
  template <class Kind>
  using Of = decltype(detail::Receive(Kind{}, std::declval<Launch>(), KernelArgument{}));
};

inline KernelId KernelOf(const Launch& launch) { return static_cast<KernelId>(launch.bindings().program); }

namespace detail {

// Checks the launch's geometry constants against the dispatch, and moves the groups by the global offset.
Routine ApplyGeometry(const Launch& launch, Routine routine);

template <auto function, class Result, class Stage, template <class> class Arguments>
Routine PrepareKernel(Result (*)(const Stage&, const Arguments<OnGpu>&), const Launch& launch) {
  if (!TakesArguments<Arguments>(KernelOf(launch)))
    throw Fault("the body takes other arguments than the binary declares");
  Arguments<OnGpu> arguments;
  size_t index = 0;
  ForEachArgument(arguments, [&](auto kind, const char*, auto& member) {
    member = Receive(kind, launch, kArgumentsOf<Arguments>[index++]);
  });
  if constexpr (std::is_void_v<Result>) {
    return ApplyGeometry(launch, MakeRoutine([arguments](const Stage& stage) { function(stage, arguments); }));
  } else {
    return ApplyGeometry(launch, MakeRoutine(function(launch, arguments)));
  }
}

template <auto function, class... Ids>
bool RegisterKernel(Ids... ids) {
  const Prepare prepare = [](const Launch& launch) { return PrepareKernel<function>(function, launch); };
  (RegisterIds(Numbering::Kernel, ids, prepare), ...);
  return true;
}

}  // namespace detail
}  // namespace zyl::programs

// Makes `function` the body of the given kernel ids and id ranges.
#define ZYL_KERNEL(function, ...)                                \
  [[maybe_unused]] const bool ZYL_PASTE(kRegistered, __LINE__) = \
      ::zyl::programs::detail::RegisterKernel<function>(__VA_ARGS__)
