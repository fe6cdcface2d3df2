// How the code-101 parser reads the client's records: pointers and 64-bit words at byte offsets, and the one rule that
// turns the encoders' answers into the channel's results.
#pragma once

#include <cstdint>
#include <cstring>

#include "encode/legacy/lanth_status.h"
#include "zyl/lanth_encode.h"

namespace zyl::zorn {

template <typename T>
T* ClientRecord(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

inline uint64_t U64At(const uint32_t* pWords, uint32_t byteOffset) {
  uint64_t value = 0;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(pWords) + byteOffset, sizeof(value));
  return value;
}

inline void PutU64(uint32_t* pWords, uint32_t byteOffset, uint64_t value) {
  std::memcpy(reinterpret_cast<uint8_t*>(pWords) + byteOffset, &value, sizeof(value));
}

inline lanth_encode::Result CommonRule(LanthStatus status) {
  switch (status) {
    case LanthStatus::Ok: return lanth_encode::Result::Ok;
    case LanthStatus::Busy: return lanth_encode::Result::Busy;
    default: return lanth_encode::Result::Failed;
  }
}

// A client's Boolean is 1; anything else is false.
inline bool Boolean(uint32_t word) { return word == 1; }

}  // namespace zyl::zorn
