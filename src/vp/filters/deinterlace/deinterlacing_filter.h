// What the deinterlacing filters of both lineages share: the fields that they work on, and the motion history.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/blt/blt_filters.h"
#include "vp/filters/base/work_surface.h"

namespace zyl {

class VideoProcessParamsBlt;

// The fields around the one being output, in display order, and where the result goes. Each may be null.
struct DeinterlaceSampleSet {
  Sample* beforePrevious = nullptr;
  Sample* previous = nullptr;
  Sample* current = nullptr;
  Sample* next = nullptr;
  Sample* afterNext = nullptr;
  Sample* outputSameField = nullptr;  // of the current field's parity
  Sample* outputOtherField = nullptr;
  Sample* outputFrame = nullptr;
};

// One field's work. The rectangle and the origin count lines of a field.
struct FieldJob {
  DeinterlaceSampleSet samples{};
  RectF rect{};
  std::optional<PointF> dstOrigin{};
  bool bottomField = false;
};

class DeinterlacingFilter : public VpFilter {
 public:
  // Which fields a filter reads.
  enum class Window { Current, PreviousAndCurrent, FiveFields };

  explicit DeinterlacingFilter(Window window) : m_window(window) {}

  // Whether the chip's surfaces are laid out so that the result must be written as one frame, not as two fields.
  virtual bool IsFrameOutputMode(const Device& device) const;
  void SetFrameOutput() { m_frameOutput = true; }
  bool HasFrameOutput() const { return m_frameOutput; }

  // Fills in the filter's window and the outputs. With frame output it leaves the two output fields alone.
  void SelectSamples(DeinterlaceSampleSet& samples, Surface& output, const VideoProcessParamsBlt& blt) const;

  virtual Status Execute(Device& device, const FieldJob& job) = 0;
  // In place of `Execute`, for a field that was woven with its neighbour.
  virtual Status UpdateHistory(Device&, const FieldJob&) { return Status::Ok; }

 private:
  Window m_window;
  bool m_frameOutput = false;
};

// A history surface packs four 8-bit values into each element.
class MotionAdaptiveDeinterlacingFilter : public DeinterlacingFilter {
 public:
  void ReleaseResources(Device& device) override { ReleaseHistorySurfaces(device); }

 protected:
  static constexpr uint32_t kHistoryDepth = 3;  // with frame output there is one surface of each kind
  using History = std::array<WorkSurface, kHistoryDepth>;

  MotionAdaptiveDeinterlacingFilter() : DeinterlacingFilter(Window::FiveFields) {}

  // Whether the history exists, and was made for a sample of this size and format.
  bool HistoryFits(const Sample& sample) const;
  // As large as the first plane of `sample`. A history that fits is kept; on failure none is left.
  Status AllocateHistorySurfaces(Device& device, const Sample& sample);
  // Fills a new history with "everything moves", once.
  Status ClearHistorySurfaces(Device& device);
  void ReleaseHistorySurfaces(Device& device);

  History m_lumaHistory;
  History m_chromaHistory;  // for NV12 only

 private:
  SurfaceFormatId m_historyFormat = SurfaceFormatId::Invalid;
  bool m_clearPending = true;
};

}  // namespace zyl
