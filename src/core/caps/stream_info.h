// What the hosts and the compositors tell the feature manager about the video that they are about to process.
#pragma once

#include <cstdint>
#include <vector>

namespace zyl {

class Surface;
enum class SurfaceFormatId : uint32_t;

// Sizes are those on the target.
struct StreamInfo {
  struct SubStream {
    SurfaceFormatId format{};
    uint32_t width = 0;
    uint32_t height = 0;
  };

  uint32_t deinterlace = 0;  // the mode::kDeinterlace bit that the caller asks for; 0 for progressive video
  const Surface* mainSurface = nullptr;
  const Surface* target = nullptr;
  bool rgbTarget = false;
  uint32_t mainWidth = 0;
  uint32_t mainHeight = 0;
  std::vector<SubStream> subStreams;
  bool onMainsPower = true;
};

// One input of a Direct3D 11 video processor.
struct ProcessorStream {
  const Surface* surface = nullptr;  // null when the stream is off
  uint32_t deinterlaceMode = 0;      // 0 to 5, as a blit numbers them
  float width = 0;                   // on the target
  float height = 0;
};

// The inputs of a Direct3D 11 video processor, summed up.
struct ProcessorStreamInfo {
  struct Group {
    uint32_t count = 0;
    uint32_t largestIndex = 0;
    uint32_t largestArea = 0;
  };

  Group video;
  Group graphics;
  uint32_t deinterlace = 0;  // of the largest video stream
  bool rgbTarget = false;
};

// The work of one composed frame. Areas are in pixels.
struct PcomStreamInfo {
  bool active = true;
  bool stereo = false;
  bool interlaced = false;
  uint32_t stereoFormat = 0;
  float videoSourceArea = 0;
  float otherSourceArea = 0;
  float videoBlockArea = 0;
  float otherBlockArea = 0;
  uint32_t cadenceCode = 0;
  float frameRate = 0;
};

enum class DemoPhase : uint32_t { BeforeBaseline = 0, AfterBaseline = 1 };

}  // namespace zyl
