// What stands in for the engines' decoding circuits.
#pragma once

#include <memory>

#include "sim/engines/decode_job.h"
#include "sim/engines/decoded_picture.h"

namespace zyl::sim {

// Follows one stream. A picture stays valid until the next is decoded.
class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;

  // Nothing when the data gives no picture. Throws an EngineFault for a message that contradicts the data.
  virtual std::optional<DecodedPicture> Decode(const DecodeJob& job) = 0;
};

class JpegPictureDecoder {
 public:
  virtual ~JpegPictureDecoder() = default;

  virtual std::optional<DecodedPicture> Decode(ByteView file) = 0;
};

// Null where no pictures are made: for the IDCT modes, and in a build without libavcodec.
std::unique_ptr<PictureDecoder> MakePictureDecoder(engine::CodecId codec);
std::unique_ptr<JpegPictureDecoder> MakeJpegPictureDecoder();

}  // namespace zyl::sim
