// A device on a chip with a video-core encode engine, whose submissions a recording engine keeps.
#pragma once

#include <mutex>
#include <vector>

#include "core/surface/surface_srv.h"
#include "encode/fakes.h"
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

}  // namespace zyl::test
