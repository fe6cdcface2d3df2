// What the present chip's decode engine can do and how it must be driven. One object per adapter.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/decode_types.h"
#include "core/surface/surface_control_data.h"
#include "runtime/status.h"
#include "zyl/decoder_config.h"

namespace zyl {

enum class PlaneFormat : uint32_t;

// Where each kind of decode buffer lives.
struct DecodeMemoryPools {
  MemoryPool bitstream = MemoryPool::Visible;
  MemoryPool reference = MemoryPool::Visible;
  MemoryPool postDecode = MemoryPool::Visible;  // surfaces between the decoder and a format conversion
  MemoryPool message = MemoryPool::Visible;
  MemoryPool feedback = MemoryPool::Visible;
  MemoryPool decodeTarget = MemoryPool::Visible;
  MemoryPool work = MemoryPool::PreferLocal;

  // The work buffer stays where it is.
  static constexpr DecodeMemoryPools AllIn(MemoryPool pool) { return {pool, pool, pool, pool, pool, pool}; }
  bool operator==(const DecodeMemoryPools&) const = default;
};

// The plain facts about one decode engine, after the settings have had their say.
struct DecodeEngineTraits {
  DecodeModeSet modes;
  DecodeMemoryPools memory;
  bool conserveMemory = true;
  bool requestsDecodeAccess = true;  // on the surfaces that it makes
  // Whether its surfaces may lie in system memory, plain or cached.
  bool allowsSystemSegment = false;
  bool allowsCachedSystemSegment = false;

  // What hosts may offer.
  bool mpeg2SdOnly = false;
  bool sizeCheckDisabled = false;
  bool ignoresEscapeFlag = false;  // the kernel-mode driver need not be asked whether it refuses decoders
  bool decodeFeature = false;
  bool targetAccess = false;       // decode targets can be read through CPU-visible copies
  bool filteredDownscale = false;  // ...which may be shrunk with a filter
  bool vc1Variant = false;
  bool apertureTest = true;
  uint32_t mvcViewCount = 2;
  uint32_t defaultClock = 0;

  // Messages and feedback.
  bool indexedMessage = false;
  bool compactMessage = false;  // for Motion JPEG
  bool secondFrameBlockForm = false;
  bool dpbLayoutPart = false;
  bool arrayOfTextures = false;  // every reference picture has a buffer of its own
  bool announcesArrayOfTextures = false;
  bool extendedAddressing = false;
  bool hevcSequenceHint = false;
  bool largeFeedback = false;
  bool feedbackContainer = false;
  uint32_t feedbackParts = 0;  // bit n: the container holds the part of type n

  // Buffers.
  bool invertBitstreamEndianness = false;
  bool alignContextSize = false;
  bool workBuffer = false;
  bool separateMotionVectors = false;
  bool downsamplingInCodec = false;
  bool tiledTarget = false;
  bool thirdPlane = false;
  uint32_t highBitDepthAlignment = 0;

  // Submissions.
  bool separateJpegEngine = false;
  bool secondRing = false;
  bool secondHeaderForm = false;
  bool registerSubmission = false;
  bool endsWithCommandValue = false;
  uint32_t submissionAlignment = 0;  // in command words; 0 for none
  uint32_t delayedSubmissions = 0;

  bool operator==(const DecodeEngineTraits&) const = default;
};

// Bit k: the decoder configuration k of GetDecoderConfig is offered.
using DecodeCapabilities = std::bitset<68>;

struct CompressedBufferInfo {
  SurfaceFormatId kind{};
  uint32_t size = 0;
  uint32_t granule = 0;
  uint32_t granuleCount = 0;  // the size, rounded up
  uint32_t bufferCount = 1;
};

// The histogram that the engine can take of a decoded picture; all zero where it takes none.
struct DecodeHistogramLayout {
  uint32_t components = 0;
  uint32_t binCount = 0;
  uint32_t counterBits = 0;
};

class DecodeHWConfig {
 public:
  static constexpr uint32_t kNoTilingOverride = 0xFFFFFFFF;

  virtual ~DecodeHWConfig() = default;

  // Applies the settings and the limits of the engine instances. Runs at adapter start and at every device start.
  virtual Status Update() = 0;

