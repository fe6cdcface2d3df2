/*
 * Assembles the machine code that fetches vertex data, one input of the vertex shader after
 * another. GenerateFetchShader finds the registers with the table's address and the return
 * address, a Generator decides on loads, waits, conversions and defaults, and its Assembler
 * encodes them for one of three instruction sets. The Generator takes scratch registers above
 * those that the vertex shader starts with and tracks the highest used; UpdateVsRegs then raises
 * the shader's allocation by that. Running out of space sets a flag which Finish turns into an
 * empty result, so Finish must come last.
 */
#include "gpu/shading/fetch_shader.h"

#include <algorithm>
#include <bit>

#include "runtime/check.h"
#include "shaders/shader_registers.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// The values are the opcodes themselves, which EmitVectorOp puts into the instruction word.
enum class VectorOp : uint32_t { Move = 1, IntToFloat = 5, UintToFloat = 6 };

struct FormatRow {
  // How many components the load can deliver. FillDefaults supplies those that the shader wants
  // beyond them.
  uint32_t components;
  // The typed load's seven format bits. Before Lussen they are a data format below a number format.
  uint32_t code;
  uint32_t lussenCode;
  // Applied in place after the load, where the registers receive integers but the shader expects
  // floats.
  std::optional<VectorOp> conversion{};
  std::optional<VertexFormat> firstTwo{};  // the format of the first two components alone, where one exists
};

// The low part takes four bits and the high part starts above them: Code(14, 7) is 14 + 112 = 126,
// which still fits the seven bits.
constexpr uint32_t Code(uint32_t low, uint32_t high) { return low | high << 4; }

// In the order of VertexFormat.
constexpr FormatRow kFormats[] = {
    {1, Code(4, 7), Code(6, 1)},
    {2, Code(11, 7), Code(0, 4)},
    {3, Code(13, 7), Code(10, 4)},
    {4, Code(14, 7), Code(13, 4)},
    {4, Code(10, 0), Code(8, 3)},
    {4, Code(10, 4), Code(12, 3), VectorOp::UintToFloat},
    {2, Code(5, 5), Code(12, 1), VectorOp::IntToFloat},
    {4, Code(12, 5), Code(6, 4), VectorOp::IntToFloat, VertexFormat::Short2},
    {4, Code(10, 0), Code(8, 3)},
    {2, Code(5, 1), Code(8, 1)},
    {4, Code(12, 1), Code(2, 4), {}, VertexFormat::Short2Norm},
    {2, Code(5, 0), Code(7, 1)},
    {4, Code(12, 0), Code(1, 4), {}, VertexFormat::UShort2Norm},
    {3, Code(9, 4), Code(6, 3), VectorOp::UintToFloat},
    {3, Code(9, 1), Code(3, 3)},
    {2, Code(5, 7), Code(13, 1)},
    {4, Code(12, 7), Code(7, 4), {}, VertexFormat::Half2},
};

// The narrowest format that holds the `wanted` leading components of `format`.
const FormatRow& NarrowedFormat(VertexFormat format, uint32_t wanted) {
  // Relies on the first four rows being the float formats with one to four components, in that
  // order. Float4 with two wanted gives row 1. A four-component row with a firstTwo gives that
  // format when two are wanted, but stays whole for one or three. `wanted` is at least 1.
  const FormatRow& row = kFormats[ToUnderlying(format)];
  if (wanted >= row.components) return row;
  if (format <= VertexFormat::Float4) return kFormats[wanted - 1];
  return wanted == 2 && row.firstTwo ? kFormats[ToUnderlying(*row.firstTwo)] : row;
}

// Ostvald keeps Ruskel's instruction set, and Sindrel and Jorvale keep Moravel's.
enum class InstructionSet { Moravel, Ruskel, Lussen };

