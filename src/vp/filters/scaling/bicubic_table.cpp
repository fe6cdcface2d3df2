/*
 * Fills a small float surface with filter weights and rewrites it only when other weights are
 * asked for. Both public requests end in Use, which compares the wanted content with the recorded
 * one, makes the surface if needed and writes a row for each direction under a lock.
 */
#include "vp/filters/scaling/bicubic_table.h"

#include "vp/filters/base/coefficients.h"

namespace zyl {
namespace {

constexpr uint32_t kPhases = 128;
constexpr uint32_t kTaps = 4;
constexpr uint32_t kDirections = 2;
constexpr float kCubicSharpness = 4;

}  // namespace

Status BicubicTable::UseLanczos(Device& device, Float2 scale, float sharpness) {
  // An empty cache differs from any shape, so the first request computes the bandwidths too.
  if (const LanczosShape shape{scale, sharpness}; m_lanczosShape != shape) {
    m_lanczosBandwidths = Map([=](float s) { return LanczosFilterGenerator::ComputeBandwidth(s, sharpness); }, scale);
    m_lanczosShape = shape;
  }
  return Use(device, {m_lanczosBandwidths});
}

Status BicubicTable::Use(Device& device, const Content& content) {
  using namespace LanczosFilterGenerator;
  if (m_content == content) return Status::Ok;
  if (!m_surface.Ensure(device, {kPhases, kDirections}, SurfaceFormatId::X32B32G32R32F,
                        {.pool = MemoryPool::PreferVisible, .usage = SurfaceUsage::Dynamic}))
    return Status::Fail;

  const SurfaceLock lock(device, *m_surface, lock_flag::kWriteDiscard);
  if (!lock) return lock.GetStatus();
  for (uint32_t direction = 0; direction < kDirections; ++direction) {
    // A row is 128 phases of 4 weights, 512 floats. Row 0 takes the x bandwidth and row 1 the y.
    const std::span row(m_surface->GetPlane()->GetRow<float>(direction), kPhases * kTaps);
    if (content.lanczosBandwidths) {
      GenerateLanczosCoeff(row, (*content.lanczosBandwidths)[static_cast<int>(direction)], 1, kTaps,
                           Window::Proportional);
    } else {
      GenerateFourTapFilterTable(row, 1, kCubicSharpness);
    }
  }
  // Recorded only after both rows are written, so a failed lock leaves the next call to try again.
  m_content = content;
  return Status::Ok;
}

void BicubicTable::ReleaseResources(Device& device) {
  m_surface.ReleaseResources(device);
  // Forgetting the content forces a rewrite into the next surface. The cached bandwidths stay, as
  // they do not depend on it.
  m_content.reset();
}

}  // namespace zyl
