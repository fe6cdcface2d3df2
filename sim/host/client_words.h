// How the application's side of the extension channel writes its word records: addresses of its own records, and
// 64-bit words at byte offsets.
#pragma once

#include <cstdint>
#include <cstring>

namespace zyl::sim::client {

template <typename T>
uint64_t RecordAddress(T* pValue) {
  return reinterpret_cast<uintptr_t>(pValue);
}

inline void PutWide(uint32_t* pWords, uint32_t byteOffset, uint64_t value) {
  std::memcpy(reinterpret_cast<uint8_t*>(pWords) + byteOffset, &value, sizeof(value));
}

inline uint64_t WideAt(const uint32_t* pWords, uint32_t byteOffset) {
  uint64_t value = 0;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(pWords) + byteOffset, sizeof(value));
  return value;
}

// Where a creation record keeps the picture's words.
struct PictureWordsAt {
  uint32_t width, height, profile, level, numerator, denominator;
};

// Puts a setup's picture words where the record keeps them.
template <typename Setup>
void PutPictureWords(uint32_t* pRecord, const PictureWordsAt& at, const Setup& setup) {
  pRecord[at.width] = setup.width;
  pRecord[at.height] = setup.height;
  pRecord[at.profile] = setup.profile;
  pRecord[at.level] = setup.level;
  pRecord[at.numerator] = setup.numerator;
  pRecord[at.denominator] = setup.denominator;
}

}  // namespace zyl::sim::client
