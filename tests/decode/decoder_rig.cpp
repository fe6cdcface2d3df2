/*
 * Plays the part of the video engines and records what a decoder hands them. DecoderRig takes a
 * frame through begin, submit and end. Execute sorts a submission's words into a Job with copies
 * of its buffers and, for a decode message, goes on to write feedback and fill the target. Open
 * has to come before the frame calls, since they use its decoder and target. It attaches the
 * engines before it creates the decoder, so that submissions made on creation are recorded too.
 */
#include "decode/decoder_rig.h"

#include <algorithm>
#include <random>

#include "core/device.h"

namespace zyl::test {
namespace {

constexpr size_t kKeptBytes = 96 << 10;

using Address = std::pair<BufferKind, uint64_t>;

bool StartsWith(std::span<const uint32_t> words, std::span<const uint32_t> prefix) {
  return words.size() >= prefix.size() && std::ranges::equal(words.first(prefix.size()), prefix);
}

// `body` starts at the presence mask. Slot n has its high half at word 1 + 2n and its low half at
// 2 + 2n, so slot 3 takes words 7 and 8. A slot with a zero address is left out, and its presence
// bit must then be clear.
std::vector<Address> ReadRegisterBlock(std::span<const uint32_t> body) {
  std::vector<Address> addresses;
  for (const engine::RegisterBlockSlot& slot : engine::kRegisterBlockSlots) {
    const uint64_t address = uint64_t{body[1 + 2 * slot.index]} << 32 | body[2 + 2 * slot.index];
    EXPECT_EQ(address != 0, (body[0] & slot.presenceBit) != 0);
    if (address) addresses.emplace_back(slot.kind, address);
  }
  return addresses;
}

// Three register writes for each buffer: the address's halves and the kind, doubled.
std::vector<Address> ReadClassicForm(std::span<const uint32_t> words) {
  if (StartsWith(words, engine::kFirstFormPreamble)) words = words.subspan(std::size(engine::kFirstFormPreamble));
  if (StartsWith(words, engine::kSecondFormPreamble)) words = words.subspan(std::size(engine::kSecondFormPreamble));
  std::vector<Address> addresses;
  // The groups end at a different leading header, or when fewer than six words are left. A group
  // with the values 0x1000, 1 and 6 gives kind 3 at address 0x100001000.
  for (const uint32_t lowRegister = words[0]; words.size() >= 6 && words[0] == lowRegister; words = words.subspan(6)) {
    addresses.emplace_back(BufferKind{words[5] / 2}, uint64_t{words[3]} << 32 | words[1]);
  }
  return addresses;
}

// Bits count from the lowest of each byte: bits 4 and 5 of 0xA5 are 0 and 1, which reads as 2. The
// result has room for 32 bits.
uint32_t BitsAt(const Blob& blob, size_t first, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value |= (blob.at((first + i) / 8) >> (first + i) % 8 & 1u) << i;
  return value;
}

}  // namespace

Blob Blob::Noise(size_t size, uint32_t seed) {
  Blob blob(size);
  std::mt19937 random(seed);
  std::ranges::generate(blob, [&] { return static_cast<uint8_t>(random()); });
  return blob;
}

Blob Blob::Slice(size_t offset, size_t count) const {
  if (offset + count > size()) throw std::out_of_range("The bytes end before offset " + std::to_string(offset + count));
  return Blob(begin() + offset, begin() + offset + count);
}

Blob Blob::operator+(const Blob& tail) const {
  Blob joined = *this;
  joined.insert(joined.end(), tail.begin(), tail.end());
  return joined;
}

void ExpectBytesMoved(const Blob& part, const Blob& input, std::initializer_list<Moved> moves) {
  for (auto [to, from, count] : moves) EXPECT_EQ(part.Slice(to, count), input.Slice(from, count)) << "at " << to;
}

void ExpectBitsMoved(const Blob& part, const Blob& input, std::initializer_list<Moved> moves) {
  for (auto [to, from, count] : moves) {
    EXPECT_EQ(BitsAt(part, to, count), BitsAt(input, from, count)) << "at " << to / 8 << ", bit " << to % 8;
  }
}

// An indexed message has its part count at byte 8 and, from byte 24, entries of 16 bytes: type,
// offset, size. Three parts put entries at 24, 40 and 56. A type without an entry gives an empty
// Blob.
Blob Job::Part(PartType type) const {
  const Blob& message = Message();
  if (!IsIndexed()) return message.Slice(224, 3556 - 224);
  for (size_t entry = 24; entry < 24 + 16 * message.At(8); entry += 16) {
    if (message.At<PartType>(entry) == type) return message.Slice(message.At(entry + 4), message.At(entry + 8));
  }
  return {};
}

uint32_t Job::Parameter(size_t flatOffset, size_t indexedWord) const {
  return IsIndexed() ? Part(PartType::Common).At(4 * indexedWord) : Message().At(flatOffset);
}

void RecordingEngine::Execute(const sim::Submission& submission) {
  const std::span<const uint32_t> words = submission.Words();
  Job& job = jobs.emplace_back();
  job.words.assign(words.begin(), words.end());
  const bool block = StartsWith(words, engine::kRegisterBlockHeader);
  for (auto [kind, address] : block ? ReadRegisterBlock(words.subspan(6)) : ReadClassicForm(words)) {
    const std::span<std::byte> bytes = submission.AccessToEnd(address, "a decode buffer");
    // Context and Work buffers keep their address and size but no bytes. The copies are made
    // before Decode writes its answer, so the feedback in a Job is what the driver had put there.
    Blob start(kind == BufferKind::Context || kind == BufferKind::Work ? 0 : std::min(bytes.size(), kKeptBytes));
    if (!start.empty()) std::memcpy(start.data(), bytes.data(), start.size());
    job.kinds.push_back(kind);
    job.buffers[kind] = {address, bytes.size(), std::move(start)};
  }
  if (job.Type() == MessageType::Decode) Decode(submission, job);
}

// The counters lie at 20 to 135 of flat feedback, and at 4 to 119 of a container's last block of tag 1, which holds
// them 16 bytes earlier: either way each word is given its offset in flat feedback.
void RecordingEngine::MarkCounters(const sim::Submission& submission, uint64_t feedback, const Blob& layout,
                                   bool container) {
  uint32_t first = 20;
  if (container) {
    // There is no break, so a later block of tag 1 overrides an earlier one. With that block at
    // 512, `first` is 516 and the word for flat offset 24 goes to 520.
    for (uint32_t block = 0; block < layout.At(8); ++block) {
      if (layout.At(28 + 16 * block) == 1) first = layout.At(28 + 16 * block + 4) + 4;
    }
  }
  for (uint32_t offset = 20; offset < 136; offset += 4)
    submission.Write(feedback + first + (offset - 20), offset, "feedback");
}

void RecordingEngine::Decode(const sim::Submission& submission, const Job& job) const {
  const uint32_t number = job.Message().At(job.IsIndexed() ? 20 : 12);
  const uint64_t feedback = job.buffers.at(BufferKind::Feedback).address;
  // A first word of 44 marks a container. It comes from the copy, so the driver has to write the
  // layout before it submits.
  const bool container = job.Bytes(BufferKind::Feedback).At(0) == 44;
  if (marksCounters) MarkCounters(submission, feedback, job.Bytes(BufferKind::Feedback), container);
  submission.Write(feedback + (container ? 12 : 4), std::array{status, number}, "feedback");
  submission.Write(feedback + (container ? 24 : 136), affectedBlocks, "feedback");

  if (job.buffers.contains(BufferKind::Target)) {
    std::ranges::fill(submission.AccessToEnd(job.buffers.at(BufferKind::Target).address, "the target"),
                      static_cast<std::byte>(number));
  }
  // The size of 168 singles out this part of an indexed message: a flat message gives 3332 bytes
  // here, and a missing part none. Low halves start at 40 and high halves at 104, with room for 16
  // each.
  if (const Blob references = job.Part(PartType::References); references.size() == 168 && references.At(32) != 0) {
    submission.Access(references.At<uint64_t>(32), references.At(12), "the current picture");
    for (size_t i = 0; i < references.At(28); ++i) {
      submission.Access(uint64_t{references.At(104 + 4 * i)} << 32 | references.At(40 + 4 * i), 1, "a reference");
    }
  }
}

std::vector<MessageType> RecordingEngine::MessageTypes() const {
  std::vector<MessageType> types;
  for (const Job& job : jobs) types.push_back(job.Type());
  return types;
}

void RecordingJpegEngine::Execute(const sim::Submission& submission) {
  constexpr uint32_t kStatusAddressLow = 0x40EE;
  const std::span<const uint32_t> words = submission.Words();
  // Words come in pairs of header and value. The status address spans two pairs, with the high
  // half in the second: 0x2000 followed by 1 means 0x100002000.
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    writes.emplace_back(words[i], words[i + 1]);
    if (words[i] == kStatusAddressLow) submission.Write(uint64_t{words[i + 3]} << 32 | words[i + 1], status, "status");
  }
}

