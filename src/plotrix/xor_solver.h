// Inverts the XOR hashes of the address formulas, so that no inverse has to be written by hand.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "plotrix/arithmetic.h"

namespace zyl::plotrix {

// Finds the argument with hash(argument) == wanted that differs from `known` only in the bits of `unknown`.
// Every bit of the hash must be an XOR of argument bits and a constant.
template <typename Hash>
std::optional<uint64_t> SolveXor(const Hash& hash, uint64_t wanted, uint64_t known, uint64_t unknown) {
  // Gaussian elimination: pivots[n] is a flip of argument bits whose highest effect on the hash is bit n.
  struct Flip {
    uint64_t argument = 0;
    uint64_t effect = 0;
  };
  std::array<Flip, 64> pivots{};
  const auto reduce = [&pivots](Flip flip) {
    while (flip.effect != 0) {
      const Flip& pivot = pivots[Log2(flip.effect)];
      if (pivot.effect == 0) break;
      flip = {flip.argument ^ pivot.argument, flip.effect ^ pivot.effect};
    }
    return flip;
  };

  const uint64_t start = hash(known);
  for (uint64_t rest = unknown; rest != 0; rest &= rest - 1) {
    const uint64_t bit = uint64_t{1} << std::countr_zero(rest);
    const Flip flip = reduce({bit, hash(known ^ bit) ^ start});
    if (flip.effect != 0) pivots[Log2(flip.effect)] = flip;
  }

  const uint64_t solution = reduce({known, start ^ wanted}).argument;
  if (hash(solution) != wanted) return std::nullopt;
  return solution;
}

}  // namespace zyl::plotrix
