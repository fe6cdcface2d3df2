// A decoder on a simulated chip whose video engines only write down what they are given.
#pragma once

#include <gmock/gmock.h>

#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "sim/kernel/kernel.h"
#include "support/device_fixture.h"
#include "zyl/decode_commands.h"
#include "zyl/decode_message.h"
#include "zyl/decode_profiles.h"

namespace zyl::test {

using engine::BufferKind;
using engine::MessageType;
using engine::PartType;
using sim::BufferType;

// One chip for each form of message and submission.
inline constexpr ChipId kFlatChip{110, 20};
inline constexpr ChipId kPerfChip{130, 80};
inline constexpr ChipId kIndexedChip{142, 1};
inline constexpr ChipId kRegisterBlockChip{143, 40};

// Bytes that are read and written by offset, so that the tests do not lean on the driver's own structures.
struct Blob : std::vector<uint8_t> {
  using std::vector<uint8_t>::vector;

  template <typename Record>
  static Blob Of(const Record& record) {
    return Blob(reinterpret_cast<const uint8_t*>(&record), reinterpret_cast<const uint8_t*>(&record + 1));
  }
  static Blob Noise(size_t size, uint32_t seed = 1);

  Blob Slice(size_t offset, size_t size) const;
  Blob operator+(const Blob& tail) const;

  template <typename Value = uint32_t>
  Value At(size_t offset) const {
    Value value;
    std::memcpy(static_cast<void*>(&value), Slice(offset, sizeof(value)).data(), sizeof(value));
    return value;
  }
  template <typename Value>
  Blob& Put(size_t offset, Value value) {
    at(offset + sizeof(value) - 1);
    std::memcpy(data() + offset, &value, sizeof(value));
    return *this;
  }
};

// `count` bytes, or bits, that a codec moves unchanged from the application's record to the engine's part.
struct Moved {
  size_t to, from, count = 1;
};
constexpr size_t Bit(size_t byte, size_t bit) { return byte * 8 + bit; }
void ExpectBytesMoved(const Blob& part, const Blob& input, std::initializer_list<Moved> moves);
void ExpectBitsMoved(const Blob& part, const Blob& input, std::initializer_list<Moved> moves);

// One submission, as it was when the engine came to it.
struct Job {
  struct Buffer {
    uint64_t address = 0;
    uint64_t size = 0;
    Blob start;
  };

  std::vector<uint32_t> words;
  std::vector<BufferKind> kinds;
  std::map<BufferKind, Buffer> buffers;

  const Blob& Bytes(BufferKind kind) const { return buffers.at(kind).start; }
  const Blob& Message() const { return Bytes(BufferKind::Message); }
  bool IsIndexed() const { return Message().At(0) == 40; }
  MessageType Type() const { return Message().At<MessageType>(IsIndexed() ? 12 : 4); }
  // Of a flat message, whatever the type: the codec's part and all that follows it.
  Blob Part(PartType type) const;
  // A common parameter, which the two forms keep in different places.
  uint32_t Parameter(size_t flatOffset, size_t indexedWord) const;
  uint32_t Width() const { return Parameter(24, 2); }
  uint32_t Height() const { return Parameter(28, 3); }
  Blob Bitstream() const { return Bytes(BufferKind::Bitstream).Slice(0, Parameter(88, 4)); }
};

// Answers each picture with feedback, and fills its target with the low byte of its feedback number.
class RecordingEngine : public sim::Engine {
 public:
  void Execute(const sim::Submission& submission) override;
  std::vector<MessageType> MessageTypes() const;

  std::vector<Job> jobs;
  uint32_t status = 0;
  uint32_t affectedBlocks = 0;
  // Each word of the feedback's counters holds its byte offset in flat feedback.
  bool marksCounters = false;

 private:
  void Decode(const sim::Submission& submission, const Job& job) const;
  static void MarkCounters(const sim::Submission& submission, uint64_t feedback, const Blob& layout, bool container);
};

// Keeps a JPEG engine's register writes, as {packet header, value}.
class RecordingJpegEngine : public sim::Engine {
 public:
  void Execute(const sim::Submission& submission) override;
  // In the order in which they were written.
  std::vector<uint32_t> ValuesOf(uint32_t header) const;

  std::vector<std::pair<uint32_t, uint32_t>> writes;
  uint32_t status = 1;  // goes to each address that asks for it
};

struct Buffer {
  BufferType type;
  Blob data;
  uint32_t macroblocks = 0;
  std::optional<uint32_t> claimedSize;
};
using Buffers = std::vector<Buffer>;

class DecoderRig : public TestDevice {
 public:
  explicit DecoderRig(ChipId chip = kIndexedChip, std::vector<SettingValue> settings = {})
      : TestDevice({.chip = chip, .settings = std::move(settings)}) {}

  void AttachEngines();
  // Makes the decoder and a target of its size.
  void Open(const Guid& profile, uint32_t width, uint32_t height, sim::Format format = sim::Format::Nv12);
  std::unique_ptr<sim::HostSurface> MakeTarget(uint32_t width, uint32_t height, sim::Format format = sim::Format::Nv12);

  // One whole frame; ends it even when the buffers are refused. Answers the first refusal.
  HResult TryDecode(const Buffers& buffers);
  // Answers the engine's latest job.
  Job Decode(const Buffers& buffers);
  void Submit(const Buffers& buffers);
  Blob ReadStatus(size_t size);
  void HoldEngine(bool hold);

  const std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
  const std::shared_ptr<RecordingJpegEngine> jpegEngine = std::make_shared<RecordingJpegEngine>();
  std::unique_ptr<sim::HostSurface> target;
  std::unique_ptr<sim::HostDecoder> decoder;
};

// A progressive H.264 picture without references, and a whole frame around it with one slice.
Blob H264Picture(uint32_t width, uint32_t height, uint32_t feedbackNumber = 1);
Buffers H264Frame(const Blob& picture, const Blob& slice = {0, 0, 1, 0x65, 0x88});
Blob ShortSlice(uint32_t offset, uint32_t size);
Blob LongSlice(uint32_t offset, uint32_t bits);

}  // namespace zyl::test
