// The motion fields that the motion-compensated denoiser follows, made from the finest level of the motion search of
// each frame: one motion in half pixels for every 8 x 8 block of the picture, kept in a ring for the last few frames.
#pragma once

#include <array>
#include <tuple>

#include "vp/filters/base/work_surface.h"
#include "vp/filters/motion_filters.h"

namespace zyl {

class BlockMotionFields {
 public:
  // Fills the next field of the ring from the search that `motion` names and points the record at it. When no search
  // of the full picture of `size` was made for this frame, the record names no field, and the history is forgotten.
  Status Update(Device& device, MotionRecord& motion, Size size);
  void ReleaseResources(Device& device);

 private:
  Status Fill(Device& device, Surface& field, const MotionRecord::SearchedLevels& searched);

  std::array<WorkSurface, std::tuple_size_v<decltype(MotionRecord::fields)>> m_fields;
  MotionRecord::FieldPosition m_position;  // a count of 0 while no field is held
  Size m_size;                             // of the picture that the fields cover
};

}  // namespace zyl
