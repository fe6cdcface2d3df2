/*
 * Turns client requests into calls on TOLMProcess objects and writes the outcome into the request
 * itself. Dispatch answers the handshake, creation and destruction directly, and looks up the
 * named process before it reports capabilities, opens a session, submits a job or asks after one.
 * A client creates a process, opens its session and then submits jobs, because the package manager
 * refuses a job without an open session. Processes stay in the parser's table until the client
 * destroys them or Release empties it.
 */
#include "encode/enhancement/tolm_parser.h"

#include <algorithm>

#include "runtime/check.h"

namespace zyl {
namespace {

using namespace enhancement_jobs;

// A session 2000 wide is NotSupported to the package manager and so InvalidArgument to the client.
// Statuses without a case of their own, OutOfMemory among them, become Failed.
Result TolmResult(Status status) {
  switch (status) {
    case Status::Ok: return Result::Ok;
    case Status::Busy: return Result::Busy;
    case Status::NotSupported: return Result::InvalidArgument;
    default: return Result::Failed;
  }
}

}  // namespace

// The returned status is Fail for a null job or a code out of range. After that it is Ok even when
// the request was refused, so the caller must read request.result as well.
Status TOLMFunctionParser::Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) {
  if (!pJob) return Status::Fail;
  Request& request = *static_cast<Request*>(pJob);
  const auto code = static_cast<uint32_t>(request.function);
  // The last switch sends whatever it does not list to QueryJob, so a code past the range has to
  // stop here.
  if (code < static_cast<uint32_t>(Function::Handshake) || code > static_cast<uint32_t>(Function::QueryJob)) {
    request.result = Result::InvalidArgument;
    return Status::Fail;
  }
  switch (request.function) {
    case Function::Handshake:
      m_clientMajor = request.version.major;
      m_clientMinor = request.version.minor;
      // Version 1.0 gives level 1 and 0.0 gives level 0; 1.1 is refused and leaves the level as it
      // was.
      if (request.version.minor != 0) {
        request.result = Result::UnsupportedVersion;
      } else {
        m_level = request.version.major != 0 ? 1 : 0;
        request.result = Result::Ok;
      }
      return Status::Ok;
    case Function::CreateProcess: request.result = AddTolmProcessObject(device, request); return Status::Ok;
    case Function::DestroyProcess: request.result = RemoveTolmProcessObject(device, request.subject); return Status::Ok;
    default: break;
  }

  // The other functions name a process, which must be one of this parser's.
  TOLMProcess* pProcess = m_processes.Find(request.process);
  if (!pProcess) {
    request.result = Result::InvalidArgument;
    return Status::Ok;
  }
  switch (request.function) {
    case Function::QueryCapabilities:
      if (!request.pCapabilities) {
        request.result = Result::InvalidArgument;
        break;
      }
      *request.pCapabilities = kCapabilities;
      request.result = Result::Ok;
      break;
    case Function::OpenSession:
      request.result = TolmResult(TolmIBPackageManager::SubmitInitializeSession(
          *pProcess, device, request.session.width, request.session.height));
      break;
    case Function::SubmitJob: request.result = TOLMJobSubmit(device, *pProcess, request, surfaces); break;
    default: request.result = QueryJob(*pProcess, request.jobNumber); break;
  }
  return Status::Ok;
}

// The status of each close is dropped, so one failure does not keep the remaining processes from
// being closed.
void TOLMFunctionParser::Release(Device& device) {
  for (auto& pProcess : m_processes.TakeAll())
    static_cast<void>(TOLMProcess::DestroyTOLMProcess(device, std::move(pProcess)));
}

// The handle is made from the process pointer, so it is taken before the move into the table
// leaves that pointer null.
TOLMFunctionParser::Result TOLMFunctionParser::AddTolmProcessObject(Device& device, const Request& request) {
  if (!request.pProcess) return Result::InvalidArgument;
  std::unique_ptr<TOLMProcess> pProcess;
  ZYL_TRY(TolmResult(TolmIBPackageManager::Initialize(device, pProcess)));
  *request.pProcess = ParserObjectTable<TOLMProcess>::HandleOf(pProcess.get());
  if (!m_processes.Add(std::move(pProcess))) ZYL_REPORT("Too many process objects have been created.");
  return Result::Ok;
}

// The process leaves the table before it is closed, so its handle is dead whatever the close
// answers. Handle 0 is refused without a record; another unknown handle is recorded too.
TOLMFunctionParser::Result TOLMFunctionParser::RemoveTolmProcessObject(Device& device, uint64_t handle) {
  std::unique_ptr<TOLMProcess> pProcess = m_processes.Remove(handle);
  // A second destroy, or a foreign handle, finds nothing to free.
  if (!ZYL_CHECK(pProcess || handle == 0, "Could not find TOLM Process Object to remove.") || !pProcess) {
    return Result::InvalidArgument;
  }
  return TolmResult(TOLMProcess::DestroyTOLMProcess(device, std::move(pProcess)));
}

TOLMFunctionParser::Result TOLMFunctionParser::TOLMJobSubmit(Device& device, TOLMProcess& process,
                                                             const Request& request,
                                                             std::span<Surface* const> surfaces) {
  if (surfaces.empty() || std::ranges::count(surfaces, nullptr) != 0) return Result::InvalidArgument;
  // Surfaces go by position: input, second input, output. A list of two leaves the output null,
  // which SubmitProcessJob refuses.
  const auto surface = [&](size_t index) { return index < surfaces.size() ? surfaces[index] : nullptr; };
  const TolmJob job{
      .pInput = surface(0), .pSecondInput = surface(1), .pOutput = surface(2), .pJobNumber = request.job.pJobNumber};
  const Status status = TolmIBPackageManager::SubmitProcessJob(process, device, job);
  if (!ZYL_CHECK(status == Status::Ok)) return TolmResult(status);
  return Result::Ok;
}

// Job 0 never exists; a job is finished once the engine has written a number as large.
TOLMFunctionParser::Result TOLMFunctionParser::QueryJob(const TOLMProcess& process, uint64_t jobNumber) {
  if (!process.HasSession() || jobNumber == 0) return Result::Failed;
  // With 3 as the last completed number and 6 as the next one, job 3 is Ok, 4 and 5 are Busy, and
  // 6 is Failed.
  if (jobNumber <= process.GetLastCompletedJob()) return Result::Ok;
  if (jobNumber >= process.GetNextJobNumber()) return Result::Failed;
  return Result::Busy;
}

}  // namespace zyl
