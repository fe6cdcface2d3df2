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

  ~OldivarBorderDetectFilter();

  // `image` is NV12; any other fails.
  Status Execute(Device& device, Surface& image);
  void ReleaseResources(Device& device);

  // Whether the rectangle passed the tests, and whether any bar was seen; both false before the first decision.
  struct Flags {
    bool accepted = false;
    bool any = false;
  };
  Flags GetBorderFlags() const;
  const Rect& GetBorderRect() const { return m_rect; }
  // 0 to 1,023; the most until a score was computed.
  uint32_t GetChangeScore() const { return m_scoreValid ? m_changeScore : kMaxChangeScore; }

  // How a class array becomes the edges of the content along one axis.
  struct Edges {
    int32_t nearEdge = 0;
    int32_t farEdge = 0;
    bool found = false;
  };
  static Edges Scan(std::span<const uint8_t> classes);

 private:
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

}  // namespace zyl
