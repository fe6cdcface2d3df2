/*
 * Holds the process-wide masks that decide which reports are kept. Each starting adapter counts as
 * a user and lays its settings over the shared table; when the last one gives up its share, the
 * defaults return. A mutex guards the table, while the masks asked on every frame are also
 * published as atomic bytes, so a change to the table must end with Publish.
 */
#include "runtime/log/log_levels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <mutex>

#include "runtime/settings.h"

namespace zyl {
namespace {

// Both bounds are inclusive, and the component is an unchecked index into the table's 22
// components.
struct CategoryRange {
  uint32_t first;
  uint32_t last;
  uint32_t component;
};

// The components that govern each category. Category 38 has two.
constexpr CategoryRange kCategoryRanges[] = {
    {0, 22, 9},   {23, 29, 7},  {32, 35, 8},    {36, 38, 12},   {38, 39, 8},    {40, 40, 12}, {41, 41, 10},
    {44, 48, 10}, {49, 50, 5},  {51, 51, 6},    {52, 52, 19},   {53, 53, 6},    {54, 55, 19}, {56, 56, 18},
    {57, 64, 15}, {65, 66, 2},  {67, 74, 4},    {75, 75, 3},    {76, 77, 13},   {78, 78, 1},  {79, 79, 13},
    {80, 81, 16}, {82, 82, 7},  {83, 83, 16},   {85, 85, 16},   {87, 88, 16},   {92, 94, 17}, {95, 95, 1},
    {96, 98, 11}, {99, 100, 0}, {101, 101, 14}, {102, 103, 20}, {104, 104, 21},
};

constexpr LogLevelTable DefaultTable() {
  // Shares a bit with kAssertionLevel (0x61 & 1 = 1), so assertions are kept by default wherever a
  // component governs the category. The finer masks start at 0.
  constexpr uint8_t kDefaultLevels = 0x61;
  LogLevelTable table;
  table.components.fill(kDefaultLevels);
  return table;
}

std::mutex g_mutex;
constinit LogLevelTable g_table = DefaultTable();
uint32_t g_userCount = 0;

// Copies of the levels that are asked on every frame, read without the lock. They change only with the table.
template <size_t Size>
using PublishedLevels = std::array<std::atomic<uint8_t>, Size>;
PublishedLevels<std::tuple_size_v<decltype(LogLevelTable::kesto)>> g_kesto{};
PublishedLevels<std::tuple_size_v<decltype(LogLevelTable::videoProcessing)>> g_videoProcessing{};

// The caller holds the lock.
void Publish() {
  const auto copy = [](std::span<const uint8_t> from, auto& to) {
    // Relaxed order is enough, since each byte is judged alone; a reader may briefly see old and
    // new bytes side by side.
    for (size_t i = 0; i < to.size(); ++i) to[i].store(from[i], std::memory_order_relaxed);
  };
  copy(g_table.kesto, g_kesto);
  copy(g_table.videoProcessing, g_videoProcessing);
}

template <size_t Size>
bool SharesBit(const PublishedLevels<Size>& levels, uint32_t index, uint8_t mask) {
  return index < levels.size() && (levels[index].load(std::memory_order_relaxed) & mask) != 0;
}

}  // namespace

// The masks of all matching ranges are joined: category 38 takes components 12 and 8, and category
// 5 takes videoQuality[5] and component 9. Categories 30 and 31 match nothing and give 0.
uint8_t LogLevelTable::GetCategoryLevel(uint32_t category) const {
  uint8_t level = category < videoQuality.size() ? videoQuality[category] : 0;
  for (const CategoryRange& range : kCategoryRanges)
    if (category >= range.first && category <= range.last) level |= components[range.component];
  return level;
}

LogLevelTable LogLevelTable::Acquire() {
  std::scoped_lock lock(g_mutex);
  return g_table;
}

void LogLevelTable::ApplyRegistrySettings(const Registry& settings) {
  auto apply = [&](StringSetting id, std::span<uint8_t> levels) {
    // A missing setting leaves the levels as they are, perhaps from another adapter; one that is
    // present replaces its whole array.
    if (auto text = settings.GetString(id)) ParseHexString(*text, levels);
  };
  std::scoped_lock lock(g_mutex);
  ++g_userCount;
  apply(StringSetting::DebugLogLevels, g_table.components);
  apply(StringSetting::VQDebugLogLevels, g_table.videoQuality);
  apply(StringSetting::KestoDebugLogLevels, g_table.kesto);
  apply(StringSetting::LanthDebugLogLevels, g_table.lanth);
  apply(StringSetting::VpDebugLogLevels, g_table.videoProcessing);
  Publish();
}

void LogLevelTable::Release() {
  std::scoped_lock lock(g_mutex);
  if (g_userCount > 0 && --g_userCount == 0) {
    g_table = DefaultTable();
    Publish();
  }
}

// Asked on every frame: these read their one byte, without the lock or a copy of the table.
bool LogLevelTable::IsKestoLevelEnabled(uint32_t index, uint8_t mask) { return SharesBit(g_kesto, index, mask); }

bool LogLevelTable::IsVpLevelEnabled(uint32_t index, uint8_t mask) { return SharesBit(g_videoProcessing, index, mask); }

void ParseHexString(std::string_view text, std::span<uint8_t> bytes) {
  std::ranges::fill(bytes, 0);
  // Each character counts by its position: "61A" gives 0x61 and 0x0A. One that is no hexadecimal
  // digit adds nothing but still takes its place, and text beyond the last byte is ignored.
  for (size_t i = 0; i < text.size() && i / 2 < bytes.size(); ++i) {
    uint8_t digit = 0;
    if (std::from_chars(&text[i], &text[i] + 1, digit, 16).ec == std::errc()) bytes[i / 2] = bytes[i / 2] << 4 | digit;
  }
}

}  // namespace zyl
