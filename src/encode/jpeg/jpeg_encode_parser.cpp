#include "encode/jpeg/jpeg_encode_parser.h"

#include <algorithm>

#include "core/device.h"
#include "core/surface/surface.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using namespace jpeg_encode;

constexpr size_t kExpectedProcesses = 64;
constexpr Capabilities kCapabilities{.reserved = 0, .maxWidth = 1920, .maxHeight = 1080, .maxFrameRate = 30};

uint64_t ReferenceOf(const std::unique_ptr<JPEGENCProcess>& pProcess) {
  return reinterpret_cast<uintptr_t>(pProcess.get());
}

Result ToResult(Status status) {
  switch (status) {
    case Status::Ok: return Result::Ok;
    case Status::Busy: return Result::SchedulerFailure;
    case Status::NotSupported: return Result::InvalidArgument;
    default: return Result::Failed;
  }
}

}  // namespace

Status JPEGENCFunctionParser::Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) {
  if (!pJob) return Status::Fail;
  Request& request = *static_cast<Request*>(pJob);
  switch (request.function) {
    case Function::Configure:
      request.status = request.version.major == 0 ? Result::Ok : Result::UnsupportedVersion;
      return Status::Ok;
    case Function::CreateProcess: request.status = AddJpegencProcessObject(device, request.subject); return Status::Ok;
    case Function::DestroyProcess: request.status = RemoveJpegencProcessObject(request.subject); return Status::Ok;
    case Function::QueryCapabilities: request.status = QueryCapabilities(request); return Status::Ok;
    case Function::Submit: request.status = JPEGENCJobSubmit(device, request, surfaces); return Status::Ok;
    case Function::QueryStatus:  // a job is over when its request returns
      request.status = request.process ? Result::Ok : Result::InvalidArgument;
      return Status::Ok;
  }
  request.status = Result::InvalidArgument;
  return Status::Fail;
}

void JPEGENCFunctionParser::Release(Device&) {
  for (const auto& pProcess : m_processes) pProcess->Release();
  m_processes.clear();
}

JPEGENCFunctionParser::Processes::iterator JPEGENCFunctionParser::Find(uint64_t reference) {
  return std::ranges::find(m_processes, reference, ReferenceOf);
}

Result JPEGENCFunctionParser::AddJpegencProcessObject(Device& device, uint64_t& reference) {
  CmdBuf* pCmdBuf = device.GetCmdBuf(Engine::JpegEncode);
  auto pProcess = pCmdBuf ? Make<JPEGENCProcess>(*pCmdBuf) : nullptr;
  if (!pProcess) return Result::Failed;
  ZYL_TRY(ToResult(pProcess->Initialize()));

  ZYL_CHECK(m_processes.size() < kExpectedProcesses, "Too many process objects have been created.");
  reference = ReferenceOf(m_processes.emplace_back(std::move(pProcess)));
  return Result::Ok;
}

Result JPEGENCFunctionParser::RemoveJpegencProcessObject(uint64_t reference) {
  if (reference == 0) return Result::InvalidArgument;
  const auto process = Find(reference);
  if (ZYL_CHECK(process != m_processes.end(), "Could not find JPEGENC Process Object to remove.")) {
    (*process)->Release();
    m_processes.erase(process);
  }
  return Result::Ok;
}

Result JPEGENCFunctionParser::QueryCapabilities(const Request& request) {
  if (!request.process || !request.pCapabilities) return Result::InvalidArgument;
  *request.pCapabilities = kCapabilities;
  return Result::Ok;
}

Result JPEGENCFunctionParser::JPEGENCJobSubmit(Device& device, const Request& request,
                                               std::span<Surface* const> surfaces) {
  const auto process = Find(request.process);
  if (process == m_processes.end() || surfaces.size() < kSurfaceCount) return Result::InvalidArgument;
  const JPEGENCProcess::JobSurfaces job = surfaces.first<kSurfaceCount>();
  if (!std::ranges::all_of(job, [](const Surface* pSurface) { return pSurface && pSurface->GetPlane(); })) {
    return Result::InvalidArgument;
  }

  const Status status = (*process)->JobSubmit(device, request.job, job);
  ZYL_CHECK(status == Status::Ok, "Failed to call JPEGENCProcess::JobSubmit");
  return ToResult(status);
}

}  // namespace zyl
