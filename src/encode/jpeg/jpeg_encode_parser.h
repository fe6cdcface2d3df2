// Serves the extension channel's JPEG encode requests.
#pragma once

#include <memory>
#include <vector>

#include "encode/function_parser.h"
#include "encode/jpeg/jpeg_encode_process.h"

namespace zyl {

// A request's outcome is in its status word. Dispatch itself fails only for a missing or unknown request.
class JPEGENCFunctionParser final : public FunctionParser {
 public:
  Status Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) override;
  void Release(Device& device) override;

 private:
  using Result = jpeg_encode::Result;
  using Processes = std::vector<std::unique_ptr<JPEGENCProcess>>;

  Result AddJpegencProcessObject(Device& device, uint64_t& reference);
  Result RemoveJpegencProcessObject(uint64_t reference);
  Result QueryCapabilities(const jpeg_encode::Request& request);
  Result JPEGENCJobSubmit(Device& device, const jpeg_encode::Request& request, std::span<Surface* const> surfaces);

  // The application's reference is only ever compared.
  Processes::iterator Find(uint64_t reference);

  Processes m_processes;
};

}  // namespace zyl
