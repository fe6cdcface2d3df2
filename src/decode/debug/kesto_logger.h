// Dumps a decoder's buffers, messages, pictures and feedback into the log folder, as KestoDebugLogLevels asks.
#pragma once

#include <cstdint>

#include "decode/session/compressed_buffer.h"

namespace zyl {

class KESTOFeedbackTracer;
class KESTOStatsTracker;
struct DecodeSubmissionRecord;

// A dump that fails only leaves its file missing.
class KestoLoggerDbg {
 public:
  struct Decoder {
    DecodeMode mode = DecodeMode::None;
    uint32_t streamHandle = 0;
    KESTOStatsTracker* pStatsTracker = nullptr;
    KESTOFeedbackTracer* pFeedbackTracer = nullptr;  // takes the messages and bitstreams in place of files
  };

  KestoLoggerDbg() = default;
  explicit KestoLoggerDbg(const Decoder& decoder) : m_decoder(decoder) {}

  void DumpCreateMessage(Device& device, Surface& message) const;
  void DumpDestroyMessage(Device& device, Surface& message) const;

  // In the course of a frame: what the application gave, what goes to the engine, and what the engine made of it.
  void DumpStreamBuffers(DecodeBufferList buffers, uint32_t frame) const;
  void DumpSubmission(Device& device, const DecodeSubmissionRecord& record, uint32_t frame) const;
  void DumpResults(Device& device, const DecodeSubmissionRecord& record, uint32_t frame) const;
  void DumpDecodeTarget(Device& device, Surface* pTarget, uint32_t frame) const;

 private:
  Decoder m_decoder;
};

}  // namespace zyl
