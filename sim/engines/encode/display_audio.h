// The sound that the older engine captures with the display in display mode, and its audio coder. What the display
// plays is a tone: a 1 kHz sine at a quarter of full scale, the same on every channel, sampled at 48 kHz. The engine
// codes it in the format that the multiplexer's audio word names, with libavcodec's own coders.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/engines/bitstream.h"

namespace zyl::sim {

struct CodedAudioFrame {
  // One frame as it stands in a stream of its format: linear PCM behind its four-byte Blu-ray header, AAC behind an
  // ADTS header, or an AC-3 sync frame.
  ByteVector bytes;
  int64_t pts = 0;  // in samples from the display's start; a coder's delay can put the first before it
};

class DisplayAudio {
 public:
  static constexpr uint32_t kSampleRate = 48'000;

  virtual ~DisplayAudio() = default;
  // Codes the tone up to sample `until` and answers the frames that the coder finished; a coder that looks ahead
  // may answer none.
  virtual std::vector<CodedAudioFrame> CodeUntil(uint64_t until) = 0;
};

// The audio word's format: bits 0-4 the type, bits 12-15 the AAC channel configuration.
inline constexpr uint32_t kAudioFormatBits = 0xF01F;

// A coder for the audio word that starts at sample `first`: linear PCM (type 1, stereo 16-bit), AAC (2, with the
// word's channel configuration) or AC-3 (3, stereo). Null for any other type, which has no audio stream, and in a
// build without libavcodec.
std::unique_ptr<DisplayAudio> MakeDisplayAudio(uint32_t audioWord, uint64_t first);

}  // namespace zyl::sim
