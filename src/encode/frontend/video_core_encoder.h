// What the H.264 and HEVC encoders of the video cores share. For the session's life an encoder holds a command ring,
// its parameter set and, when the application gave a callback, the output worker; while it encodes, a pipeline
// through which every task passes: the parameter set, a conversion stage where the codec needs one, picture
// management, rate control and the task scheduler. Each codec makes its own stages, sizes its engine's buffers and
// names its output parameters; the requests of the application are served here.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "encode/framework/codec_parameter_set.h"
#include "encode/framework/command_ring.h"
#include "encode/framework/output_manager.h"
#include "encode/framework/task_scheduler.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "zyl/encoder_channel.h"

namespace zyl {

class SarnConfig;
struct EncodeCapabilities;
struct SarnEngine;

class SarnVideoCoreEncoder {
 public:
  using Result = encoder_channel::Result;

  SarnVideoCoreEncoder(const SarnVideoCoreEncoder&) = delete;
  SarnVideoCoreEncoder& operator=(const SarnVideoCoreEncoder&) = delete;
  virtual ~SarnVideoCoreEncoder();

  // Asynchronous output: the client is told when a picture's output is ready.
  void SetOutputCallback(SarnNotification notification) { m_notification = notification; }

  void Release(Device& device);
  void DestroyPipeline(Device& device);

  Result GetParameter(uint32_t id, SarnParameterValue* pValue);
  Result SetParameter(uint32_t id, const SarnParameterValue* pValue);
  Result GetParameterRangeMinMax(uint32_t id, bool second, SarnParameterValue* pFirst, SarnParameterValue* pSecond);
  Result GetParameterRangeValues(uint32_t id, bool second, uint32_t* pCount, SarnParameterValue* pValues);
  bool IsParameterSupported(uint32_t id);
  bool IsOutputParameter(uint32_t id);
  Result ApplySpeedQualityPreset(uint32_t preset);
  // Ok: a task was taken and pushed; its id is written.
  Result Encode(Device& device, uint32_t& taskId);
  // Ok: the next piece is in the output parameters; NothingReady: none now.
  Result GetNextOutput(Device& device);
  void InvalidateOutputValues() { m_outputValid = false; }

  bool HasPipeline() const { return m_pResource != nullptr; }

 protected:
  // The output words that every codec gives first: task id, data, length, first, last, kind, and two values.
  static constexpr uint32_t kCommonOutputValues = 8;
  static constexpr uint32_t kMaxOutputValues = 12;

  // `outputIds` names the output parameters in the order in which StoreCodecOutput and the common words fill them.
  explicit SarnVideoCoreEncoder(std::span<const uint32_t> outputIds);

  // Opens the ring of engine `instance`, then the codec's parameter set, then the output worker; nothing of a failed
  // opening stays behind, the ring's scheduler context included. NotSupported when the device's capabilities lack
  // `codes`.
  Status Open(Device& device, uint32_t instance, bool EncodeCapabilities::*codes);
  // Builds the codec's parameter set and its list; it may use IsThirdInstance.
  virtual Status CreateParameterSet(Device& device, std::unique_ptr<SarnCodecParameterSet>& pSet) = 0;
  // What CreateParameterSet does: the set goes in its place before it is set up, so that a failed set-up is
  // released with the rest.
  template <typename Set, typename... Arguments>
  static Status MakeParameterSet(Device& device, std::unique_ptr<SarnCodecParameterSet>& pSet, Arguments... arguments) {
    auto pMade = Make<Set>();
    if (!pMade) return Status::OutOfMemory;
    Set& set = *pMade;
    pSet = std::move(pMade);
    return set.Initialize(device, arguments...);
  }

  // The subsets of the codec's parameter set as they stand.
  template <typename Subsets, typename Set>
  static Subsets CurrentSubsets(Set& set) {
    Subsets subsets{};
    set.GetParameterSubsets(&subsets);
    return subsets;
  }
  // A header unit in byte form, from the current subsets: `generate(subsets)` writes it.
  template <typename Subsets, typename Set, typename Generate>
  static Result HandOutHeaderUnit(Set* pSet, Generate generate) {
    if (!ZYL_CHECK(pSet, "Invalid pointer.")) return Result::Failed;
    return generate(CurrentSubsets<Subsets>(*pSet)) == Status::Ok ? Result::Ok : Result::Failed;
  }
  // SetVui of either codec: a group past `lastGroup` is refused, and the VUI stays as it is once the encoder left
  // its initial state. `visit(groups, store)` hands `store` the stored group that the request names; a null record
  // marks it absent.
  template <typename Set, typename Visit>
  static Result StoreVuiGroup(Set* pSet, uint32_t group, uint32_t lastGroup, const void* pRecord, Visit visit) {
    if (group > lastGroup) return Result::InvalidArgument;
    if (!ZYL_CHECK(pSet, "Invalid pointer.")) return Result::Failed;
    if (!pSet->IsInInitialState()) return Result::Failed;
    auto& subset = pSet->GetStaticSubset();
    auto groups = ReadVui(subset);
    visit(groups, [pRecord](auto& stored) {
      stored.present = pRecord != nullptr;
      if (pRecord) std::memcpy(&stored.words, pRecord, sizeof stored.words);
    });
    WriteVui(subset, groups);
    return Result::Ok;
  }
  // Fills the output words after the common ones.
  virtual void StoreCodecOutput(const SarnOutputRecord& record, std::span<SarnParameterValue> values) = 0;

