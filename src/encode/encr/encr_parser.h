// The parser of channel code 105: the version handshake, two escapes to the kernel driver, and the sessions and jobs
// of the thin path to the older encode engine.
#pragma once

#include "encode/encr/encr_ring.h"
#include "encode/frontend/parsers/object_table.h"
#include "encode/function_parser.h"
#include "zyl/encr_ring.h"

namespace zyl {

class ENCRFunctionParser final : public FunctionParser {
 public:
  Status Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) override;
  // Closes the sessions that the client left open.
  void Release(Device& device) override;

 private:
  using Request = encr::Request;
  using Result = encr::Result;

  // A client's hold on one engine session.
  struct ENCRSession {
    bool active = false;
    std::unique_ptr<LANTHCommandRingENCR> pRing;
  };

  Result CheckVersion(const Request& request);
  Result WriteJobData(Device& device, const Request& request);
  Result ReadJobData(Device& device, const Request& request);
  Result OpenSession(Device& device, Request& request);
  Result CloseSession(Device& device, uint64_t handle);
  Result SubmitJob(Device& device, const Request& request, std::span<Surface* const> surfaces);
  static void Close(Device& device, ENCRSession& session, bool& closed);

  uint32_t m_clientMajor = 0;
  uint32_t m_clientMinor = 0;
  bool m_versionAccepted = false;
  ParserObjectTable<ENCRSession> m_sessions;
};

}  // namespace zyl
