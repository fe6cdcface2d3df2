// The simulated encode engine of the video core. It knows its work by the firmware packages of each indirect buffer
// and by the allocations announced with it, and does what the firmware does: it keeps each session's state in the
// session buffer, runs the rate control, writes the driver's header units, and codes each picture's slices under the
// driver's slice-header template with the engine's own fields filled in, the slice data made by a small real coder.
// It writes the pieces into the bitstream buffer and one feedback slot for each piece, and keeps its reconstruction
// in the encode context buffer as the reference of later pictures.
//
// Its inner working, which binds nobody: slices of the number of macroblocks that the slice control gives; pieces of
// whole slices, as many as the task has slots; the rate control of methods 1 to 4 follows each layer's target bits per
// picture from a QP that it moves by the bits of the pictures before, and codes a picture again at a higher QP when it
// came out above the layer's peak. Inputs of other packings than 4:2:0 go through the format converter
// (format_converter.h) by the task's conversion table. Submissions that are not packages go to the JPEG engine, which
// encodes JPEG on the same queues.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "sim/engines/encode/encr_commands.h"
#include "sim/engines/encode/enhancement_jobs.h"
#include "sim/engines/encode/queue_instructions.h"
#include "sim/engines/jpeg_engine.h"
#include "sim/kernel/engine.h"

namespace zyl::sim {

// One reconstructed picture, as a decoder of the stream must make it: 4:2:0, chroma interleaved, samples of a byte
// or, deeper than 8 bits, of two bytes little-endian with the value in the upper bits.
struct EncodedPicture {
  uint32_t taskId = 0;
  uint32_t width = 0;  // bytes of a row of the coded picture; of a field, its frame's, which holds the field's rows
  uint32_t height = 0;
  bool field = false;
  uint32_t qp = 0;
  uint32_t bitDepth = 8;
  uint32_t bytes = 0;         // of the picture's bitstream, headers included
  uint32_t pictureOrder = 0;  // its picture order count, where it was coded in another order than shown
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;
  // The input as the coder took it, its visible rows and columns only, after the format converter where the
  // session has one; filled by the H.264 coder and the HEVC path of the decode engine.
  std::vector<uint8_t> inputLuma;
  std::vector<uint8_t> inputChroma;
  // The second HEVC interface's second picture, as the engine read it, where a task gives one.
  std::vector<uint8_t> secondLuma;
  std::vector<uint8_t> secondChroma;
};

class LanthEngine;
struct LanthEngineControls;
// Sees each indirect buffer of the older engine before the engine runs it.
using LanthBufferListener = std::function<void(const Submission& submission)>;
// What a test may do to a feedback record of the second HEVC interface before the engine writes it: 96 words.
using FeedbackFilter = std::function<void(std::span<uint32_t> record)>;

class EncodeEngine : public Engine {
 public:
  explicit EncodeEngine(std::shared_ptr<JpegEngine> pJpegEngine);
  ~EncodeEngine() override;

  void Execute(const Submission& submission) override;
  // Reads the packages and keeps the sessions, but codes nothing: every task gets one slot without bytes.
  void Skip(const Submission& submission) override;

  // Called with every picture that the engine codes, on the thread that runs the work.
  void SetPictureListener(std::function<void(const EncodedPicture&)> listener) { m_listener = std::move(listener); }
  // Called with each job of the encode queue's clients, on the thread that runs the work.
  void SetQueueListener(QueueListener listener) { m_queueListener = std::move(listener); }
  // Called with each command of the enhancement engine that it took.
  void SetEnhancementListener(EnhancementListener listener) { m_enhancementListener = std::move(listener); }
  // Called with each command of the older engine's thin path.
  void SetEncrListener(EncrListener listener) { m_encrListener = std::move(listener); }
  // Of the older engine, whose queues are its own.
  void SetLanthControls(const LanthEngineControls& controls);
  void SetLanthBufferListener(LanthBufferListener listener) { m_lanthBufferListener = std::move(listener); }
  // Time passes for the older engine's display sessions: up to `frames` captures each; how many were made.
  uint32_t AdvanceDisplay(uint32_t frames);
  void SetFeedbackFilter(FeedbackFilter filter) { m_feedbackFilter = std::move(filter); }

 private:
  void Run(const Submission& submission, bool coding);

  std::shared_ptr<JpegEngine> m_pJpegEngine;
  std::unique_ptr<LanthEngine> m_pLanthEngine;
  std::function<void(const EncodedPicture&)> m_listener;
  QueueListener m_queueListener;
  EnhancementListener m_enhancementListener;
  EncrListener m_encrListener;
  FeedbackFilter m_feedbackFilter;
  LanthBufferListener m_lanthBufferListener;
};

}  // namespace zyl::sim
