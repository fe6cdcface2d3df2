// An engine that keeps a digest of the command words that reach it, to show at once whether a writer made faster
// still writes what it did.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "sim/gpu/gpu.h"

namespace zyl::test {

// Runs or skips the work on the engine that it stands before (a GPU of its own unless told otherwise), and keeps a
// digest (FNV-1a) of every command word on the way.
//
// The driver decides which allocation an address points into and where in it, but not where the allocation lies:
// that also depends on what the host and the driver's other threads allocated first. So a word that is the low half
// of an address in an allocation of the submission counts as the allocation's place among those that the words named
// before, its size and the offset. A test's allocations lie in one 4 GiB, so the high halves stay as they are.
struct CommandWordDigest : sim::Engine {
  explicit CommandWordDigest(std::shared_ptr<sim::Engine> pInner = std::make_shared<sim::Gpu>())
      : pEngine(std::move(pInner)) {}

  void Execute(const sim::Submission& submission) override {
    Add(submission);
    pEngine->Execute(submission);
  }
  void Skip(const sim::Submission& submission) override {
    Add(submission);
    pEngine->Skip(submission);
  }
  void OnContextDestroyed(sim::ContextHandle context) override { pEngine->OnContextDestroyed(context); }

  void Add(const sim::Submission& submission) {
    const sim::GpuAddress high = submission.BufferAddress() & ~sim::GpuAddress{UINT32_MAX};
    for (const uint32_t word : submission.Words()) {
      const sim::GpuAddress address = high | word;
      const sim::Allocation* pAllocation = submission.Holding(address);
      if (!pAllocation) {
        Mix(word);
        continue;
      }
      const auto place = m_places.try_emplace(pAllocation->Handle(), static_cast<uint32_t>(m_places.size())).first;
      Mix(kPlaceMark | place->second);
      Mix(static_cast<uint32_t>(pAllocation->Size()));
      Mix(static_cast<uint32_t>(address - pAllocation->Address()));
    }
  }

  std::shared_ptr<sim::Engine> pEngine;
  uint64_t digest = 0xCBF29CE484222325;

 private:
  static constexpr uint32_t kPlaceMark = 0xADD00000;

  void Mix(uint32_t word) { digest = (digest ^ word) * 0x100000001B3; }

  std::map<sim::AllocationHandle, uint32_t> m_places;
};

}  // namespace zyl::test
