/*
 * Creates and destroys the library object for one GPU, in memory that comes from the caller's
 * callbacks. Creation picks the implementation class by engine and family, constructs it in place
 * and runs Init, which has the derived class classify the chip before it decodes the
 * configuration. Destruction gives back the format support first and the object itself last,
 * through the same callbacks.
 */
#include "plotrix/plotrix_lib.h"

#include <new>
#include <type_traits>

#include "plotrix/arithmetic.h"
#include "plotrix/swizzled/family141_lib.h"
#include "plotrix/swizzled/family143_lib.h"
#include "plotrix/tiled/engine6_lib.h"
#include "plotrix/tiled/family120_lib.h"

namespace zyl::plotrix {
namespace {

template <typename T>
T* Allocate(const PlotrixCreateInput& in, auto... arguments) {
  const PlotrixAllocInput request{.byteCount = sizeof(T), .client = in.client};
  void* block = in.callbacks.allocate(&request);
  return block ? new (block) T(arguments...) : nullptr;
}

PlotrixLib* AllocateImplementation(const PlotrixCreateInput& in) {
  const auto familyIn = [&in](auto... families) { return ((in.family == families) || ...); };
  switch (in.engine) {
    case Engine::Engine6: return Allocate<PlotrixEngine6Lib>(in);
    case Engine::Engine8: return Allocate<PlotrixEngine8Lib>(in);
    case Engine::Engine10:
      if (familyIn(110u)) return Allocate<PlotrixFamily110Lib>(in);
      if (familyIn(120u, 125u, 130u, 135u)) return Allocate<PlotrixFamily120Lib>(in);
      break;
    case Engine::Engine13:
      if (familyIn(141u, 142u)) return Allocate<PlotrixFamily141Lib>(in);
      if (familyIn(143u, 146u, 149u, 151u)) return Allocate<PlotrixFamily143Lib>(in);
      break;
  }
  // An engine or family without a case ends here, and Create answers Failed, just as when the
  // allocation gives null.
  return nullptr;
}

}  // namespace

Result PlotrixLib::Create(const PlotrixCreateInput& in, PlotrixCreateOutput& out) {
  out.handle = nullptr;
  if (in.flags.checkSizes && !SizesMatch(in, out)) return Result::SizeMismatch;
  if (!in.callbacks.allocate || !in.callbacks.release) return Result::Failed;

  PlotrixLib* lib = AllocateImplementation(in);
  if (!lib) return Result::Failed;
  if (const Result result = lib->Init(in); result != Result::Ok) {
    Destroy(lib);
    return result;
  }

  const std::span<const PlotrixEquation> equations = lib->DescribeEquations();
  out.handle = lib;
  out.equationCount = static_cast<uint32_t>(equations.size());
  out.equations = equations.data();
  return Result::Ok;
}

Result PlotrixLib::Init(const PlotrixCreateInput& in) {
  // The callbacks come first, because Create destroys the object after a later failure and Destroy
  // releases through them.
  m_callbacks = in.callbacks;
  m_pClient = in.client;
  m_options = in.flags;
  m_minPitchAlignment = AtLeastOne(in.minPitchAlignment);
  m_chipClass = ClassifyChip(in.family, in.revision);
  if (!DecodeConfig(in)) return Result::BadConfiguration;

  m_pFormatSupport = Allocate<PlotrixFormatSupport>(in, m_chipClass == ChipClass::Engine8Early);
  return m_pFormatSupport ? Result::Ok : Result::Failed;
}

void PlotrixLib::Destroy(PlotrixLib* handle) {
  if (!handle) return;
  // Holds copies of the callback and client, since the last release runs after the destructor has
  // ended the object's life.
  const auto release = [callback = handle->m_callbacks.release, client = handle->m_pClient](void* block) {
    const PlotrixFreeInput request{.block = block, .client = client};
    callback(&request);
  };

  // The format support is released without a destructor call, which only a trivial destructor
  // allows.
  static_assert(std::is_trivially_destructible_v<PlotrixFormatSupport>);
  if (handle->m_pFormatSupport) release(handle->m_pFormatSupport);
  handle->~PlotrixLib();
  release(handle);
}

}  // namespace zyl::plotrix
