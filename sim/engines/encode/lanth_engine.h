// The simulated older encode engine. It knows its work by the firmware packages of each indirect buffer and does
// what its firmware does: it keeps each session's configuration, writes the sequence and picture parameter sets, the
// timing messages and every slice header itself from the session, configuration and picture records, codes the
// slices with the small real H.264 coder, and writes the bitstream into its instance's part of the bitstream ring and
// the task's feedback entry, then advances the completion index. It follows the references that its slice headers
// leave a decoder holding (marking by sliding window or by the picture record's operations, long-term indices): the
// slice header names each list's reference where the default list would not put it first, and a picture record that
// names a reference the stream no longer holds, or whose reconstruction would overwrite one, is a fault.
//
// Its inner working, which binds nobody: one slice per picture unless the picture control gives a slice size; fixed
// QP from the rate control's words for method 0, else a QP that follows the layer's bits per picture; feedback
// entries of 768 bytes.
//
// In display mode, between a start and a stop, it captures the display as time passes (`AdvanceDisplay`): one IDR
// picture and then P pictures, each referring to the one before, and the display's sound (a tone, see
// display_audio.h) in the audio word's format: linear PCM, AAC or AC-3. Per the multiplexer configuration it writes
// the H.264 access units, or a transport stream of the driver's program tables, a clock reference, the video PES and
// a PES for each audio frame, into the video ring, and the audio frames apart into the audio ring, with one feedback
// entry for each capture that made output. A new multiplexer configuration sends its tables with the next picture,
// and a new audio format is coded from the next capture on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "sim/engines/encode/encode_engine.h"
#include "sim/kernel/engine.h"

namespace zyl::sim {

// What a test can ask of the engine, as faults of the hardware would.
struct LanthEngineControls {
  // Every n-th picture is rejected once, and those behind it until the driver resynchronises; each is coded when it
  // comes again.
  uint32_t rejectEvery = 0;
  uint32_t stuffing = 0;  // bytes of stuffing asked for after each picture
  // What a test may do to the feedback entry of picture n (counted from 0 over all sessions) before the engine
  // writes it: the answers, flags and values that this engine leaves at 0.
  std::function<void(uint32_t n, std::span<uint32_t, 40> entry)> feedback;
  // The same for the display's entry of each capture: its flags, side value and regions, which this engine leaves as
  // they are.
  std::function<void(std::span<uint32_t, 40> entry)> displayFeedback;
  // What the display shows for capture n, NV12 of the session's size; without it, a moving test pattern.
  std::function<void(uint32_t n, uint32_t width, uint32_t height, std::vector<uint8_t>& nv12)> display;
};

class LanthEngine {
 public:
  void Run(const Submission& submission, bool coding, const std::function<void(const EncodedPicture&)>& listener);
  // Lets the display run for up to `frames` captures in every started display session; answers how many were made.
  // A session whose driver has not taken its earlier outputs waits.
  uint32_t AdvanceDisplay(uint32_t frames, const std::function<void(const EncodedPicture&)>& listener);
  void SetControls(const LanthEngineControls& controls) { m_controls = controls; }

  struct Session;

 private:
  std::mutex m_mutex;
  std::map<uint32_t, std::shared_ptr<Session>> m_sessions;
  LanthEngineControls m_controls;
  uint32_t m_pictures = 0;
};

}  // namespace zyl::sim
