// A device on a chip with the older encode engine, whose submissions a recording engine keeps.
#pragma once

#include <mutex>
#include <vector>

#include "core/surface/surface_srv.h"
#include "sim/kernel/engine.h"
#include "support/device_fixture.h"

namespace zyl::test {

// Keeps the words of every submission it runs, with the addresses of the allocations announced for it.
class RecordingLanthEngine : public sim::Engine {
 public:
  struct Recorded {
    std::vector<uint32_t> words;
    uint32_t sessionId = 0;
  };
  void Execute(const sim::Submission& submission) override {
    const std::scoped_lock lock(mutex);
    submissions.push_back({{submission.Words().begin(), submission.Words().end()}, submission.SessionId()});
  }
  std::vector<Recorded> Submissions() {
    const std::scoped_lock lock(mutex);
    return submissions;
  }

  std::mutex mutex;
  std::vector<Recorded> submissions;
};

class LegacyRig : public DeviceTest {
 protected:
  LegacyRig() { options.chip = {110, 20}; }

  void AttachRecorder() { kernel().GetScheduler().Attach(sim::EngineClass::Encode, recorder); }
  SurfacePtr MakeBuffer(uint32_t bytes) {
    return MakeSurface(device(), 256, (bytes + 255) / 256, SurfaceFormatId::X8,
                       {.pool = MemoryPool::Visible, .flags = surface_flag::kUsePool | surface_flag::kLockable});
  }
  SurfacePtr MakeNv12(uint32_t width, uint32_t height) {
    return MakeSurface(device(), width, height, SurfaceFormatId::Nv12,
                       {.pool = MemoryPool::Visible, .flags = surface_flag::kUsePool | surface_flag::kLockable});
  }

  const std::shared_ptr<RecordingLanthEngine> recorder = std::make_shared<RecordingLanthEngine>();
};

// The packages of an indirect buffer: {size, id, payload}.
struct Package {
  uint32_t id = 0;
  std::vector<uint32_t> payload;
};

inline std::vector<Package> PackagesOf(const std::vector<uint32_t>& words) {
  std::vector<Package> packages;
  for (size_t at = 0; at + 2 <= words.size();) {
    const uint32_t size = words[at];
    if (size < 8 || size % 4 != 0 || at + size / 4 > words.size()) break;
    packages.push_back({words[at + 1], {words.begin() + at + 2, words.begin() + at + size / 4}});
    at += size / 4;
  }
  return packages;
}

inline std::vector<uint32_t> IdsOf(const std::vector<Package>& packages) {
  std::vector<uint32_t> ids;
  for (const Package& package : packages) ids.push_back(package.id);
  return ids;
}

}  // namespace zyl::test
