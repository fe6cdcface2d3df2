// One HEVC encode session on a video-core engine or the decode engine's encode path. What HEVC adds to the
// video-core encoder: its picture management, its parameter sets, VUI and SEI, the throughput that it announces,
// and its output words.
#pragma once

#include "encode/framework/hevc_parameter_set.h"
#include "encode/frontend/video_core_encoder.h"
#include "zyl/hevc_encode.h"

namespace zyl {

// Coding tree blocks a second, sixteen to the unit that the engine's clocks are raised by; 30/1 when either
// frame-rate word is 0.
uint32_t HevcThroughput(uint32_t width, uint32_t height, uint32_t numerator, uint32_t denominator);

class SarnHevcEncoder final : public SarnVideoCoreEncoder {
 public:
  SarnHevcEncoder();
  ~SarnHevcEncoder() override;

  // NotSupported when the device cannot encode HEVC; else the failing part's status.
  Status Initialize(Device& device, uint32_t instance);
  // Announces the coding tree units a second that the pipeline will code; sent before it is built.
  void RequireThroughput(Device& device);
  Status BuildPipeline(Device& device);

  Result GetVPS(void* pBuffer, uint32_t* pSize);
  Result GetSPS(void* pBuffer, uint32_t* pSize);
  Result GetPPS(Device& device, void* pBuffer, uint32_t* pSize);
  Result SetVui(uint32_t group, const void* pRecord);
  Result SetSei(uint32_t kind, const void* pRecord, uint32_t repeat);

  hevc_encode::State GetState() const { return hevc_encode::State{GetStateWord()}; }
  void SetState(hevc_encode::State state) { SetStateWord(static_cast<uint32_t>(state)); }
  SarnHevcParameterSet* GetParameterSet() const { return static_cast<SarnHevcParameterSet*>(GetParameters()); }

 private:
  Status CreateParameterSet(Device& device, std::unique_ptr<SarnCodecParameterSet>& pSet) override;
  void StoreCodecOutput(const SarnOutputRecord& record, std::span<SarnParameterValue> values) override;
  Status CreatePipelineNodes(Device& device, const SarnHevcParameterSubsets& subsets);
  SarnHevcParameterSubsets Subsets() const;
};

}  // namespace zyl
