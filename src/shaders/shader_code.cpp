#include "shaders/shader_code.h"

#include <algorithm>
#include <cstring>

#include "shaders/shader_registers.h"

namespace zyl {
namespace {

// An instruction that does nothing.
uint32_t Filler(ShaderTable table) { return table >= ShaderTable::Ostvald ? 0xBF800000 : 0x7E000000; }

}  // namespace

std::optional<CodeHeader> ReadCodeHeader(std::span<const std::byte> code) {
  CodeHeader header;
  // Checked before the copy, which would otherwise read past a short span.
  if (code.size() < sizeof header) return std::nullopt;
  std::memcpy(&header, code.data(), sizeof header);
  // The size must cover the header and fit the span: 100 is refused in 96 bytes, while bytes
  // beyond the stated size are accepted.
  if (header.magic != CodeHeader::kMagic || header.size < sizeof header || header.size > code.size())
    return std::nullopt;
  return header;
}

void WriteExportBlock(const ShaderDescriptor& shader, uint32_t target, uint32_t format, std::span<uint32_t> block) {
  std::fill_n(block.begin(), shader.psExportBlockDwords, Filler(shader.table));
  // Replaces the first filler word; target 1 in format 4 gives 0xE4000104.
  block[0] = ExportInstruction(target, format);
}

void WriteCode(const ShaderDescriptor& shader, CodeStage stage, std::span<uint32_t> code) {
  const CodeHeader header{.stage = stage,
                          .table = shader.table,
                          .number = static_cast<uint16_t>(shader.id),
                          .size = static_cast<uint32_t>(code.size_bytes())};
  std::fill(code.begin(), code.end(), Filler(shader.table));
  std::memcpy(code.data(), &header, sizeof header);
  if (stage != CodeStage::Pixel) return;

  // Four bits a target: in 0x94, target 0 has format 4 and target 1 has 9. The record must list
  // this register.
  const uint32_t formats = FindRegister(shader.psContextRegs, shader_reg::kColorExportFormat)->value;
  for (uint32_t target = 0; target < shader.psColorTargetCount; ++target)
    WriteExportBlock(shader, target, ExportFormatOf(formats, target),
                     code.subspan(shader.psExportPatchOffsets[target]));
}

}  // namespace zyl
