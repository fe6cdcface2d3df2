// In a build without libavcodec the engines check their messages and write status, and nothing else.

#include "sim/engines/encode/display_audio.h"
#include "sim/engines/picture_decoder.h"

namespace zyl::sim {

std::unique_ptr<PictureDecoder> MakePictureDecoder(engine::CodecId) { return nullptr; }
std::unique_ptr<JpegPictureDecoder> MakeJpegPictureDecoder() { return nullptr; }
std::unique_ptr<DisplayAudio> MakeDisplayAudio(uint32_t, uint64_t) { return nullptr; }

}  // namespace zyl::sim
