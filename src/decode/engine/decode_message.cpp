/*
 * Turns the fields of DecodeMessage into the bytes of a create, destroy or decode message, in the
 * form that SetLayout chose. A flat message has fixed places, an indexed one has a header, a table
 * of entries and then the parts, and a compact one carries little more than the flat parameters.
 * SetLayout has to come before GetBufferSize and the writers, which depend on the form and the
 * parts. ListParts gives both the size and the order of an indexed message, which keeps the two in
 * step.
 */
#include "decode/engine/decode_message.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "runtime/bytes.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using namespace engine;

constexpr uint32_t FirstPartOffset(size_t entryCount) {
  return Low32(IndexedHeader::kSize + entryCount * sizeof(PartEntry));
}

void Clear(std::span<std::byte> buffer, size_t size) { std::ranges::fill(buffer.first(size), std::byte{}); }

}  // namespace

void DecodeMessage::SetLayout(MessageForm form, const MessageLayout& layout) {
  m_form = form;
  // The parts are views, so the records behind them must stay alive; their bytes are read when a
  // decode message is written.
  m_layout = layout;
}

// Gives four parts, or five when there are references. The list views the members themselves, so
// it must not outlive the message. An empty codec part still takes an entry.
FixedList<MessagePart, 5> DecodeMessage::ListParts() const {
  FixedList<MessagePart, 5> parts{{PartType::Common, BytesOf(common)},
                                  m_layout.codec,
                                  {PartType::FrameBlock, BytesOf(frameBlock)},
                                  {PartType::ScaledOutput, BytesOf(scaled)}};
  if (!m_layout.references.bytes.empty()) parts.push_back(m_layout.references);
  return parts;
}

uint32_t DecodeMessage::GetBufferSize() const { return IsFlat() ? kFlatMessageSize : SizeOf(ListParts()); }

uint32_t DecodeMessage::SizeOf(const FixedList<MessagePart, 5>& parts) {
  uint32_t size = FirstPartOffset(parts.size());
  for (const MessagePart& part : parts) size += Low32(part.bytes.size());
  return size;
}

IndexedHeader DecodeMessage::MakeIndexedHeader(MessageType type, size_t entryCount, uint32_t size) const {
  return {IndexedHeader::kSize, size, Low32(entryCount), type, streamHandle, 0};
}

// The flat form clears its full size first, because the buffer may hold an older message. The
// indexed form has a single entry with the record right behind it, and does not carry contextSize.
void DecodeMessage::WriteCreate(std::span<std::byte> buffer, const CreateRecord& record, uint32_t contextSize) const {
  if (IsFlat()) {
    FlatCreateMessage message{};
    message.header = {kFlatMessageSize, MessageType::Create, streamHandle, 0};
    message.codecId = record.codecId;
    message.width = record.width;
    message.height = record.height;
    message.contextSize = contextSize;
    Clear(buffer, kFlatMessageSize);
    WriteRecord(buffer, message);
    return;
  }
  const PartEntry entry{PartType::Create, FirstPartOffset(1), sizeof(record), 0};
  // The size given is that of the layout's decode message, not of the bytes written here.
  WriteRecord(buffer, MakeIndexedHeader(MessageType::Create, 1, GetBufferSize()));
  WriteRecord(buffer, entry, sizeof(IndexedHeader));
  WriteRecord(buffer, record, entry.offset);
}

void DecodeMessage::WriteDestroy(std::span<std::byte> buffer) const {
  if (IsFlat()) {
    Clear(buffer, kFlatMessageSize);
    WriteRecord(buffer, FlatHeader{kFlatMessageSize, MessageType::Destroy, streamHandle, 0});
    return;
  }
  Clear(buffer, IndexedHeader::kSize);
  WriteRecord(buffer, MakeIndexedHeader(MessageType::Destroy, 1, GetBufferSize()));
}

uint32_t DecodeMessage::WriteDecode(std::span<std::byte> buffer) const {
  if (IsFlat()) return WriteFlat(buffer);
  return m_form == MessageForm::Compact ? WriteCompact(buffer) : WriteIndexed(buffer);
}