std::vector<uint32_t> RecordingJpegEngine::ValuesOf(uint32_t header) const {
  std::vector<uint32_t> values;
  for (auto [written, value] : writes) {
    if (written == header) values.push_back(value);
  }
  return values;
}

void DecoderRig::AttachEngines() {
  kernel().GetScheduler().Attach(sim::EngineClass::Decode, engine);
  kernel().GetScheduler().Attach(sim::EngineClass::Jpeg, jpegEngine);
}

void DecoderRig::Open(const Guid& profile, uint32_t width, uint32_t height, sim::Format format) {
  AttachEngines();
  target = MakeTarget(width, height, format);
  decoder = host().CreateDecoder({profile, width, height, format});
}

std::unique_ptr<sim::HostSurface> DecoderRig::MakeTarget(uint32_t width, uint32_t height, sim::Format format) {
  return host().CreateSurface({.format = format, .width = width, .height = height, .decodeTarget = true});
}

void DecoderRig::Submit(const Buffers& buffers) {
  std::vector<sim::DecodeBuffer> views;
  for (const Buffer& buffer : buffers)
    views.push_back({buffer.type, buffer.data, 0, buffer.macroblocks, buffer.claimedSize});
  decoder->Submit(views);
}

// A frame that cannot begin is not ended. Once begun, it is ended even after a refused Submit, so
// that the decoder is not left inside a frame, and the refusal from Submit outranks the result of
// EndFrame.
HResult DecoderRig::TryDecode(const Buffers& buffers) {
  if (const HResult begun = ResultOf([&] { decoder->BeginFrame(*target); }); begun != HResult::Ok) return begun;
  const HResult submitted = ResultOf([&] { Submit(buffers); });
  const HResult ended = ResultOf([&] { decoder->EndFrame(); });
  return submitted == HResult::Ok ? ended : submitted;
}

