// Which enhancements run on a frame: the feature manager's current modes, with the tuning tool's overrides.
#pragma once

#include <optional>

#include "vp/filters/motion_filters.h"
#include "vp/filters/noise_filters.h"
#include "vp/pipeline/blt_frame.h"

namespace zyl {

enum class ColorFilter { None, FirstGeneration, SecondGeneration };

struct EnhancementFlags {
  bool motionCompDenoise = false;
  ColorFilter color = ColorFilter::None;
  bool artifactRemoval = false;
  CompressionArtifactsFilter::Detectors detectors;
  bool falseContourAndMosquito = false;
  bool chromaCorrection = false;
  bool detailPass = false;  // the first detail filter also reduces mosquito noise
  bool detailVer2 = false;
  bool dynamicContrast = false;
  bool outputEnhance = false;  // static gamma, for an output that no conversion will apply it to
  bool stabilization = false;
  FrcMode frcMode = FrcMode::None;
  bool superResolution = false;

  bool HasPictureStages() const {
    return color != ColorFilter::None || detailPass || artifactRemoval || chromaCorrection || falseContourAndMosquito;
  }
  bool HasContrastStage() const { return dynamicContrast || outputEnhance; }
  // Super-resolution is not part of the chain; it follows.
  bool RunsChain() const {
    return HasPictureStages() || HasContrastStage() || stabilization || frcMode != FrcMode::None;
  }
  bool IsEnhancementNeeded() const { return RunsChain() || superResolution; }

  friend bool operator==(const EnhancementFlags&, const EnhancementFlags&) = default;
};

// Only NV12 that has not been through a blit yet is enhanced.
bool IsEnhanceable(const Surface& input);

EnhancementFlags DecideEnhancements(const BltFrame& frame, const EnhancementFlags& previous);
FrcMode GetFrcMode(const BltFrame& frame);

// DecideEnhancements for a stream's frames in turn, each following the one before. The flags are decided again only
// when the modes, the tuning tool's values or what the decision reads of the frame have changed.
class EnhancementDecision {
 public:
  const EnhancementFlags& Decide(const BltFrame& frame);
  const EnhancementFlags& Flags() const { return m_flags; }

 private:
  // Everything that the flags follow from.
  struct Inputs {
    uint64_t modes = 0;
    bool enhanceable = false;
    bool highDefinition = false;
    bool chromaCorrector = false;
    bool takesGamma = false;
    bool convertsRate = false;
    bool quadWidth = false;
    bool afterDetailPass = false;

    bool operator==(const Inputs&) const = default;
  };

  std::optional<Inputs> m_inputs;
  EnhancementFlags m_flags;
};

}  // namespace zyl
