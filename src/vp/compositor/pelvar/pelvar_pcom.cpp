#include "vp/compositor/pelvar/pelvar_pcom.h"

#include <algorithm>

#include "vp/compositor/pelvar/pelvar_pcom_program.h"
#include "vp/compositor/pelvar/vertex_buffer.h"

namespace zyl {
namespace {

// Passes that differ only in their rectangles, and so are one draw.
struct Group {
  const PcomPass* first = nullptr;
  std::vector<uint32_t> firstVertices;
};

bool DrawAlike(const PcomPass& a, const PcomPass& b, bool scaleCounts) {
  const auto sameInput = [&](const PcomInput& p, const PcomInput& q) {
    return p.surface == q.surface && p.sample == q.sample && p.shown == q.shown && p.alpha == q.alpha &&
           p.matrix == q.matrix && (!scaleCounts || InputScale(p, a.dest) == InputScale(q, b.dest));
  };
  return a.ownsPixels && b.ownsPixels && a.operation == b.operation && a.fillColor == b.fillColor &&
         a.lumaKey == b.lumaKey && std::ranges::equal(a.inputs, b.inputs, sameInput);
}

std::vector<Group> GroupPartitions(std::span<const PcomPass> passes, bool scaleCounts) {
  std::vector<Group> groups;
  uint32_t firstVertex = 0;
  for (const PcomPass& pass : passes) {
    auto group = std::ranges::find_if(groups, [&](const Group& g) { return DrawAlike(*g.first, pass, scaleCounts); });
    if (group == groups.end()) group = groups.insert(group, {&pass, {}});
    group->firstVertices.push_back(firstVertex);
    firstVertex += kVerticesPerRectangle;
  }
  return groups;
}

}  // namespace

PelvarPcom::PelvarPcom()
    : Pcom({.canDraw = [](const Composition&) { return true; }, .composesTenBitYuv = true, .turnsTargetByHalf = true}) {
}

void PelvarPcom::ReleaseResources(Device& device) {
  Pcom::ReleaseResources(device);
  m_vertexBuffer.ReleaseResources(device);
}

Status PelvarPcom::DrawPasses(Device& device, const PcomOutput& output, std::span<const PcomPass> passes) {
  if (passes.empty()) return Status::Ok;
  ZYL_TRY(UpdateVertexBuffer(device, m_vertexBuffer, output.surface, passes));
  const auto vertexCount = static_cast<uint32_t>(passes.size()) * kVerticesPerRectangle;
  for (const Group& group : GroupPartitions(passes, /*scaleCounts=*/output.format == SurfaceFormatId::Nv12)) {
    const RectangleList rectangles{m_vertexBuffer.Get(), vertexCount, kPelvarVertexDwords, group.firstVertices};
    ZYL_TRY(PelvarPcomProgram::RunShader(device, output, *group.first, rectangles));
  }
  return Status::Ok;
}

bool PelvarPcom::IsVideo(const Surface& stream) const {
  return stream.IsTwoPlaneFormat() || stream.GetFormat() == SurfaceFormatId::Yuy2;
}

// A turned or mirrored stream is placed by the composition: the pipeline would crop it at the wrong edges. So is a
// translucent one, as in a stack: around the picture, the pipeline fills a surface of the target's size with the
// background, which the composition's filtering would carry into the picture's edges.
Pcom::StreamRoute PelvarPcom::ChooseRoute(Device&, const PcomStreamBlt& blt, const PcomStream& stream) const {
  const Surface& input = *stream.eyes[0].current.surface;
  const bool upright = stream.rotation == 0 && stream.mirror == 0;
  const bool translucent = stream.alpha && *stream.alpha < 1;
  const bool hasScaler = IsVideo(input) || IsRgb32Format(input.GetFormat());
  if (blt.streams.size() == 1 && upright && !translucent && hasScaler) return StreamRoute::Scaled;
  return IsVideo(input) ? StreamRoute::Processed : StreamRoute::Direct;
}

}  // namespace zyl
