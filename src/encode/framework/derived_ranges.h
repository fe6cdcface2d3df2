// The ranges whose bounds or allowed values follow other parameters: picture sizes and levels, and the H.264
// reference-frame count. Each is a bound function for a range of parameter_range.h.
#pragma once

#include "encode/framework/parameter_range.h"

namespace zyl {

Status SarnH264WidthRange(const SarnParameterRange& range, bool committed, SarnVariant& maximum, SarnVariant& minimum);
Status SarnH264HeightRange(const SarnParameterRange& range, bool committed, SarnVariant& maximum, SarnVariant& minimum);
Status SarnH264RefFrameRange(const SarnParameterRange& range, bool committed, SarnVariant& maximum,
                             SarnVariant& minimum);
Status SarnH264LevelRange(const SarnParameterRange& range, bool committed, uint32_t& count,
                          std::span<SarnVariant> values);
// Pictures of 3840 x 2160 and more allow only 0.
Status SarnH264UhdRestrictedRange(const SarnParameterRange& range, bool committed, uint32_t& count,
                                  std::span<SarnVariant> values);
Status SarnHevcWidthRange(const SarnParameterRange& range, bool committed, SarnVariant& maximum, SarnVariant& minimum);
Status SarnHevcHeightRange(const SarnParameterRange& range, bool committed, SarnVariant& maximum, SarnVariant& minimum);
Status SarnHevcLevelRange(const SarnParameterRange& range, bool committed, uint32_t& count,
                          std::span<SarnVariant> values);

}  // namespace zyl