// Shared by the flat and compact forms. It copies field by field because the target is nested in
// common but spread out here.
FlatParameters DecodeMessage::MakeFlatParameters() const {
  FlatParameters flat{};
  flat.codecId = common.codecId;
  flat.pictureFlags = common.pictureFlags;
  flat.width = common.width;
  flat.height = common.height;
  flat.contextSize = common.contextSize;
  flat.secondContextSize = common.secondContextSize;
  flat.pitch = common.pitch;
  flat.alignedHeight = common.alignedHeight;
  flat.dataSize = common.dataSize;
  flat.pictureParameterSize = common.pictureParameterSize;
  flat.macroblockControlSize = common.macroblockControlSize;

  const TargetDescription& target = common.target;
  flat.lumaPitch = target.lumaPitch;
  flat.tilingMode = target.tilingMode;
  flat.tiled = target.tiled;
  flat.stackedFields = target.stackedFields;
  flat.lumaOffset = target.lumaOffset;
  flat.secondFieldLumaOffset = target.secondFieldLumaOffset;
  flat.chromaOffset = target.chromaOffset;
  flat.secondFieldChromaOffset = target.secondFieldChromaOffset;
  flat.lumaTileWord = target.lumaTileWord;
  flat.chromaTileWord = target.chromaTileWord;
  flat.chromaPitch = target.chromaPitch;
  flat.planeTileMode = target.planeTileMode;
  return flat;
}

// Most of a page, so it is made where it goes rather than made and then copied there.
uint32_t DecodeMessage::WriteFlat(std::span<std::byte> buffer) const {
  // A buffer that is too short is left untouched, and the answer is the size needed.
  if (buffer.size() < sizeof(FlatDecodeMessage)) return sizeof(FlatDecodeMessage);
  // An object may only be created at an address aligned for its type; elsewhere the message is
  // built on the stack and copied as bytes.
  if (reinterpret_cast<uintptr_t>(buffer.data()) % alignof(FlatDecodeMessage) == 0) {
    FillFlat(*::new (buffer.data()) FlatDecodeMessage{});
  } else {
    FlatDecodeMessage message{};
    FillFlat(message);
    WriteRecord(buffer, message);
  }
  return sizeof(FlatDecodeMessage);
}

void DecodeMessage::FillFlat(FlatDecodeMessage& message) const {
  message.header = {kFlatMessageSize, MessageType::Decode, streamHandle, feedbackNumber};
  message.parameters = MakeFlatParameters();
  std::memcpy(message.frameBlock, &frameBlock, sizeof(message.frameBlock));
  // The one part that is too large, AV1's, belongs to chips that read the indexed form.
  if (const auto codec = m_layout.codec.bytes; !codec.empty() && codec.size() <= sizeof(message.codecPart)) {
    // A shorter part leaves the rest of codecPart as WriteFlat initialised it.
    std::memcpy(message.codecPart, codec.data(), codec.size());
  }
  message.extensionPresent = extensionPresent;
  message.scaledTarget = scaled.target;
  message.scalerControl = scaled.control;
  message.scaledChromaTileWord = scaledChromaTileWord;
  message.scaledOutput = scaled.output;
}

uint32_t DecodeMessage::WriteIndexed(std::span<std::byte> buffer) const {
  const auto parts = ListParts();
  // Listing the parts is a good part of the work, so the size comes from the same list.
  IndexedHeader header = MakeIndexedHeader(MessageType::Decode, parts.size(), SizeOf(parts));
  header.feedbackNumber = feedbackNumber;
  uint32_t offset = FirstPartOffset(parts.size());
  // This covers the table too, so that an entry skipped below reads as zeros.
  Clear(buffer, offset);
  WriteRecord(buffer, header);

  for (size_t i = 0; i < parts.size(); ++i) {
    const PartEntry entry{parts[i].type, offset, Low32(parts[i].bytes.size()), 0};
    // An untyped part with bytes keeps its zeroed entry, yet its bytes are copied and it counts in
    // the header's size and entry count.
    const bool onlyRoom = entry.type == PartType::None && entry.size != 0;
    if (!onlyRoom) WriteRecord(buffer, entry, sizeof(header) + i * sizeof(entry));
    // An empty part may have a null pointer, which memcpy does not accept even for zero bytes.
    if (!parts[i].bytes.empty()) std::memcpy(buffer.data() + offset, parts[i].bytes.data(), entry.size);
    // Parts follow one another without padding. If the table ends at T and the sizes are 100, 0,
    // 40 and 60, the offsets are T, T, T + 100 and T + 140, and the end, T + 200, equals the size
    // in the header.
    offset += entry.size;
  }
  return offset;
}

// Leaves out the part table, the codec's part and the frame block, and gives planeTileMode a
// second time after the parameters.
uint32_t DecodeMessage::WriteCompact(std::span<std::byte> buffer) const {
  const CompactMessage message{{sizeof(CompactMessage), MessageType::Decode, streamHandle, feedbackNumber},
                               MakeFlatParameters(),
                               common.target.planeTileMode};
  WriteRecord(buffer, message);
  return sizeof(message);
}

}  // namespace zyl
