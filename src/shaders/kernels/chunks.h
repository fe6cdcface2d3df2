// The tagged chunks of which a kernel binary is made, and a writer for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zyl {

// Four characters in reading order.
constexpr uint32_t TagCode(std::string_view text) {
  // The loop runs from the last character, so the first ends up in the lowest byte: "FILE" gives
  // 0x454C4946, which a little-endian machine stores as the bytes F, I, L, E.
  uint32_t code = 0;
  for (auto c = text.rbegin(); c != text.rend(); ++c) code = code << 8 | static_cast<uint8_t>(*c);
  return code;
}

enum class ChunkTag : uint32_t {
  File = TagCode("FILE"),
  Program = TagCode("PROG"),

  DataSegment = TagCode("DSIN"),
  DataLocation = TagCode("DSLO"),
  DataConstBuffer = TagCode("DSCB"),
  DataBytes = TagCode("DASE"),

  Kernel = TagCode("KERN"),
  KernelName = TagCode("KNAM"),
  LocalSize = TagCode("LDSS"),
  PrivateSize = TagCode("PRIS"),
  GroupSize = TagCode("WGRO"),
  RequiredGroupSize = TagCode("WREG"),
  DataUserSlot = TagCode("DSUA"),
  Version = TagCode("VERS"),
  DeviceName = TagCode("DENA"),

  Sampler = TagCode("SAAI"),
  SamplerName = TagCode("SANA"),
  SamplerSlot = TagCode("SAID"),
  SamplerIsLiteral = TagCode("SALO"),
  SamplerValue = TagCode("SAVA"),

  Argument = TagCode("KARG"),
  ArgumentName = TagCode("ANAM"),
  ArgumentType = TagCode("ATYP"),
  ArgumentAccess = TagCode("AACC"),
  VectorSize = TagCode("ASIZ"),
  ArgumentSlot = TagCode("ASID"),
  ConstBufferNumber = TagCode("CBNU"),
  ConstBufferOffset = TagCode("CBOF"),
  MemoryType = TagCode("MEMT"),
  BufferNumber = TagCode("BUFN"),
  DataAlignment = TagCode("DALG"),
  IsVolatile = TagCode("VOLO"),
  IsRestrict = TagCode("REST"),
  IsPointer = TagCode("POIN"),

  CodeAndState = TagCode("CSDA"),
  ScratchSize = TagCode("SCRA"),
  Registers = TagCode("REGS"),
  UserElementCount = TagCode("UECO"),
  UserElements = TagCode("UETA"),
  Instructions = TagCode("ISAB"),
  VectorRegisterCount = TagCode("VGPR"),
  ScalarRegisterCount = TagCode("SGPR"),
  AluCount = TagCode("ALUI"),
  TextureFetchCount = TagCode("TFEI"),
  VertexFetchCount = TagCode("VFEI"),
  ControlFlowCount = TagCode("CFLI"),
  MemoryExportCount = TagCode("MEEI"),
};

// Followed by the payload, and by zeros up to a multiple of 4.
struct ChunkHeader {
  ChunkTag tag;
  uint32_t length;  // of the payload
};

// Collects all chunks in one buffer. Whatever is appended between Open and Close is that chunk's
// payload, so the two must pair up like brackets. Close pads to a whole word, so the next header
// starts on a multiple of 4.
class ChunkWriter {
 public:
  void Bytes(ChunkTag tag, std::span<const std::byte> payload);
  // With its terminator.
  void Text(ChunkTag tag, std::string_view text);

  template <class T>
  void Value(ChunkTag tag, const T& value) {
    // The object's bytes are copied as they lie in memory, so T must be plain data without
    // pointers.
    static_assert(sizeof value % sizeof(uint32_t) == 0, "The container stores whole words.");
    Bytes(tag, std::as_bytes(std::span(&value, 1)));
  }

  // The chunks that `writeChildren` writes become the payload.
  template <class F>
  void Container(ChunkTag tag, F&& writeChildren) {
    // The children's headers and padding count towards this chunk's length: a container holding
    // one 4-byte value records 8 + 4 = 12.
    const size_t start = Open(tag);
    writeChildren();
    Close(start);
  }

  // Moves the buffer out, so call it last and not from within `writeChildren`: Close still has to
  // patch a header in that buffer.
  std::vector<std::byte> Take() { return std::move(m_bytes); }

 private:
  size_t Open(ChunkTag tag);
  void Close(size_t start);
  void Append(std::span<const std::byte> bytes);

  std::vector<std::byte> m_bytes;
};

}  // namespace zyl
