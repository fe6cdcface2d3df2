// VC-1 streams of our own making, since no encoder at hand writes them: progressive intra and predicted pictures of
// the simple, main and advanced profiles, under the sequence's coding tools that change how a picture is read.
#pragma once

#include <string>

#include "sim/engines/codecs/vc1_stream.h"

namespace zyl::test {

// Sequences of 96 x 80 for each profile, plain and with every tool that the writer takes. The simple profile asks for
// fast chroma motion.
inline constexpr sim::Vc1Sequence kVc1Simple{
    .profile = engine::Vc1Profile::Simple, .width = 96, .height = 80, .fastChroma = true};
inline constexpr sim::Vc1Sequence kVc1Main{.width = 96, .height = 80};
inline constexpr sim::Vc1Sequence kVc1MainTools{.width = 96,
                                                .height = 80,
                                                .loopFilter = true,
                                                .fastChroma = true,
                                                .extendedMv = true,
                                                .dquant = 1,
                                                .variableTransform = true,
                                                .overlap = true,
                                                .quantiserMode = 1,
                                                .multires = true,
                                                .syncMarker = true,
                                                .rangeReduction = true,
                                                .maxBFrames = 2};
inline constexpr sim::Vc1Sequence kVc1Advanced{.profile = engine::Vc1Profile::Advanced, .width = 96, .height = 80};
// The entry point's tools are the main profile's; the sequence's own differ.
inline constexpr sim::Vc1Sequence kVc1AdvancedTools = [] {
  sim::Vc1Sequence sequence = kVc1MainTools;
  sequence.profile = engine::Vc1Profile::Advanced;
  sequence.quantiserMode = 3;
  sequence.multires = sequence.syncMarker = sequence.rangeReduction = false;
  sequence.maxBFrames = 0;
  sequence.postprocessing = sequence.pulldown = sequence.frameCounter = sequence.interpolation = true;
  sequence.referenceDistance = sequence.extendedDmv = true;
  return sequence;
}();

struct Vc1Recipe {
  // Its size in pixels, even. Of the tools, a picture uses one quantiser (dquant 0 or 1), no B pictures, no range
  // reduction of its own, progressive frames only.
  sim::Vc1Sequence sequence = kVc1Main;
  uint32_t frames = 4;
  uint32_t intraPeriod = 3;  // the first picture of each run of this many is intra, the others predicted

  uint8_t quantiserIndex = 6;  // 1 to 31
  bool halfStep = false;       // only below index 9
  bool nonUniform = false;     // what a picture chooses where the sequence lets it

  // Per picture: AC (0 to 2), DC (0, 1), motion-vector and block-pattern (0 to 3) tables.
  uint8_t acTable = 0;
  uint8_t dcTable = 0;
  uint8_t mvTable = 0;
  uint8_t patternTable = 0;
  // Every macroblock of a predicted picture moves by this much, in quarter pels: at most 30 each way.
  int motionX = 6;
  int motionY = -3;
};

// The pictures of MovingPictures in a file: an elementary stream of the advanced profile for the extension .vc1, else
// the container that libavformat writes for the extension (.mkv, .avi).
void WriteVc1File(const Vc1Recipe& recipe, const std::string& path);

}  // namespace zyl::test