  // What applications are offered. A mode without an answer gives nothing.
  virtual bool IsSizeSupported(uint32_t width, uint32_t height, DecodeMode mode) const = 0;
  virtual std::optional<DecodeCapabilities> FillCodecCapabilities(DecodeMode mode) const = 0;
  virtual std::optional<DecodeCapabilities> FillBasicCodecCapability(DecodeMode mode) const = 0;
  virtual std::optional<DecoderConfig> GetDecoderConfig(uint32_t capabilityBit) const = 0;
  virtual std::vector<SurfaceFormatId> GetOutputFormats(DecodeMode mode) const = 0;
  virtual std::vector<CompressedBufferInfo> GetCompressedBufferInfo(DecodeMode mode, uint32_t width,
                                                                    uint32_t height) const = 0;
  virtual DecodeHistogramLayout GetDecodeAlignment(DecodeMode mode) const = 0;
  uint32_t GetOutputFormatCount(DecodeMode mode) const { return static_cast<uint32_t>(GetOutputFormats(mode).size()); }
  uint32_t GetCompressedBufferTypeCount(DecodeMode mode) const {
    return static_cast<uint32_t>(GetCompressedBufferInfo(mode, 0, 0).size());
  }

  // How decode targets are tiled.
  virtual PlaneFormat GetDecodeYPlaneTileFormat() const = 0;
  virtual PlaneFormat GetDecodeUVPlaneTileFormat() const = 0;
  virtual uint32_t GetTileMode() const = 0;
  virtual uint32_t GetTilingOverride() const = 0;

  // Smaller or shallower output than the stream's.
  virtual bool IsDownsamplingSupported(DecodeMode mode) const = 0;
  virtual bool IsDynamicDownsamplingSupported(DecodeMode mode, uint32_t width, uint32_t height) const = 0;
  virtual bool IsDownsamplingOutputFormatSupported(DecodeMode mode, SurfaceFormatId format) const = 0;
  virtual bool IsBitDepthConversionSupported(DecodeMode mode) const = 0;
  virtual bool IsBitDepthConversionAllowed(DecodeMode mode, SurfaceFormatId from, SurfaceFormatId to) const = 0;
  virtual bool ValidateDownsampling(DecodeMode mode, const DecodePictureDesc& coded,
                                    const DecodePictureDesc& output) const = 0;
  virtual std::optional<DecodePictureDesc> GetRecommendedDownsampling(DecodeMode mode,
                                                                      const DecodePictureDesc& coded) const = 0;

  const DecodeEngineTraits& Traits() const { return m_traits; }
  DecodeModeSet GetSupportedModes() const { return m_traits.modes; }
  bool IsMpeg2SdOnly() const { return m_traits.mpeg2SdOnly; }
  bool IgnoresDecodeEscapeFlag() const { return m_traits.ignoresEscapeFlag; }
  bool SupportsDecodeTargetAccess() const { return m_traits.targetAccess; }
  bool HasSeparateJpegEngine() const { return m_traits.separateJpegEngine; }
  bool NeedsApertureTest() const { return m_traits.apertureTest; }
  bool RequestsDecodeAccess() const { return m_traits.requestsDecodeAccess; }
  bool UsesIndexedMessage() const { return m_traits.indexedMessage; }
  bool UsesArrayOfTextures() const { return m_traits.arrayOfTextures; }
  bool UsesWorkBuffer() const { return m_traits.workBuffer; }
  bool UsesThirdPlane() const { return m_traits.thirdPlane; }
  bool UsesSecondRing() const { return m_traits.secondRing; }
  uint32_t GetSurfaceAlignment() const { return m_traits.tiledTarget ? 32 : 16; }
  uint32_t GetHighBitDepthAlignment() const { return m_traits.highBitDepthAlignment; }
  uint32_t GetDelayedSubmissionCount() const { return m_traits.delayedSubmissions; }

  // How much the firmware logs into the feedback; a debugging tool may change it while decoders run.
  uint32_t GetFirmwareLogValue() const { return m_firmwareLog; }
  void SetFirmwareLogValue(uint32_t value) { m_firmwareLog = value; }

  // The engine instance that this adapter decodes on: 0 or 1, or -1 when the kernel-mode driver named none.
  int32_t GetDecoderInstance() const { return m_decoderInstance; }
  void SetDecoderInstance(int32_t instance) { m_decoderInstance = instance; }

  void SetAnnouncesArrayOfTextures(bool announces) { m_traits.announcesArrayOfTextures = announces; }
  bool IsHostFeatureEnabled() const { return m_hostFeature; }
  void EnableHostFeature() { m_hostFeature = true; }

 protected:
  DecodeEngineTraits m_traits;

 private:
  std::atomic<uint32_t> m_firmwareLog = 0;
  std::atomic<bool> m_hostFeature = false;
  int32_t m_decoderInstance = 0;
};

}  // namespace zyl
