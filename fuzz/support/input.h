// A fuzzer's bytes, read as the choices of an application that is right about most things.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

namespace zyl::fuzz {

using Bytes = std::vector<uint8_t>;

// A byte from this one up asks for a hostile value. An input without such bytes makes only sound calls.
inline constexpr uint8_t kFirstHostileByte = 0xE8;

// Past its end it reads zeros.
class Input {
 public:
  explicit Input(std::span<const uint8_t> bytes) : m_rest(bytes) {}

  bool IsEmpty() const { return m_rest.empty(); }
  std::span<const uint8_t> Take(size_t count);
  std::span<const uint8_t> TakeRest() { return Take(m_rest.size()); }
  // Bytes behind their count, as AppendBlock writes them.
  std::span<const uint8_t> TakeBlock() { return Take(Raw<uint16_t>()); }

  template <typename Record>
  Record Raw() {
    Record record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    const auto bytes = Take(sizeof record);
    if (!bytes.empty()) std::memcpy(static_cast<void*>(&record), bytes.data(), bytes.size());
    return record;
  }

  uint32_t Below(size_t count) { return Raw<uint8_t>() % count; }
  bool Flag() { return Below(2) != 0; }
  bool OneIn(uint32_t count) { return Below(count) == count - 1; }
  bool Misbehaves() { return Raw<uint8_t>() >= kFirstHostileByte; }

  auto& Pick(auto& choices) { return choices[Below(std::size(choices))]; }

  // The sound value, or now and then one that is just off, at an edge of its type, or anything at all.
  template <typename Value>
  Value Or(Value sound) {
    if (!Misbehaves()) return sound;
    if constexpr (std::floating_point<Value>) {
      return HostileFloat();
    } else if constexpr (std::integral<Value> || std::is_enum_v<Value>) {
      return static_cast<Value>(HostileInteger(static_cast<uint64_t>(sound)));
    } else {
      return Raw<Value>();
    }
  }

  // One of the first `count` enumerators, or now and then a hostile number.
  template <typename Enum>
  Enum Enumerator(uint32_t count) {
    return Or(static_cast<Enum>(Below(count)));
  }

  // Puts a hostile value into one field of one, two or four bytes.
  void Damage(std::span<std::byte> record);

 private:
  uint64_t HostileInteger(uint64_t sound);
  float HostileFloat();

  std::span<const uint8_t> m_rest;
};

void AppendBlock(Bytes& bytes, std::span<const uint8_t> block);

// Adds choices that are all sound, and the same ones for the same number.
void AppendSoundChoices(Bytes& bytes, size_t count, uint32_t number);

}  // namespace zyl::fuzz
