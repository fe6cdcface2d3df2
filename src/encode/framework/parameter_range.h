// Encoder parameters: typed values, and the range object that holds one parameter of one bank with its bounds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "runtime/status.h"
#include "zyl/encode_parameter.h"

namespace zyl {

class Surface;
class SarnParameterSet;

// A parameter's value with its type.
class SarnVariant {
 public:
  SarnVariant() = default;
  explicit SarnVariant(SarnValueType type, uint64_t bits = 0) : m_record{.type = type, .value = bits} {}
  static SarnVariant Of(bool value) { return SarnVariant(SarnValueType::Bool, value); }
  static SarnVariant Of(int32_t value) { return SarnVariant(SarnValueType::Int, static_cast<uint32_t>(value)); }
  static SarnVariant Of(uint32_t value) { return SarnVariant(SarnValueType::UInt, value); }
  static SarnVariant Of(Surface* value) {
    return SarnVariant(SarnValueType::Surface, reinterpret_cast<uintptr_t>(value));
  }
  static SarnVariant FromRecord(const SarnParameterValue& record) { return SarnVariant(record.type, record.value); }

  // Copies the value when both types agree; reports and changes nothing when they do not.
  void Assign(const SarnVariant& other);
  // These store whatever the type, and report a type that does not fit.
  void Set(bool value);
  void Set(int32_t value);
  void Set(uint32_t value);

  SarnValueType GetType() const { return m_record.type; }
  uint64_t GetBits() const { return m_record.value; }
  uint32_t GetLow32() const { return static_cast<uint32_t>(m_record.value); }
  // Report a type that does not fit, and answer the value all the same.
  Surface* AsSurface() const;
  void* AsPointer() const;
  const SarnParameterValue& GetRecord() const { return m_record; }

  // Same type and value; integers compare their 32 bits, pointers all 64.
  bool Equals(const SarnVariant& other) const;

 private:
  SarnParameterValue m_record{};
};

// The id of a parameter. The codec forms bound it further.
struct SarnParameterName {
  uint32_t id = 0;
};

inline constexpr uint32_t kMaxNumEnumRangeValues = 16;

enum class SarnRangeKind { MinMax, Enum, Any };

class SarnParameterRange;

// Recomputes a derived range's bounds or list from other parameters, committed or pending. A bound function answers
// Ok or its failure; the list form writes how many values it filled (0 keeps the list).
using SarnMinMaxBounds = Status (*)(const SarnParameterRange& range, bool committed, SarnVariant& maximum,
                                    SarnVariant& minimum);
using SarnEnumBounds = Status (*)(const SarnParameterRange& range, bool committed, uint32_t& count,
                                  std::span<SarnVariant> values);

struct SarnRangeFlags {
  bool isStatic = false;  // written only while the set is in its initial state
  bool readable = true;
  bool writable = true;
};

// One parameter in one bank of a set: its committed value, the value being proposed while a change is tested, and
// what it accepts. Made by the Sarn...Range functions below.
class SarnParameterRange {
 public:
  SarnParameterRange(SarnRangeKind kind, SarnParameterSet& set, uint32_t bank, SarnParameterName name,
                     SarnRangeFlags flags, SarnVariant initial);

  SarnRangeKind GetKind() const { return m_kind; }
  uint32_t GetBank() const { return m_bank; }
  SarnParameterName GetName() const { return m_name; }
  SarnParameterSet& GetSet() const { return m_set; }
  SarnValueType GetType() const { return m_committed.GetType(); }
  const SarnRangeFlags& GetFlags() const { return m_flags; }
  const SarnVariant& GetCommitted() const { return m_committed; }
  const SarnVariant& GetPending() const { return m_pending; }

  // Recomputes the bounds from committed values; InvalidArgument when the committed value falls outside.
  Status Refresh();
  // The parameter interface's answer: Ok or Refused.
  SarnParamResult SetValue(const SarnParameterValue* pRecord);
  // NotSupported for a kind without bounds or without a list.
  Status GetRangeMinMax(bool declared, SarnParameterValue& maximum, SarnParameterValue& minimum) const;
  Status GetRangeValues(bool declared, uint32_t& count, SarnParameterValue* pRecords) const;
  // Another parameter on which this one depends is about to change (its proposal sits in its pending value), or did.
  Status NotifyParameterChanging(SarnParameterName name, uint32_t bank);
  Status NotifyParameterChanged(SarnParameterName name, uint32_t bank);
  Status VerifyValue(const SarnVariant& value) const;

  // The declared bounds or list; a derived range gets a bound function.
  void SetMinMax(SarnVariant minimum, SarnVariant maximum, SarnMinMaxBounds pBounds = nullptr);
  void SetValues(std::span<const SarnVariant> values, SarnEnumBounds pBounds = nullptr);
  const SarnVariant& GetDeclaredMinimum() const { return m_declaredMin; }
  const SarnVariant& GetDeclaredMaximum() const { return m_declaredMax; }
  std::span<const SarnVariant> GetDeclaredValues() const { return {m_declared.data(), m_declaredCount}; }
  std::span<const SarnVariant> GetCurrentValues() const { return {m_current.data(), m_currentCount}; }

 private:
  Status CalculateRange(bool committed, SarnVariant& maximum, SarnVariant& minimum) const;
  Status CalculateRange(bool committed, uint32_t& count, std::span<SarnVariant> values) const;
  Status RecomputeFromCommitted();

  SarnRangeKind m_kind;
  SarnParameterSet& m_set;
  uint32_t m_bank;
  SarnParameterName m_name;
  SarnRangeFlags m_flags;
  SarnVariant m_committed;
  SarnVariant m_pending;

  // Min-max.
  SarnVariant m_currentMin;
  SarnVariant m_currentMax;
  SarnVariant m_declaredMin;
  SarnVariant m_declaredMax;
  SarnMinMaxBounds m_pMinMaxBounds = nullptr;
  // List.
  std::array<SarnVariant, kMaxNumEnumRangeValues> m_current{};
  uint32_t m_currentCount = 0;
  std::array<SarnVariant, kMaxNumEnumRangeValues> m_declared{};
  uint32_t m_declaredCount = 0;
  SarnEnumBounds m_pEnumBounds = nullptr;
};

// minimum <= value <= maximum, in the value's type: signed, unsigned, or as addresses. A boolean never fits.
Status VerifyRange(const SarnVariant& value, const SarnVariant& minimum, const SarnVariant& maximum);

// The three kinds. Null when there is no memory.
std::unique_ptr<SarnParameterRange> SarnParameterRangeMinMax(SarnParameterSet& set, uint32_t bank,
                                                             SarnParameterName name, SarnRangeFlags flags,
                                                             SarnVariant initial, SarnVariant minimum,
                                                             SarnVariant maximum, SarnMinMaxBounds pBounds = nullptr);
std::unique_ptr<SarnParameterRange> SarnParameterRangeEnum(SarnParameterSet& set, uint32_t bank, SarnParameterName name,
                                                           SarnRangeFlags flags, SarnVariant initial,
                                                           std::span<const SarnVariant> values,
                                                           SarnEnumBounds pBounds = nullptr);
// A surface, written by the application and never read back; any value fits.
std::unique_ptr<SarnParameterRange> SarnParameterRangeAny(SarnParameterSet& set, uint32_t bank, SarnParameterName name);

}  // namespace zyl
