// The base of the dynamic-contrast filters: it turns measurements of each frame's luma into a transfer curve and a
// chroma gain. Levels have 10 bits.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/blt/blt_filters.h"

namespace zyl {

inline constexpr uint32_t kUnityContrastGain = 2048;
inline constexpr uint32_t kMaxHistogramBins = 256;

using TransferCurve = std::array<uint32_t, 1024>;

struct DCParameters {
  struct BlackPoint {
    int32_t mean;
    int32_t outputBlack;
  };

  bool enable = true;
  bool adaptWhite = true;
  bool adaptBlack = true;
  uint32_t temporalLength = 128;  // of the running averages, in frames
  uint32_t minOutputBlack = 0;
  uint32_t outputWhite = 1020;
  uint32_t blackLimit = 96;  // the measured black is at most this, and the measured white at least the next
  uint32_t whiteLimit = 812;
  int32_t blackStretch = 55;  // percent
  int32_t whiteStretch = 75;
  std::array<BlackPoint, 4> blackPoints = {{{0, 64}, {250, 44}, {550, 14}, {780, 6}}};
  bool useComputedGain = true;
  uint32_t fixedGain = kUnityContrastGain;

  // The statistics curve can also heed how much of the picture is dark or bright.
  bool advanced = false;
  uint32_t advancedWhiteLimit = 720;
  uint32_t advancedBlackLimit = 400;
  float darkTarget = 0;  // percent of the pixels
  float brightTarget = 0;
  bool kneeCorrections = false;
};

struct DCHistogramParameters {
  enum class Anchor { BinStart, BinMiddle, BinEnd };
  enum class Preparation { BoxSmooth, ClipAndRedistribute };

  struct BinRange {
    uint32_t first;
    uint32_t end;
  };

  explicit DCHistogramParameters(uint32_t binCount);

  uint32_t bins;
  float clipPercentage = 100;
  Anchor anchor = Anchor::BinEnd;
  float strength = 1;
  float middleBlend = 0.35f;
  float maxDeviation = 0.05f;  // from the identity, as a part of the whole range
  bool blendWithIdentity = true;
  bool secondCurve = false;  // also build one without limits and smoothing
  bool smoothBins = true;
  bool darkAdjustment = false;
  Preparation preparation = Preparation::ClipAndRedistribute;
  BinRange equalized;
  BinRange redistributed;
  float clipFactor;
};

struct DCStatistics {
  uint32_t maximum = 0;
  uint32_t minimum = 0;
  double sum = 0;
  double sumOfSquares = 0;
  uint32_t sampleCount = 0;
  uint32_t mean = 0;
  uint32_t deviation = 0;
  uint32_t pixelCount = 0;

  // For the advanced mode: pixel counts at four marks from dark to bright, and the 8-bit levels of those marks.
  std::array<float, 4> percentiles{};
  std::array<float, 4> marks{};
};

struct DCHistogram {
  uint32_t pixelCount = 0;
  std::span<const float> counts;  // one for each bin
};

struct DCOutput {
  uint32_t mean = 0;
  uint32_t gain = 0;
};

// A level that follows its measurement slowly, or at once after a scene change.
struct SmoothedLevel {
  // `weight`, out of 1024, is how much of the new value goes in beyond the running average.
  uint32_t Update(uint32_t value, uint32_t length, uint32_t weight);
  uint32_t Get() const { return (sum + 512) >> 10; }

  uint32_t sum = 0;  // times 1024
};

// All that lasts from frame to frame. It is plain data, so that it can wait in the device for the next filter.
struct DCState {
  struct SceneSample {
    uint32_t mean = 0;  // both times 32
    uint32_t deviation = 0;
  };

  // What a subclass last read back from the GPU, in 8-bit levels.
  struct Measurements {
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    double mean = 0;
    double deviation = 0;
    uint32_t sampleCount = 0;
    double sumOfSquares = 0;
    double sum = 0;
  };

  TransferCurve curve{};
  TransferCurve secondCurve{};
  std::array<uint32_t, kMaxHistogramBins> binLevels{};
  std::array<float, kMaxHistogramBins> preparedHistogram{};
  SmoothedLevel black, white, mean, advancedBlack, advancedWhite;
  uint32_t sceneValue = 0;
  uint32_t gain = 0;
  std::array<SceneSample, 2> lastFrames{};  // the latest first
  bool sceneDetectorStarted = false;
  Measurements measurements;
};

class DynamicContrastFilter : public VpFilter {
 public:
  struct Job {
    Surface& dst;
    Surface& measured;  // the picture before the enhancements
    Surface& src;
    RectF srcRect;
    RectF frameRect;
    PointF dstOrigin;
    bool dynamicContrast;
    bool outputEnhance;
    float strength;
  };

  static constexpr uint32_t kSceneChange = 1024;

  virtual Status Execute(Device& device, const Job& job) = 0;

  // `kSceneChange` or 0.
  static uint32_t DetectSceneChange(DCState::SceneSample frame, DCState& state);
  // These leave the curve in the state.
  static DCOutput ComputeCurveFromStatistics(const DCParameters& parameters, const DCStatistics& statistics,
                                             DCState& state);
  static DCOutput ComputeCurveFromHistogram(const DCParameters& parameters, const DCHistogramParameters& shape,
                                            const DCHistogram& histogram, DCState& state);

 protected:
  // A power of two from 32 to 256.
  explicit DynamicContrastFilter(uint32_t bins);

  DCParameters m_parameters;
  DCHistogramParameters m_histogramParameters;
};

}  // namespace zyl
