// The headers of a VC-1 sequence: what a decoder must know before the first picture.
#pragma once

#include "sim/engines/decode_job.h"

namespace zyl::sim {

struct Vc1Sequence {
  engine::Vc1Profile profile = engine::Vc1Profile::Main;
  uint32_t width = 0;
  uint32_t height = 0;

  bool loopFilter = false;
  bool fastChroma = false;
  bool extendedMv = false;
  uint8_t dquant = 0;
  bool variableTransform = false;
  bool overlap = false;
  uint8_t quantiserMode = 0;
  // The simple and main profiles'.
  bool multires = false;
  bool syncMarker = false;
  bool rangeReduction = false;
  uint8_t maxBFrames = 0;
  // The advanced profile's.
  bool postprocessing = false;
  bool pulldown = false;
  bool interlace = false;
  bool frameCounter = false;
  bool interpolation = false;
  bool segmentedFrames = false;
  bool panScan = false;
  bool referenceDistance = false;
  bool extendedDmv = false;
  std::optional<uint8_t> lumaRangeMap;
  std::optional<uint8_t> chromaRangeMap;
};

// What the engine's message says of the sequence. The simple and main profiles' frame interpolation is not in it, and
// is off.
Vc1Sequence Vc1SequenceOf(const engine::Vc1Part& part, uint32_t width, uint32_t height);

// For the simple and main profiles the 4 bytes that a container carries; for the advanced, a sequence header and an
// entry point, each with its start code.
ByteVector WriteVc1Headers(const Vc1Sequence& sequence);

// A unit of the advanced profile: its start code, then the payload and a stop bit, with the bytes that keep it from
// imitating a start code.
void AppendVc1Unit(ByteVector& stream, uint8_t startCode, BitWriter payload);

}  // namespace zyl::sim
