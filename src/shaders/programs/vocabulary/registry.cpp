#include "shaders/programs/vocabulary/registry.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace zyl::programs {
namespace {

// Made on first use, because bodies register while the statics of their files are initialised.
auto& Bodies() {
  static std::map<std::pair<Numbering, uint32_t>, Prepare> bodies;
  return bodies;
}

}  // namespace

void Register(Numbering numbering, uint32_t number, Prepare prepare) {
  if (Bodies().try_emplace({numbering, number}, prepare).second) return;
  std::fprintf(stderr, "Program %u has two bodies.\n", number);
  std::abort();
}

Prepare Find(Numbering numbering, uint32_t number) {
  const auto found = Bodies().find({numbering, number});
  return found == Bodies().end() ? nullptr : found->second;
}

void FaultUnbound(const char* pKind, int slot) {
  throw Fault(std::string(pKind) + " " + std::to_string(slot) + " is not bound");
}

}  // namespace zyl::programs
