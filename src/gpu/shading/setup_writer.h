// Writes a loaded program's stages into the command buffer: code address, register lists and user data.
#pragma once

#include "core/cmd/cmd_buf.h"
#include "core/surface/allocation.h"
#include "gpu/shading/constant_manager.h"
#include "gpu/shading/kept_packets.h"
#include "gpu/shading/shader_variant.h"

namespace zyl {

enum class RelocationKind : uint32_t;

// Uploaded pixel code is followed by the ten export variants of every target, and those by two words of state: the
// formats that the code exports in, and a flag that the GPU raises when they must change.
struct PixelCodeLayout {
  explicit PixelCodeLayout(const ShaderDescriptor& shader);

  // All in dwords.
  uint32_t VariantOffset(uint32_t target, uint32_t format) const {
    return codeSize + (target * kExportFormatCount + format) * blockSize;
  }
  uint32_t UploadSize() const { return stateOffset + 2; }

  uint32_t codeSize;
  uint32_t blockSize;
  uint32_t stateOffset;
};

// A compute program from the table, or a kernel.
struct ComputeStage {
  GpuLocation code;
  std::span<const RegisterValue> registers;
  std::span<const UserDataElement> userData;
  uint32_t groupSharedBytes = 0;
  uint32_t scratchDwordsPerThread = 0;
};

// A program's code, as the set-up's words name it, and the formats that it exports in.
using CodeAndFormats = std::array<uint64_t, 3>;

// The parts of a graphics program's set-up that depend only on its code, its register lists and the formats that it
// exports in, and not on what the draw binds: a draw that finds them made of the same copies them.
struct GraphicsSetup {
  static constexpr uint32_t kChoices = 3;

  KeptPackets<CodeAndFormats> vertex;           // from the geometry registers to the vertex stage's user data
  KeptChoices<CodeAndFormats, kChoices> pixel;  // from the export patch to the pixel stage's user data
  KeptPackets<CodeAndFormats> pixelInputs;
};

struct ScratchWaves {
  uint32_t count = 0;
  uint32_t size = 0;
};

class SetupWriter {
 public:
  SetupWriter(CmdBuf& cmdBuf, const ConstantManager& constants, const ShaderManagerVariant& variant)
      : m_cmdBuf(cmdBuf), m_constants(constants), m_variant(variant) {}

  // Where given, `pKept` keeps what it can of the set-up for the program's next draw.
  void WriteVertexShaderSetup(const ShaderDescriptor& shader, GpuLocation code, GpuLocation fetchCode,
                              GraphicsSetup* pKept = nullptr);
  void WritePixelShaderSetup(const ShaderDescriptor& shader, GpuLocation code, GraphicsSetup* pKept = nullptr);
  void WriteComputeShaderSetupCommon(const ComputeStage& stage, ScratchWaves scratch);

 private:
  enum class Stage { Vertex, Pixel, Compute };

  void WriteProgramAddress(uint32_t reg, GpuLocation code, RelocationKind kind);
  void WriteShaderRegs(std::span<const RegisterValue> list);
  void WriteFetchShaderAddress(const UserDataElement& element, GpuLocation fetchCode);
  void WriteUserData(Stage stage, const UserDataElement& element);
  void WritePixelInputs(const ShaderDescriptor& shader);
  // Writes what `write` writes, or copies it from `pKept` when that was made of the same.
  template <typename Write>
  void WriteKept(KeptPackets<CodeAndFormats>* pKept, const CodeAndFormats& madeOf, const Write& write);
  void PatchExports(const ShaderDescriptor& shader, GpuLocation code, uint32_t formats);
  void ReplaceExportBlock(const ShaderDescriptor& shader, GpuLocation code, uint32_t target, uint32_t format);
  void WritePatchedCodeAddress(GpuLocation code);

  bool IsLussen() const { return zyl::IsLussen(m_variant.generation); }

  CmdBuf& m_cmdBuf;
  const ConstantManager& m_constants;
  const ShaderManagerVariant& m_variant;
};

}  // namespace zyl
