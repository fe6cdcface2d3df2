// Records and buffers of any size, through the export that a log viewer calls.

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "fuzz/support/fuzzer.h"
#include "runtime/bytes.h"
#include "zyl/export.h"
#include "zyl/log_device.h"
#include "zyl/telemetry_parser.h"

ZYL_EXPORT zyl::TelemetryParser Zyltelemetry_parser;

namespace zyl::fuzz {

std::vector<Bytes> MakeSeeds() {
  constexpr uint8_t kTextSize = 64;
  std::vector<Bytes> seeds;
  for (const std::string_view text : {"", "Invalid pointer."}) {
    // The first byte becomes the text buffer's size, 64. The record then overwrites everything
    // from offset 1, and the text follows it.
    Bytes& seed = seeds.emplace_back(1 + sizeof(TelemetryRecord), kTextSize);
    const TelemetryRecord record{TelemetryRecord::Header(0, 0), static_cast<uint32_t>(text.size())};
    WriteRecord(std::as_writable_bytes(std::span(seed)), record, 1);
    seed.insert(seed.end(), text.begin(), text.end());
  }
  return seeds;
}

void Run(Input& input) {
  // The buffer holds 0 to 255 characters and starts without a terminator, so a zero found
  // afterwards was written by the parser.
  std::vector<char> text(input.Raw<uint8_t>(), '?');
  const auto record = input.TakeRest();
  const TelemetryParseResult result = Zyltelemetry_parser(record.data(), record.size(), text.data(), text.size());
  // Success has to leave a terminated text. An empty buffer has no room for one, so Ok aborts
  // there too.
  if (result == TelemetryParseResult::Ok && std::ranges::count(text, '\0') == 0) std::abort();
}

}  // namespace zyl::fuzz