InstructionSet InstructionSetOf(ShaderGeneration generation) {
  using enum ShaderGeneration;
  if (IsLussen(generation)) return InstructionSet::Lussen;
  // Whatever is not named here falls to Moravel's set, so a new generation with other encodings
  // needs its own case.
  return generation == Ruskel || generation == Ostvald ? InstructionSet::Ruskel : InstructionSet::Moravel;
}

constexpr uint32_t kVectorRegisters = 256;
// Offsets up to this are encoded in the load itself; larger ones need a scalar register.
constexpr uint32_t kLargestInlineOffset = 64;

// The instruction encoders.
class Assembler {
 public:
  explicit Assembler(InstructionSet set) : m_set(set) {}

  // The limit for FsAllocGprs, not a count of registers in use.
  uint32_t ScalarRegisters() const { return m_set == InstructionSet::Moravel ? 104 : 102; }
  bool Overflowed() const { return m_overflowed; }
  const auto& Words() const { return m_words; }

  // Loads a stream's buffer descriptor from the table whose address is in `table` and the register after it.
  void GenFsLoadDescriptor(uint32_t table, uint32_t destination, uint32_t stream) {
    // Moravel counts the offset in dwords and the others in bytes, so stream 3 is at 12 or at 48:
    // four dwords per descriptor either way. The table's register is encoded as a pair number and
    // must therefore be even.
    if (m_set == InstructionSet::Moravel)
      return Emit(0xC0800100 | Field(destination, 15, 7) | Field(table / 2, 9, 6) | Field(stream * 4, 0, 8));
    const bool lussen = m_set == InstructionSet::Lussen;
    Emit((lussen ? 0xF40A0000 : 0xC00A0000) | Field(destination, 6, 7) | Field(table / 2, 0, 6));
    Emit(lussen ? 0xFA000000 | Field(stream, 4, 17) : Field(stream, 4, 16));
  }

  void GenFsReturn(uint32_t address) {
    // The register pair goes into both the upper and the lower field. Lussen shares Moravel's
    // encoding here.
    Emit((m_set == InstructionSet::Ruskel ? 0xBE801E00 : 0xBE802100) | Field(address, 16, 7) | Field(address, 0, 8));
  }

  // A wait names the counters that it ignores.
  static constexpr uint32_t kVectorMemory = 0xF;
  static constexpr uint32_t kExports = 0x70;
  static constexpr uint32_t kScalarMemory = 0x1F00;
  // Starts from the mask that ignores every counter and clears the bits of the one to wait for:
  // kVectorMemory leaves 0x1F70.
  void GenFsWaitCnt(uint32_t counter) { Emit(0xBF8C0000 | ((kVectorMemory | kExports | kScalarMemory) & ~counter)); }

  void GenFsVop1(VectorOp op, uint32_t destination, uint32_t source) {
    // Marks the source as a vector register. Operands below 0x100 are constants, as in
    // GenFsMovConst.
    constexpr uint32_t kVectorOperand = 0x100;
    EmitVectorOp(op, destination, kVectorOperand | Field(source, 0, 8));
  }

  // A missing component is 0, a missing w is 1.
  void GenFsMovConst(uint32_t destination, uint32_t component) {
    constexpr uint32_t kOneOperand = 242;
    EmitVectorOp(VectorOp::Move, destination, component == 3 ? kOneOperand : kZeroOperand);
  }

  void GenFsMovSgpr32BitImmed(uint32_t destination, uint32_t value) {
    // The instruction carries 16 bits and extends their sign, so 32767 is the largest offset that
    // passes; 40000 would arrive as a negative number.
    ZYL_CHECK(static_cast<int32_t>(value) == static_cast<int16_t>(value), "Not implemented!");
    Emit(0xB0000000 | Field(destination, 16, 7) | Field(value, 0, 16));
  }

