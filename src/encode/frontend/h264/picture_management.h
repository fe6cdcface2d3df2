// The H.264 pipeline's picture management: the stage that decides each picture's type, references and headers, and
// writes the header units that the engine does not. The progressive form codes frames.
#pragma once

#include <array>
#include <cstdint>

#include "core/surface/surface.h"
#include "encode/backend/h264_package_records.h"
#include "encode/framework/pipeline_node.h"
#include "encode/framework/scratch_packer.h"
#include "encode/frontend/h264/field_decisions.h"
#include "encode/frontend/h264/header_units.h"
#include "encode/frontend/h264/picture_decisions.h"

namespace zyl {

class SarnH264PictureManagement : public SarnPipelineStage {
 public:
  static constexpr uint32_t kStoreBytes = 1024;

  // `pOutput` may be null to measure. `pSize` holds the capacity in bytes and receives the unit's exact length.
  // The word form packs four bytes to a word, the first in bits 31 to 24. InvalidArgument when it does not fit.
  static Status GenerateSPS(const SarnH264ParameterSubsets& subsets, void* pOutput, uint32_t* pSize, bool wordForm);
  static Status GeneratePPS(const SarnH264ParameterSubsets& subsets, void* pOutput, uint32_t* pSize, bool wordForm);
  // Word form only. `size` holds the capacity in bytes and receives the length.
  static void GenerateAUD(uint32_t sliceKind, uint32_t* pOutput, uint32_t& size);
  static void GeneratePrefixNalu(bool idr, bool reference, uint32_t temporalId, uint32_t* pOutput, uint32_t& size);
  static void GenerateSliceHeader(const SarnH264SliceHeaderRequest* pRequest, SarnH264SliceHeaderTemplate* pTemplate);

  SarnH264PictureManagement(const char* name, SarnResource* pResource);
  ~SarnH264PictureManagement() override;

  virtual Status Initialize(Device& device, const SarnH264ParameterSubsets& subsets, bool thirdInstance) = 0;

  Surface* GetContextBuffer() const { return m_pContextBuffer.get(); }
  uint32_t GetContextBufferSize() const { return m_contextBufferSize; }
  const H264ContextLayout& GetContextLayout() const { return m_layout; }

 protected:
  // A unit of the stores, as the header packages carry it.
  struct Store {
    std::array<uint32_t, kStoreBytes / 4> words{};
    uint32_t length = 0;
  };

  // Lays out the encode context buffer for `slots` pictures and makes it. The field form counts the analysis area's
  // blocks without rounding them up.
  Status CreateContextBuffer(Device& device, const SarnH264ParameterSubsets& subsets, uint32_t slots,
                             bool thirdInstance, bool roundAnalysis);
  void DestroyContextBuffer();
  // A packer of the push's scratch, with its H.264 packages.
  Status TakePacker(SarnCommandPacker*& pPacker, SarnH264CommandPacker*& pH264);
  // Decides a picture task with `state` and adds its packages; every other task passes unchanged. `pTask` is not null.
  template <typename Decision, typename State, typename AddPackages>
  Status DecideAndPush(Device& device, SarnTaskPtr& pTask, State& state, AddPackages addPackages);

  SarnResource* m_pResource;
  SarnScratchPacker m_scratch;  // the packages of one push
  SurfacePtr m_pContextBuffer;
  uint32_t m_contextBufferSize = 0;
  H264ContextLayout m_layout;
  Store m_sps;
  Store m_pps;
};

class SarnH264PictureManagementProgressive final : public SarnH264PictureManagement {
 public:
  explicit SarnH264PictureManagementProgressive(SarnResource* pResource);

  Status Initialize(Device& device, const SarnH264ParameterSubsets& subsets, bool thirdInstance) override;
  // Decides a picture task and adds its packages; every other task passes unchanged.
  Status PushTask(Device& device, SarnTaskPtr& pTask) override;
  void Release(Device& device) override;

  const SarnH264ProgressiveState& GetState() const { return m_state; }

 private:
  Status AddPackages(SarnTask& task, const SarnH264PictureDecision& decision);

  SarnH264ProgressiveState m_state;
};

// Codes fields: every picture task carries one, and the header units go into its prefix in byte form.
class SarnH264PictureManagementInterlacing final : public SarnH264PictureManagement {
 public:
  explicit SarnH264PictureManagementInterlacing(SarnResource* pResource);

  Status Initialize(Device& device, const SarnH264ParameterSubsets& subsets, bool thirdInstance) override;
  Status PushTask(Device& device, SarnTaskPtr& pTask) override;
  void Release(Device& device) override;

  const SarnH264FieldState& GetState() const { return m_state; }

 private:
  Status AddPackages(SarnTask& task, const SarnH264FieldDecision& decision);

  SarnH264FieldState m_state;
};

}  // namespace zyl
