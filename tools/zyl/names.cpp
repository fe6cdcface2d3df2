/*
 * Turns chips, engines and decoder profiles into the words that the tool prints, and reads a
 * chip's written name back. Profiles go through a table and engines through a switch, both with a
 * fallback word, so an unlisted value still prints. Generations come from ranges of the family
 * number. IdOf and ChipOf share one form, family and revision in decimal with a colon between, and
 * must change together. Nothing here keeps state.
 */
#include "tools/zyl/names.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "zyl/decode_profiles.h"

namespace zyl::tool {
namespace {

using namespace profile;

// NameOfProfile searches this from the top and takes the first row with an equal GUID, so a second
// row for the same GUID would never be shown. A profile without a row is printed as unknown.
constexpr std::pair<Guid, std::string_view> kProfiles[] = {
    {kMpeg2Vld, "MPEG-2"},
    {kMpeg2And1Vld, "MPEG-1 and MPEG-2"},
    {kMpeg2Idct, "MPEG-2, from the transform on"},
    {kMpeg2SdOnly, "MPEG-2 is standard definition only"},
    {kMpeg4Private, "MPEG-4 part 2, private"},
    {kMpeg4AdvancedSimple, "MPEG-4 part 2, Advanced Simple"},
    {kH264Vld, "H.264"},
    {kH264FastLock, "H.264, fast read-back"},
    {kH264Optional, "H.264, level 5.1"},
    {kH264Mvc, "H.264, multiview"},
    {kH264StereoProgressive, "H.264, progressive stereo"},
    {kH264Stereo, "H.264, stereo"},
    {kHevcMain, "HEVC Main"},
    {kHevcMainOffered, "HEVC Main, offers the public one"},
    {kHevcMainWithheld, "HEVC Main, withholds the public one"},
    {kHevcMainPrivate, "HEVC Main, private"},
    {kHevcMain10, "HEVC Main 10"},
    {kHevcMain10Offered, "HEVC Main 10, offers the public one"},
    {kHevcMain10Withheld, "HEVC Main 10, withholds the public one"},
    {kHevcMain10Private, "HEVC Main 10, private"},
    {kVc1Vld, "VC-1"},
    {kVc1Private, "VC-1, private"},
    {kVc1Idct, "VC-1, from the transform on"},
    {kWmv9Idct, "WMV9, from the transform on"},
    {kMjpeg, "Motion JPEG"},
    {kVp9Profile0, "VP9 profile 0"},
    {kVp9Profile2, "VP9 profile 2"},
    {kAv1Profile0, "AV1 profile 0"},
    {kNoCodec, "no codec"},
    {kSessionOnly, "session without a decoder"},
    {kExtensionChannel, "extension channel"},
    {kExtensionChannelAlternate, "extension channel, other GUID"},
    {kComputeChannel, "compute channel"},
    {kShaderTestChannel, "shader-test channel"},
};

}  // namespace

std::string_view GenerationOf(const sim::Chip& chip) {
  // The bounds are the last family of each generation and must stay in rising order, as each test
  // relies on the ones before it. Family 120 fails the first, passes the second and is Sindrel.
  if (chip.family <= 110) return "Moravel";
  if (chip.family <= 125) return "Sindrel";
  if (chip.family <= 135) return "Ruskel";
  if (chip.family <= 142) return "Ostvald";
  // Family 143 is split by revision, with the first generation at both ends: 143:39 and 143:208
  // are Lussen10, while 143:40 and 143:207 are Lussen21. Any family above 143 is Lussen21 whatever
  // its revision.
  const bool isFirstLussen = chip.family == 143 && (chip.revision < 40 || chip.revision >= 208);
  return isFirstLussen ? "Lussen10" : "Lussen21";
}

std::string_view NameOf(EngineType engine) {
  // There is no default case, so a compiler that warns of unhandled enumerators can point out a
  // new engine. Until it has a case, it falls out of the switch and reads as none, as the empty
  // slot does.
  switch (engine) {
    using enum EngineType;
    case Graphics: return "graphics and compute";
    case Copy: return "copy";
    case Auxiliary: return "auxiliary";
    case AuxiliaryLowLatency: return "auxiliary, low latency";
    case Decode: return "decode";
    case SecondDecode: return "decode, second instance";
    case Jpeg: return "JPEG";
    case SecondJpeg: return "JPEG, second instance";
    case Encode: return "H.264 encode";
    case EncodeLowLatency: return "H.264 encode, low latency";
    case HevcEncode: return "HEVC encode";
    case HevcEncodeLowLatency: return "HEVC encode, low latency";
    case SecondHevcEncode: return "HEVC encode, second instance";
    case SecondHevcEncodeLowLatency: return "HEVC encode, second instance, low latency";
    case UnifiedDecode: return "video core: decode";
    case UnifiedJpeg: return "video core: JPEG";
    case UnifiedEncode:
    // The unified and the shared-queue engines of a kind share one text, so a listing does not
    // tell them apart.
    case SharedQueueEncode: return "video core: encode";
    case UnifiedEncodeLowLatency:
    case SharedQueueEncodeLowLatency: return "video core: encode, low latency";
    case UnifiedEncodeRealTime:
    case SharedQueueEncodeRealTime: return "video core: encode, real time";
    case UnifiedEncodeJobs: return "video core: enhancement jobs";
    case SharedQueue: return "video core: decode and encode";
    case SecondUnifiedDecode: return "second video core: decode";
    case SecondUnifiedEncode: return "second video core: encode";
    case SecondUnifiedEncodeLowLatency: return "second video core: encode, low latency";
    case SecondUnifiedEncodeRealTime: return "second video core: encode, real time";
    case SecondSharedQueue: return "second video core: decode and encode";
    case None: break;
  }
  return "none";
}

std::string_view NameOfProfile(const Guid& profile) {
  // The projection compares only the GUID of each row. The search runs over a plain array, so its
  // result is a pointer, and the end of the array means no match.
  const auto* pRow = std::ranges::find(kProfiles, profile, &std::pair<Guid, std::string_view>::first);
  return pRow == std::end(kProfiles) ? "unknown" : pRow->second;
}

std::string TextOf(const Guid& guid) {
  const auto& tail = guid.data4;
  // The text takes 36 characters, 32 hexadecimal digits and 4 hyphens, and its terminator makes
  // 37, which fits in 40. It is in capitals and without braces.
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.data1, guid.data2,
                guid.data3, tail[0], tail[1], tail[2], tail[3], tail[4], tail[5], tail[6], tail[7]);
  return text;
}

std::string IdOf(const sim::Chip& chip) { return std::to_string(chip.family) + ":" + std::to_string(chip.revision); }

std::optional<sim::Chip> ChipOf(const std::string& chip) {
  uint32_t family = 0, revision = 0;
  const char* const pEnd = chip.data() + chip.size();
  // from_chars takes neither blanks nor a sign here and stops at the first character that is no
  // digit. For "143:40" it leaves family at 143 and pColon on the colon, and the revision is read
  // from the character after it.
  const auto [pColon, error] = std::from_chars(chip.data(), pEnd, family);
  // "143" alone stops at the end of the text and gives no chip, as do an empty text and a family
  // too large for 32 bits.
  if (error != std::errc() || pColon == pEnd || *pColon != ':') return std::nullopt;
  std::from_chars(pColon + 1, pEnd, revision);
  return sim::FindChip(family, revision);
}

}  // namespace zyl::tool
