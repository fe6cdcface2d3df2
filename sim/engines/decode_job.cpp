/*
 * Reads a submission in two stages. The command words, either a register block or a list of
 * register writes, give the buffer addresses and the start flag; the message is then found through
 * those addresses and brought into one EngineMessage, whichever of three layouts it has. The order
 * is fixed, since the message cannot be located before the words are read. The constructor does
 * all of this, and afterwards the job only answers queries about its buffers and message.
 */
#include "sim/engines/decode_job.h"

namespace zyl::sim {
namespace {

using namespace engine;

struct Registers {
  uint32_t command;  // the address's low and high half follow it
  uint32_t start;
  uint32_t pad;
};

// From command 0x93C3 this gives start 0x93C6 and pad 0x93FF.
constexpr Registers RegistersAt(uint32_t command) { return {command, command + 3, command + 0x3C}; }

// Chips with two video cores have the second's registers at 0x93C3.
Registers RegistersOf(const Submission& submission) {
  const Chip& chip = submission.GetChip();
  // The engine type is tested before the chip, because the second core's registers do not depend
  // on the family.
  if (submission.GetEngineType() == EngineType::SecondDecode) return RegistersAt(0x93C3);
  if (chip.family < 141) return RegistersAt(0x3BC3);
  // The names catch chips whose family number alone would choose another set. They count only from
  // family 141 up, as lower families have already returned.
  if (chip.family == 141 || chip.name == "CorvashA") return RegistersAt(0x81C3);
  if (chip.family == 142 || chip.name == "LussenA") return RegistersAt(0x503);
  // Here start and pad do not lie at the usual distances from the command register, so they are
  // spelled out.
  return {.command = 0x0F, .start = 0x26D, .pad = 0x29};
}

bool SkipPrefix(std::span<const uint32_t>& words, std::span<const uint32_t> prefix) {
  // On a mismatch the words stay as they were, so the caller can try another prefix on the same
  // span.
  if (words.size() < prefix.size() || !std::ranges::equal(words.first(prefix.size()), prefix)) return false;
  words = words.subspan(prefix.size());
  return true;
}

std::string BufferName(BufferKind kind) { return "decode buffer " + std::to_string(static_cast<uint32_t>(kind)); }

PartType PartOf(CodecId codec) {
  switch (codec) {
    case CodecId::H264:
    case CodecId::H264Perf: return PartType::H264;
    case CodecId::Vc1: return PartType::Vc1;
    case CodecId::Mpeg2Idct: return PartType::Mpeg2Idct;
    case CodecId::Mpeg2: return PartType::Mpeg2;
    case CodecId::Mpeg4: return PartType::Mpeg4;
    case CodecId::Vc1Idct: return PartType::Vc1Idct;
    case CodecId::Mjpeg: return PartType::None;
    case CodecId::Hevc: return PartType::Hevc;
    case CodecId::Vp9: return PartType::Vp9;
    case CodecId::Av1: return PartType::Av1;
  }
  // The codec comes straight from a message and may hold a value outside the enumeration, which
  // falls through the switch to this point.
  throw EngineFault("a message names an unknown codec");
}

void CheckFrameBlock(const FrameBlock& block) {
  // Exactly one of the two markers must match. A block that matches both is refused just like one
  // that matches neither.
  Require((block.firstForm == FrameBlock::kFirstForm) != (block.secondForm == FrameBlock::kSecondForm),
          "a message's frame block lacks its marker");
}

CommonParameters ToCommon(const FlatParameters& flat) {
  // workBufferSize and targetSize are not set from the flat form and keep their defaults.
  return {.codecId = flat.codecId,
          .pictureFlags = flat.pictureFlags,
          .width = flat.width,
          .height = flat.height,
          .dataSize = flat.dataSize,
          .contextSize = flat.contextSize,
          .secondContextSize = flat.secondContextSize,
          .pictureParameterSize = flat.pictureParameterSize,
          .macroblockControlSize = flat.macroblockControlSize,
          .pitch = flat.pitch,
          .alignedHeight = flat.alignedHeight,
          .target = {.lumaPitch = flat.lumaPitch,
                     .chromaPitch = flat.chromaPitch,
                     .tilingMode = flat.tilingMode,
                     .planeTileMode = flat.planeTileMode,
                     .tiled = flat.tiled,
                     .stackedFields = flat.stackedFields,
                     .lumaTileWord = flat.lumaTileWord,
                     .chromaTileWord = flat.chromaTileWord,
                     .lumaOffset = flat.lumaOffset,
                     .secondFieldLumaOffset = flat.secondFieldLumaOffset,
                     .chromaOffset = flat.chromaOffset,
                     .secondFieldChromaOffset = flat.secondFieldChromaOffset}};
}

EngineMessage ReadFlatForm(ByteView bytes) {
  const auto flat = RequireRecord<FlatDecodeMessage>(bytes);
  EngineMessage message{flat.header.type, flat.header.streamHandle, flat.header.feedbackNumber};
  if (message.type == MessageType::Create) {
    // After the header a create message is laid out differently, so the same bytes are read again
    // as another record.
    const auto create = RequireRecord<FlatCreateMessage>(bytes);
    message.common = {.codecId = create.codecId, .width = create.width, .height = create.height};
  } else if (message.type == MessageType::Decode) {
    CheckFrameBlock(RequireRecord<FrameBlock>(bytes, offsetof(FlatDecodeMessage, frameBlock)));
    message.common = ToCommon(flat.parameters);
    message.scaled = {.target = flat.scaledTarget, .control = flat.scalerControl, .output = flat.scaledOutput};
    // The codec area is copied whole, whatever the codec, and CodecPart later reads its record
    // from the front.
    if (PartOf(message.common.codecId) != PartType::None) Append(message.codecPart, flat.codecPart);
  }
  return message;
}

// Where a type occurs twice, the later entry holds.
std::map<PartType, ByteView> FindParts(ByteView bytes, uint32_t entryCount) {
  std::map<PartType, ByteView> parts;
  for (size_t i = 0; i < entryCount; ++i) {
    const auto entry = RequireRecord<PartEntry>(bytes, sizeof(IndexedHeader) + i * sizeof(PartEntry));
    // The sum is taken in 64 bits. In 32 bits an offset of 0xFFFFFFF0 with a size of 0x20 would
    // wrap to 0x10 and pass.
    Require(uint64_t{entry.offset} + entry.size <= bytes.size(), "a part lies outside its message");
    // An empty entry is passed over, so it does not displace an earlier one of its type. The views
    // point into the message and are not copies.
    if (entry.size != 0) parts[entry.type] = bytes.subspan(entry.offset, entry.size);
  }
  return parts;
}

EngineMessage ReadIndexedForm(ByteView bytes) {
  const auto header = RequireRecord<IndexedHeader>(bytes);
  std::map<PartType, ByteView> parts = FindParts(bytes, header.entryCount);
  EngineMessage message{header.type, header.streamHandle, header.feedbackNumber};
  if (message.type == MessageType::Create) {
    // Indexing the map with an absent type yields an empty view, which then fails as a record.
    // Mandatory parts therefore need no check of their own.
    const auto create = RequireRecord<CreateRecord>(parts[PartType::Create]);
    message.common = {.codecId = create.codecId, .width = create.width, .height = create.height};
  } else if (message.type == MessageType::Decode) {
    CheckFrameBlock(RequireRecord<FrameBlock>(parts[PartType::FrameBlock]));
    message.common = RequireRecord<CommonParameters>(parts[PartType::Common]);
    message.scaled = RequireRecord<ScaledOutput>(parts[PartType::ScaledOutput]);
    const PartType codecPart = PartOf(message.common.codecId);
    // This has to come before the indexing below, which would insert the missing part as an empty
    // one.
    Require(codecPart == PartType::None || parts.contains(codecPart), "a message lacks its codec's part");
    Append(message.codecPart, parts[codecPart]);
    // The part is optional. If it is absent or of another size, references stays empty and the
    // engine needs a context buffer instead.
    if (parts[PartType::References].size() == sizeof(ReferenceBuffers)) {
      message.references = RequireRecord<ReferenceBuffers>(parts[PartType::References]);
    }
  }
  return message;
}

}  // namespace

DecodeJob::DecodeJob(const Submission& submission) : m_submission(submission) {
  std::span<const uint32_t> words = submission.Words();
  if (SkipPrefix(words, kRegisterBlockHeader)) {
    ReadRegisterBlock(words);
  } else {
    // Neither preamble is required: if both fail to match, the words are taken as register writes
    // from the start.
    if (!SkipPrefix(words, kFirstFormPreamble)) SkipPrefix(words, kSecondFormPreamble);
    ReadRegisterWrites(words);
  }
  ReadMessage();
  // Only now is the message's type known. Create and destroy messages pass without a start.
  Require(m_started || m_message.type != MessageType::Decode, "a picture is described, but the engine is not started");
}

void DecodeJob::ReadRegisterBlock(std::span<const uint32_t> words) {
  Require(words.size_bytes() == sizeof(RegisterBlock), "a register block has the wrong size");
  RegisterBlock block;
  std::memcpy(&block, words.data(), sizeof(block));
  for (const RegisterBlockSlot& slot : kRegisterBlockSlots) {
    const auto [high, low] = block.addresses[slot.index];
    if (block.present & slot.presenceBit) m_buffers[slot.kind] = uint64_t{high} << 32 | low;
    // Each known bit is cleared whether it was set or not, so what remains after the loop belongs
    // to no known slot.
    block.present &= ~slot.presenceBit;
  }
  Require(block.present == 0, "a register block announces an unknown buffer");
  // A block has no start register; its arrival counts as the start.
  m_started = true;
}

void DecodeJob::ReadRegisterWrites(std::span<const uint32_t> words) {
  Require(words.size() % 2 == 0, "a register write is cut short");
  const Registers registers = RegistersOf(m_submission);
  uint32_t low = 0;
  uint32_t high = 0;
  for (; !words.empty(); words = words.subspan(2)) {
    const uint32_t reg = words[0];
    const uint32_t value = words[1];
    if (reg == registers.command) {
      // The command takes the address halves written before it, and its upper bits name the
      // buffer: a value of 7 means kind 3. The halves stay latched until rewritten, and a repeated
      // kind replaces the earlier address.
      if (value / 2 != kEndOfSubmissionCommand) m_buffers[BufferKind{value / 2}] = uint64_t{high} << 32 | low;
    } else if (reg == registers.command + 1) {
      low = value;
    } else if (reg == registers.command + 2) {
      high = value;
    } else if (reg == registers.start) {
      m_started = value & 1;
    } else if (reg != registers.pad) {
      throw EngineFault("the engine has no register " + std::to_string(reg));
    }
  }
}

// Every form begins with a size that tells it from the others.
void DecodeJob::ReadMessage() {
  // Only the leading size matters at this point; the buffer is read again below in the layout that
  // it selects.
  const auto header = Read<IndexedHeader>(BufferKind::Message);
  if (header.headerSize == IndexedHeader::kSize) {
    m_message = ReadIndexedForm(Bytes(BufferKind::Message, header.totalSize));
  } else if (header.headerSize == kFlatMessageSize) {
    m_message = ReadFlatForm(Bytes(BufferKind::Message, kFlatMessageSize));
  } else {
    Require(header.headerSize == sizeof(CompactMessage), "a message is of no known form");
    const auto compact = Read<CompactMessage>(BufferKind::Message);
    // The compact form brings no codec part, scaled output or reference buffers, so those members
    // stay empty.
    m_message = {compact.header.type, compact.header.streamHandle, compact.header.feedbackNumber,
                 ToCommon(compact.parameters)};
  }
}

GpuAddress DecodeJob::AddressOf(BufferKind kind) const {
  if (!Has(kind)) throw EngineFault(BufferName(kind) + " is missing");
  return m_buffers.at(kind);
}

void DecodeJob::RequireSize(BufferKind kind, uint64_t size) const {
  Require(m_submission.Find(AddressOf(kind), size, BufferName(kind)), "");
}

std::span<uint8_t> DecodeJob::Bytes(BufferKind kind, uint64_t size) const {
  return RequireMemory(m_submission, AddressOf(kind), size, BufferName(kind));
}

}  // namespace zyl::sim
