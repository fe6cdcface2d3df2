/*
 * Looks decoder GUIDs up in a constant table, asks the kernel-mode driver whether it refuses
 * decoding, and decides which public HEVC profiles are listed. The HEVC part keeps its state in
 * the registry. Use of a recording profile sets or clears one bit of a stored mask, and
 * IsHevcProfileEnabled later combines that mask with the OEM setting and the profile's own switch.
 */
#include "decode/config/profile_table.h"

#include <algorithm>

#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "runtime/bytes.h"
#include "runtime/settings.h"
#include "zyl/escape_adapter.h"

namespace zyl {
namespace {

// Several GUIDs may share a mode, but a GUID belongs in one row, because the search takes the
// first match.
constexpr DecoderProfile kProfiles[] = {
    {profile::kMpeg2Idct, DecodeMode::Mpeg2Idct},
    {profile::kMpeg2Vld, DecodeMode::Mpeg2},
    {profile::kMpeg2And1Vld, DecodeMode::Mpeg2},
    {profile::kH264Vld, DecodeMode::H264},
    {profile::kVc1Vld, DecodeMode::Vc1},
    {profile::kMpeg4Private, DecodeMode::Mpeg4Private},
    {profile::kNoCodec, DecodeMode::NoCodec},
    {profile::kH264FastLock, DecodeMode::H264},
    {profile::kH264Mvc, DecodeMode::H264Mvc},
    {profile::kHevcMain, DecodeMode::Hevc},
    {profile::kHevcMainOffered, DecodeMode::Hevc},
    {profile::kHevcMainWithheld, DecodeMode::Hevc},
    {profile::kHevcMainPrivate, DecodeMode::Hevc},
    {profile::kWmv9Idct, DecodeMode::Vc1Idct},
    {profile::kVc1Idct, DecodeMode::Vc1Idct},
    {profile::kVc1Private, DecodeMode::Vc1},
    {profile::kH264Optional, DecodeMode::H264},
    {profile::kMjpeg, DecodeMode::Mjpeg},
    {profile::kHevcMain10, DecodeMode::HevcMain10},
    {profile::kHevcMain10Offered, DecodeMode::HevcMain10},
    {profile::kHevcMain10Withheld, DecodeMode::HevcMain10},
    {profile::kHevcMain10Private, DecodeMode::HevcMain10},
    {profile::kH264StereoProgressive, DecodeMode::H264Stereo},
    {profile::kH264Stereo, DecodeMode::H264Stereo},
    {profile::kMpeg4AdvancedSimple, DecodeMode::Mpeg4},
    {profile::kExtensionChannel, DecodeMode::ExtensionChannel},
    {profile::kSessionOnly, DecodeMode::SessionOnly},
    {profile::kComputeChannel, DecodeMode::ComputeChannel},
    {profile::kVp9Profile0, DecodeMode::Vp9},
    {profile::kVp9Profile2, DecodeMode::Vp9Profile2},
    {profile::kAv1Profile0, DecodeMode::Av1},
    {profile::kExtensionChannelAlternate, DecodeMode::ExtensionChannel},
    {profile::kShaderTestChannel, DecodeMode::ShaderTestChannel},
};

// The bits of VForceKESTOH265ISV and VForceKESTOH265OEM.
constexpr uint32_t kOffersMain = 1;
constexpr uint32_t kOffersMain10 = 2;

// Use of the GUID sets the bit where offered is true and clears it where it is false.
constexpr struct RecordingProfile {
  Guid guid;
  uint32_t bit;
  bool offered;
} kRecordingProfiles[] = {
    {profile::kHevcMainOffered, kOffersMain, true},
    {profile::kHevcMainWithheld, kOffersMain, false},
    {profile::kHevcMain10Offered, kOffersMain10, true},
    {profile::kHevcMain10Withheld, kOffersMain10, false},
};

// Dropping all other bits keeps the result between 0 and 3, which RecordHevcProfileUse needs to
// store it as a single digit.
uint32_t GetRecordedHevcUse(const Registry& settings) {
  return settings.Raw(Setting::VForceKESTOH265ISV) & (kOffersMain | kOffersMain10);
}

}  // namespace

std::span<const DecoderProfile> DecoderProfileTable() { return kProfiles; }

std::optional<DecodeMode> FindDecodeMode(const Guid& guid) {
  const auto* pProfile = std::ranges::find(kProfiles, guid, &DecoderProfile::guid);
  return pProfile == std::end(kProfiles) ? std::nullopt : std::optional(pProfile->mode);
}

bool QueryDecodeEscapeFlag(Device& device) {
  DecodeRefusalQuery query;
  // A query that fails counts as no refusal, so decoding goes on.
  if (device.Escape(query.kCode, BytesOf(query), WritableBytesOf(query.reply), EscapeAccess::Software) != kEscapeOk) {
    return false;
  }
  // The restriction counts only if the reply marks that flag as valid and also sets it. The
  // refusal flag must be set as well.
  return (query.reply.validFlags & query.reply.flags & query.kRestricted) && (query.reply.flags & query.kDecodeRefused);
}

bool IsHevcProfileEnabled(Adapter& adapter, const Guid& guid) {
  const Registry& settings = adapter.GetRegistry();
  const uint32_t offered = GetRecordedHevcUse(settings) | settings.Raw(Setting::VForceKESTOH265OEM);
  // One source is enough. With a recorded mask of 2 and the other settings at 0, Main10 is listed
  // and Main is not.
  if (guid == profile::kHevcMain10) return settings.Raw(Setting::VForceKESTOH265MAIN10) || (offered & kOffersMain10);
  if (guid == profile::kHevcMain) return settings.Raw(Setting::VForceKESTOH265) || (offered & kOffersMain);
  return false;
}

Status RecordHevcProfileUse(Device& device, const Guid& guid) {
  const auto* pProfile = std::ranges::find(kRecordingProfiles, guid, &RecordingProfile::guid);
  // Any other GUID has nothing to record and is a success, so the caller need not sort the
  // profiles first.
  if (pProfile == std::end(kRecordingProfiles)) return Status::Ok;

  // Binary settings are read back as text, so the mask is stored as its digit.
  const uint32_t others = GetRecordedHevcUse(device.GetRegistry()) & ~pProfile->bit;
  // With 1 stored, use of kHevcMain10Offered gives 1 | 2 = 3 and stores '3'. Use of
  // kHevcMainWithheld after that clears bit 1 and stores '2'. The other profile's bit survives
  // both times.
  const uint32_t digit = '0' + (pProfile->offered ? others | pProfile->bit : others);
  const auto escape = [&device](std::span<const std::byte> request, std::span<std::byte> reply) {
    return ToStatus(device.Escape(EscapeCode::Service, request, reply, EscapeAccess::Software) == kEscapeOk);
  };
  return RegistryVista::WriteValue(escape, RegistryVista::GetSettingName(Setting::VForceKESTOH265ISV),
                                   platform::RegistryType::Binary, BytesOf(digit), "UMD\\DXVA");
}

}  // namespace zyl
