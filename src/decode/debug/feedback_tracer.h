// Keeps the message, the bitstream and the feedback of the pictures in flight in memory, for a debugger to look at.
#pragma once

#include <cstddef>
#include <span>

#include "decode/debug/target_table.h"
#include "zyl/decode_message.h"

namespace zyl {

class KESTOFeedbackTracer {
 public:
  enum class Trace { Message, Bitstream };

  struct PictureInfo {
    uint32_t frame;
    std::byte message[engine::kFlatMessageSize];
    std::byte feedback[engine::kLargeFeedbackSize];
    std::byte bitstream[4 << 20];
    uint32_t bitstreamSize;
  };

  explicit KESTOFeedbackTracer(uint32_t traceMode) : m_traceMode(traceMode) {}
  bool HasTable() const { return static_cast<bool>(m_pictures); }

  // What does not fit its area is cut.
  void TracePicture(const Surface* pTarget, uint32_t frame, Trace kind, std::span<const std::byte> bytes);
  // Ends the picture's trace. Its entry stays readable until another picture takes it.
  void TraceFeedback(const Surface* pTarget, std::span<const std::byte> bytes);

  const PictureInfo* LookupTargetPicInfo(const Surface* pTarget) const { return m_pictures.Lookup(pTarget); }

 private:
  static constexpr size_t kEntries = 16;

  TargetTable<PictureInfo> m_pictures{kEntries};
  [[maybe_unused]] const uint32_t m_traceMode;  // for the debugger
};

}  // namespace zyl
