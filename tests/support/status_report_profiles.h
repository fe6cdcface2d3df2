// One decode profile of each mode, and whether its decoder answers a status report, as both hosts ask for them.
#pragma once

#include <utility>
#include <vector>

#include "zyl/decode_profiles.h"

namespace zyl::test {

// `reportsMpeg4Part2`: whether the host asks MPEG-4 Part 2 for its status (Direct3D 9 leaves it out).
inline std::vector<std::pair<Guid, bool>> StatusReportProfiles(bool reportsMpeg4Part2) {
  return {
      {profile::kMpeg2Idct, false},
      {profile::kMpeg2Vld, false},
      {profile::kMpeg2And1Vld, false},
      {profile::kH264Vld, true},
      {profile::kVc1Vld, true},
      {profile::kMpeg4Private, true},
      {profile::kH264FastLock, true},
      {profile::kH264Mvc, true},
      {profile::kHevcMain, true},
      {profile::kHevcMainPrivate, true},
      {profile::kWmv9Idct, false},
      {profile::kVc1Idct, false},
      {profile::kVc1Private, true},
      {profile::kMjpeg, false},
      {profile::kHevcMain10, true},
      {profile::kH264Stereo, true},
      {profile::kH264StereoProgressive, true},
      {profile::kMpeg4AdvancedSimple, reportsMpeg4Part2},
      {profile::kVp9Profile0, true},
      {profile::kVp9Profile2, true},
      {profile::kAv1Profile0, true},
  };
}

}  // namespace zyl::test
