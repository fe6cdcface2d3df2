// An engine that keeps a digest of the command words that reach it, to show at once whether a writer made faster
// still writes what it did.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/gpu/gpu.h"

namespace zyl::test {

// Runs or skips the work on the engine that it stands before (a GPU of its own unless told otherwise), and keeps a
// digest (FNV-1a) of every command word on the way.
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
    for (uint32_t word : submission.Words()) digest = (digest ^ word) * 0x100000001B3;
  }

  std::shared_ptr<sim::Engine> pEngine;
  uint64_t digest = 0xCBF29CE484222325;
};

}  // namespace zyl::test
