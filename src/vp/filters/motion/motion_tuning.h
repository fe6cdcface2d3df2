// The names of the tuning values that more than one of the motion-estimation and stabilisation filters reads, each
// perhaps with a getter or a default of its own.
#pragma once

#include <string_view>

namespace zyl::tweak {

inline constexpr std::string_view kMeFirstVersion = "MeFirstVersion";
inline constexpr std::string_view kMeTopLevel = "MeTopLevel";
inline constexpr std::string_view kMeBottomLevel = "MeBottomLevel";
inline constexpr std::string_view kMeLateResults = "MeLateResults";
inline constexpr std::string_view kMeLockResults = "MeLockResults";
inline constexpr std::string_view kMeSpecialMode = "MeSpecialMode";
inline constexpr std::string_view kImstZoom = "ImstZoom";
inline constexpr std::string_view kImstStrength = "ImstStrength";
inline constexpr std::string_view kImstMinSadRange = "ImstMinSadRange";
inline constexpr std::string_view kImstFlaggedConfidenceCap = "ImstFlaggedConfidenceCap";
inline constexpr std::string_view kWarpFuseOverlay = "WarpFuseOverlay";
inline constexpr std::string_view kWarpFuseOverlayCount = "WarpFuseOverlayCount";
inline constexpr std::string_view kWarpFuseOverlayLayout = "WarpFuseOverlayLayout";

}  // namespace zyl::tweak
