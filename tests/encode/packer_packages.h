// The packages of an encode packer's buffer, as the engine's firmware reads them, for the packer tests.
#pragma once

#include <cstdint>
#include <cstring>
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

}  // namespace zyl::test
