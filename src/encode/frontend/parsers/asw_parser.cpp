/*
 * Serves client requests on processer objects: it creates them, finds them by handle, runs one
 * function on them and destroys them. Dispatch handles version, create and destroy itself and
 * passes the rest to Serve once the handle is found in m_processers, the table that owns the
 * objects. The outcome goes into the request's result field, while the returned Status tells
 * whether the request was one to dispatch at all. A processer must leave the idle state through
 * SetState, which builds its resources, before it can process a picture.
 */
#include "encode/frontend/parsers/asw_parser.h"

#include <algorithm>

#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using AswFunction = block_map::Function;
using AswState = block_map::State;

constexpr encoder_channel::ClientVersion kAswMinorVersion = {.minor = 2, .major = 1};
constexpr uint32_t kDraining = 2;  // the state that the parser keeps for a processer as for an encoder

template <typename T>
T* ClientPointer(uint64_t address) {
  // A zero address becomes a null pointer, which lets handlers test client fields that arrive as
  // integers.
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

block_map::Result AswResult(SarnParamResult result) { return static_cast<block_map::Result>(result); }

}  // namespace

Status SARNASWFunctionParser::Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) {
  if (!pJob) return Status::Fail;
  Request& request = *static_cast<Request*>(pJob);
  // These three cases come before the handle lookup, since the first two need no existing
  // processer and destroy takes its object out of the table itself.
  switch (AswFunction{request.function}) {
    case AswFunction::InterfaceVersion: {
      auto* pVersion = ClientPointer<uint32_t>(request.first.pointer);
      if (pVersion) *pVersion = block_map::kInterfaceVersion;
      request.result = pVersion ? Result::Ok : Result::InvalidArgument;
      return Status::Ok;
    }
    case AswFunction::Create: request.result = AddAswProcesserObject(device, request); return Status::Ok;
    case AswFunction::Destroy: request.result = RemoveAswProcesserObject(device, request.object); return Status::Ok;
    default: break;
  }
  // The range is tested before the handle, so an unknown function gives Unknown even when the
  // handle is bad as well. A number inside the range without a case in Serve also gives Unknown,
  // but with Status Ok.
  if (request.function < static_cast<uint32_t>(AswFunction::InterfaceVersion) ||
      request.function > static_cast<uint32_t>(AswFunction::Destroy)) {
    request.result = Result::Unknown;
    return Status::Fail;
  }
  // A handle that names none of this parser's processers is refused, a stale one too.
  SarnAswProcesser* pProcesser = m_processers.Find(request.object);
  request.result = pProcesser ? Serve(device, *pProcesser, request, surfaces) : Result::InvalidArgument;
  return Status::Ok;
}

SARNASWFunctionParser::Result SARNASWFunctionParser::Serve(Device& device, SarnAswProcesser& processer,
                                                           Request& request, std::span<Surface* const> surfaces) {
  const uint32_t id = request.first.parameter.id;
  const auto& pointers = request.rest.pointers;
  // Selector 1 asks about the declared range; every other value passes false.
  const bool declared = request.first.parameter.selector == 1;
  switch (AswFunction{request.function}) {
    case AswFunction::SetState: return SetState(device, processer, request.first.word);
    case AswFunction::GetParameter:
      return AswResult(processer.GetParameter(id, ClientPointer<SarnParameterValue>(pointers.second)));
    case AswFunction::SetParameter: return SetParameter(processer, request, surfaces);
    case AswFunction::GetLimits: {
      auto* pMaximum = ClientPointer<SarnParameterValue>(pointers.second);
      auto* pMinimum = ClientPointer<SarnParameterValue>(pointers.third);
      if (!pMaximum || !pMinimum) return Result::InvalidArgument;
      return AswResult(processer.GetParameterRangeMinMax(id, declared, *pMaximum, *pMinimum));
    }
    case AswFunction::GetValueList: {
      auto* pCount = ClientPointer<uint32_t>(pointers.second);
      auto* pValues = ClientPointer<SarnParameterValue>(pointers.third);
      // Both pointers are required, so the count cannot be queried with a null list.
      if (!pCount || !pValues) return Result::InvalidArgument;
      return AswResult(processer.GetParameterRangeValues(id, declared, *pCount, pValues));
    }
    case AswFunction::IsSupported: {
      auto* pSupported = ClientPointer<uint32_t>(pointers.second);
      if (!pSupported) return Result::InvalidArgument;
      *pSupported = processer.IsParameterSupported(id) ? 1 : 0;
      return Result::Ok;
    }
    case AswFunction::Preset: return AswResult(processer.ApplyPreset(request.first.word));
    case AswFunction::OutputFormat: {
      auto* pRegions = ClientPointer<SarnAswOutputBufferDescriptor>(request.first.pointer);
      if (!pRegions) return Result::InvalidArgument;
      return processer.GetAswFormat(pRegions, ClientPointer<uint32_t>(pointers.second)) == Status::Ok ? Result::Ok
                                                                                                      : Result::Failed;
    }
    case AswFunction::Process:
      // Processing is refused while idle or draining; only a successful SetState leads to the
      // state tested here.
      if (processer.GetState() != static_cast<uint32_t>(AswState::Processing)) return Result::NotAllowedNow;
      return processer.RunPicturePass(device) == Status::Ok ? Result::Ok : Result::Failed;
    default: return Result::Unknown;
  }
}

