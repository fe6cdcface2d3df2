/*
 * Turns a shader record and the locations of its uploaded code into register packets in the
 * command buffer. The vertex and pixel paths put what depends on the code through WriteKept, so
 * that a later draw can copy it, and then write the user data anew from the constant tables.
 * Anything a draw binds must therefore be in those tables before the set-up is written. With fewer
 * than eight colour targets the pixel path first queues packets by which the GPU rewrites the
 * export instructions for the bound formats. The compute path keeps nothing. Relocation handles
 * are added just before the packet they describe, as their offsets count from its start.
 */
#include "gpu/shading/setup_writer.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/cmd/cmd_buf.h"
#include "runtime/check.h"
#include "shaders/shader_code.h"
#include "shaders/shader_registers.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using namespace shader_reg;
using Table = ConstantManager::Table;

// Program registers take the code's address divided by 256, so code has to start on a 256-byte
// boundary. Address 0x1234567800 becomes low word 0x12345678 and high word 0.
constexpr uint32_t kCodeUnit = 256;
constexpr uint32_t kAllUnits = 0x3FFFFF;

// In a register packet the values follow the header and the register's number.
constexpr uint32_t kFirstValue = 2;
constexpr uint32_t kOneRegisterDwords = 3;
// Dwords of a write-data packet ahead of its payload: with one word of payload the packet is five
// dwords long.
constexpr uint32_t kWriteDataHeadDwords = 4;

// What the export patch needs to know of a generation.
struct PatchTraits {
  // The two lengths must equal what WriteCpDma and WriteSurfaceSyncCmd emit on that generation.
  // PatchExports adds them up to tell the GPU how much to skip, and a wrong sum would make it
  // resume in the middle of a packet.
  uint32_t dmaDwords;
  uint32_t syncDwords;
  uint32_t syncControl;     // drops the code from the instruction cache
  uint32_t addressHighReg;  // 0 where the address has one register
};

constexpr uint32_t kPatchedCodeAddress = 0xA381;

// Entries of a compute program's register list that the set-up does not write: an empty entry; on the first
// generation the last-wave register, which the start-up state sets; on the later ones 0x3348, which lies outside
// the shader registers.
constexpr uint32_t kNoRegister = 0;
constexpr uint32_t kLastWaveOfList = 0x2E0B;
constexpr uint32_t kUnusedOfList = 0x3348;

// A generation that none of the tests names gets the last row, which has a longer copy packet than
// the first generation but the same sync control.
constexpr PatchTraits PatchTraitsOf(ShaderGeneration generation) {
  if (generation == ShaderGeneration::Moravel) return {6, 5, 0x2000, 0};
  if (generation == ShaderGeneration::Ostvald) return {7, 7, 0x2000000, 0xA382};
  if (IsLussen(generation)) return {7, 8, 0x2000000, 0xA397};
  return {7, 5, 0x2000, 0};
}

// Which table serves a class in the vertex, the pixel and the compute stage, and whether the whole table goes in or
// one descriptor of it. Every draw looks up each of its user-data elements, so the rows stand at their class's number.
struct Route {
  bool embedded = false;
  // Indexed by the number of SetupWriter::Stage, so the order vertex, pixel, compute has to match
  // that enumeration. An empty entry means that the stage cannot use the class.
  std::optional<Table> tables[3];
};

// Built at compile time. A class that no line adds keeps three empty tables and is reported as
// invalid when a stage asks for it. InternalGlobalTable sets the size, so a class with a higher
// number needs a larger array.
constexpr auto kRoutes = [] {
  std::array<Route, ToUnderlying(DataClass::InternalGlobalTable) + 1> routes{};
  const auto add = [&routes](DataClass dataClass, bool embedded, std::optional<Table> vertex,
                             std::optional<Table> pixel, std::optional<Table> compute) {
    routes[ToUnderlying(dataClass)] = {embedded, {vertex, pixel, compute}};
  };
  add(DataClass::Resource, false, {}, Table::Resource, Table::Resource);
  add(DataClass::Sampler, false, {}, Table::Sampler, Table::Sampler);
  add(DataClass::ConstBuffer, false, Table::VertexShaderConstBuffer, Table::ConstBuffer, Table::ConstBuffer);
  add(DataClass::VertexBuffer, false, Table::VertexBuffer, {}, {});
  add(DataClass::Uav, false, {}, {}, Table::Uav);
  add(DataClass::ResourceTable, true, {}, Table::Resource, Table::Resource);
  add(DataClass::SamplerTable, true, {}, Table::Sampler, Table::Sampler);
  add(DataClass::ConstBufferTable, true, Table::VertexShaderConstBuffer, Table::ConstBuffer, Table::ConstBuffer);
  add(DataClass::VertexBufferTable, true, Table::VertexBuffer, {}, {});
  add(DataClass::UavTable, true, {}, {}, Table::Uav);
  add(DataClass::InternalGlobalTable, true, {}, {}, Table::InternalGlobalBuffer);
  return routes;
}();

