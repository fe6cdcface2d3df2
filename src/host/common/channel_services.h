// What the private channels of both hosts do alike.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/device_parts.h"
#include "zyl/result.h"

namespace zyl {

// The built-in shader tests, behind a channel.
class ShaderTestRunner {
 public:
  // After a failure nothing is held.
  HResult Create(Device& device);
  void Destroy() { m_pTest.reset(); }
  bool IsHeld() const { return m_pTest != nullptr; }

  // Stops at the first run that fails. When the settings ask for timings, appends the last one to the results file.
  HResult Run(Device& device, uint32_t testId, std::span<Surface* const> surfaces, const void* pParameter,
              uint32_t repeatCount = 1);

 private:
  std::unique_ptr<SelfTest> m_pTest;
};

// Holds the kernel driver's queued events back for a scope, so that no setting changes in the middle of GPU work.
class VideoProcessNotice {
 public:
  explicit VideoProcessNotice(Device& device);
  VideoProcessNotice(const VideoProcessNotice&) = delete;
  VideoProcessNotice& operator=(const VideoProcessNotice&) = delete;
  ~VideoProcessNotice();

 private:
  Device& m_device;
};

// Brackets a blit for the feature manager, whose modes do not change meanwhile. The device's queued events run first.
class BltNotice {
 public:
  explicit BltNotice(Device& device);
  BltNotice(const BltNotice&) = delete;
  BltNotice& operator=(const BltNotice&) = delete;
  ~BltNotice();

 private:
  Device& m_device;
};

}  // namespace zyl
