/*
 * Loads programs and kernels onto the GPU and issues their draws and dispatches. Load creates the
 * shared resources on first use, uploads the stages not yet there and makes the program current.
 * It also empties the constant tables, so resources are bound after it and before the draw or
 * dispatch, which writes the current program's set-up and then the packet that starts it. Kernels
 * bypass the program table: their code stays in a state object that the caller passes in.
 * ReleaseResources has to run before the manager is destroyed.
 */
#include "gpu/shading/shader_manager.h"

#include <algorithm>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/performance.h"
#include "core/resource_collector.h"
#include "core/surface/surface_srv.h"
#include "gpu/shading/fetch_shader.h"
#include "gpu/shading/setup_writer.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "shaders/catalogue.h"
#include "shaders/shader_registers.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// Each vertex carries its corner's number; the vertex shader takes the rest from its constants.
constexpr float kQuadVertices[] = {0, 0, 1, 1, 2, 2, 3, 3};
constexpr uint32_t kQuadVertexCount = 4;
constexpr uint32_t kQuadVertexDwords = 2;

// Each compute unit gets 261120 dwords of ring, which is 16 waves of 64 threads at 255 dwords a
// thread.
constexpr uint32_t kScratchBytesPerUnit = 0x3FC00 * 4;
constexpr uint32_t kScratchBufferSlot = 1;

SurfacePtr MakeFilledBuffer(Device& device, std::span<const std::byte> bytes) {
  SurfacePtr buffer = MakeSurface(device, static_cast<uint32_t>(bytes.size()), 1, SurfaceFormatId::X8,
                                  {.pool = MemoryPool::PreferSystem});
  // A buffer that could not be filled is dropped, so callers need only test for null.
  if (buffer && WriteToSurface(device, *buffer, 0, bytes) != Status::Ok) buffer.reset();
  return buffer;
}

// Returns an empty array when memory runs out. Vertex and compute code is uploaded as it is, while
// pixel code is followed by its export variants and state as PixelCodeLayout places them.
HeapArray<uint32_t> BuildCode(const ShaderDescriptor& shader, CodeStage stage) {
  if (stage != CodeStage::Pixel) {
    HeapArray<uint32_t> code((stage == CodeStage::Vertex ? shader.vsCodeSize : shader.csCodeSize) / 4);
    if (code) WriteCode(shader, stage, code);
    return code;
  }

  const PixelCodeLayout layout(shader);
  HeapArray<uint32_t> code(layout.UploadSize());
  if (!code) return code;
  const std::span<uint32_t> words(code);
  WriteCode(shader, stage, words.first(layout.codeSize));
  // Each variant is built in advance at the very offset from which the GPU copy later reads it.
  for (uint32_t target = 0; target < shader.psColorTargetCount; ++target)
    for (uint32_t format = 0; format < kExportFormatCount; ++format)
      WriteExportBlock(shader, target, format, words.subspan(layout.VariantOffset(target, format)));
  // The GPU compares this word with the wanted formats, so it must start as the format the code
  // was built with. The record's context list has to contain the register.
  words[layout.stateOffset] = FindRegister(shader.psContextRegs, shader_reg::kColorExportFormat)->value;
  return code;
}

// How many waves of 64 threads can hold their scratch memory in the ring at once.
ScratchWaves CalculateWaves(uint32_t scratchDwordsPerThread, uint32_t ringDwords, uint32_t computeUnits) {
  constexpr uint32_t kWavesPerUnit = 16;
  constexpr uint32_t kMaxWaves = 4095;
  // Sizes are in dwords. At 1000 a thread a wave needs 64000, and the ring of ten units, 2611200
  // dwords, holds 40 waves. At 100 a thread 408 would fit, but the limit of 16 a unit leaves 160.
  // A wave never counts as less than 256, and the product is taken in 64 bits so that it cannot
  // wrap.
  const uint64_t size = std::max<uint64_t>(uint64_t{scratchDwordsPerThread} * 64, 256);
  const uint32_t count = std::min(Low32(ringDwords / size), kWavesPerUnit * computeUnits);
  ZYL_CHECK(count <= kMaxWaves);
  return {count, Low32(size)};
}

