// The temporal half of image stabilisation: the camera's motion over the last 256 frames, a smooth path fitted
// through a Gaussian window around the frame that is shown, and the seven transforms that bring the newest frames
// onto that path.
#pragma once

#include <array>
#include <cstdint>

#include "vp/filters/motion/stabilization_fit.h"
#include "vp/filters/motion_filters.h"

namespace zyl::stabilization {

inline constexpr uint32_t kPathFrames = 256;
inline constexpr uint32_t kParameters = 4;  // scale - 1, angle, shift x, shift y
inline constexpr uint32_t kListedFrames = 7;

struct PathSettings {
  std::array<uint32_t, kParameters> sigmas = {8, 16, 16, 16};  // of the temporal window, in frames
  std::array<float, kParameters> limits = {0.1f, 0.1f, 1.0f, 1.0f};
  float shiftMargin = 0;
  bool clamp = true;
  float trackMinWeight = 0.01f;
  float pathOutlier = 0.05f;
  float pathKeepRatio = 1.0f;
  bool singleTrack = true;
  float stillThreshold = 0;
  bool weightPathByModel = true;
  float mergeThreshold = 2.5f / 1920;
  bool strengthAdapt = true;
  float strengthRise = 0.05f;
  float strengthFall = 0.05f;
  float strengthOvershoot = 0.25f;
  float modelMinPercent = 2;
  float coverageMinPercent = 80;
  bool oneModelMotionTest = true;
  float motionThreshold = 1.0f / 1920;
  int32_t pathDegree = 2;
  uint32_t pathIterations = 813;
  int32_t rampLength = 30;
  bool dropFailedModels = false;
  int32_t cutScore = 211;
  bool overlay = false;  // write the status and flag words
};

// What the frame brings to the path.
struct PathFrame {
  const CameraFit& fit;
  uint32_t modelCount = 1;
  bool firstFrame = false;
  bool borderAccepted = false;
  bool borderAny = false;
  uint32_t changeScore = 0;
  uint32_t centre = 0;  // the list position of the frame that is shown
  float zoom = 1;
};

// What the consensus smoothing takes of a frame, beyond the fit.
struct ConsensusFrame {
  const CameraFit& fit;
  uint32_t modelCount = 1;
  bool firstFrame = false;
  uint32_t changeScore = 0;
  uint32_t centre = 0;
  float zoom = 1;
  float fade = 0;             // the part of the correction given up, 0 to 1
  bool consensusOff = false;  // follow the moving models' mean, whether or not they agree
};

// What the consensus smoothing keeps of its own between frames: each parameter's strength.
using ParameterStrengths = std::array<float, kParameters>;

class CameraPath {
 public:
  struct Fit {
    float fit = 0;
    float actual = 0;
  };

  // Forgets every frame.
  void Clear();
  // Adds the frame and writes the transforms, the zoom and the centre into the record.
  void SmoothCameraPath(const PathSettings& settings, const PathFrame& frame, MotionRecord& record);
  // The same over the consensus of the moving models: each parameter follows its smooth path only as far as the
  // models agree on its sign, with a strength of its own. Answers the shift corrections of the shown frame.
  PointF SmoothConsensus(const PathSettings& settings, const ConsensusFrame& frame, ParameterStrengths& strengths,
                         MotionRecord& record);
  // The weighted least-squares polynomial of one track's path over history entries [start, end), with worst-first
  // rejection, at `centre`; and the path itself there.
  Fit FitPathPolynomial(const PathSettings& settings, uint32_t track, uint32_t param, int32_t start, int32_t end,
                        int32_t centre) const;

  float Strength() const { return m_strength; }
  uint32_t Frames() const { return m_frames; }

 private:
  struct Entry {
    std::array<float, kParameters> p{};
    float weight = 0;
    bool valid = false;
  };
  struct Track {
    uint32_t length = 0;
    std::array<Entry, kPathFrames> entries{};
  };
  struct FrameState {
    bool borderAccepted = false;
    bool borderAny = false;
    float ramp = 0;
    bool still = false;
    uint32_t moving = 0;
  };
  struct Window {
    int32_t start = 0;
    int32_t end = 0;
    bool Holds(int32_t k) const { return start <= k && k < end; }
  };

  void UpdateWeights(const PathSettings& settings, uint32_t centre);
  void Shift(uint32_t tracks, bool shiftStill = true);
  static void MergeSimilarModels(const PathSettings& settings, CameraFit& fit, uint32_t models);
  bool RecordSingleTrack(const PathSettings& settings, const PathFrame& frame, const CameraFit& fit);
  void RecordTracks(const PathSettings& settings, const PathFrame& frame, const CameraFit& fit);
  Window WindowOf(uint32_t track, uint32_t centre) const;
  float UpdateStrength(const PathSettings& settings, const Entry& best, const FrameState& atCentre);
  float Limit(const PathSettings& settings, uint32_t param, float target, float actual, const Window& window,
              uint32_t track, int32_t centre, uint32_t listCentre, float zoom) const;
  uint32_t StatusWord(const CameraFit& fit, float rampFraction) const;
  void RecordConsensus(const PathSettings& settings, const ConsensusFrame& frame, const CameraFit& fit);
  static void WriteTransforms(const std::array<std::array<float, kParameters>, kListedFrames>& out,
                              const Window& window, float zoom, bool firstFrame, MotionRecord& record);

  uint32_t m_frames = 0;
  std::array<Track, kMaxModels> m_tracks{};
  std::array<FrameState, kPathFrames> m_states{};
  // Per frame and parameter: the moving models agreed on its sign.
  std::array<std::array<bool, kParameters>, kPathFrames> m_consensus{};
  std::array<std::array<float, kParameters>, kMaxModels> m_heldFits{};
  float m_strength = 0;
  bool m_coverageLow = false;
  std::array<bool, kMaxModels> m_counted{};

  // The temporal weights, and the centre and sigmas they were made for.
  std::array<std::array<float, kParameters>, kPathFrames> m_weights{};
  uint32_t m_weightsCentre = UINT32_MAX;
  std::array<uint32_t, kParameters> m_weightsSigmas{};
};

}  // namespace zyl::stabilization
