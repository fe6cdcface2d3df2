#include "tools/zyl/encode_checks.h"

#include <algorithm>
#include <vector>

#include "sim/kernel/chip.h"
#include "tools/zyl/encode_options.h"
#include "tools/zyl/names.h"

namespace zyl::tool {
namespace {

// Where the function parser's answer of codec capabilities puts what the command reads.
namespace answer {
inline constexpr size_t kMostWidth = 2, kLeastWidth = 3, kMostHeight = 4, kLeastHeight = 5;
inline constexpr size_t kBPictures = 166;
inline constexpr size_t kHighestTemporalLayer = 167;  // of the scalable codec
inline constexpr size_t kWords = 200;                 // room for every word of the answer
}  // namespace answer

// The adapter names its video core's encode queue; the older chips name engines of their own.
bool HasVideoCoreEncoder(const sim::Chip& chip) { return chip.Has(EngineType::UnifiedEncode); }

std::string RateText(uint32_t numerator, uint32_t denominator) {
  return std::to_string(numerator) + (denominator == 1 ? "" : "/" + std::to_string(denominator));
}

}  // namespace

void CheckRateIsFollowed(uint32_t bitrate, uint32_t numerator, uint32_t denominator) {
  const uint64_t least = (uint64_t{numerator} + denominator - 1) / denominator;
  if (bitrate >= least) return;
  throw std::invalid_argument("--bitrate " + std::to_string(bitrate) + " leaves the rate control no whole bit a " +
                              "picture at " + RateText(numerator, denominator) +
                              " frames a second, and it would keep one QP; the least rate that it follows is " +
                              std::to_string(least));
}

void CheckOlderEngineRate(const std::string& chip, uint32_t numerator, uint32_t denominator) {
  if (denominator <= numerator) return;
  throw std::invalid_argument("the older encode engine of chip " + chip + " codes a frame a second or more, not " +
                              RateText(numerator, denominator) +
                              "; --chip 142:1 codes slower rates, or give the input another rate (ffmpeg -r)");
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
  std::vector<uint32_t> scalable(answer::kWords);
  if (client.Query(lanth_encode::Function::CodecCapabilities, {0, 0, lanth_encode::codec::kScalable}, scalable) ==
      lanth_encode::Result::Ok)
    limits.temporalLayers = scalable[answer::kHighestTemporalLayer] + 1;
  return limits;
}

void ThrowNamingAChipWithBPictures(const std::string& chip, const std::string& codec) {
  const std::optional<std::string> other = FirstChipThat({}, [](sim::Host& host) {
    sim::LanthEncoderClient client(host);
    if (client.Handshake() != lanth_encode::Result::Ok) return false;
    const std::optional<OlderEngineLimits> limits = AskOlderEngine(client);
    return limits && limits->bPictures;
  });
  // Only the older engine's H.264 encoder codes them.
  const bool h264 = codec == "h264";
  const std::string lacking = h264 ? "chip " + chip + " codes no B pictures" : "no chip codes HEVC B pictures";
  if (!other) throw std::runtime_error(lacking + (h264 ? ", nor does any other" : ""));
  throw std::runtime_error(lacking + (h264 ? "; --chip " : "; --codec h264 on --chip ") + *other + " does");
}

void ThrowRgbIsNotConverted(const std::string& encoder, const std::string& otherWay) {
  const auto other = std::ranges::find_if(sim::Chips(), HasVideoCoreEncoder);
  throw std::runtime_error(encoder + " converts no RGB input; give 4:2:0 (zyl process IN -o OUT.y4m converts it), or " +
                           otherWay + "--chip " + (other != sim::Chips().end() ? IdOf(*other) : std::string("?")) +
                           ", whose encoder converts it");
}

void CheckHevcConvertsRgb(const std::string& chip) {
  const std::optional<sim::Chip> named = ChipOf(chip);
  if (!named || HasVideoCoreEncoder(*named)) return;
  ThrowRgbIsNotConverted("the HEVC encoder of chip " + chip, "");
}

void ThrowNamingAChipWithLayers(const std::string& chip, uint32_t layers, uint32_t most) {
  const std::optional<std::string> other = FirstChipThat({}, [layers](sim::Host& host) {
    sim::LanthEncoderClient client(host);
    if (client.Handshake() != lanth_encode::Result::Ok) return false;
    const std::optional<OlderEngineLimits> limits = AskOlderEngine(client);
    return limits && limits->temporalLayers >= layers;
  });
  const std::string lacking =
      "the older encode engine of chip " + chip + " codes " +
      (most == 1 ? std::string("one temporal layer") : std::to_string(most) + " temporal layers");
  throw std::runtime_error(other ? lacking + "; --chip " + *other + " codes " + std::to_string(layers)
                                 : lacking + ", as does every other");
}

}  // namespace zyl::tool
