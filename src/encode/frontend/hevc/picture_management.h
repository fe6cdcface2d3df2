// HEVC picture management: the stream's own header units, written bit-exact as the engine and the client take them.
#pragma once

#include <cstdint>

#include "encode/frontend/hevc/header_units.h"

namespace zyl {

class SarnHevcPictureManagement {
 public:
  // Complete NAL units with a four-byte start code. Without output only the length is stored; with it, a buffer
  // below the length (rounded up to words in word form) answers InvalidArgument and is left as it was. `*pSize`
  // receives the exact length.
  static Status GenerateVPS(const SarnHevcParameterSubsets& subsets, void* pOutput, uint32_t* pSize, bool wordForm);
  static Status GenerateSPS(const SarnHevcParameterSubsets& subsets, void* pOutput, uint32_t* pSize, bool wordForm);
  static Status GeneratePPS(const SarnHevcParameterSubsets& subsets, const SarnHevcRateControlSessionInit& rateControl,
                            bool transformSkip, void* pOutput, uint32_t* pSize, bool wordForm);
  // Prefix SEI units, always in word form.
  static Status GenerateSEIDisplayColorVolume(const SarnHevcHdrMetadata& hdr, void* pOutput, uint32_t* pSize);
  static Status GenerateSEIContentLightLevelInfo(const SarnHevcHdrMetadata& hdr, void* pOutput, uint32_t* pSize);
  // Into the caller's buffer of `*pSize` bytes, which is cleared first.
  static void GenerateAUD(uint32_t pictureType, uint32_t temporalId, void* pOutput, uint32_t* pSize, bool wordForm);
  static void GenerateSliceHeader(const SarnHevcSliceHeaderRequest* pRequest, SarnHevcSliceHeaderTemplate* pTemplate);
};

}  // namespace zyl
