// What the H.264 and HEVC parameter sets share: they hold an encoder's parameters and are the first stage of its
// pipeline. Each push builds the firmware packages whose inputs changed since they were sent, and hands the task the
// parameter subsets whose inputs changed since they were delivered. Every builder reads its parameters through
// Read, which records what depends on them, so a committed change marks exactly what must be built again.
#pragma once

#include <cstdint>
#include <memory>

#include "encode/framework/parameter_set.h"
#include "encode/framework/pipeline_node.h"
#include "encode/framework/scratch_packer.h"
#include "encode/framework/surface_pool.h"

namespace zyl {

class Surface;

// The package bits, in the order in which a push builds them (the tuning and preset packages last).
namespace package_bit {
inline constexpr uint32_t kSession = 0x1;
inline constexpr uint32_t kTemporalLayers = 0x2;
inline constexpr uint32_t kSliceControl = 0x4;
inline constexpr uint32_t kCodecTools = 0x8;
inline constexpr uint32_t kEncodeTuning = 0x10;
inline constexpr uint32_t kLoopFilter = 0x20;
inline constexpr uint32_t kPreset = 0x40;
inline constexpr uint32_t kEngineOption = 0x200;
}  // namespace package_bit

// The ids that the codec forms accept; a larger one is reported and kept.
struct SarnH264ParameterName : SarnParameterName {
  explicit SarnH264ParameterName(uint32_t parameterId);
};
struct SarnHevcParameterName : SarnParameterName {
  explicit SarnHevcParameterName(uint32_t parameterId);
};

enum class SarnDependantKind : uint32_t { None = 0, Range = 1, Packages = 2, Subsets = 3 };

// Names what depends on a parameter that is read.
struct SarnParameterDependant {
  SarnDependantKind kind = SarnDependantKind::None;
  uint32_t mask = 0;                         // package or subset bits
  const SarnParameterName* pName = nullptr;  // a range
  uint32_t bank = 0;

  static SarnParameterDependant Package(uint32_t bit) { return {.kind = SarnDependantKind::Packages, .mask = bit}; }
  static SarnParameterDependant Subset(uint32_t bit) { return {.kind = SarnDependantKind::Subsets, .mask = bit}; }
};

struct SarnCodecTraits {
  const char* name;  // the class, as the reports give it
  uint32_t bankSelector;
  uint32_t firstOutputId, lastOutputId;
  uint32_t secondFirstOutputId, secondLastOutputId;  // an empty pair when first > last
};

class SarnCodecParameterSet : public SarnParameterSet, public SarnPipelineStage {
 public:
  // The speed/quality presets, as the application names them.
  static constexpr uint32_t kSpeedPreset = 0, kBalancedPreset = 5, kQualityPreset = 10;
  static constexpr uint32_t kInitialSentPackages = package_bit::kEncodeTuning;
  // The subsets that the encoder took from GetParameterSubsets while it built the pipeline.
  static constexpr uint32_t kSubsetsTakenAtBuild = 0x7FF;

  explicit SarnCodecParameterSet(const SarnCodecTraits& traits) : SarnPipelineStage(traits.name), m_traits(traits) {}

  bool IsOutputParameter(SarnParameterName name) const override;
  uint32_t GetParameterBank(SarnParameterName name) override;
  void NotifyParameterChanged(SarnParameterName name, uint32_t bank) override;
  void DestroyRanges(Device& device) override;

  // The reader becomes a dependant of the parameter, which then answers its committed value in that bank.
  void RegisterDependency(SarnParameterName name, uint32_t bank, const SarnParameterDependant& dependant);
  void RegisterIBPackageDependency(SarnParameterName name, uint32_t bank, uint32_t mask);
  void RegisterParameterSubsetDependency(SarnParameterName name, uint32_t bank, uint32_t mask);
  uint32_t Read(const SarnParameterDependant& dependant, uint32_t id, uint32_t bank = 0);
  uint32_t ReadPending(const SarnParameterDependant& dependant, uint32_t id);
  bool ReadBool(const SarnParameterDependant& dependant, uint32_t id, uint32_t bank = 0);
  Surface* ReadSurface(const SarnParameterDependant& dependant, uint32_t id);
  // Whether an input picture holds the whole of what the engine codes from it, width by rows; it reads no further
  // than that, and the client's surface may be smaller.
  static bool CoversPicture(const Surface& input, uint32_t width, uint32_t rows);