  // Loads `count` components of the vertex whose index is in vector register 0.
  void GenFsTbufferLoad(const FormatRow& format, uint32_t count, uint32_t destination, uint32_t descriptor,
                        uint32_t offsetRegister, uint32_t offset) {
    const bool lussen = m_set == InstructionSet::Lussen;
    // The position of the component count differs between the three sets. The field holds the
    // count less one, so three components are stored as 2.
    const uint32_t countShift = lussen ? 17 : m_set == InstructionSet::Ruskel ? 15 : 16;
    // An offset of 12 becomes operand 128 + 12 = 140. Past 64 the caller must have loaded the
    // offset into `offsetRegister`; below that the argument is ignored.
    const uint32_t offsetOperand = offset <= kLargestInlineOffset ? kZeroOperand + offset : offsetRegister;
    Emit(0xE8002000 | Field(lussen ? format.lussenCode : format.code, 19, 7) | (count - 1) << countShift);
    // The descriptor is named in units of four registers, which is why SelectStream aligns it to
    // 4. The vertex index field stays zero and so means vector register 0.
    Emit(Field(destination, 8, 8) | Field(descriptor / 4, 16, 5) | Field(offsetOperand, 24, 8));
  }

 private:
  static constexpr uint32_t kZeroOperand = 128;  // the integers up to 64 follow it

  // The flag stays set after the first word that found no room. Later words may be dropped too, so
  // no encoder needs to check for itself.
  void Emit(uint32_t word) { m_overflowed |= !m_words.push_back(word); }
  void EmitVectorOp(VectorOp op, uint32_t destination, uint32_t operand) {
    Emit(0x7E000000 | Field(destination, 17, 8) | Field(ToUnderlying(op), 9, 8) | operand);
  }

  InstructionSet m_set;
  // Takes its type from FetchShader, so the capacity is set in one place and Finish can hand the
  // list over as it is.
  decltype(FetchShader::words) m_words;
  bool m_overflowed = false;
};

// The scalar registers that the hardware fills before the vertex shader starts: user data and the enabled extras.
uint32_t GetFsAvailSgpr(const ShaderDescriptor& shader, uint32_t limit) {
  constexpr uint32_t kExtras = 0x1F80 | shader_reg::kScratchEnable;
  constexpr uint32_t kExtrasWithConfig = 0x1080;  // these bring one more register between them
  const RegisterValue* entry = FindRegister(shader.vsShaderRegs, shader_reg::kVertexResources2);
  const uint32_t value = ZYL_CHECK(entry) ? entry->value : 1;
  // User registers come first, then one for each enabled extra. Six user registers with both bits
  // of kExtrasWithConfig give 6 + 2 + 1 = 9, so register 9 is the first free one.
  const uint32_t count = ((value & shader_reg::kUserRegCountMask) >> shader_reg::kUserRegCountShift) +
                         std::popcount(value & kExtras) + ((value & kExtrasWithConfig) != 0);
  ZYL_CHECK(count < limit);
  return count;
}

uint32_t GetFsAvailVgpr(const ShaderDescriptor& shader) {
  // Starting from 0 keeps vector register 0, which holds the vertex index, out of the spare ones
  // even when there are no inputs.
  uint32_t highest = 0;
  for (const VertexInputElement& input : shader.vsInputs)
    highest = std::max(highest, input.firstRegister + input.lastComponent);
  ZYL_CHECK(highest < kVectorRegisters - 1);
  return highest + 1;
}

// Only computes a place; the caller moves its own counter on if it wants to keep the registers.
// From 9, with an alignment of 4, it gives 12. When they do not fit, the check reports it and
// `next` comes back unaligned.
uint32_t FsAllocGprs(uint32_t next, uint32_t limit, uint32_t count, uint32_t alignment) {
  const uint32_t first = AlignUp(next, alignment);
  return ZYL_CHECK(first + count < limit, "All GPRs are used up!") ? first : next;
}

