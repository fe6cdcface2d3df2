// The packages of an encode packer's buffer, as the engine's firmware reads them, for the packer tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "encode/framework/back_end.h"

namespace zyl::test {

struct Package {
  uint32_t id = 0;
  std::vector<uint32_t> words;
};

inline std::vector<Package> PackagesOf(const SarnCommandPacker& packer) {
  std::vector<Package> packages;
  const uint8_t* bytes = packer.GetIBAddress();
  for (uint32_t at = 0; at < packer.GetIBSize();) {
    IBPackageHeader header;
    std::memcpy(&header, bytes + at, sizeof(header));
    Package package{.id = header.id, .words = std::vector<uint32_t>((header.size - 8) / 4)};
    if (header.size > 8) std::memcpy(package.words.data(), bytes + at + 8, header.size - 8);
    packages.push_back(std::move(package));
    at += header.size;
  }
  return packages;
}

inline std::vector<uint32_t> IdsOf(const SarnCommandPacker& packer) {
  std::vector<uint32_t> ids;
  for (const Package& package : PackagesOf(packer)) ids.push_back(package.id);
  return ids;
}

// An address that a package writer names: its usage, its plane, and the payload word of its high half.
struct Patch {
  uint32_t usage;
  PatchPlane plane;
  uint32_t word;

  bool operator==(const Patch&) const = default;
};
inline void PrintTo(const Patch& patch, std::ostream* os) {
  *os << "usage " << patch.usage << " plane " << static_cast<uint32_t>(patch.plane) << " word " << patch.word;
}

// What one package writer adds to a fresh packer on one engine.
struct Added {
  std::vector<std::pair<uint32_t, uint32_t>> packages;  // id, payload bytes
  std::vector<Patch> patches;
};

// Checks that a packer holds just the packages and addresses of `added`, each address's low half after its high one.
template <typename Packer>
void ExpectAdded(const Packer& packer, const Added& added) {
  std::vector<std::pair<uint32_t, uint32_t>> packages;
  for (const Package& package : PackagesOf(packer)) packages.emplace_back(package.id, package.words.size() * 4);
  EXPECT_EQ(packages, added.packages);
  std::vector<Patch> patches;
  for (const AddressPatch& patch : packer.Patches()) {
    EXPECT_EQ(patch.lowOffset, patch.highOffset + 4) << "the low half follows the high one";
    patches.push_back({patch.usage, patch.plane, (patch.highOffset - 8) / 4});
  }
  EXPECT_EQ(patches, added.patches);
}

}  // namespace zyl::test
