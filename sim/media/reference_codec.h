// libavcodec on its own: its encoders make streams to decode, and its decoders say what must come out.
#pragma once

#include <functional>
#include <string>

#include "sim/host/picture.h"

struct AVFrame;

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

}  // namespace zyl::sim
