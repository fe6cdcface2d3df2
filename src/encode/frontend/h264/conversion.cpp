#include "encode/frontend/h264/conversion.h"

#include "encode/framework/subset_rules.h"
#include "encode/frontend/h264/h264_task.h"
#include "runtime/check.h"

namespace zyl {
namespace {

H264ConversionSetupRecord EfcConversion(const SarnH264StaticSubset& s) {
  const uint32_t recoded = ToColorPackingFormat(s.inputPictureFormat);
  return {.values = {s.inputColorVolume, recoded >= 4 ? 1u : 0u, s.inputColorIntegerRange, s.inputChromaSubsampling,
                     s.inputChromaLocation, s.inputColorBitDepth},
          .packingFormat = recoded};
}

H264ColorSetupRecord ColourSetup(const SarnH264StaticSubset& s) {
  return {s.outputColorVolume, s.outputChromaLocation, s.outputColorIntegerRange};
}

}  // namespace

Status SarnConversionSetup::Pack(SarnResource& resource, const H264ConversionSetupRecord& conversion,
                                 const H264ColorSetupRecord& colour) {
  m_sent = false;
  m_pPacker = resource.CreateCommandPacker();
  if (!m_pPacker) return Status::OutOfMemory;
  SarnH264CommandPacker* pH264 = m_pPacker->GetH264Interface();
  Status status = pH264 ? pH264->PackConversionSetup(conversion) : Status::Fail;
  if (status == Status::Ok) status = pH264->PackColorSetup(colour);
  if (status != Status::Ok) m_pPacker.reset();
  return status;
}

Status SarnConversionSetup::AddTo(SarnTask& task) {
  if (m_sent || !m_pPacker) return Status::Ok;
  ZYL_TRY(task.AddIBPackage(m_pPacker.get()));
  m_sent = true;
  return Status::Ok;
}

Status SarnH264ColorSpaceConversion::Initialize(Device& device, const SarnH264ParameterSubsets& subsets) {
  ZYL_TRY(SarnColorSpaceConversion::Initialize(device));
  const SarnH264StaticSubset& s = subsets.staticSubset;
  const H264ConversionSetupRecord conversion{
      .values = {s.outputColorVolume, 0, s.outputColorIntegerRange, 0, s.outputChromaLocation, 0}, .packingFormat = 0};
  return m_setup.Pack(*m_pResource, conversion, ColourSetup(s));
}

void SarnH264ColorSpaceConversion::Release(Device& device) {
  SarnColorSpaceConversion::Release(device);
  m_setup.Reset();
}

SarnSurface* SarnH264ColorSpaceConversion::GetInputPicture(SarnTask& task) {
  auto& h264 = static_cast<SarnH264Task&>(task);
  return h264.GetPresentSubsets() & subset_bit::kEncodeParam ? h264.GetInputPicture() : nullptr;
}

SarnSurfacePtr SarnH264ColorSpaceConversion::SetConvertedPicture(SarnSurfacePtr pConverted, SarnTask& task) {
  return static_cast<SarnH264Task&>(task).ReplaceInputPicture(std::move(pConverted));
}

uint32_t SarnOrva2H264Efc::ChooseTableRecord(uint32_t inputFormat, uint32_t selectorB, uint32_t selectorC) {
  const uint32_t format = ToColorPackingFormat(inputFormat) == 0 ? 0 : inputFormat;
  if (format == 0) return 0;
  if (format >= 4 && format <= 6) return selectorB == 4 ? 1 : selectorB == 0 ? 2 : 0;
  switch (selectorB) {
    case 2: return selectorC == 2 ? 3 : 0;
    case 4: return selectorC == 2 ? 6 : 3;
    case 0: return 2;
    default: return 0;
  }
}

Status SarnOrva2H264Efc::Initialize(Device& device, const SarnH264ParameterSubsets& subsets) {
  const SarnH264StaticSubset& s = subsets.staticSubset;
  const uint32_t record = ChooseTableRecord(s.inputPictureFormat, s.inputColorVolume, s.inputColorBitDepth);
  if (record != 0 && LoadEfcTable(&device, record) != Status::Ok) return Status::Fail;
  return m_setup.Pack(*m_pResource, EfcConversion(s), ColourSetup(s));
}

Status SarnOrva2H264Efc::PushTask(Device& device, SarnTaskPtr& pTask) {
  if (!ZYL_CHECK(pTask, "Invalid pointer")) return Status::InvalidArgument;
  if (!HasNext("PushTask", __LINE__)) return Status::InvalidArgument;
  SarnCommandPacker* pPacker = m_scratch.Take(*m_pResource);
  if (!pPacker) return Status::OutOfMemory;
  SarnH264CommandPacker* pH264 = pPacker->GetH264Interface();
  if (!pH264) return Status::Fail;
  if (GetTableBuffer()) ZYL_TRY(pH264->PackEfcBuffer(GetTableBuffer(), GetTableSize()));
  ZYL_TRY(m_setup.AddTo(*pTask));
  ZYL_TRY(pTask->AddIBPackage(pPacker));
  return PushNext(device, pTask, __LINE__);
}

void SarnOrva2H264Efc::Release(Device& device) {
  SarnOrva2Efc::Release(device);
  m_setup.Reset();
}

}  // namespace zyl
