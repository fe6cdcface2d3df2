// The buffers of one submission to the decode engine, as the codec and the session gather them.
#pragma once

#include <cstdint>

#include "runtime/fixed_list.h"

namespace zyl {

class Surface;

// A buffer that the submission lacks is null.
struct DecodeSubmissionRecord {
  static constexpr size_t kMaxPictureBuffers = 17;

  Surface* pMessage = nullptr;
  Surface* pWorkBuffer = nullptr;
  Surface* pFeedback = nullptr;
  Surface* pContext = nullptr;
  Surface* pSecondContext = nullptr;  // for H.264, the motion vectors

  Surface* pBitstream = nullptr;
  Surface* pScalingMatrices = nullptr;
  Surface* pProbabilities = nullptr;  // VP9's segment data, AV1's side buffer
  Surface* pDownsampling = nullptr;

  Surface* pPictureParameters = nullptr;
  Surface* pResiduals = nullptr;
  Surface* pMacroblockControl = nullptr;
  Surface* pDeblocking = nullptr;

  // One of the two, by whether the codec downsamples.
  Surface* pTarget = nullptr;
  Surface* pScaledTarget = nullptr;

  Surface* pHistogram = nullptr;
  uint32_t histogramOffset = 0;

  // In place of the context buffer: the current picture's own buffer, then the references'.
  FixedList<Surface*, kMaxPictureBuffers> pictureBuffers{};

  uint32_t dataLength = 0;  // for the statistics
  bool copyTarget = false;
};

}  // namespace zyl
