// A device's precompiled programs: loads their code on first use, and writes their set-up, draws and dispatches into
// the graphics command buffer. Filters use it through gpu/launch.h.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/shader_manager_base.h"
#include "core/surface/plane.h"
#include "gpu/shading/code_uploader.h"
#include "gpu/shading/constant_manager.h"
#include "gpu/shading/kept_packets.h"
#include "gpu/shading/runtime_kernel.h"
#include "gpu/shading/setup_writer.h"
#include "gpu/shading/shader_variant.h"
#include "gpu/shading/vertex_layout.h"
#include "shaders/shader_code.h"

namespace zyl {

struct ComputeStage;

// What the registers of a colour target are made of: the plane, its kind and the view.
struct TargetSetup {
  const void* kind = nullptr;
  PlaneLayout layout;
  uint32_t target = 0;
  TargetView view;

  bool operator==(const TargetSetup&) const = default;
};

// What the synchronisation after a launch has written a plane is made of: the plane's kind and memory, and the
// buffer's mode.
struct SyncSetup {
  const void* kind = nullptr;
  GpuLocation start;
  uint32_t size = 0;  // in bytes
  bool compute = false;

  bool operator==(const SyncSetup& other) const {
    return kind == other.kind && start.allocation == other.start.allocation && start.address == other.start.address &&
           size == other.size && compute == other.compute;
  }
};

class ShaderManager final : public ShaderManagerBase {
 public:
  explicit ShaderManager(const ShaderManagerVariant& variant);
  ~ShaderManager() override;

  static ShaderManager& Of(Device& device);

  ShaderGeneration GetGeneration() const { return m_variant.generation; }
  ShaderTable GetTable() const { return m_variant.table; }
  ConstantManager& GetConstantManager() { return m_constants; }
  // A draw binds the same few targets frame after frame, and their registers come out the same.
  KeptChoices<TargetSetup, 4>& KeptTargets() { return m_keptTargets; }
  // And each draw then synchronises what it wrote.
  KeptChoices<SyncSetup, 4>& KeptSyncs() { return m_keptSyncs; }

  // Installs the table and makes the manager's surfaces. Does nothing once it has succeeded.
  Status AllocateResources(Device& device);
  void ReleaseResources(Device& device) override;
  bool IsInitialized() const { return m_initialized; }

  // Makes `id` the current program and clears all bindings. The layout counts only at an id's first load.
  Status Load(Device& device, ShaderId id, VertexLayout layout = kQuadVertexLayout);

  // These read the installed table.
  bool IsComputeShader(ShaderId id) const;
  uint32_t GetUavSlot(ShaderId id, uint32_t index) const;
  std::optional<ShaderMetrics> GetShaderMetrics(ShaderId id) const;
  Status SetGroupSharedSize(ShaderId id, uint32_t bytes);
  ShaderSlotState GetSlotState(ShaderId id) const;

  // These run the current program.
  void DrawRect(Device& device);
  void DrawIndexed(Device& device, const RectangleList& rectangles);
  void Dispatch(Device& device, std::array<uint32_t, 3> groups, uint32_t threadsX, uint32_t threadsY);

  // Runs a kernel over what is bound. The record must be the same for all dispatches of one state.
  Status DispatchKernel(Device& device, const KernelRecord& kernel, uint32_t groupSharedBytes, KernelState& state,
                        const KernelGrid& grid);
  void ReleaseKernel(KernelState& state) { state.code.reset(); }

 private:
  struct Program {
    std::optional<ShaderDescriptor> record;
    std::optional<GpuLocation> fetch{}, vertex{}, pixel{}, compute{};  // set once loaded
    std::unique_ptr<GraphicsSetup> setup;                              // made at the first draw
  };

  const ShaderDescriptor* FindRecord(ShaderId id) const;
  void InitShaderTable();
  void ForgetLoadedCode();
  Status AllocateScratchRing(Device& device);

  Status LoadProgram(Device& device, Program& program, VertexLayout layout);
  Status LoadStages(Device& device, Program& program, VertexLayout layout);
  Status LoadFS(Device& device, Program& program, VertexLayout layout);
  Status LoadStage(Device& device, const ShaderDescriptor& record, CodeStage stage, std::optional<GpuLocation>& place);
  Status Upload(Device& device, std::span<const uint32_t> code, std::optional<GpuLocation>& place);
  Status LoadKernel(Device& device, const KernelRecord& kernel, KernelState& state);

  CmdBuf& BeginDraw(Device& device, const Surface& vertices, uint32_t count, uint32_t dwordsPerVertex);
  void WriteShaderSetup(Device& device);
  void WriteComputeSetup(Device& device, ComputeStage stage);

  ShaderManagerVariant m_variant;
  bool m_initialized = false;
  ConstantManager m_constants;
  CodeUploader m_uploader;
  SurfacePtr m_pQuadBuffer;
  SurfacePtr m_pScratchRing;
  Program* m_pCurrent = nullptr;
  std::array<Program, kShaderIdCount> m_programs;
  KeptChoices<TargetSetup, 4> m_keptTargets;
  KeptChoices<SyncSetup, 4> m_keptSyncs;
  // The packets of a rectangle's draw depend on nothing but the buffer that they are written for, and its mode.
  KeptPackets<std::pair<const CmdBuf*, bool>> m_rectDraw;
};

}  // namespace zyl