void WriteRectListSetup(CmdBuf& cmdBuf) {
  cmdBuf.WritePrimitiveType(PrimitiveType::RectList);
  cmdBuf.WriteIndexTypeCmd();
}

void WriteDispatch(CmdBuf& cmdBuf, const KernelGrid& grid) {
  cmdBuf.WriteComputeThreadGroupSize(grid.threads[0], grid.threads[1], grid.threads[2]);
  cmdBuf.WritePrimitiveType(PrimitiveType::PointList);
  cmdBuf.WriteDispatchCmd(grid.groups[0], grid.groups[1], grid.groups[2]);
}

}  // namespace

ShaderManager::ShaderManager(const ShaderManagerVariant& variant)
    : m_variant(variant), m_constants(variant.generation), m_uploader(variant) {}

// The surfaces must already have been given back through ReleaseResources; the destructor only
// checks this.
ShaderManager::~ShaderManager() {
  ZYL_CHECK(!m_pQuadBuffer);
  ZYL_CHECK(!m_pScratchRing);
}

ShaderManager& ShaderManager::Of(Device& device) { return static_cast<ShaderManager&>(device.GetShaderManager()); }

// Safe to repeat: once it has succeeded, further calls return at once. The scratch ring is not
// made here but when a program first needs it.
Status ShaderManager::AllocateResources(Device& device) {
  if (m_initialized) return Status::Ok;
  InitShaderTable();
  m_pQuadBuffer = MakeFilledBuffer(device, std::as_bytes(std::span(kQuadVertices)));
  const Status status = m_pQuadBuffer ? m_uploader.AllocateResources(device) : Status::Fail;
  m_initialized = status == Status::Ok;
  // A partial failure is undone completely, so the next call starts from nothing.
  if (!m_initialized) ReleaseResources(device);
  return status;
}

void ShaderManager::ReleaseResources(Device&) {
  m_uploader.ReleaseResources();
  m_pQuadBuffer.reset();
  m_pScratchRing.reset();
  // The tables, the loaded places and the kept packets go together with the memory, since they may
  // refer to it.
  m_constants.ResetTables();
  ForgetLoadedCode();
  m_keptTargets = {};
  m_keptSyncs = {};
  m_rectDraw = {};
  m_initialized = false;
}

void ShaderManager::InitShaderTable() {
  // Records are described anew after each release, which also discards group-shared sizes and
  // vertex registers changed since. An id that the table does not know has no record.
  for (uint32_t id = 0; id < kShaderIdCount; ++id)
    m_programs[id].record = DescribeShader(m_variant.table, ShaderId{id});
}

// Records survive and only the places of the code and the packets naming it are cleared. With no
// current program, draws and dispatches are refused until the next Load.
void ShaderManager::ForgetLoadedCode() {
  for (Program& program : m_programs) {
    program.fetch = program.vertex = program.pixel = program.compute = std::nullopt;
    program.setup.reset();
  }
  m_pCurrent = nullptr;
}

Status ShaderManager::AllocateScratchRing(Device& device) {
  if (!m_pScratchRing) {
    // Sized for all active units at once and then kept until release, whichever program asks
    // first.
    const uint32_t size = device.GetResourceCollector().GetActiveComputeUnits() * kScratchBytesPerUnit;
    m_pScratchRing = MakeSurface(device, size, 1, SurfaceFormatId::X8, {.pool = MemoryPool::Local});
  }
  return ToStatus(m_pScratchRing != nullptr);
}

