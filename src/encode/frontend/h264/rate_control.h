// The H.264 pipeline's rate-control stage: what the shared stage reads of the H.264 subsets and tasks.
#pragma once

#include "encode/frontend/h264/h264_task.h"
#include "encode/frontend/rate_control.h"

namespace zyl {

// Adapts the H.264 names to SarnRateControl, which takes this type as its template argument. All
// members are static, so it holds no state and needs no instance.
struct H264RateControlCodec {
  static constexpr const char* kName = "SarnH264RateControl";
  static constexpr uint32_t kMaxMethod = 4;
  static constexpr uint32_t kMaxSessionMode = 2;
  using Subsets = SarnH264ParameterSubsets;
  using PerPicture = SarnH264RateControlPerPicture;
  using Task = SarnH264Task;

  static SarnRateControlPackages* Packages(SarnCommandPacker& packer) { return packer.GetH264Interface(); }
  // Gives the numbered fields the names of the shared session: parameter38 goes with the method,
  // parameter50 becomes the mode, and parameters 51, 52 and 122 become first, second and
  // modeValue.
  static SarnRateControlSession Session(const SarnH264RateControlSessionInit& s) {
    return {.method = s.rateControlMethod,
            .methodValue = s.parameter38,
            .mode = s.parameter50,
            .first = s.parameter51,
            .second = s.parameter52,
            .preEncodeMode = s.twoPassSearchCenterMapMode,
            .modeValue = s.parameter122};
  }
  // The order is fixed by position: entry 0 is parameter40, then come 47, 48 and 49.
  static std::array<uint32_t, 4> LayerValues(const PerPicture& c) {
    return {c.parameter40, c.parameter47, c.parameter48, c.parameter49};
  }
  static uint32_t TemporalId(const Task& task) { return task.GetPictureRecord().temporalId; }
  static uint32_t PictureType(const Task& task) { return task.GetPictureRecord().sliceKind; }
};

using SarnH264RateControl = SarnRateControl<H264RateControlCodec>;

}  // namespace zyl