  // Building a pipeline begins here: the configuration when the encoder is ready to build, else null.
  const SarnConfig* BeginPipeline(Device& device);
  // Then the engine's shared buffers, with `slots` feedback slots and `bytes` of bitstream a picture.
  Status OpenResource(Device& device, const SarnEngine& engine, uint32_t slots, uint32_t bytes);
  // Last, once the codec made its stages: links them, tells the command-buffer service the engine option, sends
  // the start task, and on a failure takes the whole pipeline down again.
  Status StartPipeline(Device& device, Status created, uint32_t engineOption);
  // The command-buffer service hears of the session's picture size once the encoder is open; Release tells it that
  // the session ended.
  void NotifySessionOpened(uint32_t width, uint32_t height);
  // The build's record in the kernel log: the process, then the first words of the sequence's values.
  static void LogPipelineBuild(uint32_t recordId, std::span<const std::byte> sequence);

  // Puts a stage in its place before it is set up, so that a failed set-up is released with the rest; null when
  // there was no memory for it.
  template <typename Stage, typename Slot>
  static Stage* Install(std::unique_ptr<Slot>& slot, std::unique_ptr<Stage> pStage) {
    Stage* pInstalled = pStage.get();
    slot = std::move(pStage);
    return pInstalled;
  }
  // Installs a stage made on the pipeline's resource and sets it up with the build's subsets.
  template <typename Stage, typename Slot, typename Subsets>
  Status InstallStage(std::unique_ptr<Slot>& slot, Device& device, const Subsets& subsets) {
    Stage* pStage = Install(slot, Make<Stage>(GetResource()));
    if (!pStage) return Status::OutOfMemory;
    return pStage->Initialize(device, subsets);
  }
  // The last of the pipeline: the task scheduler, and the pool of the codec's tasks.
  template <typename TaskPool>
  Status CreateScheduler() {
    m_pScheduler = Make<SarnTaskScheduler>(GetResource(), m_pRing.get(), m_pOutputManager.get());
    m_pTaskPool = Make<TaskPool>(GetResource());
    return m_pScheduler && m_pTaskPool ? Status::Ok : Status::OutOfMemory;
  }

  static SarnParameterValue Value(SarnValueType type, uint64_t value) { return {.type = type, .value = value}; }

  uint32_t GetStateWord() const { return m_state; }
  void SetStateWord(uint32_t state) { m_state = state; }
  bool IsThirdInstance() const { return m_thirdInstance; }
  SarnCodecParameterSet* GetParameters() const { return m_pParameterSet.get(); }
  SarnResource* GetResource() const { return m_pResource.get(); }

  std::unique_ptr<SarnPipelineNode> m_pConversion;
  std::unique_ptr<SarnPipelineNode> m_pPictureManagement;
  std::unique_ptr<SarnPipelineNode> m_pRateControl;
  std::unique_ptr<SarnTaskScheduler> m_pScheduler;
  std::unique_ptr<SarnTaskPool> m_pTaskPool;
  std::unique_ptr<SarnOutputManager> m_pOutputManager;
  std::unique_ptr<SarnCommandRing> m_pRing;

 private:
  static constexpr uint32_t kIdle = 0;

  void StoreOutput(const SarnOutputRecord& record);
  SarnParameterValue* FindOutputValue(uint32_t id);
  void ReleasePipelineNodes(Device& device);

  uint32_t m_state = kIdle;
  SarnNotification m_notification;
  std::unique_ptr<SarnCodecParameterSet> m_pParameterSet;
  bool m_thirdInstance = false;
  std::unique_ptr<SarnResource> m_pResource;
  std::span<const uint32_t> m_outputIds;
  std::array<SarnParameterValue, kMaxOutputValues> m_outputValues{};
  bool m_outputValid = false;
};

}  // namespace zyl