// Null stands for an id out of range as well as for one without a record, and the other queries
// rely on this to accept any id.
const ShaderDescriptor* ShaderManager::FindRecord(ShaderId id) const {
  if (Number(id) >= kShaderIdCount) return nullptr;
  const std::optional<ShaderDescriptor>& record = m_programs[Number(id)].record;
  return record ? &*record : nullptr;
}

bool ShaderManager::IsComputeShader(ShaderId id) const {
  const ShaderDescriptor* record = FindRecord(id);
  return record && record->isCompute;
}

uint32_t ShaderManager::GetUavSlot(ShaderId id, uint32_t index) const {
  const ShaderDescriptor* record = FindRecord(id);
  return record && index < record->uavSlotMap.size() ? record->uavSlotMap[index] : kNoUavSlot;
}

std::optional<ShaderMetrics> ShaderManager::GetShaderMetrics(ShaderId id) const {
  const ShaderDescriptor* record = FindRecord(id);
  return record ? std::optional(record->metrics) : std::nullopt;
}

// The size goes into the record and is read at each dispatch, so it takes effect without
// reloading. Before the table is first filled there is no record, and the call fails.
Status ShaderManager::SetGroupSharedSize(ShaderId id, uint32_t bytes) {
  if (!IsComputeShader(id)) return Status::Fail;
  m_programs[Number(id)].record->groupSharedBytes = bytes;
  return Status::Ok;
}

ShaderSlotState ShaderManager::GetSlotState(ShaderId id) const {
  const ShaderDescriptor* record = FindRecord(id);
  ShaderSlotState state = record ? SlotStateOf(*record) : ShaderSlotState{};
  // Records outlive a release, so their presence is masked while the manager holds no resources.
  state.present &= m_initialized;
  return state;
}

Status ShaderManager::Load(Device& device, ShaderId id, VertexLayout layout) {
  CmdBuf* cmdBuf = device.GetCmdBuf(Engine::Graphics);
  if (!cmdBuf) return Status::Fail;
  ZYL_TRY(cmdBuf->BeginConstants());

  // This must come first because it fills the table from which the next steps learn whether the id
  // exists and is a compute program.
  Status status = AllocateResources(device);
  // The mode decides the session's preamble, so it must stand before the code copy is written.
  cmdBuf->SetComputeMode(IsComputeShader(id));
  if (status == Status::Ok)
    status = FindRecord(id) ? LoadProgram(device, m_programs[Number(id)], layout) : Status::Fail;
  // A failure leaves before the bindings are cleared and the new program becomes current.
  if (!ZYL_CHECK(status == Status::Ok)) return status;

  m_constants.ResetTables();
  m_pCurrent = &m_programs[Number(id)];
  cmdBuf->SetShaderJobTag(Number(id));
  return m_pCurrent->record->scratchDwordsPerThread ? AllocateScratchRing(device) : Status::Ok;
}

Status ShaderManager::LoadProgram(Device& device, Program& program, VertexLayout layout) {
  // The stages that were staged before a failure stay loaded, so they are copied in any case.
  const Status uploaded = LoadStages(device, program, layout);
  const Status copied = m_uploader.CopyPending(device);
  // If the copy failed, none of the program's places can be relied on, so only its record is kept
  // and the next Load uploads it again.
  if (copied != Status::Ok) program = {.record = program.record};
  // Losing code can affect programs loaded earlier, so all of them are forgotten, not just this
  // one.
  if (m_uploader.LostCode()) ForgetLoadedCode();
  // A failure to stage is reported ahead of a failure to copy, as it came first.
  return uploaded == Status::Ok ? copied : uploaded;
}

Status ShaderManager::LoadStages(Device& device, Program& program, VertexLayout layout) {
  const ShaderDescriptor& record = *program.record;
  if (record.isCompute) return LoadStage(device, record, CodeStage::Compute, program.compute);
  // Each step returns on failure and leaves the stages before it in place, so a retry uploads just
  // what is absent.
  ZYL_TRY(LoadFS(device, program, layout));
  ZYL_TRY(LoadStage(device, record, CodeStage::Vertex, program.vertex));
  return LoadStage(device, record, CodeStage::Pixel, program.pixel);
}

