// The description of one video-process blit, which the hosts and the compositors build and the pipeline reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/blt/csc_matrix.h"
#include "core/geometry.h"
#include "runtime/status.h"

namespace zyl {

class Surface;

enum class SampleKind : uint32_t {
  Unspecified = 0,
  Progressive = 2,
  TopFieldFirst = 3,
  BottomFieldFirst = 4,
  SingleTopField = 5,
  SingleBottomField = 6,
  SubStream = 7,
};

// From `MotionAdaptive` on a mode needs the next sample as well as the previous one.
enum class DeinterlaceMode : uint32_t {
  Weave = 0,
  Bob = 1,
  Adaptive = 2,
  MotionAdaptive = 3,
  VectorAdaptive = 4,
  EnhancedVectorAdaptive = 5,
};

// How the values of a picture are meant.
struct VideoFormat {
  SampleKind kind = SampleKind::Progressive;
  YuvMatrix matrix = YuvMatrix::Unspecified;
  NominalRange range = NominalRange::Unspecified;
  TransferFunction transfer = TransferFunction::Gamma22;
};

template <typename Component>
struct AyuvColor {
  Component alpha = 0;
  Component y = 0;
  Component cr = 0;
  Component cb = 0;
};

struct VideoSample {
  int64_t start = 0;  // units of 100 ns
  int64_t end = 0;
  Surface* surface = nullptr;  // the pipeline may put a converted copy here while the blit lasts
  RectF srcRect;
  RectF dstRect;
  VideoFormat format;
  uint32_t flags = 0;  // the host's sample flags
  float planarAlpha = 0;
  std::array<AyuvColor<uint8_t>, 16> palette{};
  uint64_t sourceId = 0;  // equal for samples of the same picture
};

struct Chromaticity {
  float x = 0;
  float y = 0;

  friend bool operator==(const Chromaticity&, const Chromaticity&) = default;
};

// Luminances are in cd/m².
struct HdrMetadata {
  Chromaticity red;
  Chromaticity green;
  Chromaticity blue;
  Chromaticity white;
  float maxLuminance = 0;
  float minLuminance = 0;
  uint16_t maxContentLightLevel = 0;
  uint16_t maxFrameAverageLightLevel = 0;
  uint32_t* changed = nullptr;  // of a display: the flag that announces new metadata
};

enum class ColorPrimaries : uint32_t { Bt601 = 0, Bt709 = 1, Jfif = 2, Bt2020 = 3 };
enum class ColorRange : uint32_t { Full = 0, Studio = 1 };

struct ColorDescription {
  bool valid = false;  // the application described the colour space
  ColorPrimaries primaries = ColorPrimaries::Bt601;
  ColorRange range = ColorRange::Full;
  TransferFunction transfer = TransferFunction::Gamma22;
};

enum class CadenceState : uint32_t { None = 0, ThreeTwo = 1, TwoTwo = 2 };

struct FrameRateConversionParams {
  uint32_t phase = 0;  // written by the pipeline
  uint32_t frame = 0;  // not 0 asks for the conversion
  float strength = 0;
  bool restart = false;
};

// The plain fields of a blit's description.
struct VideoBltFields {
  RectF targetRect;
  uint32_t targetWidth = 0;  // the size at which the output is produced
  uint32_t targetHeight = 0;
  int64_t targetTime = 0;
  VideoFormat format;
  float alpha = -1;
  AyuvColor<uint16_t> backgroundColor;
  uint32_t destFlags = 0;
  ProcAmp procAmp = kNoProcAmp;
  uint32_t flip = 0;

  DeinterlaceMode requestedMode = DeinterlaceMode::Weave;
  uint32_t futureCount = 0;  // samples after the main one

  // Derived from the samples.
  DeinterlaceMode effectiveMode = DeinterlaceMode::Weave;  // the highest that the references allow
  uint32_t referenceIndex = 0;
  bool futureFromLast = false;  // the host gave no future sample, so its last one serves as that
  bool bottomField = false;     // the field to output

  bool repeatFrame = false;   // the same input as the previous blit
  bool historyReset = false;  // a break in the sequence of frames
  FrameRateConversionParams frc;
  CadenceState cadenceState = CadenceState::None;
  uint32_t cadencePhase = 0;

  std::optional<HdrMetadata> streamHdr;
  std::optional<HdrMetadata> displayHdr;
  ColorDescription sourceColor;
  ColorDescription destinationColor;
};

// Set the plain fields, then hand over the samples in one of the three ways.
class VideoProcessParamsBlt : public VideoBltFields {
 public:
  static constexpr uint32_t kMaxSamples = 16;

  // For a caller that has set the target's rectangle, size and time itself.
  Status ParseParameters(std::span<const VideoSample> samples);
  // Takes the target's time from the last sample, and outputs the field that the caller names.
  Status InitForCompositor(std::span<const VideoSample> samples, bool secondField);
  // The same, and the last sample's destination is the target's rectangle and size.
  Status InitFromSamples(std::span<const VideoSample> samples, bool secondField);
  // A record of one sample that only describes a stream: no references are chosen.
  static VideoProcessParamsBlt ForSingleSample(DeinterlaceMode mode, const VideoSample& sample);
  // A fresh record again, for a caller that describes one blit after another: the room for the samples stays, and
  // the counts make what it holds void.
  void Reset() {
    static_cast<VideoBltFields&>(*this) = {};
    m_videoCount = m_subCount = 0;
  }

  uint32_t GetVideoCount() const { return m_videoCount; }
  uint32_t GetSubCount() const { return m_subCount; }
  std::span<VideoSample> VideoSamples() { return {m_samples.data(), m_videoCount}; }
  std::span<const VideoSample> VideoSamples() const { return {m_samples.data(), m_videoCount}; }
  std::span<VideoSample> SubSamples() { return {m_samples.data() + m_videoCount, m_subCount}; }
  std::span<const VideoSample> SubSamples() const { return {m_samples.data() + m_videoCount, m_subCount}; }
  std::span<VideoSample> AllSamples() { return {m_samples.data(), m_videoCount + m_subCount}; }

  // An index past the count is reported and gives null.
  VideoSample* GetVideoSample(uint32_t index);
  const VideoSample* GetVideoSample(uint32_t index) const;
  VideoSample* GetSubSample(uint32_t index);
  const VideoSample* GetSubSample(uint32_t index) const;
  // The video sample for `targetTime`; null when the blit has none.
  VideoSample* GetMainSample() { return m_videoCount ? GetVideoSample(referenceIndex) : nullptr; }
  const VideoSample* GetMainSample() const { return m_videoCount ? GetVideoSample(referenceIndex) : nullptr; }

  // Whether a video sample is larger than the output, both as a surface and where it is shown.
  bool IsOversized(uint32_t index) const;

 private:
  void SetTargetRect(const RectF& rect);
  void SelectReferences();
  bool HasRegularCadence() const;
  bool IsUsableNeighbor(uint32_t index) const;
  bool IsBottomFieldDue() const;

  std::array<VideoSample, kMaxSamples> m_samples{};  // the video samples, then the sub-streams
  uint32_t m_videoCount = 0;
  uint32_t m_subCount = 0;
};

}  // namespace zyl
