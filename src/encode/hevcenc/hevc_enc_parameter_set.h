// The parameters of one second-HEVC encoder session, and the first stage of its pipeline. Each push writes the
// firmware packages whose parameters changed since they were sent, and copies into the task the subsets whose
// parameters changed since they were delivered. Builders read through Read, which records what depends on each
// parameter, so a committed change marks exactly what must be built again.
#pragma once

#include <array>
#include <cstdint>

#include "encode/framework/parameter_set.h"
#include "encode/hevcenc/hevc_enc_pipeline_node.h"
#include "zyl/zorn_hevc_encode.h"

namespace zyl {

class HevcEncParameterSet final : public SarnParameterSet, public HevcEncPipelineStage {
 public:
  static constexpr uint32_t kIdCount = zorn_hevc::parameter::kCount;

  HevcEncParameterSet() : HevcEncPipelineStage("HevcEncParameterSet") {}

  // Who reads a parameter: the packages of these bits, or the subsets of these bits.
  struct Requester {
    enum class Kind { Nobody, Packages, Subsets } kind = Kind::Nobody;
    uint32_t mask = 0;
  };

  bool IsOutputParameter(SarnParameterName name) const override;
  uint32_t GetParameterBank(SarnParameterName name) override;
  void NotifyParameterChanged(SarnParameterName name, uint32_t bank) override;
  bool IgnoresUnchangedWrites() const override { return true; }

  bool IsParameterSupported(uint32_t id);
  // Every subset from committed values; meant for the init state.
  void GetParameterSubsets(HevcEncParameterSubsets* pSubsets);
  // The committed value of a bank-0 parameter, for the encoder's presets and checks.
  uint32_t GetCommitted(uint32_t id) { return GetIntValue(true, {id}, 0); }
  Surface* GetInputPicture() { return GetParameter(true, {zorn_hevc::parameter::kInputSurface}, 0).AsSurface(); }
  // Whether init-only parameters may still be written.
  bool IsInInitState() const { return SarnParameterSet::IsInInitialState(); }

  // The pipeline.
  void Connect(HevcEncPipelineNode* pNext) override;
  Status PushTask(Device& device, HevcEncTaskPtr& pTask) override;
  void Release(Device& device) override;

  uint32_t GetValidPackages() const { return m_validPackages; }
  uint32_t GetDeliveredSubsets() const { return m_deliveredSubsets; }

 protected:
  Status GenerateParameterList(Device& device) override;

 private:
  uint32_t Read(Requester requester, uint32_t id, uint32_t bank = 0);
  bool ReadBool(Requester requester, uint32_t id, uint32_t bank = 0);
  Surface* ReadSurface(Requester requester, uint32_t id);
  int32_t ReadSigned(Requester requester, uint32_t id) { return static_cast<int32_t>(Read(requester, id)); }

  // Each fills its record from committed values when its built bit is clear.
  void BuildSubset(uint32_t bit);
  void BuildSequenceParam();
  void BuildRateControlLayerInit(uint32_t layer);
  void BuildRateControlPerPicture(uint32_t layer);
  void BuildEncodeParam();
  // The payload words of the dynamic package of that bit.
  uint32_t BuildPackage(uint32_t bit, std::span<uint32_t> payload, bool chromaWorkaround);

  std::array<std::array<SarnParameterReaders, kIdCount>, kParameterBanks> m_readers{};
  uint32_t m_validPackages = 0;
  uint32_t m_deliveredSubsets = 0;
  uint32_t m_builtSubsets = 0;
  HevcEncParameterSubsets m_subsets{};
};

}  // namespace zyl
