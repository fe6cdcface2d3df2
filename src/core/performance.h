// A device's timing and tracing of its GPU work. All of it is idle until a setting switches it on.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/status.h"

namespace zyl {

class Device;
class ShaderTimer;
class ThreadTrace;

// Names a filter in traces.
enum class FilterId : uint32_t {
  Yuy2ToNv12 = 3,
  Anaglyph = 4,
  BorderDetection = 5,
  BorderDetectionVer2 = 6,
  ComposeViews = 7,
  OldivarDetailEnhance = 8,
  DirectionalDeinterlacing = 9,
  OldivarDynamicContrast = 10,
  DynamicContrastHistogram = 11,
  ImageStabilization = 12,
  StabilizationLogo = 13,
  MotionEstimation = 14,
  MotionEstimationVer2 = 15,
  MotionSearch = 16,
  WarpFuse = 17,
  WarpFuseVer2 = 18,
  SuperResolution = 19,
  AdaptiveDeinterlacing = 20,
  BobDeinterlacing = 21,
  Denoise = 24,
  DetailEnhance = 25,
  DynamicContrast = 26,
  HQScaling = 27,
  Lrtc = 28,
  MotionAdaptiveDeinterlacing = 29,
  ProcAmp = 30,
  SubstreamBlendAndCsc = 31,
  SubstreamBlend = 32,
  Scaling = 33,
  DirMotionAdaptiveDeinterlacing = 34,
  TamsikColorEnhance = 35,
  TamsikScaling = 36,
  Deblocking = 37,
  FalseContour = 38,
  DynamicContrastVer2 = 39,
  ImageStabilizationVer2 = 40,
  MotionCompDenoise = 41,
  MotionSearchVer2 = 42,
  HalfPelRefinement = 43,
  MoravelColorEnhance = 44,
  CompressionArtifacts = 45,
  LumaFalseContour = 46,
  ChromaFalseContour = 47,
  MosquitoNR = 48,
  NoiseEstimation = 49,
  MoravelScaling = 50,
  SpectralMosquitoNR = 51,
  MotionVectorField = 52,
  SceneChange = 53,
  VerticalChromaCorrector = 54,
  ContentAdaptiveScaling = 55,
  DetailEnhanceVer2 = 56,
  FcRemoveAndMnr = 57,
  MoravelSubstreamBlendAndCsc = 58,
  CadenceDetection = 59,
  FrcVer2 = 60,
  GlobalMotionEstimation = 61,
  DirectionalScaling = 62,
  KolmBobDeinterlacing = 63,
  KolmAdaptiveDeinterlacing = 64,
  KolmMotionAdaptiveDeinterlacing = 65,
  KolmDirMotionAdaptiveDeinterlacing = 66,
  Count,
};

// The top four bits of a marker in the thread trace.
enum class TraceEventType : uint32_t {
  FilterBegin = 2,
  FilterEnd = 3,
  Flush = 5,
  BltBegin = 6,
  BltEnd = 7,
  Count = 16
};

class Performance {
 public:
  virtual ~Performance() = default;

  // Allocates what the settings ask for, once. Every shader session begins with it.
  virtual void Setup(Device& device) = 0;
  // From now on every draw and dispatch is timed, whatever the settings say.
  virtual Status StartShaderTimer(Device& device) = 0;
  virtual void ReleaseResources(Device& device) = 0;

  virtual void BeginFrame(Device& device) = 0;
  virtual void EndFrame(Device& device) = 0;
  virtual void BeginFilter(Device& device, FilterId filter) = 0;
  virtual void EndFilter(Device& device, FilterId filter) = 0;
  // Around one draw or dispatch, inside its session.
  virtual void BeginShader(Device& device, bool computeKernel) = 0;
  virtual void EndShader(Device& device) = 0;
  // After the session. When its setting asks, flushes and waits for the timings.
  virtual void SubmitOnDraw(Device& device) = 0;

  // False when no trace is running.
  virtual bool InsertTraceEvent(Device& device, TraceEventType type, uint32_t code) = 0;
  // Whether whole blits are traced.
  virtual bool IsThreadTracingEnabled() const = 0;

  // Notes when the CPU reached a point; `kind` is the caller's name for it.
  virtual void RecordHostTimestamp(uint32_t kind) = 0;
  void CountFlush() { ++m_flushCount; }
  // Counts one event of the given kind, when the counters are switched on.
  virtual void IncrementSoftwareCounter(Device& device, uint32_t index) = 0;
  void SetCurrentKernel(uint32_t number) { m_currentKernel = number; }

  // In seconds; 0 until a draw or dispatch has been timed.
  virtual double GetLastShaderTime() const = 0;
  // Null until they are asked for.
  virtual ShaderTimer* GetShaderTimer() const = 0;
  virtual ThreadTrace* GetThreadTrace() const = 0;

 protected:
  std::atomic<uint32_t> m_flushCount = 0;
  uint32_t m_currentKernel = 0;
};

// Brackets one filter's work, for the feature manager and for the trace.
class FilterScope {
 public:
  FilterScope(Device& device, FilterId filter);
  ~FilterScope();
  FilterScope(const FilterScope&) = delete;
  FilterScope& operator=(const FilterScope&) = delete;

 private:
  Device& m_device;
  FilterId m_filter;
};

// Brackets one frame.
class FrameScope {
 public:
  explicit FrameScope(Device& device);
  ~FrameScope();
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

 private:
  Device& m_device;
};

// Marks the start and the end of one blit in the trace, when whole blits are traced.
class PerfTraceScope {
 public:
  explicit PerfTraceScope(Device& device);
  ~PerfTraceScope();
  PerfTraceScope(const PerfTraceScope&) = delete;
  PerfTraceScope& operator=(const PerfTraceScope&) = delete;

 private:
  Device& m_device;
};

}  // namespace zyl
