#include "encode/frontend/parsers/h264_parser.h"

#include "encode/frontend/parsers/encoder_parser.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using encoder_channel::OutputCallback;
using h264_encode::Function;
using h264_encode::State;
namespace parameter = h264_encode::parameter;

constexpr uint32_t kNewestMajor = 17;
constexpr encoder_channel::ClientVersion kOnlyMinorVersion = {.minor = 2, .major = 17};

// The engine ring of each instance selector; others are refused.
bool ChooseInstance(uint32_t selector, uint32_t& instance) {
  if (selector > 3) return false;
  instance = selector <= 1 ? 0 : selector - 1;
  return true;
}

}  // namespace

Status SARNH264FunctionParser::Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) {
  if (!pJob) return Status::Fail;
  Request& request = *static_cast<Request*>(pJob);
  const auto function = Function{request.function};
  switch (function) {
    case Function::InterfaceVersion: {
      auto* pVersion = PointerAt<uint32_t>(request.first.pointer);
      if (pVersion) *pVersion = h264_encode::kInterfaceVersion;
      request.result = pVersion ? Result::Ok : Result::InvalidArgument;
      return Status::Ok;
    }
    case Function::Create: request.result = AddEncoderObject(device, request, false); return Status::Ok;
    case Function::CreateWithCallback: request.result = AddEncoderObject(device, request, true); return Status::Ok;
    case Function::Destroy: request.result = RemoveEncoderObject(device, request.object); return Status::Ok;
    case Function::SchedulerIds: request.result = zyl::GetSchedulerIds(device, request); return Status::Ok;
    default: break;
  }
  if (request.function < static_cast<uint32_t>(Function::InterfaceVersion) ||
      request.function > static_cast<uint32_t>(Function::CreateWithCallback)) {
    request.result = Result::Unknown;
    return Status::Fail;
  }
  // A handle that names none of this parser's encoders is refused, a stale one too.
  SarnH264Encoder* pEncoder = m_encoders.Find(request.object);
  request.result = pEncoder ? Serve(device, *pEncoder, request, surfaces) : Result::InvalidArgument;
  return Status::Ok;
}

SARNH264FunctionParser::Result SARNH264FunctionParser::Serve(Device& device, SarnH264Encoder& encoder, Request& request,
                                                             std::span<Surface* const> surfaces) {
  const uint32_t id = request.first.parameter.id;
  const auto& pointers = request.rest.pointers;
  switch (Function{request.function}) {
    case Function::SetState: return SetState(device, encoder, request.first.word);
    case Function::GetParameter: return encoder.GetParameter(id, PointerAt<SarnParameterValue>(pointers.second));
    case Function::SetParameter: return SetParameter(encoder, request, surfaces);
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
    case Function::GetSps:
    case Function::GetPps: {
      auto* pSize = PointerAt<uint32_t>(pointers.second);
      if (!pSize) return Result::InvalidArgument;
      void* pBuffer = PointerAt<void>(request.first.pointer);
      return Function{request.function} == Function::GetSps ? encoder.GetSPS(pBuffer, pSize)
                                                            : encoder.GetPPS(pBuffer, pSize);
    }
    case Function::Encode: return Encode(device, encoder, request);
    case Function::NextOutput: return encoder.GetNextOutput(device);
    case Function::SetVui: return encoder.SetVui(request.first.word, PointerAt<const void>(pointers.second));
    default: return Result::Unknown;
  }
}

void SARNH264FunctionParser::Release(Device& device) {
  for (const auto& pEncoder : m_encoders.TakeAll()) pEncoder->Release(device);
}

SARNH264FunctionParser::Result SARNH264FunctionParser::ApplyVersionRule(encoder_channel::ClientVersion version) {
  m_clientMajor = version.major;
  m_clientMinor = version.minor;
  if (version.minor == 0) {
    m_level = std::min<uint32_t>(version.major, kNewestMajor);
    return Result::Ok;
  }
  if (version.major != kOnlyMinorVersion.major || version.minor != kOnlyMinorVersion.minor) {
    return Result::IncompatibleVersion;
  }
  m_level = kNewestMajor + 1;
  return Result::Ok;
}

SARNH264FunctionParser::Result SARNH264FunctionParser::AddEncoderObject(Device& device, Request& request,
                                                                        bool withCallback) {
  auto* pHandle = PointerAt<uint64_t>(withCallback ? request.rest.pointers.third : request.rest.pointers.second);
  if (!pHandle) return Result::InvalidArgument;
  *pHandle = 0;
  ZYL_TRY(ApplyVersionRule(request.first.create.version));
  uint32_t instance = 0;
  if (!ChooseInstance(request.first.create.instance, instance)) return Result::Failed;

  auto pEncoder = Make<SarnH264Encoder>();
  if (!pEncoder) return Result::OutOfMemory;
  if (const auto* pCallback = withCallback ? PointerAt<const OutputCallback>(request.rest.pointers.second) : nullptr;
      pCallback && pCallback->callback) {
    pEncoder->SetOutputCallback({.pContext = PointerAt<void>(pCallback->context),
                                 .pFunction = reinterpret_cast<void (*)(void*)>(pCallback->callback)});
  }
  if (pEncoder->Initialize(device, instance) != Status::Ok) return Result::Failed;
  *pHandle = ParserObjectTable<SarnH264Encoder>::HandleOf(pEncoder.get());
  if (!m_encoders.Add(std::move(pEncoder))) ZYL_REPORT("Too many encoder objects have been created.");
  return Result::Ok;
}

SARNH264FunctionParser::Result SARNH264FunctionParser::RemoveEncoderObject(Device& device, uint64_t handle) {
  if (handle == 0) return Result::InvalidArgument;
  std::unique_ptr<SarnH264Encoder> pEncoder = m_encoders.Remove(handle);
  if (!pEncoder) return Result::InvalidArgument;  // a second destroy finds nothing to free
  pEncoder->Release(device);
  return Result::Ok;
}

SARNH264FunctionParser::Result SARNH264FunctionParser::SetState(Device& device, SarnH264Encoder& encoder,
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
      if (current == State::Idle && encoder.BuildPipeline(device) != Status::Ok) return Result::Failed;
      break;
    case State::Draining:
      if (current == State::Idle) return Result::NotAllowedNow;
      break;
  }
  encoder.SetState(wanted);
  return Result::Ok;
}

SARNH264FunctionParser::Result SARNH264FunctionParser::SetParameter(SarnH264Encoder& encoder, Request& request,
                                                                    std::span<Surface* const> surfaces) {
  SarnParameterValue value{};
  ZYL_TRY(TakeParameterValue(request, surfaces, value));
  return encoder.SetParameter(request.first.parameter.id, &value);
}

SARNH264FunctionParser::Result SARNH264FunctionParser::Encode(Device& device, SarnH264Encoder& encoder,
                                                              const Request& request) {
  auto* pTaskId = PointerAt<uint32_t>(request.first.pointer);
  if (!pTaskId) return Result::InvalidArgument;
  if (encoder.GetState() != State::Encoding) return Result::NotAllowedNow;
  uint32_t taskId = 0;
  const Result result = encoder.Encode(device, taskId);
  if (result == Result::Ok) *pTaskId = taskId;
  return result;
}

}  // namespace zyl
