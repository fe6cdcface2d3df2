/*
 * Interprets a fetch shader word by word until its jump back. Run matches a word against the
 * instruction patterns and passes it to the method that changes the registers. Descriptor loads
 * fill scalar registers from a table in the command buffer; typed loads then read vertex elements
 * through them into vector registers. A descriptor must therefore be loaded before the load that
 * uses it. Registers hold raw 32-bit patterns, floats included.
 */
#include "sim/gpu/fetch_shader.h"

#include <algorithm>

#include "sim/gpu/fault.h"
#include "zyl/bits.h"

namespace zyl::sim::gpu {
namespace {

using namespace programs;

// The bits that tell an instruction, and their value.
struct Pattern {
  uint32_t mask;
  uint32_t value;
  constexpr bool Matches(uint32_t word) const { return (word & mask) == value; }
};

constexpr Pattern kWait{0xFFFF0000, 0xBF8C0000};
constexpr Pattern kScalarMove{0xFF800000, 0xB0000000};
// The 25 bits outside the mask are decoded by Operate: source in bits 0 to 8, operation in 9 to
// 16, destination in 17 to 24.
constexpr Pattern kVectorOperation{0xFE000000, 0x7E000000};
constexpr Pattern kTypedLoad{0xFC002000, 0xE8002000};

// The instructions whose encoding changed.
struct InstructionSet {
  Pattern loadDescriptor;
  Pattern jumpBack;
  // The lower bit of a two-bit field that holds the component count minus one.
  unsigned componentCodeBit;  // of a typed load
};

constexpr InstructionSet kFirstSet{{0xFFC00100, 0xC0800100}, {0xFF80FF00, 0xBE802100}, 16};
constexpr InstructionSet kRuskelSet{{0xFFFF0000, 0xC00A0000}, {0xFF80FF00, 0xBE801E00}, 15};
constexpr InstructionSet kLussenSet{{0xFFFF0000, 0xF40A0000}, {0xFF80FF00, 0xBE802100}, 17};

enum class VectorOperation : uint32_t { Move = 1, SignedToFloat = 5, UnsignedToFloat = 6 };

// Operand codes. Those below the first name scalar registers.
constexpr uint32_t kOperandZero = 128;  // followed by the integers up to 64
constexpr uint32_t kOperandLargestInteger = kOperandZero + 64;
constexpr uint32_t kOperandOne = 242;
constexpr uint32_t kOperandLiteral = 255;
constexpr uint32_t kOperandFirstVector = 256;

constexpr uint32_t kUserDataRegisters = 16;
// No instruction here jumps except the return, so this bounds the run. Second words and literals
// count too.
constexpr size_t kMaxWords = 256;

class Interpreter {
 public:
  Interpreter(const Job& job, GpuAddress address, uint32_t vertexIndex)
      : m_job(job), m_code(job.MemoryToEnd(address, "fetch shader")), m_set(SetOf(job.generation())) {
    std::ranges::copy(job.registers().Run(reg::kVertexUserData, kUserDataRegisters), m_scalars.begin());
    m_vectors[0] = vertexIndex;
  }

  VectorRegisters Run() {
    for (uint32_t word = NextWord(); !m_set.jumpBack.Matches(word); word = NextWord()) {
      if (m_set.loadDescriptor.Matches(word)) {
        LoadDescriptor(word);
      } else if (kTypedLoad.Matches(word)) {
        // The second word must be taken before the offset operand is decoded, as a literal offset
        // is the word after it.
        LoadElement(word, NextWord());
      } else if (kVectorOperation.Matches(word)) {
        Operate(word);
      } else if (kScalarMove.Matches(word)) {
        // The 16-bit constant is sign-extended: 0xFFFF becomes 0xFFFFFFFF.
        m_scalars[Bits(word, 16, 7)] = ToUint(static_cast<int16_t>(word));
      } else if (!kWait.Matches(word)) {
        Fail("the fetch shader's instruction 0x%08X is unknown", word);
      }
    }
    return m_vectors;
  }

 private:
  // Lussen is tested first because it also ranks above Ruskel; Ostvald shares Ruskel's set. The
  // result must refer to the constants themselves, since LoadDescriptor compares addresses.
  static const InstructionSet& SetOf(GpuGeneration generation) {
    if (generation == GpuGeneration::Lussen) return kLussenSet;
    return generation >= GpuGeneration::Ruskel ? kRuskelSet : kFirstSet;
  }

  uint32_t NextWord() {
    uint32_t word = 0;
    if (m_next == kMaxWords || (m_next + 1) * sizeof word > m_code.size()) Fail("the fetch shader does not return");
    std::memcpy(&word, &m_code[m_next++ * sizeof word], sizeof word);
    return word;
  }

