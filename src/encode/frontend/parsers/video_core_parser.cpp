#include "encode/frontend/parsers/video_core_parser.h"

#include <algorithm>

#include "encode/frontend/parsers/encoder_parser.h"
#include "encode/frontend/parsers/h264_parser.h"
#include "encode/frontend/parsers/hevc_parser.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {

template <typename Codec>
Status SarnVideoCoreParser<Codec>::Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) {
  if (!pJob) return Status::Fail;
  Request& request = *static_cast<Request*>(pJob);
  switch (Function{request.function}) {
    case Function::InterfaceVersion: {
      auto* pVersion = PointerAt<uint32_t>(request.first.pointer);
      if (pVersion) *pVersion = Codec::kInterfaceVersion;
      request.result = pVersion ? Result::Ok : Result::InvalidArgument;
      return Status::Ok;
    }
    case Function::Create: request.result = AddEncoderObject(device, request, false); return Status::Ok;
    case Function::CreateWithCallback: request.result = AddEncoderObject(device, request, true); return Status::Ok;
    case Function::Destroy: request.result = RemoveEncoderObject(device, request.object); return Status::Ok;
    case Function::SchedulerIds: request.result = GetSchedulerIds(device, request); return Status::Ok;
    default: break;
  }
  if (request.function < static_cast<uint32_t>(Function::InterfaceVersion) ||
      request.function > static_cast<uint32_t>(Function::CreateWithCallback)) {
    request.result = Result::Unknown;
    return Status::Fail;
  }
  // A handle that names none of this parser's encoders is refused, a stale one too.
  Encoder* pEncoder = m_encoders.Find(request.object);
  request.result = pEncoder ? Serve(device, *pEncoder, request, surfaces) : Result::InvalidArgument;
  return Status::Ok;
}

template <typename Codec>
typename SarnVideoCoreParser<Codec>::Result SarnVideoCoreParser<Codec>::Serve(Device& device, Encoder& encoder,
                                                                              Request& request,
                                                                              std::span<Surface* const> surfaces) {
  const uint32_t id = request.first.parameter.id;
  const auto& pointers = request.rest.pointers;
  switch (Function{request.function}) {
    case Function::SetState: return SetState(device, encoder, request.first.word);
    case Function::GetParameter: return encoder.GetParameter(id, PointerAt<SarnParameterValue>(pointers.second));
    case Function::SetParameter: {
      SarnParameterValue value{};
      ZYL_TRY(TakeParameterValue(request, surfaces, value));
      return encoder.SetParameter(id, &value);
    }
    case Function::GetLimits:
      return encoder.GetParameterRangeMinMax(id, request.first.parameter.selector == 1,
                                             PointerAt<SarnParameterValue>(pointers.second),
                                             PointerAt<SarnParameterValue>(pointers.third));
    case Function::GetValueList:
      return encoder.GetParameterRangeValues(id, request.first.parameter.selector == 1,
                                             PointerAt<uint32_t>(pointers.second),
                                             PointerAt<SarnParameterValue>(pointers.third));
    case Function::IsSupported: {
      auto* pSupported = PointerAt<uint32_t>(pointers.second);
      if (!pSupported) return Result::InvalidArgument;
      *pSupported = encoder.IsParameterSupported(id) ? 1 : 0;
      return Result::Ok;
    }
    case Function::Preset:
      if (encoder.GetState() != State::Idle) return Result::NotAllowedNow;
      return encoder.ApplySpeedQualityPreset(request.first.word);
    case Function::Reserved: return Result::Failed;
    case Function::Encode: return Encode(device, encoder, request);
    case Function::NextOutput: return encoder.GetNextOutput(device);
    case Function::SetVui: return encoder.SetVui(request.first.word, PointerAt<const void>(pointers.second));
    default: return Codec::ServeHeaders(device, encoder, request);
  }
}

template <typename Codec>
void SarnVideoCoreParser<Codec>::Release(Device& device) {
  for (const auto& pEncoder : m_encoders.TakeAll()) pEncoder->Release(device);
}

