// The Direct3D 9 host's questions about an adapter's video capabilities.
#pragma once

#include <cstdint>

#include "zyl/d3d9/types.h"
#include "zyl/guid.h"

namespace zyl::d3d9 {

enum class CapsType : uint32_t {
  ModeSpecific = 2,  // ModeSpecificCaps

  // The lists are asked for after their counts.
  DecodeGuidCount = 14,
  DecodeGuids = 15,
  DecodeTargetFormatCount = 16,  // this pair takes a Guid
  DecodeTargetFormats = 17,
  CompressedBufferCount = 18,  // these two pairs take a DecodeInput
  CompressedBuffers = 19,
  DecodeConfigCount = 20,
  DecodeConfigs = 21,

  ProcessorGuidCount = 22,
  ProcessorGuids = 23,
  ProcessorTargetFormatCount = 24,
  ProcessorTargetFormats = 25,
  SubStreamFormatCount = 26,
  SubStreamFormats = 27,
  ProcessorCaps = 28,
  ProcAmpRange = 29,
  FilterPropertyRange = 30,

  ExtensionGuidCount = 31,
  ExtensionGuids = 32,
};

struct GetCapsArgs {
  CapsType type{};
  const void* pInput = nullptr;
  void* pOutput = nullptr;
  uint32_t outputSize = 0;
};
ZYL_SIZE(GetCapsArgs, 32);

struct Frequency {
  uint32_t numerator = 0;
  uint32_t denominator = 0;
};

struct VideoDesc {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t sampleFormat = 0;  // an ExtendedFormat
  Format format = Format::Unknown;
  Frequency inputFrequency;
  Frequency outputFrequency;
  uint32_t protectionLevel = 0;
  uint32_t reserved = 0;
};
ZYL_SIZE(VideoDesc, 40);

struct DecodeInput {
  const Guid* pGuid = nullptr;
  VideoDesc video;
};

struct CompressedBufferDesc {
  uint32_t format = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pool = 0;
};
ZYL_SIZE(CompressedBufferDesc, 16);

// What the display can do with an overlay. The host has put in its own flags.
struct ModeSpecificCaps {
  uint32_t reserved = 0;
  uint32_t overlayFlags = 0;
  uint32_t colorKeyFlags = 0;
  uint32_t effectFlags = 0;
  uint32_t maxVisibleOverlays = 0;
  uint32_t minStretch = 0;  // in thousandths
  uint32_t maxStretch = 0;
};
ZYL_SIZE(ModeSpecificCaps, 28);

}  // namespace zyl::d3d9
