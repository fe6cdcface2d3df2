// The records of the video-decoder entries of the Direct3D 11 device function table.
#pragma once

#include <cstdint>

#include "zyl/d3d11/resources.h"
#include "zyl/d3d11/types.h"
#include "zyl/decoder_config.h"
#include "zyl/guid.h"
#include "zyl/layout.h"

namespace zyl::dxx {

struct DecoderDescription {
  Guid profile;
  uint32_t width = 0;  // for the extension channel, the code of the function parser
  uint32_t height = 0;
  DxgiFormat format = DxgiFormat::Unknown;
};
ZYL_SIZE(DecoderDescription, 28);

struct CreateDecoderArgs {
  DecoderDescription description;
  PictureDecodeConfig configuration;
};
ZYL_SIZE(CreateDecoderArgs, 128);

struct DecoderBufferInfo {
  static constexpr uint32_t kStagingUsage = 3;

  BufferType type;
  uint32_t size;
  uint32_t usage;
};
ZYL_SIZE(DecoderBufferInfo, 12);

struct DecoderViewDescription {
  SurfaceDxx* pResource = nullptr;
  Guid profile;
  uint32_t dimension = 0;
  uint32_t firstSlice = 0;
  uint32_t sliceCount = 1;
};

// One frame

struct BeginFrameArgs {
  DecoderViewHandle view = nullptr;
  uint8_t reserved[16] = {};
};
ZYL_SIZE(BeginFrameArgs, 24);

struct HistogramBuffer {
  uint32_t offset = 0;
  SurfaceDxx* pResource = nullptr;
};

struct BeginFrameWithHistogramsArgs {
  BeginFrameArgs frame;
  HistogramBuffer histograms[4];
};
ZYL_SIZE(BeginFrameWithHistogramsArgs, 88);

struct BufferDescription {
  SurfaceDxx* pResource = nullptr;
  BufferType type = BufferType::None;
  uint32_t subresource = 0;
  uint32_t dataOffset = 0;
  uint32_t dataSize = 0;
  uint32_t firstMacroblock = 0;
  uint32_t macroblockCount = 0;
  uint8_t reserved[48] = {};
};
ZYL_SIZE(BufferDescription, 80);
ZYL_OFFSET(BufferDescription, dataOffset, 16);

// The later forms cannot describe macroblock buffers.
template <uint32_t kSize>
struct BitstreamBufferDescription {
  SurfaceDxx* pResource = nullptr;
  BufferType type = BufferType::None;
  uint32_t dataOffset = 0;
  uint32_t dataSize = 0;
  uint8_t reserved[kSize - 20] = {};
};
using BufferDescription1 = BitstreamBufferDescription<56>;
using BufferDescription2 = BitstreamBufferDescription<64>;
ZYL_SIZE(BufferDescription1, 56);
ZYL_SIZE(BufferDescription2, 64);

struct DecoderExtension {
  uint32_t function = 0;
  const void* pInput = nullptr;
  uint32_t inputSize = 0;
  void* pOutput = nullptr;
  uint32_t outputSize = 0;
  uint32_t resourceCount = 0;
  SurfaceDxx* const* pResources = nullptr;
};
ZYL_SIZE(DecoderExtension, 48);
ZYL_OFFSET(DecoderExtension, pOutput, 24);
ZYL_OFFSET(DecoderExtension, pResources, 40);

// The private input of a call on the extension channel: the request record, and the subresource index of each of
// the call's resources.
struct ExtensionCallInput {
  void* pJob = nullptr;
  const uint32_t* pSubresources = nullptr;  // one for each resource of the call
};
ZYL_SIZE(ExtensionCallInput, 16);

// Capability queries

enum class DecoderQuery : uint32_t {
  Downsampling = 2,
  RecommendedDownsampling = 3,
  Caps = 4,
  OutputFormat = 5,
  Histogram = 6,
};

struct DownsamplingQuery {
  const DecoderDescription* pInput = nullptr;
  DxgiColorSpace inputColorSpace = {};
  uint8_t reserved[20] = {};
  const DecoderDescription* pOutput = nullptr;
  DxgiColorSpace outputColorSpace = {};
  Bool supported = 0;  // out
  Bool realTime = 0;   // out
};
ZYL_SIZE(DownsamplingQuery, 56);
ZYL_OFFSET(DownsamplingQuery, pOutput, 32);
ZYL_OFFSET(DownsamplingQuery, supported, 44);

struct RecommendedDownsamplingQuery {
  const DecoderDescription* pInput = nullptr;
  DxgiColorSpace inputColorSpace = {};
  uint8_t reserved[20] = {};
  DecoderDescription* pOutput = nullptr;
  DxgiColorSpace outputColorSpace = {};  // out
};
ZYL_SIZE(RecommendedDownsamplingQuery, 48);
ZYL_OFFSET(RecommendedDownsamplingQuery, pOutput, 32);

struct DecoderCapsQuery {
  enum Caps : uint32_t { kDownsampling = 0x1, kDynamicDownsampling = 0x4, kUnsupported = 0x8 };

  Guid profile;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t reserved1[24] = {};
  uint32_t caps = 0;  // out
  uint32_t reserved2 = 0;
};
ZYL_SIZE(DecoderCapsQuery, 56);
ZYL_OFFSET(DecoderCapsQuery, caps, 48);

struct OutputFormatQuery {
  Guid profile;
  DxgiFormat format = DxgiFormat::Unknown;
  Bool supported = 0;  // out
};
ZYL_SIZE(OutputFormatQuery, 24);

struct HistogramQuery {
  DecoderDescription description;
  uint32_t components = 0;  // out, as the rest: Y or R, U or G, V or B, alpha
  uint32_t binCount = 0;
  uint32_t counterBits = 0;
};
ZYL_SIZE(HistogramQuery, 40);

}  // namespace zyl::dxx
