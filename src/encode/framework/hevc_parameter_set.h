// The parameters of one HEVC encoder and the first stage of its pipeline.
#pragma once

#include "encode/framework/codec_parameter_set.h"

namespace zyl {

class SarnHevcParameterSet final : public SarnCodecParameterSet {
 public:
  SarnHevcParameterSet();
  ~SarnHevcParameterSet() override;

  Status Initialize(Device& device) override { return InitializeSet(device); }

  // Every subset in the order the stream-header writer takes them. Meant for the initial state.
  void GetParameterSubsets(SarnHevcParameterSubsets* pSubsets);
  // What the front end sizes its throughput request with; `committed` false reads the value being proposed.
  uint32_t GetPictureWidth(const SarnParameterDependant& dependant = {}, bool committed = true);
  uint32_t GetPictureHeight(const SarnParameterDependant& dependant = {}, bool committed = true);
  uint32_t GetFrameRateNumerator(const SarnParameterDependant& dependant = {}, uint32_t bank = 0);
  uint32_t GetFrameRateDenominator(const SarnParameterDependant& dependant = {}, uint32_t bank = 0);
  uint32_t GetEngineOption(const SarnParameterDependant& dependant = {});
  // Written by the front end's SetSei only; every task receives it.
  SarnHevcSeiParam& GetSeiParam() { return m_seiParam; }
  SarnHevcStaticSubset& GetStaticSubset() { return m_subsets.staticSubset; }

 protected:
  Status GenerateParameterList(Device& device) override;
  Status BuildPackage(uint32_t bit, Device& device, SarnCommandPacker& packer) override;
  bool HasPackagingInterface(SarnCommandPacker& packer) const override { return packer.GetHevcInterface(); }
  void BuildSubset(uint32_t bit) override;
  Status DeliverSubset(uint32_t bit, SarnTask& task) override;
  Status DeliverEncodeParam(SarnTask& task) override;
  Status DeliverEveryPush(SarnTask& task) override;
  void ClearReservedSubsetFields() override {
    m_subsets.staticSubset.vui = {};
    m_seiParam = {};
  }
  void RegisterTuningDependencies() override { static_cast<void>(BuildEncodeTuning()); }

 private:
  uint32_t ReadSide(const SarnParameterDependant& dependant, uint32_t id, bool committed);
  SarnHevcSessionPackage BuildSession();
  SarnHevcCodecToolsPackage BuildCodecTools();
  SarnHevcEncodeTuningPackage BuildEncodeTuning();
  void BuildStaticSubset();
  void BuildPerPicture(uint32_t layer);

  SarnHevcParameterSubsets m_subsets{};
  SarnHevcSeiParam m_seiParam{};
};

}  // namespace zyl
