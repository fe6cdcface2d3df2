// The scalable H.264 encoder of the older encode engine: the full encoder's path with temporal layers, each with its
// own rate control, the pictures of the lower layers forming a stream of their own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "encode/legacy/h264_full_encoder.h"
#include "encode/legacy/svc_reference_manager.h"

namespace zyl {

// What the client asks for beyond the full encoder's setup.
struct LanthSvcSetup {
  LanthFullSetup base;
  uint32_t temporalStructure = 0;  // 0 to 3
  std::array<uint32_t, 2> clientWords{};
  uint32_t layerCount = 1;  // 1 to the engine's temporal layers
};

// A task of the scalable encoder: it keeps the layers' records as well.
class LANTHEncoderTaskH264SVC final : public LANTHEncoderTask {
 public:
  using LANTHEncoderTask::LANTHEncoderTask;
  bool IsReadyToSubmit() const override;
};

class LANTHTaskManagerH264SVCFull final : public LANTHTaskManagerH264Full {
 public:
  using LANTHTaskManagerH264Full::LANTHTaskManagerH264Full;

 protected:
  LanthStatus CreateTask(Device& device, uint32_t index, std::unique_ptr<LANTHEncoderTask>& pTask) override;
};

class LANTHEncoderH264SVCFull final : public LANTHEncoderH264Full {
 public:
  explicit LANTHEncoderH264SVCFull(const LanthSvcSetup& setup, LanthNotification notification = {})
      : LANTHEncoderH264Full(setup.base, notification), m_svc(setup) {}

  LanthStatus Initialize(Device& device) override;
  LanthStatus UpdateConfig(Device& device, const LanthConfiguration& request) override;
  LanthStatus Encode(Device& device, std::span<const LanthEncodeItem> items, uint32_t& id) override;
  // Takes the record's scalable group (kind 2): the session starts again, the IDR counter carrying on.
  LanthStatus ReInitialize(Device& device, const LanthReInitRecord& request) override;

  static constexpr uint32_t GetCodecMask() { return lanth_mode::kSvc; }
  uint32_t GetLayerCount() const { return m_svc.layerCount; }
  // The scalable encoder has no refresh layout.
  void GetRefreshLayout(uint32_t& first, uint32_t& second) const { first = second = 0; }
  uint32_t GetTemporalLayers() const { return m_pLayers ? m_pLayers->GetTemporalLayers() : 1; }
  uint32_t GetSvcClockMode() const;
  Engine GetSvcEngineSlot() const;
  LanthStatus ValidateSvcConfig(LanthConfiguration& configuration) const;

 private:
  LanthStatus ValidateSvcSession(Device& device);
  void FillLayerDefaults(uint32_t preset);
  LanthStatus CreateSvcSession(Device& device, uint16_t idrCounter);
  LanthStatus SendConfiguration(Device& device, const LanthConfiguration& next, uint32_t changed,
                                const LanthReferenceAnswers& answers);
  // The highest temporal layer index that the reference manager can hold.
  uint32_t HighestTemporalIndex() const;

  LanthSvcSetup m_svc;
  bool m_handlesPeaks = false;
  uint8_t m_featureByte = 0;     // the engine's, of `lanth_feature_byte`
  bool m_pictureOption = false;  // the engine takes a picture's option byte
  std::unique_ptr<LANTHReferenceManagerH264SVC> m_pLayers;
};

}  // namespace zyl
