#include "vp/compositor/pelvar/vertex_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/shading/vertex_layout.h"
#include "vp/compositor/rectangles.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kBufferWidth = 2048;
constexpr SurfaceControlData kBufferMemory = {.pool = MemoryPool::PreferCached, .usage = SurfaceUsage::Dynamic};

struct Vertex {
  int16_t x, y;
  PointF coordinates[7];
};
static_assert(sizeof(Vertex) == kPelvarVertexDwords * sizeof(uint32_t));

using Quad = std::array<Vertex, kVerticesPerRectangle>;

// Clockwise from the top left.
std::array<PointF, kVerticesPerRectangle> CornersOf(const RectF& rect) {
  return {{{rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}}};
}

void SetPosition(Quad& quad, const RectF& rect) {
  const auto toShort = [](float value) {
    return static_cast<int16_t>(std::clamp(Truncate(value), INT16_MIN, INT16_MAX));
  };
  for (size_t k = 0; k < quad.size(); ++k) {
    quad[k].x = toShort(CornersOf(rect)[k].x);
    quad[k].y = toShort(CornersOf(rect)[k].y);
  }
}

void SetRotatedTextureCoord(Quad& quad, size_t set, const PcomInput& input, PointF offset) {
  const RectF whole = input.surface->GetRect();
  const auto corners = CornersOf(input.source.Moved(offset.x, offset.y));
  for (size_t k = 0; k < quad.size(); ++k) {
    const PointF corner = corners[(k + corners.size() - QuarterTurns(input.rotation)) % corners.size()];
    quad[k].coordinates[set] = {corner.x / whole.right, corner.y / whole.bottom};
  }
}

// The programs sample at the low corner of what a pixel covers; half of that on is its centre.
PointF PixelCentre(const PcomInput& input, const RectF& dest) {
  const PointF scale = InputScale(input, dest);
  return {scale.x / 2, scale.y / 2};
}

// Beyond the centre, siting: chroma that is sited on the left pixel of its pair lies half a pixel further left than a
// sampler assumes, half an input pixel in the input and half an output pixel in the target.
PointF ChromaOffset(const PcomInput& input, const Surface& target, const RectF& dest) {
  const auto shiftOf = [](const Surface& surface) {
    return surface.IsTwoPlaneFormat() && surface.Traits().chromaSiting == ChromaSiting::Left ? 0.5f : 0.0f;
  };
  const PointF centre = PixelCentre(input, dest);
  if (!input.surface->IsTwoPlaneFormat()) return centre;
  return {centre.x + shiftOf(*input.surface) - shiftOf(target) * InputScale(input, dest).x, centre.y};
}

// A program writes an NV12 target in blocks of two by two pixels.
Quad QuadOf(const PcomPass& pass, const Surface& target) {
  const float block = target.IsTwoPlaneFormat() ? 2 : 1;
  const RectF position = ToRectF(Truncate(pass.dest.Scaled(1 / block, 1 / block)));
  Quad quad{};
  SetPosition(quad, position);

  size_t set = 0;
  for (PcomInput input : pass.inputs) {
    if (input.surface == &target) input.source = position.Scaled(block, block);  // read back where it is written
    SetRotatedTextureCoord(quad, set++, input, PixelCentre(input, pass.dest));
    if (input.isVideo) SetRotatedTextureCoord(quad, set++, input, ChromaOffset(input, target, pass.dest));
  }
  return quad;
}

}  // namespace

Status UpdateVertexBuffer(Device& device, WorkSurface& buffer, const Surface& target,
                          std::span<const PcomPass> passes) {
  const auto rows = static_cast<uint32_t>(DivideRoundUp(passes.size() * sizeof(Quad), size_t{kBufferWidth}));
  const Size size{kBufferWidth, std::max(rows, buffer ? buffer->GetHeight() : 1)};
  if (!buffer.Ensure(device, size, SurfaceFormatId::X8, kBufferMemory)) return Status::OutOfMemory;

  const SurfaceLock lock(device, *buffer, lock_flag::kDiscard);
  if (!lock) return Status::Fail;
  uint8_t* next = lock.Data();
  for (const PcomPass& pass : passes) {
    const Quad quad = QuadOf(pass, target);
    std::memcpy(next, &quad, sizeof quad);
    next += sizeof quad;
  }
  return Status::Ok;
}

PointF InputScale(const PcomInput& input, const RectF& dest) {
  if (dest.Width() == 0 || dest.Height() == 0) return {1, 1};
  const bool turned = SwapsAxes(input.rotation);
  return {input.source.Width() / (turned ? dest.Height() : dest.Width()),
          input.source.Height() / (turned ? dest.Width() : dest.Height())};
}

}  // namespace zyl
