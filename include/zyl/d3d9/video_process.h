// The arguments of the Direct3D 9 host's video-process entries, and of its questions about video processors.
#pragma once

#include "zyl/d3d9/caps.h"
#include "zyl/d3d9/types.h"
#include "zyl/split_u64.h"

namespace zyl {

class VideoProcessDdiVista;

namespace d3d9 {

// Indexed by the deinterlacing mode.
inline constexpr Guid kProcessorGuids[] = {
    MakeGuid("5a54a0c9-c7ec-4bd9-8ede-f3c75dc4393b"),  // progressive
    MakeGuid("335aa36e-7884-43a4-9c91-7f87faf3e37e"),  // bob
    MakeGuid("6e8329ff-b642-418b-bcf0-bcb6591e255f"),  // adaptive
    MakeGuid("552c0dad-ccbc-420b-83c8-74943cf9f1a6"),  // motion adaptive
    MakeGuid("3c5323c1-6fb7-44f5-9081-056bf2ee449d"),  // vector adaptive
    MakeGuid("a491560e-ffe4-4202-9b1d-2dcd004eb9e3"),  // enhanced vector adaptive
};

// The word that says how a picture's values are meant.
struct ExtendedFormat {
  enum Kind : uint32_t { kProgressive = 2, kTopFieldFirst = 3, kBottomFieldFirst = 4, kSubStream = 7 };
  enum Range : uint32_t { kFullRange = 1, kStudioRange = 2 };
  enum Matrix : uint32_t { kBt709 = 1, kBt601 = 2 };
  // A video described with this kind is told of the private channels too.
  static constexpr uint32_t kDiscovery = 100;

  static constexpr ExtendedFormat Of(uint32_t kind, uint32_t range = 0, uint32_t matrix = 0) {
    return {kind | range << 12 | matrix << 15};
  }
  constexpr uint32_t GetKind() const { return bits & 0xFF; }
  constexpr uint32_t GetRange() const { return bits >> 12 & 7; }
  constexpr uint32_t GetMatrix() const { return bits >> 15 & 7; }

  uint32_t bits = 0;
};

struct ProcessorInput {
  const Guid* pGuid = nullptr;
  VideoDesc video;
  Format targetFormat = Format::Unknown;
  uint32_t maxSubStreamsOrProperty = 0;  // the second for a ProcAmp or filter range
};
ZYL_SIZE(ProcessorInput, 56);

struct ProcessorCaps {
  uint32_t inputPool = 0;
  uint32_t forwardReferences = 0;
  uint32_t backwardReferences = 0;
  Format outputFormat = Format::Unknown;
  uint32_t deinterlaceTechnology = 0;
  uint32_t procAmpControls = 0;
  uint32_t operations = 0;
  uint32_t noiseFilterTechnology = 0;
  uint32_t detailFilterTechnology = 0;
};
ZYL_SIZE(ProcessorCaps, 36);

struct ValueRange {
  Fixed32 minimum, maximum, defaultValue, step;
};

struct CreateVideoProcessArgs {
  ProcessorInput input;
  VideoProcessDdiVista* pProcess = nullptr;  // out
};

struct VideoProcessEndFrameArgs {
  VideoProcessDdiVista* pProcess = nullptr;
  void* reserved = nullptr;
};

struct VideoProcessTargetArgs {
  VideoProcessDdiVista* pProcess = nullptr;
  ResourceHandle resource = 0;
  uint32_t subresource = 0;
};

template <typename Component>
struct Ayuv {
  Component cr = 0, cb = 0, y = 0, alpha = 0;
};

struct VideoSample {
  int64_t start = 0;  // in units of 100 ns
  int64_t end = 0;
  ExtendedFormat format;
  uint32_t flags = 0;
  ResourceHandle resource = 0;
  uint32_t subresource = 0;
  Rect sourceRect;
  Rect destinationRect;
  Ayuv<uint8_t> palette[16];
  Fixed32 planarAlpha = Fixed32::Of(1);
};
ZYL_SIZE(VideoSample, 136);

// The driver offers no noise or detail filter, so the private channels carry an address in their place.
struct FilterValues {
  SplitU64 address{};
  uint32_t reserved = 0;
};

struct VideoProcessBltArgs {
  int64_t targetTime = 0;
  VideoProcessDdiVista* pProcess = nullptr;
  Rect targetRect;
  int32_t constrictionWidth = 0;
  int32_t constrictionHeight = 0;
  uint32_t streamingFlags = 0;  // a channel's function
  Ayuv<uint16_t> background;
  ExtendedFormat targetFormat;
  uint32_t targetFlags = 0;
  Fixed32 brightness;
  Fixed32 contrast = Fixed32::Of(1);
  Fixed32 hue;
  Fixed32 saturation = Fixed32::Of(1);
  Fixed32 alpha = Fixed32::Of(1);
  FilterValues lumaNoise;    // a channel's request
  FilterValues chromaNoise;  // the shader test's repeat count
  FilterValues lumaDetail;
  FilterValues chromaDetail;
  const VideoSample* pSamples = nullptr;
  uint32_t sampleCount = 0;

  template <typename Record>
  Record* Request() const {
    return lumaNoise.address.AsPointer<Record>();
  }
};
ZYL_OFFSET(VideoProcessBltArgs, streamingFlags, 40);
ZYL_OFFSET(VideoProcessBltArgs, lumaNoise, 80);
ZYL_OFFSET(VideoProcessBltArgs, chromaNoise, 92);

}  // namespace d3d9
}  // namespace zyl