Status ShaderManager::LoadFS(Device& device, Program& program, VertexLayout layout) {
  // The first layout counts: later loads ignore theirs until the code has been forgotten.
  if (program.fetch) return Status::Ok;
  if (layout.empty()) return Status::Fail;
  const std::optional<FetchShader> fetch = GenerateFetchShader(m_variant.generation, *program.record, layout);
  if (!fetch) return Status::Fail;

  // The registers change, so what was kept of the programs' set-up is made anew.
  for (Program& other : m_programs) {
    // Programs that share the vertex shader have their registers updated too, and their kept
    // packets hold the old values.
    if (other.record && !other.record->isCompute && other.record->vertexShader == program.record->vertexShader) {
      UpdateVsRegs(*other.record, *fetch);
      other.setup.reset();
    }
  }
  return Upload(device, fetch->words, program.fetch);
}

Status ShaderManager::LoadStage(Device& device, const ShaderDescriptor& record, CodeStage stage,
                                std::optional<GpuLocation>& place) {
  // A filled place means that the stage is already uploaded.
  if (place) return Status::Ok;
  const HeapArray<uint32_t> code = BuildCode(record, stage);
  return code ? Upload(device, code, place) : Status::Fail;
}

Status ShaderManager::Upload(Device& device, std::span<const uint32_t> code, std::optional<GpuLocation>& place) {
  GpuLocation location;
  ZYL_TRY(m_uploader.UploadCode(device, code, location));
  // Assigned only on success, so after a failure the place is still empty and the next Load tries
  // again.
  place = location;
  return Status::Ok;
}

// Needs a current program with its stages loaded, so the public callers test the pointer first.
void ShaderManager::WriteShaderSetup(Device& device) {
  const ShaderDescriptor& record = *m_pCurrent->record;
  if (record.isCompute) {
    WriteComputeSetup(device, {*m_pCurrent->compute, record.csShaderRegs, record.csUserData, record.groupSharedBytes,
                               record.scratchDwordsPerThread});
  } else {
    // Made at the program's first draw and discarded whenever its code or vertex registers change.
    if (!m_pCurrent->setup) m_pCurrent->setup = Make<GraphicsSetup>();
    SetupWriter writer(device.GetGraphicsCmdBuf(), m_constants, m_variant);
    writer.WriteVertexShaderSetup(record, *m_pCurrent->vertex, *m_pCurrent->fetch, m_pCurrent->setup.get());
    writer.WritePixelShaderSetup(record, *m_pCurrent->pixel, m_pCurrent->setup.get());
  }
  device.GetPerformance().BeginShader(device, /*computeKernel=*/false);
}

void ShaderManager::WriteComputeSetup(Device& device, ComputeStage stage) {
  ScratchWaves waves;
  if (stage.scratchDwordsPerThread && m_pScratchRing) {
    const uint32_t ringBytes = m_pScratchRing->GetWidth();
    // The ring must be bound before the writer runs, because the user data is taken from the
    // constant tables. Without scratch memory both wave numbers stay 0.
    m_pScratchRing->GetPlane()->SetupAsComputeInternalGlobalBuffer(device, ringBytes, 0, kScratchBufferSlot);
    waves = CalculateWaves(stage.scratchDwordsPerThread, ringBytes / 4,
                           device.GetResourceCollector().GetActiveComputeUnits());
  }
  SetupWriter(device.GetGraphicsCmdBuf(), m_constants, m_variant).WriteComputeShaderSetupCommon(stage, waves);
}

CmdBuf& ShaderManager::BeginDraw(Device& device, const Surface& vertices, uint32_t count, uint32_t dwordsPerVertex) {
  // Bound before the set-up, which writes the vertex buffer's descriptor from the tables.
  vertices.GetPlane()->SetupAsVertexBuffer(device, count, dwordsPerVertex);
  WriteShaderSetup(device);
  return device.GetGraphicsCmdBuf();
}