// The index counts dwords and the location bytes, so index 10 lies 40 bytes on. It is widened
// first so that the product cannot wrap at 32 bits.
GpuLocation DwordAt(GpuLocation code, uint32_t index) { return code + 4 * uint64_t{index}; }

DataWrite ConfirmedWrite(GpuLocation destination) { return {.destination = destination, .confirm = true}; }

// The pointer serves only as an identity in the key of kept packets and is not followed. Kept
// packets must be dropped together with the code they name, since another allocation could later
// have the same pointer.
uint64_t Number(const Allocation* allocation) { return reinterpret_cast<uintptr_t>(allocation); }

}  // namespace

// The state offset is computed from the two members before it, so the declaration order in the
// class matters. With 111 dwords of code, two targets and blocks of 4 dwords, the variants end at
// 111 + 20 * 4 = 191. A pair starting there would put its second word at byte 768, a multiple of
// 256, so it moves to 192 and the upload takes 194 dwords.
PixelCodeLayout::PixelCodeLayout(const ShaderDescriptor& shader)
    : codeSize(shader.psCodeSize / 4),
      blockSize(shader.psExportBlockDwords),
      stateOffset(VariantOffset(shader.psColorTargetCount, 0)) {
  // The two words of state must not straddle a 256-byte line.
  if ((stateOffset + 1) * 4 % kCodeUnit == 0) ++stateOffset;
}

// The packets depend on nothing but the values in `madeOf` and the program's record, so the words come out the same.
template <typename Write>
void SetupWriter::WriteKept(KeptPackets<CodeAndFormats>* pKept, const CodeAndFormats& madeOf, const Write& write) {
  // With nowhere to keep them, or in compute mode, the packets are written directly and nothing is
  // remembered.
  if (!pKept || m_cmdBuf.IsComputeMode()) return write();
  // The qualification is needed: the member of the same name would hide the free function.
  zyl::WriteKept(m_cmdBuf, *pKept, madeOf, write);
}

// The key's third word is 0 because the vertex stage has no export formats. The fetch code's
// address is not in the key, so it is written after the kept part, with the user data.
void SetupWriter::WriteVertexShaderSetup(const ShaderDescriptor& shader, GpuLocation code, GpuLocation fetchCode,
                                         GraphicsSetup* pKept) {
  WriteKept(pKept ? &pKept->vertex : nullptr, {Number(code.allocation), code.address, 0}, [&] {
    constexpr uint32_t kGeometryRegs[] = {0xA2A8, 0xA2A9};
    for (uint32_t reg : kGeometryRegs) m_cmdBuf.WriteOneContextReg(reg, 0);
    constexpr uint32_t kFourComponentPosition = 4;
    if (IsLussen()) {
      m_cmdBuf.WriteOneContextReg(kVertexOutputControl, 0);
      m_cmdBuf.WriteOneShaderReg(kVertexUnitMask, kAllUnits);
    }
    WriteProgramAddress(kVertexProgram, code, RelocationKind::VertexProgram);
    WriteShaderRegs(shader.vsShaderRegs);

    for (auto [reg, value] : shader.vsContextRegs) {
      if (reg == kPositionExportFormat) {
        // The record must list this register as 0, and the set-up puts 4 in its place. The loop
        // works on copies, so the record itself does not change.
        ZYL_CHECK(value == 0);
        value = kFourComponentPosition;
      }
      m_cmdBuf.WriteOneContextReg(reg, value);
    }
  });

  // This stays outside the kept packets because it depends on what the draw has bound. The fetch
  // shader's element takes a code address, while the others are served from the constant tables.
  for (const UserDataElement& element : shader.vsUserData) {
    if (element.dataClass == DataClass::FetchShader)
      WriteFetchShaderAddress(element, fetchCode);
    else
      WriteUserData(Stage::Vertex, element);
  }
}

