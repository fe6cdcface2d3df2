// What zyl encode checks before the first picture, so that a refusal names its cause and the limits that the driver
// answers. What a chip lacks is thrown as `Lacking`, whose way round the verb finds.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "sim/host/lanth_client.h"
#include "tools/zyl/session.h"

namespace zyl::tool {

// The rate control of the video cores and of both HEVC encoders gives each picture floor(rate / frames a second) bits,
// and follows no target of less than one bit a picture: it would keep its first QP. Refuses such a rate.
void CheckRateIsFollowed(uint32_t bitrate, uint32_t numerator, uint32_t denominator);

// The older engine's rate control takes no rate below a frame a second; the video cores' encoders take one.
void CheckOlderEngineRate(const std::string& chip, uint32_t numerator, uint32_t denominator);

// What the older engine's H.264 encoder answers of itself; nothing where the chip has no older engine.
struct OlderEngineLimits {
  uint32_t leastWidth = 0, mostWidth = 0, leastHeight = 0, mostHeight = 0;
  bool bPictures = false;
  uint32_t temporalLayers = 1;  // of its scalable encoder

  std::string SizeText() const;
};
std::optional<OlderEngineLimits> AskOlderEngine(sim::LanthEncoderClient& client);

// Refuses B pictures of `codec` (h264 or hevc) on a chip whose encoder codes none.
[[noreturn]] void ThrowNamingAChipWithBPictures(const std::string& chip, const std::string& codec);

// Refuses RGB input to HEVC on a chip whose HEVC encoder is not on a video core: the decode engine's path, which it
// takes there, has no colour-conversion node.
void CheckHevcConvertsRgb(const std::string& chip);

// Refuses RGB input to `encoder`, which converts none; the first encoder may, where the second is asked for.
[[noreturn]] void ThrowRgbIsNotConverted(const std::string& encoder, bool secondEncoder);

// Refuses `layers` temporal layers on a chip whose older engine codes no more than `most`.
[[noreturn]] void ThrowNamingAChipWithLayers(const std::string& chip, uint32_t layers, uint32_t most);

}  // namespace zyl::tool
