// Finds the black bars of a small luma image (letterbox rows, pillarbox columns), and scores how much its brightness
// changed since the last two frames. Three passes reduce the image to a class byte for each row and column and to
// per-row sums; the CPU reads them a frame late, from the other of two surfaces.
#pragma once

#include <array>

#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"

namespace zyl {

class OldivarBorderDetectFilter {
 public:
  static constexpr uint32_t kMaxWidth = 256;
  static constexpr uint32_t kMaxHeight = 128;
  static constexpr uint32_t kMaxChangeScore = 1023;

  // The first and last lines of content.
  struct Rect {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
  };

  virtual ~OldivarBorderDetectFilter();

  // `image` is NV12; any other fails.
  virtual Status Execute(Device& device, Surface& image);
  void ReleaseResources(Device& device);

  // Whether the rectangle passed the tests, and whether any bar was seen; both false before the first decision.
  struct Flags {
    bool accepted = false;
    bool any = false;
  };
  Flags GetBorderFlags() const;
  const Rect& GetBorderRect() const { return m_rect; }
  // The analysed image, (0, 0) to its last column and row; none before the first frame.
  struct ImageRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool valid = false;
  };
  ImageRect GetImageRect() const;
  static constexpr uint32_t GetMaxWidth() { return kMaxWidth; }
  static constexpr uint32_t GetMaxHeight() { return kMaxHeight; }
  // 0 to 1,023; the most until a score was computed.
  uint32_t GetChangeScore() const { return m_scoreValid ? m_changeScore : kMaxChangeScore; }

  // How a class array becomes the edges of the content along one axis.
  struct Edges {
    int32_t nearEdge = 0;
    int32_t farEdge = 0;
    bool found = false;
  };
  static Edges Scan(std::span<const uint8_t> classes);

 protected:
  struct Geometry {
    uint32_t width = 0, height = 0, width16 = 0;
  };
  struct Pass {
    ConstantBuffer grid;
    ConstantBuffer data;
  };

  Status AllocateResources(Device& device, const Surface& image);
  Status RunPasses(Device& device, Surface& image);
  Status ReadBack(Device& device, uint32_t lockFlags);
  void Decide(const Device& device);
  void UpdateChangeScore(const Device& device);

  Geometry m_geometry;
  std::array<WorkSurface, 2> m_rowStatistics;
  WorkSurface m_columnStatistics;
  std::array<WorkSurface, 2> m_rowClasses;
  std::array<WorkSurface, 2> m_columnClasses;
  std::array<Pass, 4> m_passes;  // rows, columns, and the classes of each
  uint32_t m_index = 0;
  bool m_allocated = false;

  Rect m_rect;
  bool m_rowsFound = false, m_columnsFound = false;
  bool m_accepted = false, m_anyBorder = false, m_valid = false;

  uint32_t m_mean = 0, m_variance = 0;
  bool m_historyStarted = false;
  std::array<int32_t, 2> m_previousMeans{}, m_previousDeviations{};  // newest first
  uint32_t m_changeScore = kMaxChangeScore;
  bool m_scoreValid = false;
};

// The detector of the second version: the rectangle is averaged over frames, held to the innermost one seen lately,
// must have a common film or video shape, and switches on and off through a confidence with hysteresis. Frames too
// dark to tell change nothing.
class OldivarBorderDetectFilterVer2 : public OldivarBorderDetectFilter {
 public:
  static constexpr uint32_t kAverageFrames = 10;
  static constexpr uint32_t kHistoryFrames = 30;

  Status Execute(Device& device, Surface& image) override;

  // Whether a border holds, and the content's first and last lines in pixels of the analysed image.
  struct Result {
    bool found = false;
    float left = 0, top = 0, right = 0, bottom = 0;
  };
  Result GetBorderResult() const;
  float GetConfidence() const { return m_confidence; }
  bool IsActive() const { return m_active; }

 private:
  enum Side { kLeft, kRight, kTop, kBottom, kSides };

  float AverageSide(Side side, int32_t value, uint32_t length);
  Rect WholeImage() const;
  void ResetAverages();

  std::array<std::array<int32_t, kAverageFrames>, kSides> m_histories{};
  std::array<float, kSides> m_averages{};
  std::array<std::array<float, kHistoryFrames>, kSides> m_rings{};
  uint32_t m_ringCounter = 0;
  uint32_t m_historyCounter = 0;
  float m_confidence = 0;
  Rect m_output;
  bool m_active = false;
};

}  // namespace zyl
