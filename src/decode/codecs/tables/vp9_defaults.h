// The default probabilities of the VP9 standard.
#pragma once

#include "zyl/decode_parts.h"

namespace zyl {

extern const engine::Vp9DefaultProbabilities kVp9DefaultProbabilities;

}  // namespace zyl
