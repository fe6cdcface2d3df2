// The parser of channel code 104: a client's processes on the enhancement engine, their sessions and jobs.
#pragma once

#include "encode/enhancement/tolm_process.h"
#include "encode/frontend/parsers/object_table.h"
#include "encode/function_parser.h"
#include "zyl/enhancement_jobs.h"

namespace zyl {

// Release must run before the parser goes: closing a process needs the device, and the destructor
// of a process records one that is still active.
class TOLMFunctionParser final : public FunctionParser {
 public:
  Status Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) override;
  void Release(Device& device) override;

  // Stays 0 until a handshake with a nonzero major version is accepted.
  uint32_t GetInterfaceLevel() const { return m_level; }

 private:
  using Request = enhancement_jobs::Request;
  using Result = enhancement_jobs::Result;

  Result AddTolmProcessObject(Device& device, const Request& request);
  Result RemoveTolmProcessObject(Device& device, uint64_t handle);
  Result TOLMJobSubmit(Device& device, TOLMProcess& process, const Request& request,
                       std::span<Surface* const> surfaces);
  static Result QueryJob(const TOLMProcess& process, uint64_t jobNumber);

  // Stored before the version is judged, so these also hold the numbers of a refused handshake.
  uint32_t m_clientMajor = 0;
  uint32_t m_clientMinor = 0;
  uint32_t m_level = 0;
  // Owns the processes; clients hold handles to them.
  ParserObjectTable<TOLMProcess> m_processes;
};

}  // namespace zyl
