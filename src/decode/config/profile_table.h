// Maps decoder GUIDs to decode modes, and answers the profile questions that both hosts ask.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/config/device_caps_query.h"
#include "core/decode_types.h"
#include "runtime/status.h"
#include "zyl/decode_profiles.h"

namespace zyl {

class Adapter;
class Device;

struct DecoderProfile {
  Guid guid;
  DecodeMode mode;
};

std::span<const DecoderProfile> DecoderProfileTable();
std::optional<DecodeMode> FindDecodeMode(const Guid& guid);

// True while the kernel-mode driver refuses new decoders.
bool QueryDecodeEscapeFlag(Device& device);

// Whether one of the two public HEVC profiles is listed. False for any other GUID.
bool IsHevcProfileEnabled(Adapter& adapter, const Guid& guid);

// Decoding with one of the four recording profiles offers or withholds the public one from the next start on.
Status RecordHevcProfileUse(Device& device, const Guid& guid);

}  // namespace zyl