void SARNASWFunctionParser::Release(Device& device) {
  for (const auto& pProcesser : m_processers.TakeAll()) pProcesser->Release(device);
}

// Picks the level from the client's version: 0.0 gives 0, 3.0 gives 1 as does any other nonzero
// major with minor 0, and 1.2 gives 2. Other minors, such as 1.1, are refused; m_level then keeps
// its old value although the version fields are already overwritten.
SARNASWFunctionParser::Result SARNASWFunctionParser::ApplyVersionRule(encoder_channel::ClientVersion version) {
  m_clientMajor = version.major;
  m_clientMinor = version.minor;
  if (version.minor == 0) {
    m_level = version.major != 0 ? 1 : 0;
    return Result::Ok;
  }
  if (version.major != kAswMinorVersion.major || version.minor != kAswMinorVersion.minor) {
    return Result::IncompatibleVersion;
  }
  m_level = 2;
  return Result::Ok;
}

SARNASWFunctionParser::Result SARNASWFunctionParser::AddAswProcesserObject(Device& device, Request& request) {
  auto* pHandle = ClientPointer<uint64_t>(request.rest.pointers.second);
  if (!pHandle) return Result::InvalidArgument;
  *pHandle = 0;
  // The client's handle is already zero here, so a refused version, a failed allocation or a
  // failed initialization leaves it with a value that destroy rejects.
  ZYL_TRY(ApplyVersionRule(request.first.create.version));
  auto pProcesser = Make<SarnAswProcesser>();
  if (!pProcesser) return Result::OutOfMemory;
  if (pProcesser->Initialize(device, 0) != Status::Ok) return Result::Failed;
  *pHandle = ParserObjectTable<SarnAswProcesser>::HandleOf(pProcesser.get());
  if (!m_processers.Add(std::move(pProcesser))) ZYL_REPORT("Too many processer objects have been created.");
  return Result::Ok;
}

SARNASWFunctionParser::Result SARNASWFunctionParser::RemoveAswProcesserObject(Device& device, uint64_t handle) {
  if (handle == 0) return Result::InvalidArgument;
  std::unique_ptr<SarnAswProcesser> pProcesser = m_processers.Remove(handle);
  if (!pProcesser) return Result::InvalidArgument;  // a second destroy finds nothing to free
  // Release comes before the unique_ptr goes out of scope because it needs the device, which a
  // destructor is not given.
  pProcesser->Release(device);
  return Result::Ok;
}

SARNASWFunctionParser::Result SARNASWFunctionParser::SetState(Device& device, SarnAswProcesser& processer,
                                                              uint32_t requested) {
  const uint32_t current = processer.GetState();
  // Requests above 2 count as draining, so 7 is stored as 2.
  const uint32_t wanted = std::min(requested, kDraining);
  // Repeating the current state succeeds at once, without building or destroying resources a
  // second time.
  if (wanted == current) return Result::Ok;
  // Going idle drops the resources from either other state. Leaving idle builds them, and a move
  // between processing and draining keeps them.
  if (wanted == static_cast<uint32_t>(AswState::Idle)) {
    processer.DestroyResources(device);
  } else if (current == static_cast<uint32_t>(AswState::Idle)) {
    // An idle processer has built no resources for a drain to work on, so it must enter processing
    // first.
    if (wanted == kDraining) return Result::NotAllowedNow;
    // A failed build returns before the state is stored, so the processer stays idle.
    if (processer.BuildResources(device) != Status::Ok) return Result::Failed;
  }
  processer.SetState(wanted);
  return Result::Ok;
}

SARNASWFunctionParser::Result SARNASWFunctionParser::SetParameter(SarnAswProcesser& processer, Request& request,
                                                                  std::span<Surface* const> surfaces) {
  const uint32_t id = request.first.parameter.id;
  if (id >= block_map::parameter::kCount) return Result::InvalidArgument;
  SarnParameterValue value = request.rest.value;
  // With exactly one non-null surface in the call, its pointer replaces whatever value the client
  // sent. Otherwise a nonzero value is refused, so client bytes are not taken for a surface
  // pointer, and a zero goes on to clear the parameter after the report.
  if (value.type == SarnValueType::Surface) {
    // A surface reaches the processer only as the call's one resource; the client's own bytes may only clear it.
    if (surfaces.size() == 1 && surfaces[0]) {
      value.value = reinterpret_cast<uintptr_t>(surfaces[0]);
    } else {
      ZYL_REPORT("Invalid surface parameter passed through ZORN channel.");
      if (value.value != 0) return Result::InvalidArgument;
    }
  }
  return AswResult(processer.SetParameter(id, value));
}

}  // namespace zyl
