// The block-matching search of one pyramid level against the same level of the previous frame, which the filter keeps
// as its reference. Each candidate gets one result record (block_search_records.h).
#pragma once

#include "core/owned.h"
#include "shaders/block_search_records.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"

namespace zyl {

class BlockSearchShader;
class MotionCandidateBuffer;

// The surfaces of a level's search that the CPU reads or writes.
inline constexpr SurfaceControlData kSearchResultControl = {.pool = MemoryPool::PreferSystem,
                                                            .flags = surface_flag::kUsePool};
inline constexpr SurfaceControlData kSearchInputControl = {.pool = MemoryPool::PreferVisible,
                                                           .flags = surface_flag::kUsePool};

class OldivarMotionSearchFilter {
 public:
  static constexpr uint32_t kDefaultRange = 32;

  OldivarMotionSearchFilter();
  ~OldivarMotionSearchFilter();

  // Uploads the buffer's candidates and searches `image` against the reference, which then becomes `image`. The
  // first frame of a history is searched against itself.
  Status Execute(Device& device, Surface& results, Surface& image, Surface& candidates, const MotionLevelParams& level,
                 const MotionCandidateBuffer& buffer, bool firstFrame, uint32_t range);
  void ReleaseResources(Device& device);

  // A result surface for the records of `candidates` and the search's scratch words of a picture of `size`.
  static Surface* CreateResultSurface(Device& device, WorkSurface& slot, Size size, uint32_t candidates);
  static Surface* CreateCandidateSurface(Device& device, WorkSurface& slot, uint32_t candidates);

 private:
  Status AllocateResources(Device& device, const Surface& image);
  Status UpdateReference(Device& device, Surface& image);

  Owned<BlockSearchShader> m_shader;
  WorkSurface m_reference;
  ConstantBuffer m_dispatch;
  ConstantBuffer m_data;
  bool m_referenceValid = false;
  uint32_t m_range = kDefaultRange;
};

}  // namespace zyl
