// The HEVC pipeline's rate-control stage: what the shared stage reads of the HEVC subsets and tasks.
#pragma once

#include "encode/frontend/hevc/hevc_task.h"
#include "encode/frontend/rate_control.h"

namespace zyl {

// Adapts the HEVC session settings and tasks to the form that the shared rate-control template
// reads, through static functions and constants alone, so it keeps no state. Session turns the
// mode and its value on together, LayerValues gathers four per-picture fields in a fixed order,
// and the last two functions read a task's decision.
struct HevcRateControlCodec {
  static constexpr const char* kName = "SarnHevcRateControl";
  static constexpr uint32_t kMaxMethod = 3;
  static constexpr uint32_t kMaxSessionMode = 1;
  using Subsets = SarnHevcParameterSubsets;
  using PerPicture = SarnHevcRateControlPerPicture;
  using Task = SarnHevcTask;

  static SarnRateControlPackages* Packages(SarnCommandPacker& packer) { return packer.GetHevcInterface(); }
  static SarnRateControlSession Session(const SarnHevcRateControlSessionInit& s) {
    const bool twoPass = s.parameter57 == 1;
    // With parameter57 at 1 the mode is 1 and modeValue carries parameter126; with 0 or 2 both are
    // 0, whatever parameter126 holds.
    return {.method = s.rateControlMethod,
            .methodValue = s.parameter45,
            .mode = twoPass ? 1u : 0u,
            .first = s.parameter58,
            .second = s.parameter59,
            .preEncodeMode = s.twoPassSearchCenterMapMode,
            .modeValue = twoPass ? s.parameter126 : 0};
  }
  static std::array<uint32_t, 4> LayerValues(const PerPicture& c) {
    return {c.parameter47, c.parameter54, c.parameter55, c.parameter56};
  }
  static uint32_t TemporalId(const Task& task) { return task.GetDecision().temporalId; }
  static uint32_t PictureType(const Task& task) { return task.GetDecision().pictureType; }
};

using SarnHevcRateControl = SarnRateControl<HevcRateControlCodec>;

}  // namespace zyl
