#include "decode/codecs/tables/av1_defaults.h"

#include "runtime/bytes.h"
#include "zyl/decode_parts.h"

namespace zyl {
namespace {

constexpr size_t kQuantiserContexts = 4;
constexpr uint16_t kCertain = 32768;

// Answers the offset behind the rows.
size_t WriteRows(std::span<std::byte> set, size_t offset, uint32_t symbols, std::span<const uint16_t> values) {
  for (; !values.empty(); values = values.subspan(symbols - 1)) {
    for (uint32_t symbol = 0; symbol < symbols; ++symbol, offset += sizeof(uint16_t)) {
      WriteRecord(set, static_cast<uint16_t>(symbol + 1 < symbols ? kCertain - values[symbol] : 0), offset);
    }
  }
  return offset;
}

}  // namespace

void InitDefaultProbabilities(std::span<std::byte> context) {
  for (size_t quantiser = 0; quantiser < kQuantiserContexts; ++quantiser) {
    const auto set = context.subspan(quantiser * engine::kAv1ProbabilitySetSize, engine::kAv1ProbabilitySetSize);
    size_t offset = 0;
    for (const auto& [symbols, values] : GetAv1ModeCdfs()) offset = WriteRows(set, offset, symbols, values);
    for (const auto& [symbols, values] : GetAv1CoefficientCdfs()) {
      const size_t share = values.size() / kQuantiserContexts;
      offset = WriteRows(set, offset, symbols, values.subspan(quantiser * share, share));
    }
  }
}

}  // namespace zyl
