// The export with which a log viewer turns the driver's records into text.
#pragma once

#include <cstdint>

namespace zyl {

enum class TelemetryParseResult : uint32_t { Ok = 1, Refused = 2 };

// `Zyltelemetry_parser`. Refuses a malformed record, one that is no text, and a text that does not fit with its
// terminator.
using TelemetryParser = TelemetryParseResult(const void* record, uint32_t recordSize, char* text, uint32_t textSize);

}  // namespace zyl
