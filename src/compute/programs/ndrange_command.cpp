// A kernel launch: its geometry, and the command that binds the arguments and writes the dispatch.

#include <algorithm>

#include "compute/object_manager.h"
#include "compute/programs/kernel.h"
#include "compute/queues/command_queue.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/performance.h"
#include "gpu/shading/shader_manager.h"
#include "gpu/shading/shader_session.h"
#include "runtime/fixed_list.h"
#include "runtime/recycled.h"
#include "runtime/scope_exit.h"
#include "shaders/kernels/kernel_code.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using Triple = std::array<uint32_t, 3>;

// ResolveGeometry fills only the entries below `dimensions`. The others keep their initial values,
// yet WriteNDRangeSetup divides by all three of `grid.threads`, so none of its initial values may
// be 0.
struct Geometry {
  uint32_t dimensions = 0;
  Triple offset{};
  KernelGrid grid;
};

// The constant buffer from which every kernel reads its geometry.
struct NDRangeConstants {
  Triple globalSize{};
  uint32_t dimensions = 0;
  Triple localSize{};
  // Each reserved member only holds the next one at its byte offset: localSize takes bytes 16 to
  // 27, and this word fills up to 32, where groupCount starts. A new value has to take its place
  // from reserved words.
  uint32_t reserved0 = 0;
  Triple groupCount{};
  uint32_t reserved1[2] = {};
  uint32_t privateBytes = 0;
  uint32_t reserved2[3] = {};
  uint32_t localBytes = 0;
  uint32_t reserved3[2] = {};
  float commonValues[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  Triple globalOffset{};
  uint32_t reserved4[9] = {};
  Triple groupOffset{};
  uint32_t reserved5 = 0;
  Triple nativeGroupSize = {64, 1, 1};
  uint32_t reserved6 = 0;
  Triple nativeGroupCount{};
  uint32_t reserved7 = 0;
  Triple groupsPerNativeGroup{};
  uint32_t reserved8[13] = {};
};
ZYL_SIZE(NDRangeConstants, 256);
ZYL_OFFSET(NDRangeConstants, privateBytes, 52);
ZYL_OFFSET(NDRangeConstants, localBytes, 68);
ZYL_OFFSET(NDRangeConstants, globalOffset, 96);
ZYL_OFFSET(NDRangeConstants, groupOffset, 144);
ZYL_OFFSET(NDRangeConstants, groupsPerNativeGroup, 192);

// The largest power of two that divides the size, within what the earlier dimensions left of a group.
uint32_t GetOptimalLocalSize(uint64_t globalSize, uint32_t budget) {
  constexpr uint32_t kWavefront = 64;
  // Starts at 64 or at what is left of the budget, and halves until the size divides evenly: 96
  // fails at 64 and ends at 32. The loop ends at 1 at the latest. The budget must not be 0, which
  // would be a division by zero, and the result is a power of two only if the budget is one.
  uint32_t size = std::min(kWavefront, budget);
  while (globalSize % size != 0) size /= 2;
  return size;
}

// Splits the global size of each dimension into groups and threads. Without local sizes from the
// caller, each dimension picks its own from what the earlier ones left. With a budget of 256 and
// global sizes of 128 and 6, the first takes 64 and leaves 4, and the second tries 4 and settles
// at 2. After an error the geometry may be half filled and must not be used.
cl::Error ResolveGeometry(const NDRange& range, Geometry& geometry) {
  geometry.dimensions = range.dimensions;
  uint32_t budget = kMaxWorkGroupSize;
  for (uint32_t d = 0; d < range.dimensions; ++d) {
    const uint64_t global = range.pGlobal[d];
    ZYL_TRY(Require(global != 0, cl::Error::InvalidGlobalWorkSize));
    const uint64_t local = range.pLocal ? range.pLocal[d] : GetOptimalLocalSize(global, budget);
    // A zero local size is ruled out before it serves as a divisor. The global size fits 32 bits
    // and the local size divides it, so Low32 loses nothing of the local size or the group count.
    ZYL_TRY(Require(local != 0 && global % local == 0 && global <= UINT32_MAX, cl::Error::InvalidWorkGroupSize));
    budget /= Low32(local);
    geometry.offset[d] = range.pOffset ? Low32(range.pOffset[d]) : 0;
    geometry.grid.groups[d] = Low32(global / local);
    geometry.grid.threads[d] = Low32(local);
  }
  return cl::Error::Ok;
}

// Passes null through. The command's destructor gives back each reference taken here.
KolmImage* Retained(KolmImage* pObject) {
  if (pObject) pObject->Retain();
  return pObject;
}

SamplerState DecodeSamplerLiteral(uint32_t literal) {
  using namespace sampler_literal;
  SamplerState state;
  if ((literal & kAddressMask) == kRepeat) state.addressMode = AddressMode::Wrap;
  if ((literal & kAddressMask) == kClamp) state.addressMode = AddressMode::ClampToBorder;
  if ((literal & kAddressMask) == kMirroredRepeat) state.addressMode = AddressMode::Mirror;
  if ((literal & kFilterMask) == kLinear) state.filter = TextureFilter::Bilinear;
  return state;
}

}  // namespace