template <typename Codec>
typename SarnVideoCoreParser<Codec>::Result SarnVideoCoreParser<Codec>::ApplyVersionRule(
    encoder_channel::ClientVersion version) {
  m_clientMajor = version.major;
  m_clientMinor = version.minor;
  return Codec::CompatibilityLevel(version, m_level) ? Result::Ok : Result::IncompatibleVersion;
}

template <typename Codec>
typename SarnVideoCoreParser<Codec>::Result SarnVideoCoreParser<Codec>::AddEncoderObject(Device& device,
                                                                                         Request& request,
                                                                                         bool withCallback) {
  auto* pHandle = PointerAt<uint64_t>(withCallback ? request.rest.pointers.third : request.rest.pointers.second);
  if (!pHandle) return Result::InvalidArgument;
  *pHandle = 0;
  ZYL_TRY(ApplyVersionRule(request.first.create.version));
  uint32_t instance = 0;
  if (!Codec::ChooseInstance(request.first.create.instance, instance)) return Result::Failed;

  auto pEncoder = Make<Encoder>();
  if (!pEncoder) return Result::OutOfMemory;
  using encoder_channel::OutputCallback;
  if (const auto* pCallback = withCallback ? PointerAt<const OutputCallback>(request.rest.pointers.second) : nullptr;
      pCallback && pCallback->callback) {
    pEncoder->SetOutputCallback({.pContext = PointerAt<void>(pCallback->context),
                                 .pFunction = reinterpret_cast<void (*)(void*)>(pCallback->callback)});
  }
  if (pEncoder->Initialize(device, instance) != Status::Ok) return Result::Failed;
  *pHandle = ParserObjectTable<Encoder>::HandleOf(pEncoder.get());
  if (!m_encoders.Add(std::move(pEncoder))) ZYL_REPORT("Too many encoder objects have been created.");
  return Result::Ok;
}

template <typename Codec>
typename SarnVideoCoreParser<Codec>::Result SarnVideoCoreParser<Codec>::RemoveEncoderObject(Device& device,
                                                                                            uint64_t handle) {
  if (handle == 0) return Result::InvalidArgument;
  std::unique_ptr<Encoder> pEncoder = m_encoders.Remove(handle);
  if (!pEncoder) return Result::InvalidArgument;  // a second destroy finds nothing to free
  pEncoder->Release(device);
  return Result::Ok;
}

template <typename Codec>
typename SarnVideoCoreParser<Codec>::Result SarnVideoCoreParser<Codec>::SetState(Device& device, Encoder& encoder,
                                                                                 uint32_t requested) {
  const auto current = encoder.GetState();
  const auto wanted = State{std::min<uint32_t>(requested, 2)};
  if (wanted == current) return Result::Ok;
  switch (wanted) {
    case State::Idle:
      encoder.DestroyPipeline(device);
      encoder.InvalidateOutputValues();
      break;
    case State::Encoding:
      if (current == State::Idle && Codec::BuildPipeline(device, encoder) != Status::Ok) return Result::Failed;
      break;
    case State::Draining:
      if (current == State::Idle) return Result::NotAllowedNow;
      break;
  }
  encoder.SetState(wanted);
  return Result::Ok;
}

template <typename Codec>
typename SarnVideoCoreParser<Codec>::Result SarnVideoCoreParser<Codec>::Encode(Device& device, Encoder& encoder,
                                                                               const Request& request) {
  auto* pTaskId = PointerAt<uint32_t>(request.first.pointer);
  if (!pTaskId) return Result::InvalidArgument;
  if (encoder.GetState() != State::Encoding) return Result::NotAllowedNow;
  uint32_t taskId = 0;
  const Result result = encoder.Encode(device, taskId);
  if (result == Result::Ok) *pTaskId = taskId;
  return result;
}

template class SarnVideoCoreParser<SarnH264ParserCodec>;
template class SarnVideoCoreParser<SarnHevcParserCodec>;

}  // namespace zyl
