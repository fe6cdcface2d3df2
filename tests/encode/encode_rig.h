// A device on a chip with a video-core encode engine, whose submissions a recording engine keeps.
#pragma once

#include <mutex>
#include <vector>

#include "core/surface/surface_srv.h"
#include "encode/fakes.h"
#include "encode/framework/task_scheduler.h"
#include "sim/kernel/engine.h"
#include "support/device_fixture.h"

namespace zyl::test {

// Keeps the words of every submission it runs.
class RecordingEncodeEngine : public sim::Engine {
 public:
  void Execute(const sim::Submission& submission) override {
    const std::scoped_lock lock(mutex);
    submissions.emplace_back(submission.Words().begin(), submission.Words().end());
  }
  std::vector<std::vector<uint32_t>> Submissions() {
    const std::scoped_lock lock(mutex);
    return submissions;
  }

  std::mutex mutex;
  std::vector<std::vector<uint32_t>> submissions;
};

class EncodeRig : public DeviceTest {
 protected:
  explicit EncodeRig(sim::HostKind host = sim::HostKind::D3d11) {
    options.chip = {142, 1};
    options.host = host;
  }
  ~EncodeRig() override { buffers.clear(); }

  // Builds the device with the recording engine attached, and the resource's three buffers.
  void Start() {
    kernel().GetScheduler().Attach(sim::EngineClass::Encode, engine);
    for (uint32_t i = 0; i < 3; ++i) buffers.push_back(MakeBuffer(4096));
    state.buffers = {buffers[0].get(), buffers[1].get(), buffers[2].get()};
  }
  SurfacePtr MakeBuffer(uint32_t width, uint32_t height = 1, SurfaceFormatId format = SurfaceFormatId::X8) {
    return MakeSurface(device(), width, height, format,
                       {.pool = MemoryPool::Visible, .flags = surface_flag::kUsePool | surface_flag::kLockable});
  }

  const std::shared_ptr<RecordingEncodeEngine> engine = std::make_shared<RecordingEncodeEngine>();
  FakeEngineState state;
  FakeResource<FakeH264Packer> resource{state};
  std::vector<SurfacePtr> buffers;
};

// A new task of the pool through the stage, as an encoder pushes it. A task that the stage did not keep goes back.
inline Status PushThrough(Device& device, SarnTaskPool& pool, SarnPipelineNode& stage,
                          SarnEncodeMode mode = SarnEncodeMode::Picture) {
  SarnTaskPtr pTask = pool.GetTask(device, mode);
  const Status status = stage.PushTask(device, pTask);
  if (pTask) pool.ReturnToPool(std::move(pTask), device);
  return status;
}

// Lets the engine finish tasks 1 to `lastTask` with one piece each, takes every output, and answers the task id of
// each piece handed out so far.
inline std::vector<uint32_t> DrainOutputs(Device& device, SarnTaskScheduler& scheduler, FakeEngineState& state,
                                          uint32_t lastTask) {
  for (uint32_t id = 1; id <= lastTask; ++id) state.piecesLeft.try_emplace(id, 1);
  SarnOutputRecord record{};
  while (scheduler.GetNextOutput(device, record) == Status::Ok) {
  }
  return state.outputs;
}

}  // namespace zyl::test
