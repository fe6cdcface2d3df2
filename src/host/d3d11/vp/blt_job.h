// One video-processor blit after its arguments have been checked: surfaces in place of handles, and their state.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "host/d3d11/host_services.h"
#include "host/d3d11/views.h"
#include "host/d3d11/vp/processor_state.h"

namespace zyl {

struct BltFrame {
  SurfaceDxx* pSurface = nullptr;
  const ProcessorInputView* pView = nullptr;
};

struct BltEye {
  BltFrame current;
  std::vector<BltFrame> past;
  std::vector<BltFrame> future;
};

struct BltStream {
  bool enabled = false;
  uint32_t outputIndex = 0;
  uint32_t inputFrameOrField = 0;
  StreamState state;
  BltEye left;                  // of a stream that is off, at most the current frame
  std::optional<BltEye> right;  // only where each eye has surfaces of its own

  // Null for a stream that is off and names none.
  SurfaceDxx* GetSurface() const { return left.current.pSurface; }
  RectF GetSourceRect() const { return state.sourceRect.value_or(GetSurface()->GetRect()); }
};

struct BltJob {
  // False when a view, a slice or an array that the call needs is missing. The first stream must have a surface. The
  // job is made anew in `job`, whose lists keep their room.
  static bool Resolve(const ProcessorState& state, const ProcessorOutputView& output, uint32_t outputFrame,
                      std::span<const dxx::Stream> streams, BltJob& job);

  Surface& GetTarget() const { return *targets[0]; }
  RectF GetTargetRect() const { return output.targetRect.value_or(GetTarget().GetRect()); }
  RectF GetDestinationRect(const BltStream& stream) const {
    return stream.state.destinationRect.value_or(GetTargetRect());
  }

  // Whether the streams must be composed; otherwise the only one can be processed straight into the target.
  bool NeedsFullProcessing(const Device& device) const;
  // The format of a surface to draw into in place of the target, if one is needed; `composed` is what
  // NeedsFullProcessing says of the job.
  std::optional<SurfaceFormatId> ChooseIntermediate(const Device& device, bool composed) const;
  // Scales the rectangles on the target to a target of this size.
  void Constrict(Size size);
  // Into `surfaces`, which it empties first.
  void ListSurfaces(std::vector<SurfaceAccess>& surfaces) const;

  uint32_t outputFrame = 0;
  OutputState output;
  std::array<Surface*, 2> targets{};  // left, and in stereo right
  uint32_t targetSliceCount = 1;
  std::vector<BltStream> streams;
};

}  // namespace zyl
