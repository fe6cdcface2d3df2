#include "encode/encr/encr_parser.h"

#include <cstring>

#include "core/device.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using namespace encr;

template <typename T>
T* ClientPointer(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// Both escapes carry blocks of this size, the first word their size less the word itself.
constexpr size_t kEscapeBytes = 36;
constexpr uint32_t kEscapeSizeWord = 32;

using EscapeBlock = std::array<std::byte, kEscapeBytes>;

template <typename T>
void Put(EscapeBlock& block, size_t offset, T value) {
  std::memcpy(block.data() + offset, &value, sizeof value);
}

}  // namespace

Status ENCRFunctionParser::Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) {
  if (!pJob) return Status::Fail;
  Request& request = *static_cast<Request*>(pJob);
  switch (request.function) {
    case Function::Version: request.result = CheckVersion(request); break;
    case Function::WriteJobData: request.result = WriteJobData(device, request); break;
    case Function::ReadJobData: request.result = ReadJobData(device, request); break;
    case Function::OpenSession: request.result = OpenSession(device, request); break;
    case Function::CloseSession: request.result = CloseSession(device, request.first); break;
    case Function::SubmitJob: request.result = SubmitJob(device, request, surfaces); break;
    default: request.result = Result::Unknown; return Status::Fail;
  }
  return Status::Ok;
}

void ENCRFunctionParser::Release(Device& device) {
  for (const auto& pSession : m_sessions.TakeAll()) {
    bool closed = false;
    Close(device, *pSession, closed);
  }
}

// Only 1.0 is taken; a 1.1 client still learns the driver's version.
ENCRFunctionParser::Result ENCRFunctionParser::CheckVersion(const Request& request) {
  const auto* pVersion = ClientPointer<const ClientVersion>(request.first);
  auto* pAnswer = ClientPointer<uint32_t>(request.second);
  if (!pVersion || !pAnswer) return Result::InvalidArgument;
  if (pVersion->major == 0) return Result::VersionRefused;
  *pAnswer = kVersion;
  m_clientMajor = pVersion->major;
  m_clientMinor = pVersion->minor;
  if (pVersion->minor != 0) return Result::VersionRefused;
  m_versionAccepted = true;
  return Result::Ok;
}

ENCRFunctionParser::Result ENCRFunctionParser::WriteJobData(Device& device, const Request& request) {
  const auto* pData = ClientPointer<const encr::WriteJobData>(request.first);
  if (!pData || !pData->pValue) return Result::InvalidArgument;
  EscapeBlock input{}, output{};
  Put(input, 0, kEscapeSizeWord);
  Put(input, 4, pData->value);
  Put(input, 12, *pData->pValue);
  Put(input, 16, pData->last);
  Put(output, 0, kEscapeSizeWord);
  const uint32_t answer = device.Escape(EscapeCode::EncodeJobWrite, input, output, EscapeAccess::Hardware);
  return answer == kEscapeOk ? Result::Ok : Result::Failed;
}

ENCRFunctionParser::Result ENCRFunctionParser::ReadJobData(Device& device, const Request& request) {
  const auto* pValue = ClientPointer<const uint64_t>(request.first);
  const auto* pAnswer = ClientPointer<const ReadJobAnswer>(request.second);
  if (!pValue || !pAnswer) return Result::InvalidArgument;
  if (!pAnswer->pAnswer) return Result::Failed;
  EscapeBlock input{}, output{};
  Put(input, 0, kEscapeSizeWord);
  Put(input, 4, *pValue);
  Put(output, 0, kEscapeSizeWord);
  if (device.Escape(EscapeCode::EncodeJobRead, input, output, EscapeAccess::Hardware) != kEscapeOk) {
    return Result::Failed;
  }
  std::memcpy(pAnswer->pAnswer, output.data() + 4, sizeof(uint64_t));
  return Result::Ok;
}

ENCRFunctionParser::Result ENCRFunctionParser::OpenSession(Device& device, Request& request) {
  request.first = 0;
  auto pSession = Make<ENCRSession>();
  if (!pSession) return Result::Failed;
  if (LANTHCommandRingENCR::Create(device, pSession->pRing) != Status::Ok) return Result::Failed;
  if (pSession->pRing->SubmitSession(device, LANTHCommandRingENCR::Kind::Initialize) != Status::Ok) {
    pSession->pRing->Release(device);
    return Result::Failed;
  }
  pSession->active = true;
  request.first = ParserObjectTable<ENCRSession>::HandleOf(pSession.get());
  static_cast<void>(m_sessions.Add(std::move(pSession)));
  return Result::Ok;
}

ENCRFunctionParser::Result ENCRFunctionParser::CloseSession(Device& device, uint64_t handle) {
  const std::unique_ptr<ENCRSession> pSession = m_sessions.Remove(handle);
  // A second close, or a handle that this parser never gave, finds nothing.
  if (!pSession) return Result::InvalidArgument;
  bool closed = false;
  Close(device, *pSession, closed);
  return closed ? Result::Ok : Result::Failed;
}

// The close package may fail; the session is let go all the same.
void ENCRFunctionParser::Close(Device& device, ENCRSession& session, bool& closed) {
  session.active = false;
  if (!session.pRing) return;
  closed = session.pRing->SubmitSession(device, LANTHCommandRingENCR::Kind::Close) == Status::Ok;
  session.pRing->Release(device);
  session.pRing.reset();
}

ENCRFunctionParser::Result ENCRFunctionParser::SubmitJob(Device& device, const Request& request,
                                                         std::span<Surface* const> surfaces) {
  ENCRSession* pSession = m_sessions.Find(request.session);
  const auto count = static_cast<uint32_t>(request.first);
  const auto* pDescriptors = ClientPointer<const JobDescriptor>(request.second);
  if (!pSession || !pDescriptors || count == 0) return Result::InvalidArgument;

  LANTHCommandRingENCR::Job job;
  std::array<Surface**, 3> slots{&job.pOutput, &job.pFirstInput, &job.pSecondInput};
  size_t taken = 0;
  for (const JobDescriptor& descriptor : std::span(pDescriptors, count)) {
    switch (descriptor.kind) {
      case DescriptorKind::Parameters:
        if (!descriptor.pParameters) return Result::InvalidArgument;
        std::ranges::copy(descriptor.pParameters->words, job.parameters.begin());
        break;
      case DescriptorKind::Output:
      case DescriptorKind::FirstInput:
      case DescriptorKind::SecondInput:
        if (taken == surfaces.size()) return Result::InvalidArgument;
        *slots[static_cast<uint32_t>(descriptor.kind) - static_cast<uint32_t>(DescriptorKind::Output)] =
            surfaces[taken++];
        break;
      default: return Result::InvalidArgument;
    }
  }
  if (taken != surfaces.size()) return Result::InvalidArgument;
  if (!pSession->active || !pSession->pRing) return Result::Failed;
  return pSession->pRing->SubmitJob(device, job) == Status::Ok ? Result::Ok : Result::Failed;
}

}  // namespace zyl