class Generator {
 public:
  // The initialisers build on one another: the scalar limit comes from m_code, and the highest
  // registers start from the free ones. They run in the order of the members' declaration, so that
  // order must not change.
  Generator(InstructionSet set, const ShaderDescriptor& shader, uint32_t tableRegister)
      : m_code(set),
        m_tableRegister(tableRegister),
        m_nextScalar(GetFsAvailSgpr(shader, m_code.ScalarRegisters())),
        m_nextVector(GetFsAvailVgpr(shader)),
        m_highestScalar(m_nextScalar - 1),
        m_highestVector(m_nextVector - 1) {}

  void FillDefaults(const VertexInputElement& input, uint32_t firstComponent) {
    // lastComponent is inclusive. An input that reads up to w from a two-component format gets z =
    // 0 and w = 1; if the format covers everything, the loop does not run.
    for (uint32_t c = firstComponent; c <= input.lastComponent; ++c) m_code.GenFsMovConst(input.firstRegister + c, c);
  }

  void Fetch(const VertexInputElement& input, const VertexElement& element) {
    // Must precede any load, since Load reads through m_descriptor.
    SelectStream(element.stream);
    if (element.format == VertexFormat::Color) return FetchColor(input, element);

    const uint32_t wanted = input.lastComponent + 1;
    const FormatRow& format = NarrowedFormat(element.format, wanted);
    // The smaller count keeps the load from writing registers past the input's own, which may
    // belong to another input.
    Load(format, std::min(wanted, format.components), input.firstRegister, element.offset);
    if (format.conversion) {
      // The conversion reads the registers that the load is still filling, so it has to wait.
      WaitForLoads();
      for (uint32_t c = 0; c < format.components; ++c)
        m_code.GenFsVop1(*format.conversion, input.firstRegister + c, input.firstRegister + c);
    }
    FillDefaults(input, format.components);
  }

  std::optional<FetchShader> Finish(uint32_t returnRegister) {
    // The vertex shader uses its inputs as soon as it resumes, so no load may still be under way
    // at the return.
    WaitForLoads();
    m_code.GenFsReturn(returnRegister);
    if (m_code.Overflowed()) return std::nullopt;
    return FetchShader{m_code.Words(), m_highestScalar, m_highestVector};
  }

 private:
  void SelectStream(uint32_t stream) {
    // One set of four registers is taken with the first stream and reused for all later ones. A
    // shader whose inputs are all defaults never takes it.
    if (!m_stream) {
      m_descriptor = FsAllocGprs(m_nextScalar, m_code.ScalarRegisters(), 4, 4);
      m_nextScalar = m_descriptor + 4;
      m_highestScalar = std::max(m_highestScalar, m_nextScalar);
    }
    // Neighbouring inputs from one stream share a descriptor load. Streams that alternate reload
    // it at each change.
    if (m_stream == stream) return;
    m_code.GenFsLoadDescriptor(m_tableRegister, m_descriptor, stream);
    // The next vertex load reads this descriptor, so it must have arrived.
    m_code.GenFsWaitCnt(Assembler::kScalarMemory);
    m_stream = stream;
  }

  // A colour lies in memory as blue, green, red, alpha, so it passes through spare registers.
  void FetchColor(const VertexInputElement& input, const VertexElement& element) {
    constexpr uint32_t kSourceComponent[] = {2, 1, 0, 3};
    // m_nextVector is not moved on, so every colour uses the same four registers. That works
    // because the moves below empty them before another load is issued.
    const uint32_t spare = FsAllocGprs(m_nextVector, kVectorRegisters, 4, 1);
    m_highestVector = std::max(m_highestVector, spare + 4);
    // All four components are loaded even when fewer are wanted, because red, the first one, lies
    // third in memory.
    Load(kFormats[ToUnderlying(VertexFormat::Color)], 4, spare, element.offset);
    WaitForLoads();
    // Component 0 comes from spare + 2, component 1 from spare + 1 and component 2 from spare. The
    // table has four entries, so lastComponent must not exceed 3.
    for (uint32_t c = 0; c <= input.lastComponent; ++c)
      m_code.GenFsVop1(VectorOp::Move, input.firstRegister + c, spare + kSourceComponent[c]);
  }