  // A literal consumes the next word, so this must be called exactly once for an operand.
  uint32_t Operand(uint32_t code) {
    if (code >= kOperandFirstVector) return m_vectors[code - kOperandFirstVector];
    if (code < kOperandZero) return m_scalars[code];
    if (code <= kOperandLargestInteger) return code - kOperandZero;
    if (code == kOperandOne) return AsUint(1.0f);
    if (code != kOperandLiteral) Fail("the fetch shader's operand %u is unknown", code);
    return NextWord();
  }

  void LoadDescriptor(uint32_t word) {
    const bool isShort = &m_set == &kFirstSet;
    const uint32_t dest = isShort ? Bits(word, 15, 7) : Bits(word, 6, 7);
    const uint32_t base = 2 * (isShort ? Bits(word, 9, 6) : Bits(word, 0, 6));
    // The short form holds a word offset in the instruction itself. The others hold a byte offset
    // in a second word, where 32 means the same place as 8 in the short form.
    const size_t offset = isShort ? Bits(word, 0, 8) : Bits(NextWord(), 0, 21) / sizeof(uint32_t);

    const auto table = m_job.EmbeddedTable(uint64_t{m_scalars[base + 1]} << 32 | m_scalars[base]);
    // The table ends with its packet, so a slot past the end is one that the packet does not
    // carry.
    if (offset + kBufferDescriptorWords > table.size()) Fail("a vertex buffer is not bound");
    // Alignment also keeps the copy inside the array: the highest destination is 124, and 124 + 4
    // is 128.
    if (dest % kBufferDescriptorWords != 0) Fail("the fetch shader loads a descriptor into unaligned registers");
    std::ranges::copy(table.subspan(offset, kBufferDescriptorWords), m_scalars.begin() + dest);
  }

  void LoadElement(uint32_t word, uint32_t operands) {
    const TexelFormat format =
        m_job.generation() == GpuGeneration::Lussen
            ? TexelFormat::FromCombinedCode(Bits(word, 19, 7))
            : TexelFormat(static_cast<DataFormat>(Bits(word, 19, 4)), static_cast<NumberFormat>(Bits(word, 23, 3)));
    const Descriptor descriptor = std::span(m_scalars).subspan(4 * Bits(operands, 16, 5), kBufferDescriptorWords);
    const BufferInMemory buffer = DecodeBuffer(m_job.generation(), descriptor, BufferUse::Vertices);
    const uint32_t vertex = m_vectors[Bits(operands, 0, 8)];
    // Vertex 5 with stride 24 and offset 12 reads at byte 132, and a 12-byte element then needs a
    // buffer of at least 144 bytes. The 64-bit product keeps a huge index from wrapping back into
    // the buffer.
    const uint64_t offset = uint64_t{vertex} * buffer.stride + Operand(Bits(operands, 24, 8));
    if (offset + format.bytes() > buffer.bytes) Fail("vertex %u lies outside its buffer", vertex);

    const std::byte* pElement = m_job.Memory(buffer.address + offset, format.bytes(), "vertex").data();
    const bool isInteger = format.number() == NumberFormat::Uint || format.number() == NumberFormat::Sint;
    const Uint4 value = isInteger ? format.DecodeBits(pElement) : AsUint(format.Decode(pElement));
    // Registers wrap at the end of the file: four components from 254 on fill 254, 255, 0 and 1.
    for (uint32_t i = 0; i <= Bits(word, m_set.componentCodeBit, 2); ++i) {
      m_vectors[(Bits(operands, 8, 8) + i) % m_vectors.size()] = value[ToInt(i)];
    }
  }

  void Operate(uint32_t word) {
    const uint32_t source = Operand(Bits(word, 0, 9));
    uint32_t& dest = m_vectors[Bits(word, 17, 8)];
    switch (static_cast<VectorOperation>(Bits(word, 9, 8))) {
      case VectorOperation::Move: dest = source; return;
      case VectorOperation::SignedToFloat: dest = AsUint(ToFloat(ToInt(source))); return;
      case VectorOperation::UnsignedToFloat: dest = AsUint(ToFloat(source)); return;
    }
    Fail("the fetch shader's instruction 0x%08X is unknown", word);
  }

  const Job& m_job;
  std::span<const std::byte> m_code;
  const InstructionSet& m_set;
  size_t m_next = 0;
  std::array<uint32_t, kOperandZero> m_scalars{};
  VectorRegisters m_vectors{};
};

}  // namespace

VectorRegisters RunFetchShader(const Job& job, GpuAddress address, uint32_t vertexIndex) {
  return Interpreter(job, address, vertexIndex).Run();
}

}  // namespace zyl::sim::gpu
