// The descriptors bound for the program about to run. Planes fill the tables; the program's set-up writes them into
// the command buffer, as its user-data list asks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/surface/plane.h"
#include "core/surface/plane_views.h"
#include "gpu/shading/shader_variant.h"
#include "runtime/status.h"

namespace zyl {

class CmdBuf;
class Device;
struct Allocation;

// An image, or a buffer in the first four dwords.
using ResourceDescriptor = std::array<uint32_t, 8>;
using BufferDescriptor = std::array<uint32_t, 4>;
using SamplerDescriptor = std::array<uint32_t, 4>;

// One address mode serves all three axes, and one filter both magnification and minification.
struct SamplerState {
  AddressMode addressMode = AddressMode::ClampToEdge;
  TextureFilter filter = TextureFilter::Nearest;
  const BorderColor* borderColor = nullptr;  // optional
};

// What a texture's descriptors are made of: the plane and its kind, the view but for a border colour, and the
// profiling switches.
struct TextureSetup {
  const void* kind = nullptr;
  PlaneLayout layout;
  TextureView view;
  uint32_t profiling = 0;

  bool operator==(const TextureSetup&) const = default;
};

class ConstantManager {
 public:
  static constexpr uint32_t kTableCapacity = 32;

  explicit ConstantManager(ShaderGeneration generation);

  // Forgets all that was bound for the previous program.
  void ResetTables();

  // A slot beyond the table is reported and ignored.
  void SetupResource(const Allocation* allocation, const ResourceDescriptor& descriptor, uint32_t slot);
  void SetupUav(const Allocation* allocation, const ResourceDescriptor& descriptor, uint32_t slot);
  void SetupSampler(const SamplerDescriptor& descriptor, uint32_t slot);
  // Fails where the border colour cannot be had.
  Status SetupSamplerState(Device& device, uint32_t slot, const SamplerState& state);
  void SetupConstBuffer(const Allocation* allocation, const BufferDescriptor& descriptor, uint32_t slot);
  void SetupInternalGlobalBuffer(const Allocation* allocation, const BufferDescriptor& descriptor, uint32_t slot);
  void SetupVertexShaderConstBuffer(const Allocation* allocation, const BufferDescriptor& descriptor);
  void SetupVertexBuffer(const Allocation* allocation, const BufferDescriptor& descriptor);
  void SetupOutputFormat(uint32_t exportFormat, uint32_t target);

  // A draw binds the same textures frame after frame. These keep the descriptors that a slot was last given for a
  // texture, and set them up again when it comes back.
  void KeepTexture(uint32_t slot, const TextureSetup& setup);
  bool SetupKeptTexture(uint32_t slot, const TextureSetup& setup);

  // The export formats of the first `targetCount` colour targets, four bits each.
  uint32_t GetExportFormats(uint32_t targetCount) const;

  enum class Table : uint8_t {
    Resource,
    Sampler,
    Uav,
    VertexShaderConstBuffer,
    ConstBuffer,
    VertexBuffer,
    InternalGlobalBuffer,
  };

  // Puts the descriptor at `slot` into `regCount` user-data registers.
  void WriteImmed(CmdBuf& cmdBuf, Table table, uint32_t firstReg, uint32_t regCount, uint32_t slot) const;
  // Puts the whole table into the command stream, and its place into two user-data registers.
  void WriteEmbedded(CmdBuf& cmdBuf, Table table, uint32_t firstReg, uint32_t regCount) const;

 private:
  // The entries from `count` on are left as they were, and read as none.
  struct DescriptorTable {
    static constexpr std::array<uint32_t, 8> kNone{};

    uint32_t entryDwords = 4;
    uint32_t count = 0;  // the highest slot set, plus one
    std::array<uint32_t, kTableCapacity * 8> words{};
    std::array<const Allocation*, kTableCapacity> allocations{};

    std::span<const uint32_t> Entry(uint32_t slot) const {
      return {slot < count ? &words[slot * entryDwords] : kNone.data(), entryDwords};
    }
    const Allocation* AllocationAt(uint32_t slot) const { return slot < count ? allocations[slot] : nullptr; }
  };
  enum class Placement { Immediate, Embedded };

  void Store(Table table, uint32_t slot, const Allocation* allocation, std::span<const uint32_t> descriptor);
  void Relocate(CmdBuf& cmdBuf, Table table, uint32_t slot, uint32_t position, Placement placement) const;

  struct KeptTexture {
    std::optional<TextureSetup> setup;
    ResourceDescriptor resource{};
    const Allocation* allocation = nullptr;
    SamplerDescriptor sampler{};
  };

  bool m_lussen;
  std::array<DescriptorTable, 7> m_tables;
  std::array<uint32_t, kTableCapacity> m_outputFormats{};
  std::array<KeptTexture, kTableCapacity> m_keptTextures;
};

}  // namespace zyl
