// The 55 parameters of the block-map processer, and what they become: two cached subsets for the processer, and the
// session, configuration and picture-value records for the packer. Every builder reads through Read, which records
// which packages and subsets depend on the parameter, so a change marks exactly what must be packed again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "encode/backend/asw_command_packer.h"
#include "encode/framework/codec_parameter_set.h"
#include "encode/framework/parameter_set.h"
#include "encode/framework/surface_pool.h"

namespace zyl {

// A block-map id; a larger one is reported and kept.
struct SarnAswParameterName : SarnParameterName {
  explicit SarnAswParameterName(uint32_t parameterId);
};

inline constexpr uint32_t kAswParameterIds = 55;

// Which packages a parameter feeds.
namespace asw_package_bit {
inline constexpr uint32_t kSessionInit = 0x1;
inline constexpr uint32_t kConfiguration = 0x2;
inline constexpr uint32_t kPresetOrConfiguration = 0x8;  // sent: configuration or preset
}  // namespace asw_package_bit

// Which subsets a parameter feeds; the picture subset's bit also stands for the picture-value package.
namespace asw_subset_bit {
inline constexpr uint32_t kStatic = 0x1;
inline constexpr uint32_t kPicture = 0x2;
}  // namespace asw_subset_bit

struct SarnAswStaticSubset {
  uint32_t width = 0;  // the pictures' visible size, which the engine reads from each of them
  uint32_t height = 0;
  uint32_t alignedWidth = 0;
  uint32_t alignedHeight = 0;
  uint32_t lumaPitch = 0;
  uint32_t chromaPitch = 0;
  uint32_t outputFlags = 0;
  uint32_t blockMode = 0;
};

struct SarnAswPictureSubset {
  uint32_t codec = 0;
  SarnSurface* pInput = nullptr;
  SarnSurface* pSecond = nullptr;
  Surface* pOutput = nullptr;
  uint32_t qp = 0;
};

struct SarnAswParameterSubsets {
  SarnAswStaticSubset staticSubset;
  SarnAswPictureSubset pictureSubset;
};

// What a pass has packed of the packages that go only after a change; a failed pass puts it back.
struct SarnAswPackedState {
  uint32_t sentPackages = 0;
  uint32_t pictureBits = 0;
};

class SarnAswParameterSet final : public SarnParameterSet {
 public:
  static constexpr uint32_t kInitialSentPackages = asw_package_bit::kConfiguration;

  SarnAswParameterSet() = default;
  ~SarnAswParameterSet() override;

  Status Initialize(Device& device) override;
  void DestroyRanges(Device& device) override;
  bool IsOutputParameter(SarnParameterName) const override { return false; }
  uint32_t GetParameterBank(SarnParameterName) override { return 0; }
  void NotifyParameterChanged(SarnParameterName name, uint32_t bank) override;

  void RegisterDependency(SarnParameterName name, uint32_t bank, const SarnParameterDependant& dependant);

  void GetParameterSubsets(SarnAswParameterSubsets* pSubsets);
  void GetSessionParams(SarnAswSessionParams& record);
  void GetConfigParams(SarnAswConfigParams& record);
  void UpdateStaticSubset();
  void UpdatePictureSubset();

  // Leaves the initial state: static parameters freeze.
  void SetProcessState();
  // Back to the initial state when processing ends; the values stay.
  void ResetProcessState();
  // The preset of an idle processer: only in the initial state.
  SarnParamResult ApplyPreset();
  // Packs what changed since it was last packed.
  Status PrepareTask(Device& device, SarnCommandPacker& packer);

  SarnAswPackedState GetPackedState() const { return {m_sentPackages, m_pictureBits}; }
  void RestorePackedState(const SarnAswPackedState& state);
  uint32_t GetValidSubsets() const { return m_validSubsets; }

 protected:
  Status GenerateParameterList(Device& device) override;

 private:
  uint32_t Read(const SarnParameterDependant& dependant, uint32_t id);
  bool ReadBool(const SarnParameterDependant& dependant, uint32_t id);
  Surface* ReadSurface(const SarnParameterDependant& dependant, uint32_t id);
  // Hands the wrappers of the last refresh back to the pool.
  void ReturnWrappers();

  std::array<std::array<SarnParameterReaders, kParameterIds>, kParameterBanks> m_readers{};
  Device* m_pDevice = nullptr;  // of the pool's wrappers
  std::unique_ptr<SarnSurfacePool> m_pSurfacePool;
  uint32_t m_sentPackages = kInitialSentPackages;
  uint32_t m_preset = 0;
  uint32_t m_pictureBits = 0;
  uint32_t m_validSubsets = 0;
  SarnAswStaticSubset m_static;
  SarnAswPictureSubset m_picture;
  SarnSurfacePtr m_pInput;  // the wrappers that the picture subset names
  SarnSurfacePtr m_pSecond;
};

}  // namespace zyl
