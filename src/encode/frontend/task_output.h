// How a codec task hands its output out: the header bytes that picture management put in front, then the engine's
// pieces, then the trailing bytes, each with what the task knows of the picture.
#pragma once

#include "encode/framework/task.h"

namespace zyl {

inline constexpr uint32_t kTrailingOutputKind = 100;  // bytes after the picture

// `handedOut` keeps across calls which of the header and the trailer have gone out; `addValues` adds the task's
// values to a record.
template <typename AddValues>
SarnTaskOutput HandOutNextPiece(SarnTask& task, Device& device, SarnOutputRecord& record, bool (&handedOut)[2],
                                AddValues addValues) {
  SarnOutputHandler* pHandler = task.GetOutputHandler();
  if (!pHandler || !pHandler->HasOutput()) return SarnTaskOutput::NotReady;
  const std::span<const uint8_t> prefix = task.GetPrefix(), trailer = task.GetSuffix();
  if (!handedOut[0] && !prefix.empty()) {
    record = {
        .taskId = task.GetTaskId(), .pData = prefix.data(), .length = static_cast<uint32_t>(prefix.size()), .first = 1};
    addValues(record);
    handedOut[0] = true;
    return SarnTaskOutput::Piece;
  }
  switch (pHandler->GetNextOutput(device, record)) {
    case SarnTaskOutput::Piece:
      // The engine's piece of a start or end task is no output of the client's.
      if (task.GetEncodeMode() != SarnEncodeMode::Picture) break;
      addValues(record);
      if (!prefix.empty()) record.first = 0;
      if (!trailer.empty()) record.last = 0;
      return SarnTaskOutput::Piece;
    case SarnTaskOutput::Done: break;
    default: return SarnTaskOutput::NotReady;
  }
  if (!handedOut[1] && !trailer.empty()) {
    record = {.taskId = task.GetTaskId(),
              .pData = trailer.data(),
              .length = static_cast<uint32_t>(trailer.size()),
              .last = 1,
              .kind = kTrailingOutputKind};
    addValues(record);
    handedOut[1] = true;
    return SarnTaskOutput::Piece;
  }
  return SarnTaskOutput::Done;
}

}  // namespace zyl
