// The block-matching search of one pyramid level against the same level of the previous frame, which the filter keeps
// as its reference. Each candidate gets one result record (block_search_records.h).
#pragma once

#include <array>
#include <span>

#include "core/owned.h"
#include "shaders/block_search_records.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"

namespace zyl {

class BlockSearchShader;
class MotionCandidateBuffer;
class MotionCandidateList;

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

  // The previous frame's level image, which the next search compares with.
  Status UpdateReference(Device& device, Surface& image);
  Surface* GetReference() const { return m_reference.Get(); }

 protected:
  Status AllocateResources(Device& device, const Surface& image);
  // The grid of `groups` groups of `groupSize` threads each, and the level's search constants.
  Status WriteConstants(Device& device, const MotionLevelParams& level, uint32_t candidates, uint32_t range,
                        Int2 groupSize);
  // The block search over `candidates` candidates, against the reference or, with none yet, the image itself.
  Status RunBlockSearch(Device& device, Surface& results, Surface& image, Surface& candidates, uint32_t count);

  Owned<BlockSearchShader> m_shader;
  WorkSurface m_reference;
  ConstantBuffer m_dispatch;
  ConstantBuffer m_data;
  bool m_referenceValid = false;
  uint32_t m_range = kDefaultRange;
};

// The second version's search of a level. Its candidates come from the motion model on the GPU, or from a list; the
// fine modes search smaller blocks with a program of their own. It can leave the reference as it was, for the
// half-pel refinement that still needs it.
class OldivarMotionSearchFilterVer2 : public OldivarMotionSearchFilter {
 public:
  Status Execute(Device& device, Surface& results, Surface& image, Surface& candidates, const MotionLevelParams& level,
                 const MotionCandidateList& list, bool firstFrame, uint32_t range, bool keepReference, bool fromList);
};

// Refines the vectors of level 0 to half pixels: the reference is interpolated at the half positions, across and down
// into the two halves of one plane and diagonally into another, and each block's vector moves to the best of the
// eight half positions around it.
class OldivarMotionSearchHPelFilter {
 public:
  ~OldivarMotionSearchHPelFilter();

  // `results` of level 0, searched in `source` against `reference`; `levels[0]` is their level.
  Status Execute(Device& device, Surface& results, Surface& source, Surface& reference,
                 std::span<const MotionLevelParams> levels, uint32_t range);
  void ReleaseResources(Device& device);

 private:
  Status AllocateResources(Device& device, const Surface& source);

  WorkSurface m_halves;  // across in the upper half, down in the lower
  WorkSurface m_diagonals;
  std::array<ConstantBuffer, 3> m_dispatch;  // refinement, first and second interpolation
  std::array<ConstantBuffer, 3> m_data;
};

}  // namespace zyl
