// One picture as an application hands it to a decoder.
#pragma once

#include "sim/engines/bitstream.h"
#include "sim/host/host.h"

namespace zyl::sim {

struct DxvaPicture {
  DecoderDesc decoder;  // with the coded size
  // A decoder that was made for larger pictures can go on with this one.
  bool fitsLargerDecoder = false;
  bool incomplete = false;  // seen by the application itself
  uint8_t index = 0;
  size_t statusSize = 0;  // of the codec's status report, if it has one

  ByteVector parameters;
  ByteVector matrices;
  ByteVector slices;
  ByteVector bitstream;

  std::vector<DecodeBuffer> Buffers() const {
    std::vector<DecodeBuffer> buffers = {{BufferType::PictureParameters, parameters},
                                         {BufferType::InverseQuantization, matrices},
                                         {BufferType::SliceControl, slices},
                                         {BufferType::Bitstream, bitstream}};
    std::erase_if(buffers, [](const DecodeBuffer& buffer) { return buffer.data.empty(); });
    return buffers;
  }
};

}  // namespace zyl::sim