  // Leaves the initial state: static parameters freeze.
  void SetEncodeState(SarnResource* pResource);
  // The front end's preset: only in the initial state, and only the three values the application knows.
  SarnParamResult ApplySpeedQualityPreset(uint32_t preset);

  // The pipeline.
  void Connect(SarnPipelineNode* pNext) override;
  Status PushTask(Device& device, SarnTaskPtr& pTask) override;
  // Back to the initial state; values and cached subsets stay for the next pipeline.
  void Release(Device& device) override;

  uint32_t GetSentPackages() const { return m_sentPackages; }
  uint32_t GetDeliveredSubsets() const { return m_deliveredSubsets; }
  uint32_t GetValidSubsets() const { return m_validSubsets; }
  uint32_t GetPreset() const { return m_preset; }
  SarnSurfacePool* GetSurfacePool() const { return m_pSurfacePool.get(); }
  SarnResource* GetResource() const { return m_pResource; }

 protected:
  // Builds the list if needed, makes the input pool, and learns what the tuning packages depend on.
  Status InitializeSet(Device& device);

  // The codec's half.
  virtual Status BuildPackage(uint32_t bit, Device& device, SarnCommandPacker& packer) = 0;
  virtual bool HasPackagingInterface(SarnCommandPacker& packer) const = 0;
  // Fills the stored subset of that bit from committed values.
  virtual void BuildSubset(uint32_t bit) = 0;
  virtual Status DeliverSubset(uint32_t bit, SarnTask& task) = 0;
  virtual Status DeliverEncodeParam(SarnTask& task) = 0;
  virtual Status DeliverEveryPush(SarnTask&) { return Status::Ok; }
  virtual void ClearReservedSubsetFields() = 0;
  // Builds the tuning packages' record into scratch, for its reads alone.
  virtual void RegisterTuningDependencies() = 0;

  // The stored subset, recomputed first when a change made it stale.
  void ComputeSubset(uint32_t bit);
  // Every subset of the collection, in its order; reports a call outside the initial state.
  void ComputeAllSubsets();
  bool IsEncodeInstance() const { return m_encodeInstance; }
  void SetEncodeInstance(bool instance) { m_encodeInstance = instance; }
  const SarnCodecTraits& GetTraits() const { return m_traits; }

 private:
  SarnParameterReaders* FindReaders(SarnParameterName name, uint32_t bank, const char* operation, uint32_t line);
  Status BuildChangedPackages(Device& device, SarnCommandPacker& packer);
  Status DeliverChangedSubsets(SarnTask& task);

  SarnCodecTraits m_traits;
  std::array<std::array<SarnParameterReaders, kParameterIds>, kParameterBanks> m_readers{};
  SarnResource* m_pResource = nullptr;
  std::unique_ptr<SarnSurfacePool> m_pSurfacePool;
  uint32_t m_preset = 1;
  uint32_t m_sentPackages = kInitialSentPackages;
  uint32_t m_deliveredSubsets = 0;
  uint32_t m_validSubsets = 0;
  SarnScratchPacker m_scratch;  // the packages of one push
  bool m_encodeInstance = false;
};

// Hands the stored subset of that bit to a codec task, from the codec's collection.
template <typename Task, typename Subsets>
Status DeliverStoredSubset(uint32_t bit, Task& task, Subsets& subsets) {
  for (uint32_t layer = 0; layer < 4; ++layer) {
    if (bit == subset_bit::RateControlLayerInit(layer)) {
      task.AddParamSubsetRateControlLayerInit(layer, &subsets.rateControlLayerInit[layer]);
      return Status::Ok;
    }
    if (bit == subset_bit::RateControlPerPicture(layer)) {
      task.AddParamSubsetRateControlPerPicture(layer, &subsets.rateControlPerPicture[layer]);
      return Status::Ok;
    }
  }
  switch (bit) {
    case subset_bit::kPictureControl: task.AddParamSubsetPictureControl(&subsets.pictureControl); return Status::Ok;
    case subset_bit::kRateControlSessionInit:
      task.AddParamSubsetRateControlSessionInit(&subsets.rateControlSessionInit);
      return Status::Ok;
    case subset_bit::kPreAnalysisPerPicture:
      task.AddParamSubsetPreAnalysisPerPicture(&subsets.preAnalysisPerPicture);
      return Status::Ok;
    default: return Status::InvalidArgument;
  }
}

}  // namespace zyl
