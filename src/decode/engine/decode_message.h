// One decoder's messages to the engine, kept as named fields and written out in the form that the chip reads.
#pragma once

#include <cstddef>
#include <span>

#include "runtime/fixed_list.h"
#include "zyl/decode_message.h"

namespace zyl {

// A view of a record that its owner keeps up to date.
struct MessagePart {
  engine::PartType type = engine::PartType::None;
  std::span<const std::byte> bytes{};
};

// What a codec adds to the parts that every decode message has. A last part without a type only takes up room.
struct MessageLayout {
  MessagePart codec{};
  MessagePart references{};
};

enum class MessageForm { Flat, Indexed, Compact };

class DecodeMessage {
 public:
  // Create and destroy messages of a compact decoder are indexed.
  void SetLayout(MessageForm form, const MessageLayout& layout);
  bool IsFlat() const { return m_form == MessageForm::Flat; }

  // The room that any of the three messages needs.
  uint32_t GetBufferSize() const;

  // Each needs GetBufferSize() bytes. WriteDecode answers how many of them it has used.
  void WriteCreate(std::span<std::byte> buffer, const engine::CreateRecord& record, uint32_t contextSize) const;
  void WriteDestroy(std::span<std::byte> buffer) const;
  uint32_t WriteDecode(std::span<std::byte> buffer) const;

  uint32_t streamHandle = 0;
  uint32_t feedbackNumber = 0;
  engine::CommonParameters common{};
  engine::FrameBlock frameBlock{};
  engine::ScaledOutput scaled{};

  // Only the flat form carries these two.
  uint32_t scaledChromaTileWord = 0;
  bool extensionPresent = false;

 private:
  FixedList<MessagePart, 5> ListParts() const;
  static uint32_t SizeOf(const FixedList<MessagePart, 5>& parts);
  engine::IndexedHeader MakeIndexedHeader(engine::MessageType type, size_t entryCount, uint32_t size) const;
  engine::FlatParameters MakeFlatParameters() const;
  uint32_t WriteFlat(std::span<std::byte> buffer) const;
  void FillFlat(engine::FlatDecodeMessage& message) const;
  uint32_t WriteIndexed(std::span<std::byte> buffer) const;
  uint32_t WriteCompact(std::span<std::byte> buffer) const;

  MessageForm m_form = MessageForm::Flat;
  MessageLayout m_layout;
};

}  // namespace zyl