// The constructor takes the references, TakeSnapshot fixes the arguments and fills `m_uses`, and
// Execute binds and dispatches. TakeSnapshot has to come before Execute, which would otherwise
// neither prepare nor sync any object. The base class keeps the kernel alive, which the references
// into it rely on.
class KolmNDRangeCommand final : public KolmCommand {
 public:
  ZYL_RECYCLED_MEMORY;

  KolmNDRangeCommand(KolmKernel& kernel, const Geometry& geometry)
      : KolmCommand(kernel),
        m_kernel(kernel),
        m_record(kernel.m_record),
        m_device(kernel.m_program.GetContext().GetDevice()),
        m_ring(kernel.m_program.GetContext().GetConstantRing()),
        m_geometry(geometry) {}
  ~KolmNDRangeCommand() override {
    for (const Use& use : m_uses)
      if (use.pObject) use.pObject->Release();
  }

  // A launch that runs before its queue returns reads the kernel's arguments in place; one that waits in a queue
  // keeps a copy, since the kernel may be given other arguments meanwhile. False without memory for the copy.
  bool TakeSnapshot(bool keepCopy);
  Status Execute() override;

 private:
  // An image or a buffer that the launch touches, with its memory object if it has one, which the command retains.
  struct Use {
    KolmImage* pObject = nullptr;
    const Plane* pPlane = nullptr;
    uint32_t access = 0;
  };
  struct ArgumentCopy {
    ZYL_RECYCLED_MEMORY;
    KernelArguments arguments;
  };

  Status PrepareObjects();
  Status ExecuteNDRange();
  Status CompleteNDRange();
  void WriteNDRangeSetup();
  void BindSamplers();
  void BindArgument(const DornKernelArg& argument, const KernelArguments::Binding& binding);
  Status Dispatch();

  KolmKernel& m_kernel;
  const DornKernel& m_record;
  Device& m_device;
  ConstantRing& m_ring;
  const Geometry m_geometry;
  // Whatever runs after the snapshot has to read the arguments through here and not from the
  // kernel, or a queued launch would see arguments that were set after it was enqueued.
  const KernelArguments& Arguments() const { return m_pCopy ? m_pCopy->arguments : m_kernel.m_arguments; }

  std::unique_ptr<ArgumentCopy> m_pCopy;
  FixedList<Use, kMaxKernelArguments> m_uses;
};

bool KolmNDRangeCommand::TakeSnapshot(bool keepCopy) {
  if (keepCopy) {
    m_pCopy = MakeRecycled<ArgumentCopy>(m_kernel.m_arguments);
    if (!m_pCopy) return false;
  }
  for (const KernelArguments::Binding& binding : Arguments().bindings) {
    if (const auto* pImage = std::get_if<KernelArguments::Image>(&binding)) {
      // An image that is not bound for reading counts as written only, so PrepareObjects does not
      // copy its old picture in.
      const uint32_t access = pImage->view.access == ImageAccess::Read ? gpu_access::kRead : gpu_access::kWrite;
      m_uses.push_back({Retained(pImage->pImage), pImage->pPlane, access});
    } else if (const auto* pMemory = std::get_if<KernelArguments::Memory>(&binding)) {
      // A memory binding is taken as both read and written: a mirror is copied in before the
      // dispatch and back after it, and the plane is synced.
      const uint32_t access = gpu_access::kRead | gpu_access::kWrite;
      m_uses.push_back({Retained(pMemory->pObject), pMemory->pPlane, access});
    }
  }
  return true;
}

