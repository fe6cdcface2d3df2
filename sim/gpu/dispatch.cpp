/*
 * Runs one compute dispatch: checks its size, binds the user data and hands the worker pool one
 * task per thread group. Kernels and compute shaders share this path and differ in how buffer
 * numbers map to slots and in which listener is told. A Stage holds the bindings; it must be
 * prepared before the listener copies constants out of it and before groups run with them.
 */
#include <algorithm>
#include <numeric>

#include "shaders/kernels/kernel_arguments.h"
#include "shaders/kernels/kernel_code.h"
#include "sim/gpu/fault.h"
#include "sim/gpu/launches.h"
#include "sim/gpu/stage.h"

namespace zyl::sim::gpu {
namespace {

using namespace programs;

constexpr uint32_t kMaxGroupThreads = 1024;
// A thread count that reaches this limit is refused, so an accepted number of groups fits the int
// that the task index is cast to.
constexpr uint64_t kMaxThreads = uint64_t{1} << 31;

// Stops growing at the limit, so that no product overflows.
uint64_t Volume(Uint3 size) { return Min(Min(uint64_t{size.x} * size.y, kMaxThreads) * size.z, kMaxThreads); }

GroupRoutine PrepareShader(const Code& code, Stage& stage) {
  const ShaderDescriptor record = code.Record();
  stage.BindUserData(reg::kComputeUserData, record.csUserData, record.uavSlotMap);
  return stage.Prepare<GroupRoutine>(Numbering::Shader, code.header.number);
}

// A kernel's buffer numbers are the slots themselves.
GroupRoutine PrepareKernel(const Code& code, Stage& stage) {
  std::array<uint8_t, kSlots> slots;
  std::iota(slots.begin(), slots.end(), 0);
  stage.BindUserData(reg::kComputeUserData, kKernelUserData, slots);
  return stage.Prepare<GroupRoutine>(Numbering::Kernel, code.header.number);
}

// The bytes of a constant buffer as the launch binds it; none where it binds none.
std::vector<std::byte> BoundBytes(const Stage& stage, uint32_t index) {
  std::vector<std::byte> bytes;
  if (const std::optional<Buffer>& buffer = stage.bindings().constants[index]) {
    bytes.resize(static_cast<size_t>(buffer->Count<std::byte>()));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = buffer->LoadAt<std::byte>(static_cast<int64_t>(i));
  }
  return bytes;
}

KernelLaunch LaunchOf(const Code& code, const Stage& stage, Uint3 groups, Uint3 groupSize) {
  return {.kernel = code.header.number,
          .arguments = BoundBytes(stage, kArgumentConstBuffer),
          .groups = groups,
          .groupSize = groupSize};
}

ShaderLaunch ShaderLaunchOf(const Code& code, const Stage& stage, Uint3 groups, Uint3 groupSize) {
  ShaderLaunch launch{.shader = code.header.number,
                      .grid = BoundBytes(stage, 0),
                      .arguments = BoundBytes(stage, 1),
                      .groups = groups,
                      .groupSize = groupSize};
  const auto& buffers = stage.bindings().buffers;
  // Slots after the last bound one are left out, while gaps before it stay as zeros: with slots 0
  // and 2 bound the list has three entries, the middle one 0. With none bound, last.base() is
  // begin() and the list stays empty.
  const auto last =
      std::find_if(buffers.rbegin(), buffers.rend(), [](const auto& buffer) { return buffer.has_value(); });
  for (auto buffer = buffers.begin(); buffer != last.base(); ++buffer)
    launch.bufferBytes.push_back(*buffer ? static_cast<uint64_t>((*buffer)->Count<std::byte>()) : 0);
  return launch;
}

}  // namespace

void DispatchGroups(const Job& job, Uint3 groups) {
  const Code code = LoadCode(job, reg::kComputeProgram);
  RunAs(code, [&] {
    const bool isKernel = code.header.stage == CodeStage::Kernel;
    if (!isKernel && code.header.stage != CodeStage::Compute) Fail("the code is for another stage");

    const auto size = job.registers().Run(reg::kComputeGroupSize, 3);
    const Uint3 groupSize{size[0], size[1], size[2]};
    // Each volume is capped at 2^31, so the product stays within 64 bits.
    const uint64_t threads = Volume(groups) * Volume(groupSize);
    if (Volume(groupSize) == 0 || Volume(groupSize) > kMaxGroupThreads || threads >= kMaxThreads) {
      Fail("%u x %u x %u groups of %u x %u x %u threads cannot run", groups.x, groups.y, groups.z, groupSize.x,
           groupSize.y, groupSize.z);
    }

    Stage stage(job, code);
    const Int3 counts = ToInt(groups);
    stage.SetShape(counts, ToInt(groupSize));
    const GroupRoutine routine = isKernel ? PrepareKernel(code, stage) : PrepareShader(code, stage);
    // Told before a group runs, so the copied arguments are those that the kernel starts with.
    if (isKernel && job.kernelListener()) job.kernelListener()(LaunchOf(code, stage, groups, groupSize));
    if (!isKernel && job.shaderListener()) job.shaderListener()(ShaderLaunchOf(code, stage, groups, groupSize));
    job.workers().Run(static_cast<int64_t>(Volume(groups)), static_cast<int64_t>(threads), [&](int64_t task) {
      const int index = static_cast<int>(task);
      Group group(stage.bindings());
      // x runs fastest, then y, then z. With 4 x 3 x 2 groups, task 17 is group {1, 1, 1}: 17 % 4,
      // 4 % 3 and 4 / 3. Groups of 8 x 8 x 1 threads then give it the origin {8, 8, 1}.
      group.id = {index % counts.x, index / counts.x % counts.y, index / counts.x / counts.y};
      group.origin = group.id * ToInt(groupSize);
      routine(group);
    });
  });
}

}  // namespace zyl::sim::gpu