void SetupWriter::WritePixelShaderSetup(const ShaderDescriptor& shader, GpuLocation code, GraphicsSetup* pKept) {
  // Taken from the constant manager at the time of the draw, so a change of targets between two
  // draws gives another key and other packets.
  const uint32_t formats = m_constants.GetExportFormats(shader.psColorTargetCount);
  const CodeAndFormats madeOf = {Number(code.allocation), code.address, formats};
  // Up to three sets of packets are kept, one for each combination of code and formats. Copying
  // one that holds the patch is right whatever the code exports in by then, because the comparison
  // is made when the GPU runs the packets.
  WriteKept(pKept ? &pKept->pixel.For(madeOf) : nullptr, madeOf, [&] {
    // The patch borrows the eighth target's address register.
    if (shader.psColorTargetCount < kMaxColorTargets) PatchExports(shader, code, formats);
    WriteProgramAddress(kPixelProgram, code, RelocationKind::PixelProgram);
    if (IsLussen()) m_cmdBuf.WriteOneShaderReg(kPixelUnitMask, kAllUnits);
    m_cmdBuf.WriteOneContextReg(kColorExportFormat, formats);
    WriteShaderRegs(shader.psShaderRegs);

    for (auto [reg, value] : shader.psContextRegs) {
      // The list's own export format is passed over, as it would overwrite the one just written
      // for the bound targets.
      if (reg != kColorExportFormat) m_cmdBuf.WriteOneContextReg(reg, value);
      // The enable register takes the same value as the layout, and the list need not name it.
      if (reg == kPixelInputLayout) m_cmdBuf.WriteOneContextReg(kPixelInputEnable, value);
    }
  });

  for (const UserDataElement& element : shader.psUserData) WriteUserData(Stage::Pixel, element);
  // The inputs follow from the record alone, so one constant key serves and the packets are made
  // once for each kept set-up.
  WriteKept(pKept ? &pKept->pixelInputs : nullptr, {}, [&] { WritePixelInputs(shader); });
}

void SetupWriter::WriteComputeShaderSetupCommon(const ComputeStage& stage, ScratchWaves scratch) {
  WriteProgramAddress(kComputeProgram, stage.code, RelocationKind::ComputeProgram);
  m_cmdBuf.WriteComputeScratchSize(scratch.count, scratch.size);

  // Group-shared memory is counted in blocks of 256 bytes on the first generation and of 512 on
  // the others, rounded up: 1000 bytes give 4 blocks or 2.
  const uint64_t sharedUnit = m_variant.generation == ShaderGeneration::Moravel ? 256 : 512;
  const uint32_t sharedUnits = Low32(DivideRoundUp<uint64_t>(stage.groupSharedBytes, sharedUnit));
  const uint32_t leftOut = m_variant.generation == ShaderGeneration::Moravel ? kLastWaveOfList : kUnusedOfList;
  bool hasResources3 = false;
  for (auto [reg, value] : stage.registers) {
    if (reg == kNoRegister || reg == leftOut) continue;
    // The size field is replaced by the stage's own byte count, which can differ from what the
    // register list was built with. The other bits stay as listed.
    if (reg == kComputeResources2)
      value = (value & ~kGroupSharedMask) | (sharedUnits << kGroupSharedShift & kGroupSharedMask);
    hasResources3 |= reg == kComputeResources3;
    m_cmdBuf.WriteOneShaderReg(reg, value);
  }
  // Registers keep their values between dispatches, so a list without this one has to clear what
  // an earlier program may have left.
  if (IsLussen() && !hasResources3) m_cmdBuf.WriteOneShaderReg(kComputeResources3, 0);

  for (const UserDataElement& element : stage.userData) WriteUserData(Stage::Compute, element);
}

void SetupWriter::WriteProgramAddress(uint32_t reg, GpuLocation code, RelocationKind kind) {
  // The packet takes four dwords: header, register number and two values. Checking first keeps a
  // handle from being recorded for a packet that is then not written.
  if (!m_cmdBuf.HasRoom(kFirstValue + 2)) return;
  const uint32_t address[] = {Low32(code.address / kCodeUnit), High32(code.address / kCodeUnit)};
  const RelocatedWord low{address[0], kind, kFirstValue};
  // Only this case has the high word relocated as well. Otherwise the handle covers the low word
  // alone, though both words are written.
  if (IsLussen() && kind == RelocationKind::PixelProgram)
    m_cmdBuf.AddSurfaceWideHandle(
        {code.allocation, low, {address[1], RelocationKind::PixelProgramHigh, kFirstValue + 1}});
  else
    m_cmdBuf.AddSurfaceHandle({code.allocation, low});
  m_cmdBuf.WriteSeqShaderRegs(reg, address);
}

