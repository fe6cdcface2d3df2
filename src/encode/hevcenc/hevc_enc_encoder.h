// One session of the second HEVC encoder: its command ring and parameter set for its whole life, and while it runs
// a pipeline of parameter set, picture management, rate control and task scheduler that every picture passes.
// Every operation answers the channel's own codes.
#pragma once

#include <array>
#include <memory>

#include "core/surface/surface.h"
#include "encode/framework/parameter_range.h"
#include "encode/hevcenc/hevc_enc_command_ring.h"
#include "encode/hevcenc/hevc_enc_parameter_set.h"
#include "encode/hevcenc/hevc_enc_picture_management.h"
#include "encode/hevcenc/hevc_enc_rate_control.h"
#include "encode/hevcenc/hevc_enc_task_scheduler.h"

namespace zyl {

class HevcEncEncoder {
 public:
  using Result = SarnParamResult;
  static constexpr Result kNothing = static_cast<Result>(1);
  static constexpr Result kOutOfMemory = static_cast<Result>(4);

  // 0, 1 or 3 the encode ring, 2 the low-latency one. Null when the device's configuration does not enable the
  // encoder or a part cannot be made; nothing is then kept.
  static std::unique_ptr<HevcEncEncoder> Create(Device& device, uint32_t usage);
  ~HevcEncEncoder();

  uint32_t GetState() const { return m_state; }
  Result SetState(Device& device, uint32_t state);

  Result GetParameter(uint32_t id, SarnParameterValue* pValue);
  Result SetParameter(uint32_t id, const SarnParameterValue* pValue);
  Result GetParameterRangeMinMax(uint32_t id, bool asBuilt, SarnParameterValue& maximum, SarnParameterValue& minimum);
  Result GetParameterRangeValues(uint32_t id, bool asBuilt, uint32_t& count, SarnParameterValue* pValues);
  bool IsParameterSupported(uint32_t id) { return m_pParameterSet->IsParameterSupported(id); }
  Result ApplySpeedQualityPreset(uint32_t preset);

  // The stream's parameter sets from the current parameters, in any state.
  enum class Header { Vps, Sps, Pps };
  Result GetHeader(Header header, void* pBuffer, uint32_t* pSize);

  Result Encode(Device& device, uint32_t* pTaskId);
  Result GetNextOutput(Device& device);

  // Before deletion: the pipeline if it runs, the ring and the session buffer.
  void Release(Device& device);

  HevcEncParameterSet& GetParameterSet() { return *m_pParameterSet; }
  HevcEncTaskScheduler* GetScheduler() const { return m_pScheduler.get(); }

 private:
  explicit HevcEncEncoder(bool lowLatency) : m_ring(lowLatency) {}

  Result ApplyQualityPreset();
  Result ApplySpeedPreset();
  Status BuildPipeline(Device& device);
  void DestroyPipeline(Device& device);
  void ReleasePipelineObjects(Device& device);
  // The session's start or end: its buffer named, then the operation.
  Status SubmitSessionOperation(Device& device, uint32_t operation);
  void Publish(const HevcEncOutputRecord& record);

  uint32_t m_state = 0;
  SurfacePtr m_pSessionBuffer;
  HevcEncCommandRing m_ring;
  std::unique_ptr<HevcEncParameterSet> m_pParameterSet;
  std::unique_ptr<HevcEncPictureManagement> m_pPictureManagement;
  std::unique_ptr<HevcEncRateControl> m_pRateControl;
  std::unique_ptr<HevcEncTaskScheduler> m_pScheduler;
  std::unique_ptr<HevcEncTaskPool> m_pPool;
  std::array<SarnVariant, 10> m_outputs{};  // ids 96 to 104, then 109
  bool m_outputValid = false;
};

}  // namespace zyl