  void Load(const FormatRow& format, uint32_t count, uint32_t destination, uint32_t offset) {
    uint32_t offsetRegister = 0;
    // 64 still fits the operand, while 65 needs a register. That register is not reserved, and
    // each load with a large offset writes it anew.
    if (offset > kLargestInlineOffset) {
      offsetRegister = FsAllocGprs(m_nextScalar, m_code.ScalarRegisters(), 1, 1);
      m_highestScalar = std::max(m_highestScalar, offsetRegister + 1);
      m_code.GenFsMovSgpr32BitImmed(offsetRegister, offset);
    }
    m_code.GenFsTbufferLoad(format, count, destination, m_descriptor, offsetRegister, offset);
    m_loadsPending = true;
  }

  void WaitForLoads() {
    // One wait covers all loads issued since the last one. Inputs that need no conversion thus
    // share a single wait, at the latest the one in Finish.
    if (m_loadsPending) m_code.GenFsWaitCnt(Assembler::kVectorMemory);
    m_loadsPending = false;
  }

  Assembler m_code;
  uint32_t m_tableRegister;
  uint32_t m_nextScalar;
  uint32_t m_nextVector;
  uint32_t m_highestScalar;
  uint32_t m_highestVector;
  uint32_t m_descriptor = 0;
  std::optional<uint32_t> m_stream;  // whose descriptor is loaded
  bool m_loadsPending = false;
};

}  // namespace

std::optional<FetchShader> GenerateFetchShader(ShaderGeneration generation, const ShaderDescriptor& shader,
                                               VertexLayout layout) {
  const UserDataElement* table = FindUserDataEntry(shader.vsUserData, DataClass::VertexBufferTable);
  const UserDataElement* returnAddress = FindUserDataEntry(shader.vsUserData, DataClass::FetchShader);
  // An empty shader means that there is nothing to fetch and counts as success, unlike the nullopt
  // of code that does not fit.
  if (!table || !returnAddress) return FetchShader{};

  Generator generator(InstructionSetOf(generation), shader, table->startUserReg);
  for (size_t i = 0; i < shader.vsInputs.size(); ++i) {
    const VertexInputElement& input = shader.vsInputs[i];
    if (input.lastComponent == VertexInputElement::kUnread) continue;
    // Inputs and layout elements are matched by their index. An input past the end of the layout
    // reads 0, 0, 0, 1; surplus elements are ignored.
    i < layout.size() ? generator.Fetch(input, layout[i]) : generator.FillDefaults(input, 0);
  }
  return generator.Finish(returnAddress->startUserReg);
}

void UpdateVsRegs(ShaderDescriptor& shader, const FetchShader& fetch) {
  using namespace shader_reg;
  constexpr uint32_t kExtraVertexInputs = 0x3000000;  // they would take the registers that the fetch shader fills
  for (RegisterValue& entry : shader.vsShaderRegs) {
    if (entry.reg != kVertexResources1) continue;
    ZYL_CHECK((entry.value & kExtraVertexInputs) == 0);
    // Scalar registers come in eights, with two kept by the hardware; vector registers in fours.
    const uint32_t scalar = (fetch.highestScalar + 2) / 8 << kScalarBlocksShift;
    // Likewise less one: 9 as the highest register gives 2, which is three blocks or 12 registers.
    const uint32_t vector = fetch.highestVector / 4;
    // Each field takes the larger of its old and new value, so the shader's own allocation is
    // never lowered, and all other bits stay. An empty fetch shader gives zero for both and
    // changes nothing.
    entry.value = (entry.value & ~(kScalarBlocksMask | kVectorBlocksMask)) |
                  std::max(entry.value & kScalarBlocksMask, scalar) | std::max(entry.value & kVectorBlocksMask, vector);
  }
}

}  // namespace zyl
