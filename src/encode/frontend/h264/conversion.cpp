/*
 * Prepares the two H.264 conversion stages by packing their set-up packages, which the first task
 * carries. The blit stage describes the output colour values, since the engine receives a picture
 * already converted; the engine's converter describes the input ones and may also load a table
 * chosen from the input's format and colour.
 */
#include "encode/frontend/h264/conversion.h"

namespace zyl {
namespace {

H264ColorSetupRecord H264ColourSetup(const SarnH264StaticSubset& s) {
  return {s.outputColorVolume, s.outputChromaLocation, s.outputColorIntegerRange};
}

}  // namespace

Status SarnH264ColorSpaceConversion::Initialize(Device& device, const SarnH264ParameterSubsets& subsets) {
  ZYL_TRY(SarnColorSpaceConversion::Initialize(device));
  const SarnH264StaticSubset& s = subsets.staticSubset;
  const H264ConversionSetupRecord conversion{
      .values = {s.outputColorVolume, 0, s.outputColorIntegerRange, 0, s.outputChromaLocation, 0}, .packingFormat = 0};
  return m_setup.Pack(*m_pResource, conversion, H264ColourSetup(s));
}

uint32_t SarnOrva2H264Efc::ChooseTableRecord(uint32_t inputFormat, uint32_t selectorB, uint32_t selectorC) {
  // A format without a packing counts as none and needs no table.
  const uint32_t format = ToColorPackingFormat(inputFormat) == 0 ? 0 : inputFormat;
  if (format == 0) return 0;
  // For formats 4 to 6 selectorC has no say: format 5 with selectorB 4 gives record 1. Format 1,
  // if it has a packing, gives 6 with selectors 4 and 2, and 3 when selectorC differs.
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
  // Record 0 is a valid outcome that skips the load; the set-up is packed all the same.
  if (record != 0 && LoadEfcTable(&device, record) != Status::Ok) return Status::Fail;
  return m_setup.Pack(*m_pResource, EfcConversionSetup(s, ToColorPackingFormat(s.inputPictureFormat)),
                      H264ColourSetup(s));
}

}  // namespace zyl
