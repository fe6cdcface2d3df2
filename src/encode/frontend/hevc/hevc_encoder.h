// One HEVC encode session on a video-core engine or the decode engine's encode path: its command ring, its
// parameters and, while it encodes, the pipeline through which every task passes: parameter set, picture
// management, rate control and the task scheduler.
#pragma once

#include <array>
#include <memory>

#include "encode/framework/command_ring.h"
#include "encode/framework/hevc_parameter_set.h"
#include "encode/framework/output_manager.h"
#include "encode/framework/task_scheduler.h"
#include "encode/frontend/hevc/rate_control.h"
#include "zyl/hevc_encode.h"

namespace zyl {

class SarnHevcPictureManagement;
class SarnHevcTaskPool;

// Coding tree blocks a second, sixteen to the unit that the engine's clocks are raised by; 30/1 when either
// frame-rate word is 0.
uint32_t HevcThroughput(uint32_t width, uint32_t height, uint32_t numerator, uint32_t denominator);

class SarnHevcEncoder {
 public:
  using Result = encoder_channel::Result;

  SarnHevcEncoder();
  SarnHevcEncoder(const SarnHevcEncoder&) = delete;
  SarnHevcEncoder& operator=(const SarnHevcEncoder&) = delete;
  ~SarnHevcEncoder();

  // Asynchronous output: the client is told when a picture's output is ready.
  void SetOutputCallback(SarnNotification notification) { m_notification = notification; }

  // NotSupported when the device cannot encode HEVC; else the failing part's status.
  Status Initialize(Device& device, uint32_t instance);
  void Release(Device& device);
  // Announces the coding tree units a second that the pipeline will code; sent before it is built.
  void RequireThroughput(Device& device);
  Status BuildPipeline(Device& device);
  void DestroyPipeline(Device& device);

  Result GetParameter(uint32_t id, SarnParameterValue* pValue);
  Result SetParameter(uint32_t id, const SarnParameterValue* pValue);
  Result GetParameterRangeMinMax(uint32_t id, bool second, SarnParameterValue* pFirst, SarnParameterValue* pSecond);
  Result GetParameterRangeValues(uint32_t id, bool second, uint32_t* pCount, SarnParameterValue* pValues);
  bool IsParameterSupported(uint32_t id);
  bool IsOutputParameter(uint32_t id);
  Result ApplySpeedQualityPreset(uint32_t preset);
  Result GetVPS(void* pBuffer, uint32_t* pSize);
  Result GetSPS(void* pBuffer, uint32_t* pSize);
  Result GetPPS(Device& device, void* pBuffer, uint32_t* pSize);
  Result SetVui(uint32_t group, const void* pRecord);
  Result SetSei(uint32_t kind, const void* pRecord, uint32_t repeat);
  // Ok: a task was taken and pushed; its id is written.
  Result Encode(Device& device, uint32_t& taskId);
  // Ok: the next piece is in the output parameters; NothingReady: none now.
  Result GetNextOutput(Device& device);
  void InvalidateOutputValues() { m_outputValid = false; }

  hevc_encode::State GetState() const { return m_state; }
  void SetState(hevc_encode::State state) { m_state = state; }
  bool HasPipeline() const { return m_pResource != nullptr; }
  SarnHevcParameterSet* GetParameterSet() const { return m_pParameterSet.get(); }

 private:
  static constexpr uint32_t kOutputValues = 10;

  Status CreatePipelineNodes(Device& device, const SarnHevcParameterSubsets& subsets);
  void ReleasePipelineNodes(Device& device);
  void StoreOutput(const SarnOutputRecord& record);
  SarnParameterValue* FindOutputValue(uint32_t id);

  hevc_encode::State m_state = hevc_encode::State::Idle;
  SarnNotification m_notification;
  std::unique_ptr<SarnCommandRing> m_pRing;
  std::unique_ptr<SarnHevcParameterSet> m_pParameterSet;
  bool m_thirdInstance = false;
  std::unique_ptr<SarnResource> m_pResource;
  std::unique_ptr<SarnHevcPictureManagement> m_pPictureManagement;
  std::unique_ptr<SarnHevcRateControl> m_pRateControl;
  std::unique_ptr<SarnTaskScheduler> m_pScheduler;
  std::unique_ptr<SarnHevcTaskPool> m_pTaskPool;
  std::array<SarnParameterValue, kOutputValues> m_outputValues{};
  bool m_outputValid = false;
  std::unique_ptr<SarnOutputManager> m_pOutputManager;
};

}  // namespace zyl
