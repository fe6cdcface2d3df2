// The chip family ids that the kernel-mode driver reports. Later families have higher numbers.
#pragma once

#include <cstdint>

namespace zyl::family {

inline constexpr uint32_t kNw = 110;
inline constexpr uint32_t kKq = 120;
inline constexpr uint32_t kJorvale = 125;
inline constexpr uint32_t kJx = 130;
inline constexpr uint32_t kVennick = 135;
inline constexpr uint32_t kOstvald = 141;
inline constexpr uint32_t kCorvash = 142;
inline constexpr uint32_t kLussen = 143;
inline constexpr uint32_t kQuorrel = 146;
inline constexpr uint32_t kImbrel = 149;
inline constexpr uint32_t kSallowin = 151;

}  // namespace zyl::family
