// One H.264 encode session on a video-core engine. What H.264 adds to the video-core encoder: the stage that converts
// the input where the engine cannot read it, picture management by frames or by fields, its parameter sets and VUI,
// and its output words.
#pragma once

#include "encode/framework/h264_parameter_set.h"
#include "encode/frontend/video_core_encoder.h"
#include "zyl/h264_encode.h"

namespace zyl {

class SarnH264Encoder final : public SarnVideoCoreEncoder {
 public:
  SarnH264Encoder();
  ~SarnH264Encoder() override;

  // NotSupported when the device cannot encode H.264; else the failing part's status.
  Status Initialize(Device& device, uint32_t instance);
  Status BuildPipeline(Device& device);

  Result GetSPS(void* pBuffer, uint32_t* pSize);
  Result GetPPS(void* pBuffer, uint32_t* pSize);
  Result SetVui(uint32_t group, const void* pRecord);

  h264_encode::State GetState() const { return h264_encode::State{GetStateWord()}; }
  void SetState(h264_encode::State state) { SetStateWord(static_cast<uint32_t>(state)); }
  SarnH264ParameterSet* GetParameterSet() const { return static_cast<SarnH264ParameterSet*>(GetParameters()); }

 private:
  Status CreateParameterSet(Device& device, std::unique_ptr<SarnCodecParameterSet>& pSet) override;
  void StoreCodecOutput(const SarnOutputRecord& record, std::span<SarnParameterValue> values) override;
  Status CreatePipelineNodes(Device& device, const SarnH264ParameterSubsets& subsets);
  SarnH264ParameterSubsets Subsets() const;
};

}  // namespace zyl
