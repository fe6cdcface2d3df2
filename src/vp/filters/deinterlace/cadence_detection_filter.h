// Pull-down detection. A subclass measures each field; this base names it by a letter and recognises the cadence.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/blt/blt_filters.h"

namespace zyl {

struct DeinterlaceSampleSet;
struct FieldJob;

// Named for the number of fields that each picture lasts.
enum class Cadence : uint32_t {
  None = 0,
  TwoTwo = 1,
  ThreeTwo = 2,
  TwoTwoTwoFour = 3,
  TwoThreeThreeTwo = 4,
  ThreeTwoThreeTwoTwo = 5,
  FiveFive = 6,
  SixFour = 7,
  EightSeven = 8,
};

struct CadencePattern {
  Cadence cadence = Cadence::None;
  uint32_t phase = 0;      // from 1
  uint32_t runLength = 0;  // in fields, up to 100

  friend bool operator==(const CadencePattern&, const CadencePattern&) = default;
};

enum class WeaveDecision : uint32_t { None = 0, WithNext = 1, WithPrevious = 2 };

struct FieldStatistics {
  int32_t waveSum = 0;          // how much the field combs when woven with its neighbour
  int32_t differenceCount = 0;  // pixels that differ from the earlier field of the same parity
  int32_t differencePeak = 0;   // the largest such difference
};

// The letters of a history: 'p' and 'n' are the first and the second field of a picture, 'o' repeats an earlier field,
// and 'x' fits no cadence. The newest comes last.
CadencePattern DetectPattern(std::string_view history);

class CadenceDetectionFilter : public VpFilter {
 public:
  CadenceDetectionFilter() { m_history.fill('x'); }

  // Measures the current field and calls `UpdateCadence`.
  virtual Status Detection(Device& device, const DeinterlaceSampleSet& samples, bool bottomField) = 0;
  // Weaves the current field with the neighbour that the decision names.
  virtual Status Reconstruct(Device& device, const FieldJob& job) = 0;

  WeaveDecision GetDecision() const { return m_decision; }
  const CadencePattern& GetPattern() const { return m_pattern; }

  void SetFrameOutput() { m_frameOutput = true; }
  bool HasFrameOutput() const { return m_frameOutput; }

 protected:
  // Takes in one field. The result is also what `GetDecision` gives from then on.
  WeaveDecision UpdateCadence(const FieldStatistics& field);
  void ForgetDecision() { m_decision = WeaveDecision::None; }

  bool m_largeFrame = false;  // the source is wider or higher than 1024 pixels

 private:
  std::string_view History() const { return {m_history.data(), m_history.size()}; }
  char Classify(const FieldStatistics& field) const;
  WeaveDecision DecideRepeat(char& letter, const FieldStatistics& field);
  WeaveDecision DecideNewField(char letter);

  WeaveDecision m_decision = WeaveDecision::None;
  CadencePattern m_pattern;
  FieldStatistics m_last;
  std::array<int32_t, 5> m_levels{};  // the lower wave sums of the latest fields, oldest first
  char m_expected = 'x';
  std::array<char, 127> m_history;
  bool m_frameOutput = false;
};

}  // namespace zyl
