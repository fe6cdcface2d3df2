// A plain record that one thread changes while others read it, without a lock.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zyl {

// Each word is atomic, the record is not: a reader may see some fields of a change before the others.
template <typename Record>
class SharedRecord {
 public:
  SharedRecord() { Store(Record{}); }

  Record Load() const {
    Words words;
    for (size_t i = 0; i < words.size(); ++i) words[i] = m_words[i].load(std::memory_order_relaxed);
    return std::bit_cast<Record>(words);
  }

  // One field, read from its own words alone.
  template <typename Field>
  Field Get(Field Record::*member) const {
    static_assert(sizeof(Field) % sizeof(uint32_t) == 0);
    static const Record probe{};
    const auto offset = static_cast<size_t>(reinterpret_cast<const std::byte*>(&(probe.*member)) -
                                            reinterpret_cast<const std::byte*>(&probe));
    std::array<uint32_t, sizeof(Field) / 4> words;
    for (size_t i = 0; i < words.size(); ++i) words[i] = m_words[offset / 4 + i].load(std::memory_order_relaxed);
    return std::bit_cast<Field>(words);
  }

  void Store(const Record& record) {
    const Words words = WordsOf(record);
    for (size_t i = 0; i < words.size(); ++i) m_words[i].store(words[i], std::memory_order_relaxed);
  }

  // Writes only the words that `change` alters, so that changes of different fields do not undo each other.
  template <typename Change>
  void Update(Change change) {
    Record record = Load();
    const Words before = WordsOf(record);
    change(record);
    const Words after = WordsOf(record);
    for (size_t i = 0; i < after.size(); ++i)
      if (after[i] != before[i]) m_words[i].store(after[i], std::memory_order_relaxed);
  }

 private:
  static constexpr size_t kWords = sizeof(Record) / sizeof(uint32_t);
  static_assert(sizeof(Record) % sizeof(uint32_t) == 0);
  using Words = std::array<uint32_t, kWords>;

  static Words WordsOf(const Record& record) {
    Words words;
    std::memcpy(words.data(), &record, sizeof(record));
    return words;
  }

  std::array<std::atomic<uint32_t>, kWords> m_words;
};

}  // namespace zyl
