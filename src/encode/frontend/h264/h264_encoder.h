// One H.264 encode session on a video-core engine: its command ring, its parameters and, while it encodes, the
// pipeline through which every task passes: parameter set, conversion, picture management, rate control and the
// task scheduler.
#pragma once

#include <array>
#include <memory>

#include "encode/framework/command_ring.h"
#include "encode/framework/h264_parameter_set.h"
#include "encode/framework/output_manager.h"
#include "encode/framework/task_scheduler.h"
#include "encode/frontend/h264/rate_control.h"
#include "zyl/h264_encode.h"

namespace zyl {

class SarnH264ColorSpaceConversion;
class SarnOrva2H264Efc;
class SarnH264PictureManagement;
class SarnH264TaskPool;

class SarnH264Encoder {
 public:
  using Result = encoder_channel::Result;

  SarnH264Encoder();
  SarnH264Encoder(const SarnH264Encoder&) = delete;
  SarnH264Encoder& operator=(const SarnH264Encoder&) = delete;
  ~SarnH264Encoder();

  // Asynchronous output: the client is told when a picture's output is ready.
  void SetOutputCallback(SarnNotification notification) { m_notification = notification; }

  // NotSupported when the device cannot encode H.264; else the failing part's status.
  Status Initialize(Device& device, uint32_t instance);
  void Release(Device& device);
  Status BuildPipeline(Device& device);
  void DestroyPipeline(Device& device);

  Result GetParameter(uint32_t id, SarnParameterValue* pValue);
  Result SetParameter(uint32_t id, const SarnParameterValue* pValue);
  Result GetParameterRangeMinMax(uint32_t id, bool second, SarnParameterValue* pFirst, SarnParameterValue* pSecond);
  Result GetParameterRangeValues(uint32_t id, bool second, uint32_t* pCount, SarnParameterValue* pValues);
  bool IsParameterSupported(uint32_t id);
  bool IsOutputParameter(uint32_t id);
  Result ApplySpeedQualityPreset(uint32_t preset);
  Result GetSPS(void* pBuffer, uint32_t* pSize);
  Result GetPPS(void* pBuffer, uint32_t* pSize);
  Result SetVui(uint32_t group, const void* pRecord);
  // Ok: a task was taken and pushed; its id is written.
  Result Encode(Device& device, uint32_t& taskId);
  // Ok: the next piece is in the output parameters; NothingReady: none now.
  Result GetNextOutput(Device& device);
  void InvalidateOutputValues() { m_outputValid = false; }

  h264_encode::State GetState() const { return m_state; }
  void SetState(h264_encode::State state) { m_state = state; }
  bool HasPipeline() const { return m_pResource != nullptr; }
  SarnH264ParameterSet* GetParameterSet() const { return m_pParameterSet.get(); }

 private:
  static constexpr uint32_t kOutputValues = 12;

  Status CreatePipelineNodes(Device& device, const SarnH264ParameterSubsets& subsets);
  void ReleasePipelineNodes(Device& device);
  void StoreOutput(const SarnOutputRecord& record);
  SarnParameterValue* FindOutputValue(uint32_t id);

  h264_encode::State m_state = h264_encode::State::Idle;
  SarnNotification m_notification;
  std::unique_ptr<SarnCommandRing> m_pRing;
  std::unique_ptr<SarnH264ParameterSet> m_pParameterSet;
  bool m_thirdInstance = false;
  std::unique_ptr<SarnResource> m_pResource;
  std::unique_ptr<SarnH264ColorSpaceConversion> m_pColourConversion;
  std::unique_ptr<SarnOrva2H264Efc> m_pFormatConversion;
  std::unique_ptr<SarnH264PictureManagement> m_pPictureManagement;
  std::unique_ptr<SarnH264RateControl> m_pRateControl;
  std::unique_ptr<SarnTaskScheduler> m_pScheduler;
  std::unique_ptr<SarnH264TaskPool> m_pTaskPool;
  std::array<SarnParameterValue, kOutputValues> m_outputValues{};
  bool m_outputValid = false;
  std::unique_ptr<SarnOutputManager> m_pOutputManager;
};

}  // namespace zyl
