// The QP at which the simulated encode engine coded each picture, in coding order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/engines/encode/encode_engine.h"

namespace zyl::test {

inline std::vector<uint32_t> CodedQps(std::span<const sim::EncodedPicture> pictures) {
  std::vector<uint32_t> qps;
  for (const sim::EncodedPicture& picture : pictures) qps.push_back(picture.qp);
  return qps;
}

}  // namespace zyl::test
