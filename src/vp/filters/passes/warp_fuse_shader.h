// The draws of image stabilisation: one frame warped, or seven warped and fused. Each draws one plane; a plane of
// single bytes is luma and any other is chroma.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "compute/work_size.h"
#include "gpu/launch.h"

namespace zyl {

class WarpFuseShader {
 public:
  static constexpr uint32_t kFusedFrames = 7;

  using Coefficients = std::array<float, 16>;  // the first two rows of four are used

  // What shows beyond a frame's edge. The warp and the fuse passes each heed their own two and clamp for the others.
  enum class EdgeMode : uint32_t { WarpBorder = 0, Clamp = 1, WarpMirror = 2, FuseMirror = 3, FuseBorder = 4 };

  struct WarpJob {
    const Plane& target;
    const Plane& source;
    RectF rect;
    const Coefficients& coefficients;
    EdgeMode edgeMode = EdgeMode::Clamp;
    PointF offset{};  // in luma pixels, as is the crop below
    BorderColor borderColor{};
    std::array<float, 2> extra{};
  };

  struct FuseJob {
    const Plane& target;
    std::span<const Plane* const> sources;
    std::span<const Coefficients> coefficients;  // by source
    std::span<const uint32_t> order;             // the source of each texture
    const Plane& mask;
    RectF rect;
    EdgeMode edgeMode = EdgeMode::Clamp;
    PointF offset{};
    PointF crop{};
    bool cropped = false;
  };

  // How a chip fills the border of the fused picture.
  struct BorderFill {
    bool singleFrame = false;  // by programs of its own, which read one frame
    bool byKernel = false;     // by compute kernels instead, when asked to
  };

  explicit WarpFuseShader(BorderFill borderFill) : m_borderFill(borderFill) {}

  static Status WarpSingleFrame(Device& device, ShaderId id, const WarpJob& job);
  // The border-fill pass: with `useKernels`, on a chip that can, by the kernels, else by the programs.
  Status SelectWarpFusePath(Device& device, ShaderId& id, const FuseJob& job, bool compensateX, bool useKernels) const;
  // By the programs. Leaves in `id` the program that this chip runs for it.
  Status WarpFuseWithBorderFill(Device& device, ShaderId& id, const FuseJob& job, bool compensateX) const;
  // By the kernels, which read the first frame of the list with the first transform.
  static Status RunWarpFuseYKernel(Device& device, const FuseJob& job);
  static Status RunWarpFuseUVKernel(Device& device, const FuseJob& job);
  // Left of the split, a share of half the width carried as the bits of a float, the frame as it came; right of it
  // the fused picture. `zoom` is the enlargement that the transforms carry, and a cropped job is zoomed further; the
  // frame as it came is enlarged by both, so that the halves match.
  static Status WarpFuseDemo(Device& device, ShaderId id, const FuseJob& job, uint32_t split, float zoom);

  // The border-fill kernels run groups of 8 x 8 items over the rectangle.
  static WorkSize KernelWorkSize(const RectF& rect);

 private:
  static Status RunBorderFillKernel(Device& device, bool chroma, const FuseJob& job);

  BorderFill m_borderFill;
};

}  // namespace zyl