void ShaderManager::DrawRect(Device& device) {
  if (!ZYL_CHECK(m_pCurrent)) return;
  CmdBuf& cmdBuf = BeginDraw(device, *m_pQuadBuffer, kQuadVertexCount, kQuadVertexDwords);
  // Every rectangle is drawn by the same packets.
  WriteKept(cmdBuf, m_rectDraw, {&cmdBuf, cmdBuf.IsComputeMode()}, [&cmdBuf] {
    WriteRectListSetup(cmdBuf);
    cmdBuf.WriteDrawAutoCmd(kQuadVertexCount);
  });
}

void ShaderManager::DrawIndexed(Device& device, const RectangleList& rectangles) {
  if (!ZYL_CHECK(m_pCurrent && rectangles.vertexBuffer)) return;
  CmdBuf& cmdBuf = BeginDraw(device, *rectangles.vertexBuffer, rectangles.vertexCount, rectangles.dwordsPerVertex);
  WriteRectListSetup(cmdBuf);
  cmdBuf.WriteDrawTrianglesCmd(rectangles.firstVertices);
}

void ShaderManager::Dispatch(Device& device, std::array<uint32_t, 3> groups, uint32_t threadsX, uint32_t threadsY) {
  if (!ZYL_CHECK(m_pCurrent)) return;
  WriteShaderSetup(device);
  // Groups have no depth of their own: the third thread count is fixed at 1.
  WriteDispatch(device.GetGraphicsCmdBuf(), {groups, {threadsX, threadsY, 1}});
}

Status ShaderManager::LoadKernel(Device& device, const KernelRecord& kernel, KernelState& state) {
  ZYL_TRY(AllocateResources(device));
  // Comes before the test for loaded code, because a release drops the ring while the caller's
  // state can still hold the kernel's code.
  if (kernel.scratchDwordsPerThread) ZYL_TRY(AllocateScratchRing(device));
  if (state.code) return Status::Ok;

  if (kernel.type != KernelRecord::kComputeType || kernel.code.empty()) return Status::Fail;
  // User data is accepted from one kind of kernel only, while a kernel without any may be of
  // another kind.
  if (!kernel.userData.empty() && kernel.kind != KernelRecord::kUserDataKind) return Status::Fail;
  state.code = MakeFilledBuffer(device, kernel.code);
  return ToStatus(state.code != nullptr);
}

Status ShaderManager::DispatchKernel(Device& device, const KernelRecord& kernel, uint32_t groupSharedBytes,
                                     KernelState& state, const KernelGrid& grid) {
  ZYL_TRY(LoadKernel(device, kernel, state));
  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  // The mode has to stand before space is reserved, as it decides the session's preamble. It is
  // not set back here; Load chooses it for the next program.
  cmdBuf.SetComputeMode(true);
  ZYL_TRY(cmdBuf.Reserve());
  device.GetPerformance().BeginShader(device, /*computeKernel=*/true);

  using namespace shader_reg;
  const auto& values = kernel.registers;
  // The kernel's record holds bare values, so their positions decide which register each one goes
  // to.
  const RegisterValue registers[] = {{kComputeResources1, values[0]},
                                     {kComputeResources2, values[1]},
                                     {kComputeThreadsX, values[2]},
                                     {kComputeThreadsY, values[3]},
                                     {kComputeThreadsZ, values[4]}};
  // The constant tables are not reset on this path, so what the caller has bound goes into the
  // kernel's user data.
  WriteComputeSetup(device, {state.code->GetPlane()->GetLocation(), registers, kernel.userData, groupSharedBytes,
                             kernel.scratchDwordsPerThread});
  WriteDispatch(cmdBuf, grid);
  return Status::Ok;
}

}  // namespace zyl
