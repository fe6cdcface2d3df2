#include "fuzz/support/input.h"

#include <algorithm>
#include <limits>
#include <random>

namespace zyl::fuzz {

std::span<const uint8_t> Input::Take(size_t count) {
  const auto taken = m_rest.first(std::min(count, m_rest.size()));
  m_rest = m_rest.subspan(taken.size());
  return taken;
}

uint64_t Input::HostileInteger(uint64_t sound) {
  const uint64_t power = uint64_t{1} << Below(64);
  const uint64_t choices[] = {0, sound + 1, sound - 1, -sound, sound ^ power, power, power - 1, -power, UINT64_MAX};
  return OneIn(4) ? Raw<uint64_t>() : Pick(choices);
}

float Input::HostileFloat() {
  using Limits = std::numeric_limits<float>;
  constexpr float kEdges[] = {
      -1, 2, Limits::denorm_min(), Limits::max(), Limits::infinity(), -Limits::infinity(), Limits::quiet_NaN()};
  return OneIn(4) ? Raw<float>() : Pick(kEdges);
}

void Input::Damage(std::span<std::byte> record) {
  const size_t width = size_t{1} << Below(3);
  if (record.size() < width) return;
  // Counts and sizes tend to come first.
  const size_t index = Flag() ? Raw<uint16_t>() : Below(16);
  std::byte* pField = &record[index % (record.size() / width) * width];
  uint64_t value = 0;
  std::memcpy(&value, pField, width);
  value = HostileInteger(value);
  std::memcpy(pField, &value, width);
}

void AppendBlock(Bytes& bytes, std::span<const uint8_t> block) {
  bytes.insert(bytes.end(), {static_cast<uint8_t>(block.size()), static_cast<uint8_t>(block.size() >> 8)});
  bytes.insert(bytes.end(), block.begin(), block.end());
}

void AppendSoundChoices(Bytes& bytes, size_t count, uint32_t number) {
  std::mt19937 random(number);
  std::generate_n(std::back_inserter(bytes), count, [&] { return random() % kFirstHostileByte; });
}

}  // namespace zyl::fuzz
