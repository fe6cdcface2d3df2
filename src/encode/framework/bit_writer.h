// Header syntax, written most significant bit first into a byte sink, with the emulation prevention of H.264 and HEVC.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/status.h"

namespace zyl {

// Where the writer's bytes go. PutByte answers InvalidArgument when the sink is full.
class SarnByteSink {
 public:
  virtual ~SarnByteSink() = default;
  virtual Status PutByte(uint8_t byte) = 0;
  virtual Status Flush() = 0;
  // Empties the sink and zeroes its whole buffer.
  virtual void Reset() = 0;
};

// NAL units handed to the application, or to a task's prefix buffer.
class SarnByteArraySink final : public SarnByteSink {
 public:
  explicit SarnByteArraySink(std::span<uint8_t> buffer) : m_buffer(buffer) {}

  Status PutByte(uint8_t byte) override;
  Status Flush() override { return Status::Ok; }
  void Reset() override;

  uint32_t GetBytesWritten() const { return m_written; }
  std::span<const uint8_t> GetBytes() const { return m_buffer.first(m_written); }

 private:
  std::span<uint8_t> m_buffer;
  uint32_t m_written = 0;
};

// Header data that a firmware package carries as words: bytes are packed big-endian, the first into bits 24 to 31.
class SarnDwordByteSink final : public SarnByteSink {
 public:
  // The words must be zero; Reset makes them so.
  explicit SarnDwordByteSink(std::span<uint32_t> words) : m_words(words) {}

  Status PutByte(uint8_t byte) override;
  // Moves on to the next word when the current one is started.
  Status Flush() override;
  void Reset() override;

  // Words begun so far, the current one included once it holds a byte.
  uint32_t GetWordIndex() const { return m_index; }
  uint32_t GetBytePosition() const { return m_position; }

 private:
  std::span<uint32_t> m_words;
  uint32_t m_index = 0;
  uint32_t m_position = 0;  // of the next byte within the current word
};

class SarnBitWriter {
 public:
  // In RBSP mode a 0x03 goes before any byte of 0 to 3 that follows two zero bytes.
  SarnBitWriter(SarnByteSink& sink, bool rbsp) : m_sink(sink), m_rbsp(rbsp) {}

  // The low `count` (0 to 32) bits of `value`. Bits that do not fill a byte wait for the next call: the writer never
  // pads. Answers the sink's failure; the bytes emitted before it stay emitted.
  Status WriteBits(uint32_t value, uint32_t count);

  // Emulation-prevention bytes included.
  uint32_t GetTotalBits() const { return m_totalBits; }
  uint32_t GetPendingBits() const { return m_pendingBits; }
  bool IsByteAligned() const { return m_pendingBits == 0; }

 private:
  Status EmitByte(uint8_t byte);

  SarnByteSink& m_sink;
  bool m_rbsp;
  uint32_t m_accumulator = 0;  // pending bits at the top
  uint32_t m_pendingBits = 0;
  uint32_t m_totalBits = 0;
  uint32_t m_zeroBytes = 0;  // emitted in a row just now
};

}  // namespace zyl
