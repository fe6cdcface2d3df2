#include "encode/frontend/parsers/hevc_parser.h"

#include "encode/frontend/parsers/encoder_parser.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using encoder_channel::OutputCallback;
using HevcFunction = hevc_encode::Function;
using HevcState = hevc_encode::State;

constexpr uint32_t kNewestHevcMajor = 16;

// The engine instance of each selector; others are refused.
bool ChooseHevcInstance(uint32_t selector, uint32_t& instance) {
  if (selector > 5) return false;
  instance = selector <= 1 ? 0 : selector - 1;
  return true;
}

}  // namespace

Status SARNHEVCFunctionParser::Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) {
  if (!pJob) return Status::Fail;
  Request& request = *static_cast<Request*>(pJob);
  switch (HevcFunction{request.function}) {
    case HevcFunction::InterfaceVersion: {
      auto* pVersion = PointerAt<uint32_t>(request.first.pointer);
      if (pVersion) *pVersion = hevc_encode::kInterfaceVersion;
      request.result = pVersion ? Result::Ok : Result::InvalidArgument;
      return Status::Ok;
    }
    case HevcFunction::Create: request.result = AddEncoderObject(device, request, false); return Status::Ok;
    case HevcFunction::CreateWithCallback: request.result = AddEncoderObject(device, request, true); return Status::Ok;
    case HevcFunction::Destroy: request.result = RemoveEncoderObject(device, request.object); return Status::Ok;
    case HevcFunction::SchedulerIds: request.result = GetSchedulerIds(device, request); return Status::Ok;
    default: break;
  }
  if (request.function < static_cast<uint32_t>(HevcFunction::InterfaceVersion) ||
      request.function > static_cast<uint32_t>(HevcFunction::CreateWithCallback)) {
    request.result = Result::Unknown;
    return Status::Fail;
  }
  // A handle that names none of this parser's encoders is refused, a stale one too.
  SarnHevcEncoder* pEncoder = m_encoders.Find(request.object);
  request.result = pEncoder ? Serve(device, *pEncoder, request, surfaces) : Result::InvalidArgument;
  return Status::Ok;
}

SARNHEVCFunctionParser::Result SARNHEVCFunctionParser::Serve(Device& device, SarnHevcEncoder& encoder, Request& request,
                                                             std::span<Surface* const> surfaces) {
  const uint32_t id = request.first.parameter.id;
  const auto& pointers = request.rest.pointers;
  switch (HevcFunction{request.function}) {
    case HevcFunction::SetState: return SetState(device, encoder, request.first.word);
    case HevcFunction::GetParameter: return encoder.GetParameter(id, PointerAt<SarnParameterValue>(pointers.second));
    case HevcFunction::SetParameter: {
      SarnParameterValue value{};
      ZYL_TRY(TakeParameterValue(request, surfaces, value));
      return encoder.SetParameter(id, &value);
    }
    case HevcFunction::GetLimits:
      return encoder.GetParameterRangeMinMax(id, request.first.parameter.selector == 1,
                                             PointerAt<SarnParameterValue>(pointers.second),
                                             PointerAt<SarnParameterValue>(pointers.third));
    case HevcFunction::GetValueList:
      return encoder.GetParameterRangeValues(id, request.first.parameter.selector == 1,
                                             PointerAt<uint32_t>(pointers.second),
                                             PointerAt<SarnParameterValue>(pointers.third));
    case HevcFunction::IsSupported: {
      auto* pSupported = PointerAt<uint32_t>(pointers.second);
      if (!pSupported) return Result::InvalidArgument;
      *pSupported = encoder.IsParameterSupported(id) ? 1 : 0;
      return Result::Ok;
    }
    case HevcFunction::Preset:
      if (encoder.GetState() != HevcState::Idle) return Result::NotAllowedNow;
      return encoder.ApplySpeedQualityPreset(request.first.word);
    case HevcFunction::Reserved: return Result::Failed;
    case HevcFunction::GetVps:
    case HevcFunction::GetSps:
    case HevcFunction::GetPps: {
      auto* pSize = PointerAt<uint32_t>(pointers.second);
      if (!pSize) return Result::InvalidArgument;
      void* pBuffer = PointerAt<void>(request.first.pointer);
      switch (HevcFunction{request.function}) {
        case HevcFunction::GetVps: return encoder.GetVPS(pBuffer, pSize);
        case HevcFunction::GetSps: return encoder.GetSPS(pBuffer, pSize);
        default: return encoder.GetPPS(device, pBuffer, pSize);
      }
    }
    case HevcFunction::Encode: return Encode(device, encoder, request);
    case HevcFunction::NextOutput: return encoder.GetNextOutput(device);
    case HevcFunction::SetVui: return encoder.SetVui(request.first.word, PointerAt<const void>(pointers.second));
    case HevcFunction::SetSei:
      return encoder.SetSei(request.first.word, PointerAt<const void>(pointers.second),
                            static_cast<uint32_t>(pointers.third));
    default: return Result::Unknown;
  }
}

