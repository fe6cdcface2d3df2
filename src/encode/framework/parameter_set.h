// The base of every encoder parameter set: one range per parameter and bank, and the table of who depends on whom.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "encode/framework/parameter_range.h"
#include "runtime/memory.h"

namespace zyl {

class Device;

// Banks are temporal layers; parameters that do not vary by layer live in bank 0 only.
inline constexpr uint32_t kParameterBanks = 4;

// The packages and the parameter subsets that read a parameter, by their bits: a change of the parameter marks them
// to be built again.
struct SarnParameterReaders {
  uint32_t packages = 0;
  uint32_t subsets = 0;
};
inline constexpr uint32_t kParameterIds = 256;

// A range to consult when a parameter changes.
struct SarnDependantRange {
  uint32_t id = 0;
  uint32_t bank = 0;
};

// The dependants of one parameter in one bank, in the order of registration. Grows by four at a time.
class SarnParameterDependencyTableEntry {
 public:
  static constexpr uint32_t kGrowth = 4;

  // Ok also when it is listed already; OutOfMemory when the list cannot grow.
  Status AddDependentParameter(SarnParameterName name, uint32_t bank);
  std::span<const SarnDependantRange> GetDependants() const { return {m_list.data(), m_count}; }
  uint32_t GetCapacity() const { return static_cast<uint32_t>(m_list.size()); }

 private:
  HeapArray<SarnDependantRange> m_list;
  uint32_t m_count = 0;
};

class SarnParameterSet {
 public:
  SarnParameterSet() = default;
  SarnParameterSet(const SarnParameterSet&) = delete;
  SarnParameterSet& operator=(const SarnParameterSet&) = delete;
  virtual ~SarnParameterSet() = default;

  // Builds the parameter list once.
  virtual Status Initialize(Device& device);
  virtual void DestroyRanges(Device& device);

  // Parameters that the encoder writes back, which the set must not serve.
  virtual bool IsOutputParameter(SarnParameterName name) const = 0;
  // The bank in which the application addresses the parameter.
  virtual uint32_t GetParameterBank(SarnParameterName name) = 0;

  // The application's requests.
  SarnParamResult GetSARNParameter(SarnParameterName name, SarnParameterValue* pValue);
  SarnParamResult SetSARNParameter(SarnParameterName name, const SarnParameterValue* pValue);
  SarnParamResult GetParameterRangeMinMax(SarnParameterName name, bool declared, SarnParameterValue& maximum,
                                          SarnParameterValue& minimum);
  SarnParamResult GetParameterRangeValues(SarnParameterName name, bool declared, uint32_t& count,
                                          SarnParameterValue* pRecords);

  // The change protocol: each dependant tests its committed value against the proposal, then recomputes.
  virtual Status NotifyParameterChanging(SarnParameterName name, uint32_t bank);
  // Whether a write of the committed value itself (a surface excepted) is taken as no change, and tells nobody.
  virtual bool IgnoresUnchangedWrites() const { return false; }
  virtual void NotifyParameterChanged(SarnParameterName name, uint32_t bank);

  // The dependant's range is consulted whenever the parameter changes.
  Status RegisterParameterDependency(SarnParameterName name, uint32_t bank, SarnParameterName dependant,
                                     uint32_t dependantBank);

  // How a derived range reads another parameter of bank 0: it becomes that parameter's dependant, then reads it.
  uint32_t ReadForRange(const SarnParameterRange& reader, bool committed, SarnParameterName name);

  bool HasParameter(SarnParameterName name);
  // Typed access for the pipeline and the derived ranges.
  const SarnVariant& GetParameter(bool committed, SarnParameterName name, uint32_t bank);
  uint32_t GetIntValue(bool committed, SarnParameterName name, uint32_t bank) {
    return GetParameter(committed, name, bank).GetLow32();
  }
  uint32_t GetCommittedIntValue(SarnParameterName name) { return GetIntValue(true, name, 0); }
  bool GetBoolValue(SarnParameterName name, uint32_t bank);

  bool IsInInitialState() const { return m_initialState; }
  bool IsInitialized() const { return m_initialized; }
  SarnParameterRange* FindRange(uint32_t bank, uint32_t id) const {
    return bank < kParameterBanks && id < kParameterIds ? m_ranges[bank][id].get() : nullptr;
  }
  // Puts a range into its slot; the one it displaces is deleted. False for a slot outside the table.
  bool StoreRange(std::unique_ptr<SarnParameterRange> pRange);
  const SarnParameterDependencyTableEntry* FindDependencies(uint32_t bank, uint32_t id) const {
    return bank < kParameterBanks && id < kParameterIds ? &m_dependencies[bank][id] : nullptr;
  }

 protected:
  // Creates every range.
  virtual Status GenerateParameterList(Device& device) = 0;

  void ClearRanges();
  void SetInitialState(bool initial) { m_initialState = initial; }
  void SetInitialized(bool initialized) { m_initialized = initialized; }

  // The report for an output parameter, named for the operation that met it.
  void ReportOutputParameter(SarnParameterName name, const char* operation, uint32_t line) const;

 private:
  SarnParameterRange* FindAddressed(SarnParameterName name) { return FindRange(GetParameterBank(name), name.id); }

  std::array<std::array<std::unique_ptr<SarnParameterRange>, kParameterIds>, kParameterBanks> m_ranges;
  bool m_initialState = true;
  bool m_initialized = false;
  std::array<std::array<SarnParameterDependencyTableEntry, kParameterIds>, kParameterBanks> m_dependencies;
};

}  // namespace zyl
