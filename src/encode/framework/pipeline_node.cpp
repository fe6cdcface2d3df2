/*
 * Joins stage and operation into one site string, held in a local so its characters outlive the
 * ReportAssertion call.
 */
#include "encode/framework/pipeline_node.h"

#include <string>

#include "runtime/check.h"

namespace zyl {

void ReportFromStage(const char* stage, const char* operation, uint32_t line, const char* message) {
  const std::string site = std::string(stage) + "::" + operation;
  ReportAssertion({site.c_str(), __FILE__, line}, message);
}

}  // namespace zyl
