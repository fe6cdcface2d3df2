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

}  // namespace zyl::sim::client