void SetupWriter::WriteShaderRegs(std::span<const RegisterValue> list) {
  for (auto [reg, value] : list) m_cmdBuf.WriteOneShaderReg(reg, value);
}

void SetupWriter::WriteFetchShaderAddress(const UserDataElement& element, GpuLocation fetchCode) {
  ZYL_CHECK(element.regCount == 2 && element.slot == 0);
  if (!m_cmdBuf.HasRoom(kFirstValue + 2)) return;
  // Unlike a program register, user data takes the full byte address, not divided by 256, and both
  // halves are relocated.
  const uint32_t address[] = {Low32(fetchCode.address), High32(fetchCode.address)};
  m_cmdBuf.AddSurfaceWideHandle({fetchCode.allocation,
                                 {address[0], RelocationKind::BufferLow, kFirstValue},
                                 {address[1], RelocationKind::BufferHigh, kFirstValue + 1}});
  m_cmdBuf.WriteSeqShaderRegs(kVertexUserData + element.startUserReg, address);
}

void SetupWriter::WriteUserData(Stage stage, const UserDataElement& element) {
  constexpr uint32_t kFirstUserReg[] = {kVertexUserData, kPixelUserData, kComputeUserData};
  const uint32_t reg = kFirstUserReg[ToUnderlying(stage)] + element.startUserReg;

  // Only compute programs have scratch memory.
  if (element.dataClass == DataClass::InternalGlobalTable && stage != Stage::Compute) {
    // A graphics stage that declares the scratch table still gets its two registers written, with
    // a null address, so they do not hold leftovers.
    constexpr uint32_t kNullAddress[2] = {};
    ZYL_CHECK(element.regCount == 2);
    return m_cmdBuf.WriteSeqShaderRegs(reg, kNullAddress);
  }

  const uint32_t number = ToUnderlying(element.dataClass);
  // The number is checked against the array first. A class beyond its end and one that the stage
  // cannot use both end up without a table and are reported, with no register written.
  const Route* route = number < kRoutes.size() ? &kRoutes[number] : nullptr;
  const std::optional<Table> table = route ? route->tables[ToUnderlying(stage)] : std::nullopt;
  if (!table) return ZYL_REPORT("Invalid data class!");
  if (route->embedded) return m_constants.WriteEmbedded(m_cmdBuf, *table, reg, element.regCount);
  m_constants.WriteImmed(m_cmdBuf, *table, reg, element.regCount, element.slot);
}

// Each pixel input is tied to the vertex output with the same semantic and index. One without a
// partner is reported and its register left as it was, while the rest are still written.
void SetupWriter::WritePixelInputs(const ShaderDescriptor& shader) {
  for (const PixelInputElement& input : shader.psInputs) {
    const auto output = std::find_if(shader.vsOutputs.begin(), shader.vsOutputs.end(), [&](const auto& candidate) {
      return candidate.semantic == input.semantic && candidate.semanticIndex == input.semanticIndex;
    });
    if (!ZYL_CHECK(output != shader.vsOutputs.end(), "Did not find matching semantics!")) continue;
    // Bit 10 marks flat shading and the low six bits name the parameter: a flat input from
    // parameter slot 3 gives 0x403.
    m_cmdBuf.WriteOneContextReg(kPixelInputControl + input.inputSlot,
                                Field(input.flat, 10, 1) | Field(output->parameterSlot, 0, 6));
  }
}

