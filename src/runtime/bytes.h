// Views of plain records as bytes, and checked reads and writes of them.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

namespace zyl {

template <typename T>
concept PlainRecord = std::is_trivially_copyable_v<T>;

template <PlainRecord T>
std::span<const std::byte> BytesOf(const T& record) {
  return std::as_bytes(std::span(&record, 1));
}

template <PlainRecord T>
std::span<std::byte> WritableBytesOf(T& record) {
  return std::as_writable_bytes(std::span(&record, 1));
}

// The record at `offset`, or nothing when the bytes end before it does.
template <PlainRecord T>
std::optional<T> ReadRecord(std::span<const std::byte> bytes, size_t offset = 0) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  T record;
  std::memcpy(static_cast<void*>(&record), bytes.data() + offset, sizeof(T));
  return record;
}

// The same into the caller's record, which a large record needs to be copied only once. False, with the record left
// as it was, when the bytes end before it does.
template <PlainRecord T>
bool ReadRecordInto(std::span<const std::byte> bytes, T& record, size_t offset = 0) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(static_cast<void*>(&record), bytes.data() + offset, sizeof(T));
  return true;
}

// False, with nothing written, when the record does not fit.
// The record may be a pointer, whose own bytes are what is written.
template <PlainRecord T>
bool WriteRecord(std::span<std::byte> bytes, const T& record, size_t offset = 0) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;  // NOLINT(bugprone-sizeof-expression)
  std::memcpy(bytes.data() + offset, &record, sizeof(T));                        // NOLINT(bugprone-sizeof-expression)
  return true;
}

}  // namespace zyl
