// The parameters of one H.264 encoder and the first stage of its pipeline.
#pragma once

#include "encode/framework/codec_parameter_set.h"

namespace zyl {

class SarnH264ParameterSet final : public SarnCodecParameterSet {
 public:
  SarnH264ParameterSet();
  ~SarnH264ParameterSet() override;

  // `encodeInstance`: the encoder runs on the engine's third ring, which shapes one parameter's values.
  Status Initialize(Device& device, bool encodeInstance);
  Status Initialize(Device& device) override { return InitializeSet(device); }

  // Every subset in the order the stream-header writer takes them. Meant for the initial state.
  void GetParameterSubsets(SarnH264ParameterSubsets* pSubsets);
  // The engine option, which the front end also hands the command ring.
  uint32_t GetEngineOption(const SarnParameterDependant& dependant = {});
  // The VUI words that the front end stores in the static subset.
  SarnH264StaticSubset& GetStaticSubset() { return m_subsets.staticSubset; }

 protected:
  Status GenerateParameterList(Device& device) override;
  Status BuildPackage(uint32_t bit, Device& device, SarnCommandPacker& packer) override;
  bool HasPackagingInterface(SarnCommandPacker& packer) const override { return packer.GetH264Interface(); }
  void BuildSubset(uint32_t bit) override;
  Status DeliverSubset(uint32_t bit, SarnTask& task) override;
  Status DeliverEncodeParam(SarnTask& task) override;
  void ClearReservedSubsetFields() override { m_subsets.staticSubset.vui = {}; }
  void RegisterTuningDependencies() override { static_cast<void>(BuildEncodeTuning()); }

 private:
  SarnH264SessionPackage BuildSession();
  SarnH264CodecToolsPackage BuildCodecTools();
  SarnH264EncodeTuningPackage BuildEncodeTuning();
  void BuildStaticSubset();
  void BuildLayerInit(uint32_t layer);
  void BuildPerPicture(uint32_t layer);

  SarnH264ParameterSubsets m_subsets{};
};

}  // namespace zyl
