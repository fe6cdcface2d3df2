// The part of the codec tasks that the codec parameter sets fill: one slot per parameter subset and the mask of the
// subsets that a task carries. The H.264 and HEVC tasks derive from the two forms at the end.
#pragma once

#include <array>
#include <cstdint>

#include "encode/framework/surface_pool.h"
#include "encode/framework/task.h"
#include "runtime/check.h"

namespace zyl {

template <typename Records>
class SarnCodecTask : public SarnTask {
 public:
  using PictureControl = typename Records::PictureControl;
  using RateControlSessionInit = typename Records::RateControlSessionInit;
  using RateControlPerPicture = typename Records::RateControlPerPicture;
  using EncodeParam = typename Records::EncodeParam;

  using SarnTask::SarnTask;

  Status BeginTask(uint32_t taskId, SarnEncodeMode mode) override {
    m_presentSubsets = 0;
    return SarnTask::BeginTask(taskId, mode);
  }

  // Each copies its record and marks it present; a missing record is reported and nothing is copied.
  void AddParamSubsetPictureControl(const PictureControl* pRecord) {
    Store(pRecord, m_pictureControl, subset_bit::kPictureControl);
  }
  void AddParamSubsetRateControlSessionInit(const RateControlSessionInit* pRecord) {
    Store(pRecord, m_rateControlSessionInit, subset_bit::kRateControlSessionInit);
  }
  void AddParamSubsetRateControlLayerInit(uint32_t layer, const SarnRateControlLayerInit* pRecord) {
    if (ZYL_CHECK(layer < 4, "Invalid pointer.")) {
      Store(pRecord, m_rateControlLayerInit[layer], subset_bit::RateControlLayerInit(layer));
    }
  }
  void AddParamSubsetRateControlPerPicture(uint32_t layer, const RateControlPerPicture* pRecord) {
    if (ZYL_CHECK(layer < 4, "Invalid pointer.")) {
      Store(pRecord, m_rateControlPerPicture[layer], subset_bit::RateControlPerPicture(layer));
    }
  }
  void AddParamSubsetPreAnalysisPerPicture(const uint32_t* pValue) {
    Store(pValue, m_preAnalysisPerPicture, subset_bit::kPreAnalysisPerPicture);
  }
  // The task takes the input picture's wrapper with it; the record only names it.
  void AddParamSubsetEncodeParam(const EncodeParam* pRecord, SarnSurfacePtr pInput) {
    if (!ZYL_CHECK(pRecord, "Invalid pointer.")) return;
    m_encodeParam = *pRecord;
    m_pInput = std::move(pInput);
    m_encodeParam.pInputPicture = m_pInput.get();
    m_presentSubsets |= subset_bit::kEncodeParam;
  }

  SarnSurface* GetInputPicture() const { return m_pInput.get(); }
  // Puts a converted picture in the input's place, and answers the one it replaces.
  SarnSurfacePtr ReplaceInputPicture(SarnSurfacePtr pPicture) {
    std::swap(m_pInput, pPicture);
    m_encodeParam.pInputPicture = m_pInput.get();
    return pPicture;
  }
  // Gives the input picture back to the pool it came from.
  void ReleaseInput(Device& device) override {
    m_encodeParam.pInputPicture = nullptr;
    if (!m_pInput) return;
    SarnSurfacePool* pPool = m_pInput->GetPool();
    if (ZYL_CHECK(pPool, "Invalid pointer.")) pPool->ReturnSurface(device, std::move(m_pInput));
    m_pInput.reset();
  }

  uint32_t GetPresentSubsets() const { return m_presentSubsets; }
  const PictureControl& GetPictureControl() const { return m_pictureControl; }
  const RateControlSessionInit& GetRateControlSessionInit() const { return m_rateControlSessionInit; }
  const SarnRateControlLayerInit& GetRateControlLayerInit(uint32_t layer) const {
    return m_rateControlLayerInit[layer % 4];
  }
  const RateControlPerPicture& GetRateControlPerPicture(uint32_t layer) const {
    return m_rateControlPerPicture[layer % 4];
  }
  uint32_t GetPreAnalysisPerPicture() const { return m_preAnalysisPerPicture; }
  const EncodeParam& GetEncodeParam() const { return m_encodeParam; }
  EncodeParam& GetEncodeParam() { return m_encodeParam; }

 protected:
  void ClearPresentSubset(uint32_t bits) { m_presentSubsets &= ~bits; }

 private:
  template <typename Record>
  void Store(const Record* pRecord, Record& slot, uint32_t bit) {
    if (!ZYL_CHECK(pRecord, "Invalid pointer.")) return;
    slot = *pRecord;
    m_presentSubsets |= bit;
  }

  uint32_t m_presentSubsets = 0;
  PictureControl m_pictureControl{};
  RateControlSessionInit m_rateControlSessionInit{};
  std::array<SarnRateControlLayerInit, 4> m_rateControlLayerInit{};
  std::array<RateControlPerPicture, 4> m_rateControlPerPicture{};
  uint32_t m_preAnalysisPerPicture = 0;
  EncodeParam m_encodeParam{};
  SarnSurfacePtr m_pInput;
};

struct SarnH264TaskRecords {
  using PictureControl = SarnH264PictureControl;
  using RateControlSessionInit = SarnH264RateControlSessionInit;
  using RateControlPerPicture = SarnH264RateControlPerPicture;
  using EncodeParam = SarnH264EncodeParam;
};

struct SarnHevcTaskRecords {
  using PictureControl = SarnHevcPictureControl;
  using RateControlSessionInit = SarnHevcRateControlSessionInit;
  using RateControlPerPicture = SarnHevcRateControlPerPicture;
  using EncodeParam = SarnHevcEncodeParam;
};

// SarnH264Task derives from this.
using SarnH264TaskBase = SarnCodecTask<SarnH264TaskRecords>;

// SarnHevcTask derives from this; every HEVC task also receives the SEI subset, which has no bit.
class SarnHevcTaskBase : public SarnCodecTask<SarnHevcTaskRecords> {
 public:
  using SarnCodecTask::SarnCodecTask;

  void AddParamSubsetSeiParam(const SarnHevcSeiParam* pRecord) {
    if (ZYL_CHECK(pRecord, "Invalid pointer.")) m_seiParam = *pRecord;
  }
  const SarnHevcSeiParam& GetSeiParam() const { return m_seiParam; }

 private:
  SarnHevcSeiParam m_seiParam{};
};

}  // namespace zyl
