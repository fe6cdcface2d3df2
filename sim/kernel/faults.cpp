#include "sim/kernel/faults.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace zyl::sim {

void Faults::Add(std::string text) {
  // One wrong address can fail for every pixel of a picture; the first few texts tell the story.
  constexpr size_t kMaxTexts = 64;
  std::scoped_lock lock(m_mutex);
  if (m_texts.size() < kMaxTexts && std::ranges::find(m_texts, text) == m_texts.end())
    m_texts.push_back(std::move(text));
}

bool Faults::IsEmpty() const {
  std::scoped_lock lock(m_mutex);
  return m_texts.empty();
}

std::vector<std::string> Faults::Take() {
  std::scoped_lock lock(m_mutex);
  return std::exchange(m_texts, {});
}

std::string Hex(uint64_t value) {
  std::array<char, 16> digits{};
  std::string text(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr);
  for (char& digit : text)
    if (digit >= 'a') digit -= 'a' - 'A';
  return "0x" + text;
}

}  // namespace zyl::sim