void SARNHEVCFunctionParser::Release(Device& device) {
  for (const auto& pEncoder : m_encoders.TakeAll()) pEncoder->Release(device);
}

SARNHEVCFunctionParser::Result SARNHEVCFunctionParser::ApplyVersionRule(encoder_channel::ClientVersion version) {
  m_clientMajor = version.major;
  m_clientMinor = version.minor;
  if (version.minor != 0) return Result::IncompatibleVersion;
  m_level = std::min<uint32_t>(version.major, kNewestHevcMajor);
  return Result::Ok;
}

SARNHEVCFunctionParser::Result SARNHEVCFunctionParser::AddEncoderObject(Device& device, Request& request,
                                                                        bool withCallback) {
  auto* pHandle = PointerAt<uint64_t>(withCallback ? request.rest.pointers.third : request.rest.pointers.second);
  if (!pHandle) return Result::InvalidArgument;
  *pHandle = 0;
  ZYL_TRY(ApplyVersionRule(request.first.create.version));
  uint32_t instance = 0;
  if (!ChooseHevcInstance(request.first.create.instance, instance)) return Result::Failed;

  auto pEncoder = Make<SarnHevcEncoder>();
  if (!pEncoder) return Result::OutOfMemory;
  if (const auto* pCallback = withCallback ? PointerAt<const OutputCallback>(request.rest.pointers.second) : nullptr;
      pCallback && pCallback->callback) {
    pEncoder->SetOutputCallback({.pContext = PointerAt<void>(pCallback->context),
                                 .pFunction = reinterpret_cast<void (*)(void*)>(pCallback->callback)});
  }
  if (pEncoder->Initialize(device, instance) != Status::Ok) return Result::Failed;
  *pHandle = ParserObjectTable<SarnHevcEncoder>::HandleOf(pEncoder.get());
  if (!m_encoders.Add(std::move(pEncoder))) ZYL_REPORT("Too many encoder objects have been created.");
  return Result::Ok;
}

SARNHEVCFunctionParser::Result SARNHEVCFunctionParser::RemoveEncoderObject(Device& device, uint64_t handle) {
  if (handle == 0) return Result::InvalidArgument;
  std::unique_ptr<SarnHevcEncoder> pEncoder = m_encoders.Remove(handle);
  if (!pEncoder) return Result::InvalidArgument;  // a second destroy finds nothing to free
  pEncoder->Release(device);
  return Result::Ok;
}

SARNHEVCFunctionParser::Result SARNHEVCFunctionParser::SetState(Device& device, SarnHevcEncoder& encoder,
                                                                uint32_t requested) {
  const auto current = encoder.GetState();
  const auto wanted = HevcState{std::min<uint32_t>(requested, 2)};
  if (wanted == current) return Result::Ok;
  switch (wanted) {
    case HevcState::Idle:
      encoder.DestroyPipeline(device);
      encoder.InvalidateOutputValues();
      break;
    case HevcState::Encoding:
      if (current == HevcState::Idle) {
        // The engine's clocks are raised before the pipeline's first work reaches it.
        encoder.RequireThroughput(device);
        if (encoder.BuildPipeline(device) != Status::Ok) return Result::Failed;
      }
      break;
    case HevcState::Draining:
      if (current == HevcState::Idle) return Result::NotAllowedNow;
      break;
  }
  encoder.SetState(wanted);
  return Result::Ok;
}

SARNHEVCFunctionParser::Result SARNHEVCFunctionParser::Encode(Device& device, SarnHevcEncoder& encoder,
                                                              const Request& request) {
  auto* pTaskId = PointerAt<uint32_t>(request.first.pointer);
  if (!pTaskId) return Result::InvalidArgument;
  if (encoder.GetState() != HevcState::Encoding) return Result::NotAllowedNow;
  uint32_t taskId = 0;
  const Result result = encoder.Encode(device, taskId);
  if (result == Result::Ok) *pTaskId = taskId;
  return result;
}

}  // namespace zyl
