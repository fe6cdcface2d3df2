/*
 * Turns the statistics of each field into a letter, and the recent letters into a weave decision
 * and a cadence. The letters are 'p' and 'n' for the two fields of a pair, 'o' for a repeat and
 * 'x' for unknown. UpdateCadence classifies the field, decides by the history so far, looks for a
 * cadence and only then stores the letter and the statistics. The expected letter links the
 * fields: each decision sets it, and the next classification and decision read it.
 */
#include "vp/filters/deinterlace/cadence_detection_filter.h"

#include <algorithm>
#include <cstdlib>
#include <span>

namespace zyl {
namespace {

// Phase k of a cadence is its period rotated left by k - 1 letters.
struct CadenceRule {
  Cadence cadence;
  std::string_view period;
  // The run that DetectPattern demands. For "pnopn" it is 15 letters, or three periods.
  uint32_t lettersToLock;  // a whole number of periods
};

// In the order of the search.
constexpr CadenceRule kCadences[] = {
    {Cadence::ThreeTwoThreeTwoTwo, "pnpnopnpnpno", 24},
    {Cadence::SixFour, "pnoooopnoo", 20},
    {Cadence::ThreeTwo, "pnopn", 15},
    {Cadence::TwoTwo, "pn", 16},
    {Cadence::EightSeven, "pnoooooopnooooo", 15},
    {Cadence::TwoTwoTwoFour, "pnpnpnpnoo", 20},
    {Cadence::TwoThreeThreeTwo, "pnpnopnopn", 20},
    {Cadence::FiveFive, "pnooo", 20},
};

// The endings of a history that a known cadence continues with 'p', with 'n' and with 'o'.
constexpr std::string_view kBeforeFirstField[] = {
    "pnpnpnpnpn", "pnoopnpnpn", "pnpnopnpno", "pnopnpnpno", "pnpnopnopn", "pnopnpnopn",
    "opnpnpnopn", "pnpnpnoopn", "pnpnoopnpn", "pnopnopnpn", "opnpnopnpn", "pnpnpnopno",
    "pnpnpnpnoo", "pnooopnooo", "pnoooopnoo", "pnoopnoooo", "ooopnooooo", "oopnoooooo",
};
constexpr std::string_view kBeforeSecondField[] = {
    "npnpnpnpnp", "npnoopnpnp", "noopnpnpnp", "pnpnopnpnp", "nopnopnpnp", "npnopnopnp",
    "nopnpnopnp", "pnpnpnopnp", "nopnpnpnop", "npnopnpnop", "npnpnopnop", "npnpnoopnp",
    "npnpnpnoop", "nooopnooop", "noooopnoop", "noopnoooop", "oopnooooop", "opnoooooop",
};
// The earlier letters tell how long a run of repeats will be. After "pnooo", a preceding "pnooo"
// means that 'p' is next, while a preceding "pnoooopnoo" means one more 'o'.
constexpr std::string_view kBeforeRepeat[] = {
    "npnpnpnpnp",      "pnpnpnpnpn",      "opnpnpnpno",      "oopnpnpnpn",      "opnopnpnpn",      "opnpnpnopn",
    "npnpnopnpn",      "npnopnpnpn",      "opnooopnoo",      "oopnooopno",      "ooopnooopn",      "opnpnopnpn",
    "ooopnoopnoooopn", "oopnoopnoooopno", "noopnoooopnoopn", "oopnoooopnoopno", "opnoooopnoopnoo", "pnoooopnoopnooo",
    "ooooopnoooooopn", "oooopnoooooopno", "ooopnoooooopnoo", "oopnoooooopnooo", "opnoooooopnoooo", "oooooopnooooopn",
    "ooooopnooooopno", "oooopnooooopnoo", "ooopnooooopnooo", "oopnooooopnoooo", "opnooooopnooooo",
};

bool EndsWithAny(std::string_view history, std::span<const std::string_view> endings) {
  return std::ranges::any_of(endings, [history](std::string_view ending) { return history.ends_with(ending); });
}

bool MatchPPatterns(std::string_view history, char letter) {
  return letter == 'p' && EndsWithAny(history, kBeforeFirstField);
}

bool MatchNPatterns(std::string_view history, char letter) {
  return letter == 'n' && EndsWithAny(history, kBeforeSecondField);
}

// Serves DecideRepeat, which may have changed its 'o' to 'n'; hence the second table.
bool MatchPatterns(std::string_view history, char letter) {
  return letter == 'o' ? EndsWithAny(history, kBeforeRepeat) : MatchNPatterns(history, letter);
}

// How many of the newest letters follow the rotated period.
uint32_t RunLength(std::string_view history, std::string_view period, size_t rotation) {
  constexpr size_t kLongestRun = 100;
  size_t run = 0;
  for (size_t index = rotation; run < std::min(history.size(), kLongestRun); ++run) {
    // Steps one letter back and wraps round; adding the size first keeps the unsigned index from
    // going below zero. With "pnopn" and rotation 0, the newest letter is compared with index 4,
    // the one before it with index 3.
    index = (index + period.size() - 1) % period.size();
    if (history[history.size() - 1 - run] != period[index]) break;
  }
  return static_cast<uint32_t>(run);
}

// Single repeats, as 3:2 pull-down leaves them.
bool HasLoneRepeats(std::string_view history) {
  constexpr size_t kRecent = 15;
  // The history must hold at least 15 letters, or the subtraction wraps and substr throws.
  const std::string_view recent = history.substr(history.size() - kRecent);
  return recent.find('o') != std::string_view::npos && recent.find("oo") == std::string_view::npos;
}

struct Thresholds {
  float pairingRatio;
  int32_t quiet;
  int32_t veryQuiet;
  int32_t smallWaveSum;
  int32_t tinyCount;
  int32_t smallCount;
};

constexpr Thresholds kSmallFrame = {1.5f, 4000, 1500, 200, 20, 2000};
// The integer limits are six times those of the small frame.
constexpr Thresholds kLargeFrame = {3.5f, 24000, 9000, 1200, 120, 12000};

template <typename T, size_t N>
void ShiftIn(std::array<T, N>& values, T newest) {
  std::shift_left(values.begin(), values.end(), 1);
  values.back() = newest;
}

}  // namespace

CadencePattern DetectPattern(std::string_view history) {
  for (const CadenceRule& rule : kCadences) {
    for (uint32_t rotation = 0; rotation < rule.period.size(); ++rotation) {
      const uint32_t run = RunLength(history, rule.period, rotation);
      // The first rule with a long enough run ends the search, even if a later one would run
      // longer. For "pn", a history ending in 'n' can lock as phase 1, one ending in 'p' as phase
      // 2.
      if (run >= rule.lettersToLock) return {rule.cadence, rotation + 1, run};
    }
  }
  return {};
}

WeaveDecision CadenceDetectionFilter::UpdateCadence(const FieldStatistics& field) {
  char letter = Classify(field);
  m_decision = letter == 'o' ? DecideRepeat(letter, field) : DecideNewField(letter);
  // The new letter is not in the history yet, so the pattern describes the fields before this one.
  m_pattern = DetectPattern(History());

  ShiftIn(m_history, letter);
  // Needs the previous statistics, so it comes before they are replaced. Repeats leave the levels
  // alone, but an 'o' that was changed to 'n' adds one.
  if (letter != 'o') ShiftIn(m_levels, std::min(field.waveSum, m_last.waveSum));
  m_last = field;
  return m_decision;
}

char CadenceDetectionFilter::Classify(const FieldStatistics& field) const {
  constexpr int64_t kSteadyRange = 100000;
  constexpr int32_t kRepeatPeak = 100;
  constexpr float kTooClose = 1.02f;
  const Thresholds& limit = m_largeFrame ? kLargeFrame : kSmallFrame;

  const auto [low, high] = std::minmax(field.waveSum, m_last.waveSum);
  const auto [lowestLevel, highestLevel] = std::ranges::minmax(m_levels);
  // The lower sum must stay close to all remembered levels. With levels from 3000 to 50000, it has
  // to be below 103000 and at least -50000.
  const bool steady = low < lowestLevel + kSteadyRange && low >= highestLevel - kSteadyRange;
  const bool quiet = steady && std::max(low, highestLevel) < limit.quiet;
  const bool veryQuiet = steady && std::max(low, highestLevel) < limit.veryQuiet;

  // For a small frame, 15 differences are few in any case, while 1500 are few only if the wave sum
  // is below 200.
  const bool fewChanges = field.differenceCount < limit.tinyCount ||
                          (field.differenceCount < limit.smallCount && field.waveSum < limit.smallWaveSum);
  if (quiet && field.differencePeak < kRepeatPeak && fewChanges) return 'o';

  const bool loneRepeats = HasLoneRepeats(History());
  // For a small frame, sums of 1000 and 1500 just make a pair.
  const bool pairs = steady && static_cast<float>(high) >= static_cast<float>(low) * limit.pairingRatio;
  if (!pairs && !loneRepeats) return 'x';
  // Sums within about 2 percent show no direction, so the expected letter stands in, which may be
  // 'x'. 1000 and 1015 end here, 1000 and 1100 go on.
  if (static_cast<float>(low) * kTooClose >= static_cast<float>(high)) return m_expected;
  if (!veryQuiet && !(quiet && loneRepeats)) return 'x';
  if (field.waveSum >= m_last.waveSum) return 'p';

  // Widened to 64 bits before the subtraction, so that it cannot overflow. After a count of 500, a
  // count of 1 passes, since 100000 exceeds 499, but a count of 0 gives 'x'.
  const int64_t countChange = std::llabs(int64_t{field.differenceCount} - m_last.differenceCount);
  const bool alive = static_cast<float>(field.differenceCount) * 100000.0f > static_cast<float>(countChange);
  return alive ? 'n' : 'x';
}

WeaveDecision CadenceDetectionFilter::DecideRepeat(char& letter, const FieldStatistics& field) {
  // Changes the caller's letter, so the history also receives the 'n'.
  if (m_history.back() == 'p') letter = 'n';  // a picture has at least two fields
  m_expected = 'p';
  if (!MatchPatterns(History(), letter)) return WeaveDecision::None;
  return field.waveSum >= m_last.waveSum ? WeaveDecision::WithPrevious : WeaveDecision::WithNext;
}

WeaveDecision CadenceDetectionFilter::DecideNewField(char letter) {
  // Read before the expected letter is overwritten below. A matching letter that was not expected
  // only sets what comes next and weaves nothing: after an 'x', a matching 'p' gives None, and a
  // matching 'n' after it gives WithNext.
  const bool expected = letter == m_expected;
  if (MatchPPatterns(History(), letter)) {
    m_expected = 'n';
    return expected ? WeaveDecision::WithPrevious : WeaveDecision::None;
  }
  if (MatchNPatterns(History(), letter)) {
    m_expected = 'p';
    return expected ? WeaveDecision::WithNext : WeaveDecision::None;
  }
  // Losing the pattern clears the expectation, so the next matching field cannot weave at once.
  m_expected = 'x';
  return WeaveDecision::None;
}

}  // namespace zyl
