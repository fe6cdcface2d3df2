// An engine that keeps a digest of the command words that reach it, to show at once whether a writer made faster
// still writes what it did.
#pragma once

#include <cstdint>

#include "sim/gpu/gpu.h"

namespace zyl::test {

// Runs or skips the work on a GPU of its own, and keeps a digest (FNV-1a) of every command word on the way.
struct CommandWordDigest : sim::Engine {
  void Execute(const sim::Submission& submission) override {
    Add(submission);
    gpu.Execute(submission);
  }
  void Skip(const sim::Submission& submission) override {
    Add(submission);
    gpu.Skip(submission);
  }
  void OnContextDestroyed(sim::ContextHandle context) override { gpu.OnContextDestroyed(context); }
  void Add(const sim::Submission& submission) {
    for (uint32_t word : submission.Words()) digest = (digest ^ word) * 0x100000001B3;
  }

  sim::Gpu gpu;
  uint64_t digest = 0xCBF29CE484222325;
};

}  // namespace zyl::test
