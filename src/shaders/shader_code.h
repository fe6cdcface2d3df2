// The code that the driver uploads for a program. It has the size and the export blocks of compiled code, and opens
// with a header that names the function in shaders/programs which the GPU runs for it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "shaders/shader_descriptor.h"

namespace zyl {

enum class CodeStage : uint8_t { Vertex = 1, Pixel, Compute, Kernel };

// For the first three stages `number` is the ShaderId, and DescribeShader(table, id) gives the vertex shader and the
// bindings. A kernel from a container is in no table: its number and what follows the header are its maker's choice.
struct CodeHeader {
  static constexpr uint32_t kMagic = 0x504C595A;  // "ZYLP"

  uint32_t magic = kMagic;
  CodeStage stage{};
  ShaderTable table{};
  uint16_t number = 0;
  uint32_t size = sizeof(CodeHeader);  // in bytes, this header included
};
static_assert(sizeof(CodeHeader) == 12);

// The header that `code` opens with, or nothing when it is no program or is cut short.
std::optional<CodeHeader> ReadCodeHeader(std::span<const std::byte> code);

// The first word of the block that exports colour target `target` in `format` (0 to 9). The rest of a block is filler.
constexpr uint32_t ExportInstruction(uint32_t target, uint32_t format) { return 0xE4000000 | target << 8 | format; }

// The format of `target` in a word of export formats.
constexpr uint32_t ExportFormatOf(uint32_t formats, uint32_t target) { return formats >> 4 * target & 0xF; }

// Writes one of the pixel program's export variants: psExportBlockDwords words.
void WriteExportBlock(const ShaderDescriptor& shader, uint32_t target, uint32_t format, std::span<uint32_t> block);

// Writes one stage's code; `code` has the size that the record gives. Pixel code exports in its compiled formats.
void WriteCode(const ShaderDescriptor& shader, CodeStage stage, std::span<uint32_t> code);

}  // namespace zyl
