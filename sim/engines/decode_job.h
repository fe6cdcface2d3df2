// One submission to the decode engine, read from its command words and its message.
#pragma once

#include <map>

#include "sim/engines/engine_fault.h"
#include "zyl/decode_commands.h"
#include "zyl/decode_parts.h"

namespace zyl::sim {

// A message of any of the three forms, in the terms of the indexed one.
struct EngineMessage {
  engine::MessageType type{};
  uint32_t streamHandle = 0;
  uint32_t feedbackNumber = 0;
  engine::CommonParameters common{};  // of a create message: the codec and the size
  engine::ScaledOutput scaled{};
  std::optional<engine::ReferenceBuffers> references;
  ByteVector codecPart;

  template <typename Part>
  Part CodecPart() const {
    return RequireRecord<Part>(codecPart);
  }
};

// Every operation throws an EngineFault for what is malformed or missing.
class DecodeJob {
 public:
  explicit DecodeJob(const Submission& submission);

  const Submission& GetSubmission() const { return m_submission; }
  const EngineMessage& Message() const { return m_message; }

  bool Has(engine::BufferKind kind) const { return m_buffers.contains(kind); }
  GpuAddress AddressOf(engine::BufferKind kind) const;
  // Checks that the buffer holds `size` bytes, without touching memory that is committed lazily.
  void RequireSize(engine::BufferKind kind, uint64_t size) const;
  std::span<uint8_t> Bytes(engine::BufferKind kind, uint64_t size) const;
  ByteView Bitstream() const { return Bytes(engine::BufferKind::Bitstream, m_message.common.dataSize); }

  template <typename Record>
  Record Read(engine::BufferKind kind) const {
    return RequireRecord<Record>(Bytes(kind, sizeof(Record)));
  }

 private:
  void ReadRegisterBlock(std::span<const uint32_t> words);
  void ReadRegisterWrites(std::span<const uint32_t> words);
  void ReadMessage();

  const Submission& m_submission;
  std::map<engine::BufferKind, GpuAddress> m_buffers;
  bool m_started = false;
  EngineMessage m_message;
};

}  // namespace zyl::sim
