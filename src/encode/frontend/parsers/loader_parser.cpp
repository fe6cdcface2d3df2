#include "encode/frontend/parsers/loader_parser.h"

#include "core/device.h"
#include "core/resource_collector.h"
#include "platform/library.h"
#include "runtime/utility.h"
#include "zyl/encoder_channel.h"

namespace zyl {

using encoder_channel::LoaderRequest;
using encoder_channel::Result;

Status LoaderFunctionParser::Dispatch(Device& device, void* pJob, std::span<Surface* const>) {
  if (!pJob) return Status::Fail;
  LoaderRequest& request = *static_cast<LoaderRequest*>(pJob);
  if (request.function != encoder_channel::kLoaderCode) {
    request.result = Result::UnknownLoaderFunction;
    return Status::Fail;
  }
  if (!request.pAnswer) {
    request.result = Result::InvalidArgument;
    return Status::Ok;
  }
  const std::string& folder = device.GetResourceCollector().GetDriverDirectory();
  const auto pLibrary = Utility::LoadDynamicLibrary("cindral64.dll", folder);
  request.pAnswer->module = pLibrary ? reinterpret_cast<uintptr_t>(pLibrary->DetachModule()) : 0;
  request.result = pLibrary ? Result::Ok : Result::Failed;
  return Status::Ok;
}

}  // namespace zyl
