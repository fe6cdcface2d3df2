/*
 * Turns what an encode command asks for, and what a chip's older engine answers, into refusals
 * whose text gives the cause. AskOlderEngine fills the limits from the driver; the throwing
 * functions take plain values and do not query it themselves. The Check functions return quietly
 * when the request passes, while the Throw functions refuse unconditionally, so their callers must
 * already have made the comparison. A bitrate that is too low raises std::invalid_argument; the
 * other refusals raise Lacking, some with an option change that can be applied.
 */
#include "tools/zyl/encode_checks.h"

#include <algorithm>
#include <vector>

#include "sim/kernel/chip.h"
#include "tools/zyl/encode_options.h"
#include "tools/zyl/names.h"
#include "tools/zyl/ways.h"

namespace zyl::tool {
namespace {

// Where the function parser's answer of codec capabilities puts what the command reads.
namespace answer {
// Indices into the vector of 32-bit words that the query fills; each must stay below kWords, since
// the reads are unchecked.
inline constexpr size_t kMostWidth = 2, kLeastWidth = 3, kMostHeight = 4, kLeastHeight = 5;
inline constexpr size_t kBPictures = 166;
inline constexpr size_t kHighestTemporalLayer = 167;  // of the scalable codec
inline constexpr size_t kWords = 200;                 // room for every word of the answer
}  // namespace answer

// The adapter names its video core's encode queue; the older chips name engines of their own.
bool HasVideoCoreEncoder(const sim::Chip& chip) { return chip.Has(EngineType::UnifiedEncode); }

// The fraction is printed as given, not reduced: 30/1 gives "30", 30000/1001 stays "30000/1001"
// and 60/2 stays "60/2".
std::string RateText(uint32_t numerator, uint32_t denominator) {
  return std::to_string(numerator) + (denominator == 1 ? "" : "/" + std::to_string(denominator));
}

}  // namespace

void CheckRateIsFollowed(uint32_t bitrate, uint32_t numerator, uint32_t denominator) {
  // Rounds numerator / denominator up, in 64 bits so that the sum cannot wrap. At 30000/1001 this
  // is 31000 / 1001 = 30, so 30 passes and 29 is refused. The denominator must not be zero.
  const uint64_t least = (uint64_t{numerator} + denominator - 1) / denominator;
  if (bitrate >= least) return;
  throw std::invalid_argument("--bitrate " + std::to_string(bitrate) + " leaves the rate control no whole bit a " +
                              "picture at " + RateText(numerator, denominator) +
                              " frames a second, and it would keep one QP; the least rate that it follows is " +
                              std::to_string(least));
}

void CheckOlderEngineRate(const std::string& chip, uint32_t numerator, uint32_t denominator) {
  // Compares without dividing: 1/1 passes, 1/2 is refused.
  if (denominator <= numerator) return;
  constexpr char kOtherRate[] = "give the input another rate (ffmpeg -r)";
  throw Lacking("the older encode engine of chip " + chip + " codes a frame a second or more, not " +
                    RateText(numerator, denominator),
                {.found = std::string(" codes it, or ") + kOtherRate, .none = std::string("; ") + kOtherRate});
}

std::string OlderEngineLimits::SizeText() const {
  return std::to_string(leastWidth) + " to " + std::to_string(mostWidth) + " × " + std::to_string(leastHeight) +
         " to " + std::to_string(mostHeight);
}

std::optional<OlderEngineLimits> AskOlderEngine(sim::LanthEncoderClient& client) {
  std::vector<uint32_t> detail(answer::kWords);
  if (client.Query(lanth_encode::Function::CodecCapabilities, {0, 0, lanth_encode::codec::kH264}, detail) !=
      lanth_encode::Result::Ok)
    return std::nullopt;
  OlderEngineLimits limits{.leastWidth = detail[answer::kLeastWidth],
                           .mostWidth = detail[answer::kMostWidth],
                           .leastHeight = detail[answer::kLeastHeight],
                           .mostHeight = detail[answer::kMostHeight],
                           .bPictures = detail[answer::kBPictures] != 0};
  // A failure here is not fatal: the limits already read are still returned, with temporalLayers
  // at its default of 1.
  std::vector<uint32_t> scalable(answer::kWords);
  if (client.Query(lanth_encode::Function::CodecCapabilities, {0, 0, lanth_encode::codec::kScalable}, scalable) ==
      lanth_encode::Result::Ok)
    limits.temporalLayers = scalable[answer::kHighestTemporalLayer] + 1;
  return limits;
}

// For h264 no way round is attached; any other codec gets the HEVC text and the switch to h264.
void ThrowNamingAChipWithBPictures(const std::string& chip, const std::string& codec) {
  if (codec == "h264") throw Lacking("chip " + chip + " codes no B pictures");
  // Only the older engine's H.264 encoder codes them.
  throw Lacking("no chip codes HEVC B pictures",
                {.none = ", nor does --codec h264 on any chip that does all else that the command asks",
                 .change = "--codec h264",
                 .apply = [](SessionOptions& options) { static_cast<EncodeOptions&>(options).codec = "h264"; }});
}

// The static_cast in apply is unchecked, so the options handed to it must really be EncodeOptions.
void ThrowRgbIsNotConverted(const std::string& encoder, bool secondEncoder) {
  constexpr char kConverted[] = "give 4:2:0 (zyl process IN -o OUT.y4m converts it)";
  Lacking::Ways ways{.found = std::string(" converts it, or ") + kConverted, .none = std::string("; ") + kConverted};
  if (secondEncoder) {
    ways.change = "--encoder first";
    ways.apply = [](SessionOptions& options) { static_cast<EncodeOptions&>(options).encoder = "first"; };
  }
  throw Lacking(encoder + " converts no RGB input", std::move(ways));
}

void CheckHevcConvertsRgb(const std::string& chip) {
  const std::optional<sim::Chip> named = ChipOf(chip);
  // A name that ChipOf does not resolve passes here without a refusal.
  if (!named || HasVideoCoreEncoder(*named)) return;
  ThrowRgbIsNotConverted("the HEVC encoder of chip " + chip, /*secondEncoder=*/false);
}

void ThrowNamingAChipWithLayers(const std::string& chip, uint32_t layers, uint32_t most) {
  throw Lacking("the older encode engine of chip " + chip + " codes " +
                    (most == 1 ? std::string("one temporal layer") : std::to_string(most) + " temporal layers"),
                {.found = " codes " + std::to_string(layers)});
}

}  // namespace zyl::tool