Status KolmNDRangeCommand::Execute() {
  // Declared first, so that it runs on every way out, and only after CompleteNDRange has copied
  // the mirrors back.
  const ScopeExit endAccess([this] {
    for (const Use& use : m_uses)
      if (use.pObject) use.pObject->EndSharedAccess();
  });
  ZYL_TRY(PrepareObjects());
  ZYL_TRY(ExecuteNDRange());
  // The marker is taken once the dispatch is written, so it lies behind the last use of the
  // constant buffers begun in ExecuteNDRange.
  m_ring.EndConstBuffers(CompletionMarker::Now(m_device));
  return CompleteNDRange();
}

Status KolmNDRangeCommand::PrepareObjects() {
  ZYL_TRY(ShaderManager::Of(m_device).AllocateResources(m_device));
  for (const Use& use : m_uses) {
    if (!use.pObject) continue;
    if (use.pObject->IsShared()) use.pObject->GetSurface().InvalidateShadowOnWrite(m_device, use.access);
    if (use.pObject->IsMirror() && (use.access & gpu_access::kRead)) ZYL_TRY(use.pObject->BltNV12TiledToLinear());
  }
  return Status::Ok;
}

Status KolmNDRangeCommand::ExecuteNDRange() {
  m_ring.BeginConstBuffers();
  const ShaderSession session(m_device);
  ShaderManager::Of(m_device).GetConstantManager().ResetTables();
  for (const Use& use : m_uses)
    if (use.pObject) use.pObject->BeginSharedAccess();
  std::optional<KernelId>& number = m_kernel.m_reportedNumber;
  if (!number) number = MoravelKolmObjectManager::Of(m_device).FindKernelNumber(m_record.name);
  m_device.GetPerformance().SetCurrentKernel(ToUnderlying(*number));
  m_device.GetGraphicsCmdBuf().SetComputeMode(true);

  WriteNDRangeSetup();
  const KernelArguments& arguments = Arguments();
  m_ring.SetupConstBuffer(kArgumentConstBuffer, ConstantRing::Binding::ConstBuffer,
                          std::span(arguments.constants).first(arguments.constantBytes));
  ZYL_TRY(m_kernel.SetupDataSegment(m_device));
  BindSamplers();
  for (size_t i = 0; i < m_record.arguments.size(); ++i) BindArgument(m_record.arguments[i], arguments.bindings[i]);

  ZYL_TRY(Dispatch());
  // Has to follow the dispatch that does the writing. Every entry with write access needs a plane,
  // whether or not it has an object.
  for (const Use& use : m_uses)
    if (use.access & gpu_access::kWrite) use.pPlane->SyncAfterWrite(m_device);
  return Status::Ok;
}

// At once, for the next launch to read the mirror would copy the old picture over it.
Status KolmNDRangeCommand::CompleteNDRange() {
  for (const Use& use : m_uses)
    if (use.pObject && use.pObject->IsMirror() && (use.access & gpu_access::kWrite))
      ZYL_TRY(use.pObject->BltNV12LinearToTiled());
  return Status::Ok;
}

void KolmNDRangeCommand::WriteNDRangeSetup() {
  const KernelGrid& grid = m_geometry.grid;
  NDRangeConstants block{.dimensions = m_geometry.dimensions,
                         .localSize = grid.threads,
                         .groupCount = grid.groups,
                         .privateBytes = m_record.privateBytes,
                         .localBytes = Arguments().localBytes,
                         .globalOffset = m_geometry.offset,
                         .groupOffset = m_geometry.offset};
  // Covers all three dimensions, used or not. In x, 4 groups of 32 threads give a global size of
  // 128, 128 / 64 = 2 native groups and 64 / 32 = 2 groups in each. The divisions round down, so
  // 128 threads give 0 groups per native group. The product cannot overflow in a used dimension,
  // since ResolveGeometry limits the global size to 32 bits.
  for (size_t d = 0; d < block.globalSize.size(); ++d) {
    block.globalSize[d] = grid.groups[d] * grid.threads[d];
    block.nativeGroupCount[d] = block.globalSize[d] / block.nativeGroupSize[d];
    block.groupsPerNativeGroup[d] = block.nativeGroupSize[d] / grid.threads[d];
  }
  m_ring.SetupConstBuffer(kGeometryConstBuffer, ConstantRing::Binding::ConstBuffer, BytesOf(block));
}