// Only the GPU knows what the code holds once the queued draws have run, so it compares and patches by itself.
void SetupWriter::PatchExports(const ShaderDescriptor& shader, GpuLocation code, uint32_t formats) {
  const PatchTraits traits = PatchTraitsOf(m_variant.generation);
  const GpuLocation currentFormats = DwordAt(code, PixelCodeLayout(shader).stateOffset);
  const GpuLocation mustPatch = DwordAt(currentFormats, 1);

  // If the stored formats differ from the wanted ones, the GPU writes 1 to the flag. This must
  // come before the formats are stored below, or the two would always match and nothing would be
  // patched.
  m_cmdBuf.WriteCondWriteCmd({.allocation = code.allocation,
                              .pollAddress = currentFormats.address,
                              .writeAddress = mustPatch.address,
                              .data = 1,
                              .function = CompareFunction::NotEqual,
                              .reference = formats});
  m_cmdBuf.WriteWriteDataCmd(ConfirmedWrite(currentFormats), {&formats, 1});
  // The fetcher runs ahead of the packets that write memory. Without the wait it could read the
  // flag for the conditional execution before the comparison has set it.
  m_cmdBuf.WriteSyncFetcherCmd();

  const uint32_t perTarget = m_variant.exportPatchMode == ExportPatchMode::CopyOnGpu
                                 ? traits.dmaDwords
                                 : kWriteDataHeadDwords + shader.psExportBlockDwords;
  const uint32_t clearFlag = kWriteDataHeadDwords + 1;
  const uint32_t setAddress = kOneRegisterDwords * (traits.addressHighReg ? 2 : 1);
  // The count must cover exactly the packets from the sync to the end of the function. Two targets
  // copied by DMA on the first generation make 5 + 2 * 6 + 5 + 3 = 25 dwords. A packet added or
  // removed below has to be counted here too.
  m_cmdBuf.WriteCondExecCmd(mustPatch,
                            traits.syncDwords + shader.psColorTargetCount * perTarget + clearFlag + setAddress);

  m_cmdBuf.WriteSurfaceSyncCmd(1, Low32(code.address / kCodeUnit), traits.syncControl);
  for (uint32_t target = 0; target < shader.psColorTargetCount; ++target)
    ReplaceExportBlock(shader, code, target, ExportFormatOf(formats, target));
  // The flag is lowered inside the conditional span, after the blocks are replaced, so later draws
  // with the same formats skip the patch.
  constexpr uint32_t kCleared[] = {0};
  m_cmdBuf.WriteWriteDataCmd(ConfirmedWrite(mustPatch), kCleared);
  WritePatchedCodeAddress(code);
}

void SetupWriter::ReplaceExportBlock(const ShaderDescriptor& shader, GpuLocation code, uint32_t target,
                                     uint32_t format) {
  const GpuLocation block = DwordAt(code, shader.psExportPatchOffsets[target]);
  if (m_variant.exportPatchMode == ExportPatchMode::CopyOnGpu) {
    // The source is the variant uploaded behind the code. With 100 dwords of code and blocks of 4,
    // target 1 in format 4 is read from dword 100 + 14 * 4 = 156.
    return m_cmdBuf.WriteCpDma({.destination = block,
                                .source = DwordAt(code, PixelCodeLayout(shader).VariantOffset(target, format)),
                                .byteCount = 4 * shader.psExportBlockDwords,
                                .sync = true});
  }
  // Here the block is built on the CPU and travels inside the packet. Just the block's real length
  // is sent, as PatchExports counts that many dwords for each target.
  std::array<uint32_t, kMaxExportBlockDwords> variant{};
  WriteExportBlock(shader, target, format, variant);
  m_cmdBuf.WriteWriteDataCmd(ConfirmedWrite(block), std::span(variant).first(shader.psExportBlockDwords));
}

void SetupWriter::WritePatchedCodeAddress(GpuLocation code) {
  constexpr uint32_t kLastTarget = kMaxColorTargets - 1;
  const uint32_t highReg = PatchTraitsOf(m_variant.generation).addressHighReg;
  const uint64_t address = code.address / kCodeUnit;
  const RelocatedWord low{Low32(address), RelocationKind::TargetBase, kFirstValue};
  // The high word belongs to a second packet, so its offset is 3 + 2 = 5, counted from the start
  // of the first.
  const RelocatedWord high{High32(address), RelocationKind::TargetBaseHigh, kOneRegisterDwords + kFirstValue};

  // Room is asked for both packets even where one register suffices, so that the handle and the
  // words it refers to stay together.
  if (!m_cmdBuf.HasRoom(2 * kOneRegisterDwords)) return;
  if (highReg)
    m_cmdBuf.AddSurfaceWideHandle({code.allocation, low, high, kLastTarget});
  else
    m_cmdBuf.AddSurfaceHandle({code.allocation, low, kLastTarget});
  m_cmdBuf.WriteOneContextReg(kPatchedCodeAddress, low.value);
  if (highReg) m_cmdBuf.WriteOneContextReg(highReg, high.value);
}

}  // namespace zyl
