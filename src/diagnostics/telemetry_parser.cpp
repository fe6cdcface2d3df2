/*
 * Turns one binary telemetry record into a zero-terminated string in the caller's buffer, and
 * refuses the record when a pointer is null, the header is not accepted, the id is not the text
 * id, or the sizes do not fit.
 */
#include "zyl/telemetry_parser.h"

#include <algorithm>

#include "runtime/bytes.h"
#include "zyl/export.h"
#include "zyl/log_device.h"

ZYL_EXPORT zyl::TelemetryParser Zyltelemetry_parser;

zyl::TelemetryParseResult Zyltelemetry_parser(const void* record, uint32_t recordSize, char* text, uint32_t textSize) {
  using namespace zyl;
  constexpr uint32_t kTextRecordId = 0;
  if (!record || !text) return TelemetryParseResult::Refused;

  const std::span bytes(static_cast<const std::byte*>(record), recordSize);
  const auto header = ReadRecord<TelemetryRecord>(bytes);
  if (!header || !header->IsWellFormed() || header->Id() != kTextRecordId) return TelemetryParseResult::Refused;
  const auto payload = bytes.subspan(sizeof(TelemetryRecord));
  // The text needs one byte more than the payload for its terminator: 10 bytes need a buffer of
  // 11, and a buffer of 0 is refused.
  if (header->payloadSize > payload.size() || header->payloadSize >= textSize) return TelemetryParseResult::Refused;

  *std::copy_n(reinterpret_cast<const char*>(payload.data()), header->payloadSize, text) = '\0';
  return TelemetryParseResult::Ok;
}
