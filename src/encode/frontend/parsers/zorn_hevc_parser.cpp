/*
 * Each job arrives as one request record that carries a function number, its arguments and the
 * field for the answer. Dispatch settles the version query, creation and destruction itself; other
 * accepted functions look up their encoder in m_encoders by handle and pass through Serve, which
 * makes the encoder call and translates its result. The table owns the encoders, so they leave it
 * before they are released with the device. The compatibility level belongs to the parser and not
 * to an encoder: the latest accepted creation sets it.
 */
#include "encode/frontend/parsers/zorn_hevc_parser.h"

#include <algorithm>

#include "runtime/check.h"

namespace zyl {
// Apart from the names of the other parsers of the folder.
namespace zorn_parser {

constexpr uint32_t kNewestMajor = 4;
// The one version with a non-zero minor number that is accepted. It ranks above plain major 4 and
// gives level 5.
constexpr encoder_channel::ClientVersion kOnlyMinorVersion = {.minor = 7, .major = 4};

// Requests carry client addresses as 64-bit integers. Zero becomes a null pointer, which is what
// the callers test for.
template <typename T>
T* ArgumentAt(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// The number passes through unchanged, so both result enumerations have to keep the same
// numbering.
zorn_hevc::Result FromEncoder(HevcEncEncoder::Result result) {
  return zorn_hevc::Result{static_cast<uint32_t>(result)};
}

}  // namespace zorn_parser

// The returned Status says whether the job could be processed at all, while request.result carries
// the outcome for the client. A refused argument is therefore still Status::Ok.
Status ZornHEVCFunctionParser::Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) {
  if (!pJob) return Status::Fail;
  Request& request = *static_cast<Request*>(pJob);
  switch (zorn_hevc::Function{request.function}) {
    case zorn_hevc::Function::InterfaceVersion: {
      auto* pVersion = zorn_parser::ArgumentAt<uint32_t>(request.first.pointer);
      if (pVersion) *pVersion = zorn_hevc::kInterfaceVersion;
      request.result = pVersion ? Result::Ok : Result::InvalidArgument;
      return Status::Ok;
    }
    case zorn_hevc::Function::Create: request.result = AddEncoderObject(device, request); return Status::Ok;
    case zorn_hevc::Function::Destroy: request.result = RemoveEncoderObject(device, request.object); return Status::Ok;
    default: break;
  }
  // Numbers outside the range fail the whole job. A number inside it that has no case goes on to
  // Serve, whose default answers Unknown with Status::Ok, provided that the handle is valid.
  if (request.function < static_cast<uint32_t>(zorn_hevc::Function::InterfaceVersion) ||
      request.function > static_cast<uint32_t>(zorn_hevc::Function::Destroy)) {
    request.result = Result::Unknown;
    return Status::Fail;
  }
  // A handle that names none of this parser's encoders is refused, a stale one too.
  HevcEncEncoder* pEncoder = m_encoders.Find(request.object);
  request.result = pEncoder ? Serve(device, *pEncoder, request, surfaces) : Result::InvalidArgument;
  return Status::Ok;
}

ZornHEVCFunctionParser::Result ZornHEVCFunctionParser::Serve(Device& device, HevcEncEncoder& encoder, Request& request,
                                                             std::span<Surface* const> surfaces) {
  // Read before the function is known, but used only by the parameter functions; the others take
  // the first argument as a word or an address.
  const uint32_t id = request.first.parameter.id;
  const auto& pointers = request.rest.pointers;
  switch (zorn_hevc::Function{request.function}) {
    case zorn_hevc::Function::SetState: return zorn_parser::FromEncoder(encoder.SetState(device, request.first.word));
    case zorn_hevc::Function::GetParameter:
      return zorn_parser::FromEncoder(
          encoder.GetParameter(id, zorn_parser::ArgumentAt<SarnParameterValue>(pointers.second)));
    case zorn_hevc::Function::SetParameter: return SetParameter(encoder, request, surfaces);
    case zorn_hevc::Function::GetLimits: {
      auto* pMaximum = zorn_parser::ArgumentAt<SarnParameterValue>(pointers.second);
      auto* pMinimum = zorn_parser::ArgumentAt<SarnParameterValue>(pointers.third);
      // Both limits are required. The second address receives the maximum and the third the
      // minimum.
      if (!pMaximum || !pMinimum) return Result::InvalidArgument;
      return zorn_parser::FromEncoder(
          encoder.GetParameterRangeMinMax(id, request.first.parameter.selector == 1, *pMaximum, *pMinimum));
    }
    case zorn_hevc::Function::GetValueList: {
      auto* pCount = zorn_parser::ArgumentAt<uint32_t>(pointers.second);
      // Only the count is required here; a null list address is passed on for the encoder to
      // answer.
      if (!pCount) return Result::InvalidArgument;
      return zorn_parser::FromEncoder(
          encoder.GetParameterRangeValues(id, request.first.parameter.selector == 1, *pCount,
                                          zorn_parser::ArgumentAt<SarnParameterValue>(pointers.third)));
    }
    case zorn_hevc::Function::IsSupported: {
      auto* pSupported = zorn_parser::ArgumentAt<uint32_t>(pointers.second);
      // The answer goes into the client's word, so an unsupported parameter still gives
      // Result::Ok.
      if (!pSupported) return Result::InvalidArgument;
      *pSupported = encoder.IsParameterSupported(id) ? 1 : 0;
      return Result::Ok;
    }
    case zorn_hevc::Function::Preset:
      return zorn_parser::FromEncoder(encoder.ApplySpeedQualityPreset(request.first.word));
    case zorn_hevc::Function::Reserved: return Result::Failed;
    case zorn_hevc::Function::GetVps:
    case zorn_hevc::Function::GetSps:
    case zorn_hevc::Function::GetPps: {
      auto* pSize = zorn_parser::ArgumentAt<uint32_t>(request.first.pointer);
      if (!pSize) return Result::InvalidArgument;
      // The three header functions share one argument layout, the size behind the first address
      // and the buffer behind the second. The last branch can only be GetPps, because the case
      // labels admit nothing else.
      const auto header =
          zorn_hevc::Function{request.function} == zorn_hevc::Function::GetVps   ? HevcEncEncoder::Header::Vps
          : zorn_hevc::Function{request.function} == zorn_hevc::Function::GetSps ? HevcEncEncoder::Header::Sps
                                                                                 : HevcEncEncoder::Header::Pps;
      return zorn_parser::FromEncoder(encoder.GetHeader(header, zorn_parser::ArgumentAt<void>(pointers.second), pSize));
    }
    case zorn_hevc::Function::Encode: {
      auto* pTaskId = zorn_parser::ArgumentAt<uint32_t>(request.first.pointer);
      // The state is tested before the address, so an encoder outside state 1 answers
      // NotAllowedNow even when the task address is null.
      if (encoder.GetState() != 1) return Result::NotAllowedNow;
      if (!pTaskId) return Result::InvalidArgument;
      return zorn_parser::FromEncoder(encoder.Encode(device, pTaskId));
    }
    case zorn_hevc::Function::NextOutput: return zorn_parser::FromEncoder(encoder.GetNextOutput(device));
    default: return Result::Unknown;
  }
}

void ZornHEVCFunctionParser::Release(Device& device) {
  for (const auto& pEncoder : m_encoders.TakeAll()) pEncoder->Release(device);
}

ZornHEVCFunctionParser::Result ZornHEVCFunctionParser::AddEncoderObject(Device& device, Request& request) {
  auto* pHandle = zorn_parser::ArgumentAt<uint64_t>(request.rest.pointers.second);
  // Without a place for the handle nothing is created. The handle is then zeroed before any later
  // step can fail, so a failed creation leaves 0, which RemoveEncoderObject refuses.
  if (!pHandle) return Result::InvalidArgument;
  *pHandle = 0;
  const encoder_channel::ClientVersion version = request.first.create.version;
  m_clientMajor = version.major;
  m_clientMinor = version.minor;
  // A plain major version is capped: 3.0 gives level 3 and 7.0 gives level 4. Version 4.7 gives
  // level 5, and another minor such as 4.1 is refused with m_level left as it was.
  if (version.minor == 0) {
    m_level = std::min<uint32_t>(version.major, zorn_parser::kNewestMajor);
  } else if (version.major == zorn_parser::kOnlyMinorVersion.major &&
             version.minor == zorn_parser::kOnlyMinorVersion.minor) {
    m_level = zorn_parser::kNewestMajor + 1;
  } else {
    return Result::IncompatibleVersion;
  }
  std::unique_ptr<HevcEncEncoder> pEncoder = HevcEncEncoder::Create(device, request.first.create.instance);
  if (!pEncoder) return Result::Failed;
  *pHandle = ParserObjectTable<HevcEncEncoder>::HandleOf(pEncoder.get());
  // The handle has to be taken before this move, which leaves pEncoder empty.
  if (!m_encoders.Add(std::move(pEncoder))) {
    ReportAssertion({"ZornHEVCFunctionParser::AddEncoderObject", __FILE__, __LINE__},
                    "Too many encoder objects have been created.");
  }
  return Result::Ok;
}

ZornHEVCFunctionParser::Result ZornHEVCFunctionParser::RemoveEncoderObject(Device& device, uint64_t handle) {
  // Zero is refused quietly, whereas a non-zero handle that is not in the table is also reported.
  if (handle == 0) return Result::InvalidArgument;
  // Ownership moves to this local, so the encoder lives through its Release below and is freed on
  // return.
  std::unique_ptr<HevcEncEncoder> pEncoder = m_encoders.Remove(handle);
  // A second destroy finds nothing to free.
  if (!pEncoder) {
    ReportAssertion({"ZornHEVCFunctionParser::RemoveEncoderObject", __FILE__, __LINE__});
    return Result::InvalidArgument;
  }
  pEncoder->Release(device);
  return Result::Ok;
}

ZornHEVCFunctionParser::Result ZornHEVCFunctionParser::SetParameter(HevcEncEncoder& encoder, Request& request,
                                                                    std::span<Surface* const> surfaces) {
  // Works on a copy: the surface pointer that replaces the value below does not show up in the
  // client's request.
  SarnParameterValue value = request.rest.value;
  if (value.type == SarnValueType::Surface) {
    // A surface reaches the encoder only as the call's one resource.
    if (surfaces.size() != 1 || !surfaces[0]) {
      ReportAssertion({"ZornHEVCFunctionParser::SetParameter", __FILE__, __LINE__},
                      "Invalid surface parameter passed through ZORN channel.");
      return Result::InvalidArgument;
    }
    value.value = reinterpret_cast<uintptr_t>(surfaces[0]);
  }
  return zorn_parser::FromEncoder(encoder.SetParameter(request.first.parameter.id, &value));
}

}  // namespace zyl
