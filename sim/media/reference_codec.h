// libavcodec on its own: its encoders make streams to decode, and its decoders say what must come out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/host/picture.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zyl::sim {

struct StreamRecipe {
  std::string encoder;
  std::string options;  // name=value pairs, with spaces between them
  std::string pixelFormat = "yuv420p";
  int width = 88;
  int height = 72;
  int frames = 12;
  bool twoPasses = false;
};

// A drifting, grainy pattern that fades in. The file's extension chooses the container.
void EncodeStream(const StreamRecipe& recipe, const std::string& path);

// On one thread, in display order. Like any player, it passes over packets that give no picture.
void DecodeInSoftware(const std::string& path, const std::function<void(const AVFrame&)>& onFrame);
// The same as pictures: NV12 or P010 for 4:2:0, YUY2 for 4:2:2.
std::vector<Picture> DecodeInSoftware(const std::string& path);

// The same pattern as NV12 pictures, for the encoders under test and their references alike.
std::vector<Picture> MovingPictures(int width, int height, int frames);

// NV12 pictures of the recipe's size through its encoder and the decoder of that format: what a player shows of the
// stream, as NV12. The recipe's frame count is not used.
std::vector<Picture> Recoded(const StreamRecipe& recipe, const std::vector<Picture>& pictures);

// An encoder fed the given NV12 pictures in turn, over and over, for timing: each Run codes one and takes what comes
// out.
class ReferenceEncoder {
 public:
  ReferenceEncoder(const StreamRecipe& recipe, const std::vector<Picture>& pictures);
  ~ReferenceEncoder();

  void Run();

 private:
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> m_pEncoder;
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> m_pPacket;
  std::vector<std::unique_ptr<AVFrame, void (*)(AVFrame*)>> m_frames;
  int64_t m_time = 0;
};

}  // namespace zyl::sim
