/*
 * Picks the codec class for a decode mode, after checking that the mode is known and the picture
 * fits its limit.
 */
#include "decode/codecs/codec_factory.h"

#include "decode/codecs/av1.h"
#include "decode/codecs/h264.h"
#include "decode/codecs/hevc.h"
#include "decode/codecs/idct.h"
#include "decode/codecs/mjpeg.h"
#include "decode/codecs/mpeg2.h"
#include "decode/codecs/mpeg4.h"
#include "decode/codecs/vc1.h"
#include "decode/codecs/vp9.h"
#include "runtime/memory.h"

namespace zyl {

std::unique_ptr<KESTOCodec> MakeCodec(Device& device, const DecodeCreateParams& params) {
  const DecodeModeInfo* pMode = FindDecodeModeInfo(params.mode);
  const PictureSize size{params.picture.width, params.picture.height};
  // A zero width or height gives zero pixels and is refused here, so no codec is made for an empty
  // picture.
  if (!pMode || size.Pixels() == 0 || !size.FitsIn(pMode->codecLimit)) return nullptr;

  // Carries the mode's description along, because several modes share a class that may have to
  // tell them apart later, as KESTOCodecH264 does for its multiview modes.
  const CodecSetup setup{device, *pMode, size};
  switch (params.mode) {
    case DecodeMode::Mpeg2Idct:
    case DecodeMode::Vc1Idct: return Make<KESTOCodecIdct>(setup);
    case DecodeMode::Mpeg2: return Make<KESTOCodecMPEG2VLD>(setup);
    case DecodeMode::Vc1: return Make<KESTOCodecVC1>(setup);
    case DecodeMode::Mpeg4:
    case DecodeMode::Mpeg4Private: return Make<KestoCodecMpeg4>(setup);
    case DecodeMode::H264:
    case DecodeMode::H264Mvc:
    case DecodeMode::H264Stereo: return Make<KESTOCodecH264>(setup);
    case DecodeMode::Mjpeg: return Make<KESTOCodecMJPEG>(setup);
    case DecodeMode::Hevc:
    case DecodeMode::HevcMain10: return Make<KESTOCodecH265>(setup);
    case DecodeMode::Vp9:
    case DecodeMode::Vp9Profile2: return Make<KESTOCodecVP9>(setup);
    case DecodeMode::Av1: return Make<KESTOCodecAV1>(setup);
    // Reached by a mode that has a description but no codec in this switch.
    default: return nullptr;
  }
}

}  // namespace zyl