void KolmNDRangeCommand::BindSamplers() {
  ConstantManager& constants = ShaderManager::Of(m_device).GetConstantManager();
  for (const DornSampler& sampler : m_record.samplers) {
    uint32_t literal = sampler.value;
    // A literal sampler keeps the value in the record. For any other, the arguments are searched
    // for a sampler given to the same slot; if none matches, the record's value stays.
    for (size_t i = 0; !sampler.isLiteral && i < m_record.arguments.size(); ++i) {
      const auto* pGiven = std::get_if<KernelArguments::Sampler>(&Arguments().bindings[i]);
      if (pGiven && m_record.arguments[i].slot == sampler.slot) literal = pGiven->literal;
    }
    // A kernel's sampler has no border colour of its own, which is all that can fail.
    static_cast<void>(constants.SetupSamplerState(m_device, sampler.slot, DecodeSamplerLiteral(literal)));
  }
}

// A sampler argument falls through without effect, as BindSamplers deals with those.
void KolmNDRangeCommand::BindArgument(const DornKernelArg& argument, const KernelArguments::Binding& binding) {
  if (const auto* pImage = std::get_if<KernelArguments::Image>(&binding)) {
    pImage->pPlane->SetupAsShaderResource(m_device, argument.slot, pImage->view);
  } else if (const auto* pPattern = std::get_if<FillPattern>(&binding)) {
    using enum ConstantRing::Binding;
    m_ring.SetupConstBuffer(argument.bufferNumber,
                            argument.memory == ArgumentMemory::Constant ? ConstBuffer : RawBuffer, *pPattern,
                            argument.alignment);
  } else if (const auto* pMemory = std::get_if<KernelArguments::Memory>(&binding)) {
    const Plane& plane = *pMemory->pPlane;
    const uint32_t size = argument.alignment;
    // The argument's alignment serves as the element size, and a partial element counts as a whole
    // one: 100 bytes at 16 give 7 elements, so 112 bytes. A size of 0 gives no elements instead of
    // a division by zero.
    const uint32_t count = size ? Low32(DivideRoundUp(pMemory->bytes, size)) : 0;
    if (argument.memory == ArgumentMemory::Constant) {
      plane.SetupAsComputeConstBuffer(m_device, count * size, 0, argument.bufferNumber);
    } else {
      plane.SetupAsRawUav(m_device, argument.bufferNumber, {size, count, 0, m_record.sharesBufferNumber});
    }
  }
}

Status KolmNDRangeCommand::Dispatch() {
  KernelRecord kernel{
      .scratchDwordsPerThread = m_record.scratchSize, .userData = m_record.userData, .code = m_record.code};
  // Copies only as many registers as both sides have, so neither array is overrun.
  std::copy_n(m_record.registers.begin(), std::min(m_record.registers.size(), kernel.registers.size()),
              kernel.registers.begin());
  return ShaderManager::Of(m_device).DispatchKernel(m_device, kernel, Arguments().localBytes, m_kernel.m_state,
                                                    m_geometry.grid);
}

cl::Error KolmKernel::EnqueueNDRange(KolmCommandQueue& queue, const NDRange& range, const cl::Events& events,
                                     cl::CommandType type) {
  const auto& required = m_record.requiredGroupSize;
  ZYL_TRY(Require(range.dimensions >= 1 && range.dimensions <= 3, cl::Error::InvalidWorkDimension));
  ZYL_TRY(Require(range.pGlobal, cl::Error::InvalidGlobalWorkSize));
  // A kernel with a required group size needs the caller to state it, even where the size chosen
  // by ResolveGeometry would match.
  ZYL_TRY(Require(range.pLocal || !required, cl::Error::InvalidWorkGroupSize));
  ZYL_TRY(CheckWaitList(queue, events));
  Geometry geometry;
  ZYL_TRY(ResolveGeometry(range, geometry));
  // Compares all three dimensions, so in the unused ones the required size must equal the initial
  // values of KernelGrid.
  ZYL_TRY(Require(!required || geometry.grid.threads == *required, cl::Error::InvalidWorkGroupSize));
  for (const KernelArguments::Binding& binding : m_arguments.bindings)
    ZYL_TRY(Require(!std::holds_alternative<KernelArguments::Unset>(binding), cl::Error::InvalidKernelArgs));
  ZYL_TRY(Require(!m_record.code.empty(), cl::Error::InvalidOperation));

  Ref<KolmNDRangeCommand> command = Ref<KolmNDRangeCommand>(MakeRecycled<KolmNDRangeCommand>(*this, geometry));
  // Only a queue that runs the command later needs the copy. If there is no memory for it, the
  // command is dropped here, and Enqueue turns the empty reference into OutOfHostMemory.
  if (command && !command->TakeSnapshot(!queue.RunsOnSubmit())) command = {};
  return queue.Enqueue(std::move(command), type, events);
}

}  // namespace zyl