Job DecoderRig::Decode(const Buffers& buffers) {
  decoder->BeginFrame(*target);
  Submit(buffers);
  decoder->EndFrame();
  return engine->jobs.empty() ? Job() : engine->jobs.back();
}

Blob DecoderRig::ReadStatus(size_t size) {
  // The 0xCC fill tells bytes the decoder left alone from zeros it wrote.
  Blob reports(size, 0xCC);
  decoder->ReadStatus(reports);
  return reports;
}

void DecoderRig::HoldEngine(bool hold) {
  kernel().GetScheduler().SetRunMode(hold ? sim::RunMode::HoldBack : sim::RunMode::AtFlush);
}

Blob H264Picture(uint32_t width, uint32_t height, uint32_t feedbackNumber) {
  constexpr uint16_t kProgressive420 = 0x1010;
  Blob picture(1040);
  // Sizes are stored in macroblocks less one, 64 by 48 as 3 and 2, so both should be multiples of
  // 16. The explicit types matter: a four-byte value put at 2 would run over bytes 4 and 5.
  picture.Put<uint16_t>(0, width / 16 - 1).Put<uint16_t>(2, height / 16 - 1).Put<uint8_t>(5, 2);
  picture.Put(6, kProgressive420).Put(12, feedbackNumber);
  std::fill_n(&picture[16], 16, 0xFF);
  return picture;
}

// Tests replace the second and third entries by index, so their order matters.
Buffers H264Frame(const Blob& picture, const Blob& slice) {
  return {{BufferType::PictureParameters, picture},
          {BufferType::InverseQuantization, Blob(224, 16)},
          {BufferType::SliceControl, ShortSlice(0, slice.size())},
          {BufferType::Bitstream, slice}};
}

Blob ShortSlice(uint32_t offset, uint32_t size) { return Blob(10).Put(0, offset).Put(4, size); }
Blob LongSlice(uint32_t offset, uint32_t bits) { return Blob(22).Put(4, bits).Put(8, offset); }

}  // namespace zyl::test
