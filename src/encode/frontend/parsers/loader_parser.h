// The parser of channel code 1: it loads the companion encoder library and hands its module to the client.
#pragma once

#include "encode/function_parser.h"

namespace zyl {

class LoaderFunctionParser final : public FunctionParser {
 public:
  Status Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) override;
  void Release(Device&) override {}  // it holds nothing: the client owns the module
};

}  // namespace zyl
