/*
 * Supplies the packets in which this command buffer differs from its base class, and the register
 * state that graphics and compute work start from. The graphics state is kept as tables of
 * consecutive registers, replayed in a fixed order with single writes between them; the compute
 * state is written directly.
 */
#include "gpu/packets/lussen_cmd_buf.h"

#include <array>

#include "runtime/check.h"

namespace zyl {
namespace {

// Starts where the common shader space does but has its own end, 0x3000, against which indexed
// writes are checked.
constexpr RegisterSpace kLussenShaderSpace = {Opcode::SetShaderRegs, kShaderSpace.first, 0x3000};

// Consecutive context registers, written in one packet.
struct ContextRun {
  // The register of values[0]; the others follow one by one, so {0xA094, {a, b}} sets 0xA094 and
  // 0xA095. A run holds at most seven values, and the one at 0xA1E1 uses them all.
  uint32_t first;
  FixedList<uint32_t, 7> values;
};

constexpr uint32_t kOrigin = 0x80000000;     // the top left corner of a clip rectangle
constexpr uint32_t kFarCorner = 0x40004000;  // 16384 by 16384
// The bit pattern of 1.0f, since registers are written as plain words.
constexpr uint32_t kFloatOne = 0x3F800000;

// The graphics state that every session starts from, in the order in which the hardware wants it.
constexpr ContextRun kRasterState[] = {
    {0xA081, {kOrigin, kFarCorner}},
    {0xA08C, {0xAA99AAAA, 0}},
    {0xA090, {kOrigin, kFarCorner}},
    {0xA094, {kOrigin, kFarCorner}},
    {0xA0B4, {0, kFloatOne}},
    {0xA103, {0}},
    {0xA208, {0}},
    {0xA290, {0}},
    {0xA2A1, {0}},
    {0xA2AD, {0, 0}},
    {0xA2D5, {0x10000}},
    {0xA2DC, {0}},
    {0xA2DE, {0, 0, 0, 0, 0, 0}},
    {0xA2E5, {0, 0}},
    {0xA2F9, {4, kFloatOne, kFloatOne, kFloatOne, kFloatOne}},
    {0xA311, {3, 0}},
    {0xA316, {0x1E, 0x20}},
    {0xA349, {0}},
    {0xA358, {0}},
    {0xA367, {0}},
    {0xA376, {0}},
    {0xA385, {0}},
    {0xA006, {0}},
    {0xA0E8, {0, 0, 0, 0, 0}},
    {0xA1E1, {0, 0, 0, 0, 0, 0, 0}},
    {0xA204, {0x90000, 4}},
    {0xA20C, {0, 0, 0, 0}},
    {0xA2B2, {0}},
    {0xA30E, {0xFFFFFFFF, 0xFFFFFFFF}},
    {0xA314, {0}},
    {0xA104, {0x00550055}},
    {0xA01F, {0x00150055}},
};

constexpr uint32_t kClearedShaderRegisters[] = {0x2C45, 0x2C06, 0x2C70, 0x2C71, 0x2C72, 0x2C73, 0x2C74,
                                                0x2C75, 0x2C30, 0x2C31, 0x2C32, 0x2C33, 0x2C34, 0x2C35};

// Some of these registers directly adjoin runs of kRasterState, such as 0xA2F8 before 0xA2F9.
// Joining such runs would change the order of the writes.
constexpr ContextRun kOutputState[] = {
    {0xA000, {0}},
    {0xA003, {0x2A, 0}},
    {0xA00A, {0, 0, 0, kFarCorner}},
    {0xA083, {0xFFFF}},
    {cmd_reg::kTargetWriteMask, {0xF, 0xF}},
    {0xA105, {0, 0, 0, 0, 0x10}},
    {0xA10B, {0, 0}},
    {0xA1E0, {0}},
    {0xA200, {0, 0x10000, 0x00CC0011}},
    {0xA292, {0x20, 0x060201B8}},
    {0xA2B0, {0, 0}},
    {0xA2F8, {0}},
};

}  // namespace

void LussenCmdBuf::WriteSeqShaderRegs(uint32_t firstRegister, std::span<const uint32_t> values) {
  WriteRegisters(kLussenShaderSpace, firstRegister, values);
}

void LussenCmdBuf::WriteOneIndexedShReg(uint32_t reg, uint32_t value) {
  constexpr uint32_t kIndex = 3;
  ZYL_CHECK(reg < kLussenShaderSpace.end);
  // The index travels in the same word as the register's offset, so an indexed write is no longer
  // than a plain one.
  Emit({Opcode::SetIndexedShaderReg, {kLussenShaderSpace.Offset(reg, kIndex), value}});
}

void LussenCmdBuf::WritePrimitiveType(PrimitiveType type) {
  // The grouping is written anew with each primitive type, ahead of it.
  WriteOneUConfigReg(cmd_reg::kLussenPrimitiveGrouping, 0x0001FEFF);
  WritePrimitiveTypeRegister(type);
}

void LussenCmdBuf::WriteSurfaceSyncCmd(uint32_t size, uint32_t base, uint32_t control) {
  // Size and base are 32-bit here, and a zero word follows each in the wide packet.
  WriteSurfaceSyncPacket(Opcode::WideSurfaceSync, {control | kSyncByExecutor, size, 0, base, 0, kSyncPollInterval, 0});
}

void LussenCmdBuf::WriteInitialGraphicsState() {
  for (const ContextRun& run : kRasterState) WriteSeqContextRegs(run.first, run.values);
  WriteNumInstancesCmd(1);
  // Scattered registers from different ranges, 0xA000 and 0xC000, which a single run could not
  // cover.
  WriteEach({{0xA001, 1},
             {0xA00E, 2},
             {0xA206, 0x300},
             {0xC243, 0},
             {0xC259, kAllBits},
             {0xC249, 0},
             {0xC24A, 0},
             {0xC24B, 0}});
  // These go out as indexed writes, unlike the context registers around them.
  for (uint32_t reg : kClearedShaderRegisters) WriteOneIndexedShReg(reg, 0);
  for (const ContextRun& run : kOutputState) WriteSeqContextRegs(run.first, run.values);
  for (uint32_t reg : kLussenFirstTargetRegisters) WriteOneContextReg(reg, 0);
}

void LussenCmdBuf::WriteInitialComputeState() {
  WriteEach({{0x2E04, 0}, {0x2E05, 0}, {0x2E06, 0}, {0x2E15, 0}});
  // Not a continuous range, as 0x2E18 is left out, so each register gets its own indexed write of
  // all ones.
  for (uint32_t reg : {0x2E16, 0x2E17, 0x2E19, 0x2E1A}) WriteOneIndexedShReg(reg, kAllBits);
  WriteEach({{cmd_reg::kComputeScratchSize, 0}, {0x2E2A, 0}});
  // Six zeros clear 0x2E22 to 0x2E27 in one packet.
  WriteSeqShaderRegs(0x2E22, std::array<uint32_t, 6>{});
  WriteComputeRegReset();
}

}  // namespace zyl
