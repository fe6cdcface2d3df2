// The timing and tracing of one device.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/performance.h"
#include "diagnostics/shader_timer.h"
#include "diagnostics/software_counter.h"
#include "diagnostics/thread_trace.h"

namespace zyl {

class DevicePerformance final : public Performance {
 public:
  static constexpr size_t kMaxHostTimestamps = 1024;

  struct HostTimestamp {
    uint32_t frame;
    uint32_t flushCount;
    uint32_t kind;
    uint64_t counter;
  };

  void Setup(Device& device) override;
  Status StartShaderTimer(Device& device) override;
  void ReleaseResources(Device& device) override;

  void BeginFrame(Device& device) override;
  void EndFrame(Device& device) override;
  void BeginFilter(Device& device, FilterId filter) override;
  void EndFilter(Device& device, FilterId filter) override;
  void BeginShader(Device& device, bool computeKernel) override;
  void EndShader(Device& device) override;
  void SubmitOnDraw(Device& device) override;

  bool InsertTraceEvent(Device& device, TraceEventType type, uint32_t code) override;
  bool IsThreadTracingEnabled() const override { return m_traceMode == TraceMode::PerBlt; }

  void RecordHostTimestamp(uint32_t kind) override;
  // Those of the current frame.
  std::vector<HostTimestamp> GetHostTimestamps() const;
  void IncrementSoftwareCounter(Device& device, uint32_t index) override;

  double GetLastShaderTime() const override;
  ShaderTimer* GetShaderTimer() const override { return m_pTimer.get(); }
  ThreadTrace* GetThreadTrace() const override { return m_pTrace.get(); }

 private:
  enum class TraceMode : uint32_t { Off = 0, PerBlt = 1, PerFilter = 2 };

  Status SetupTrace(Device& device, TraceMode mode);
  bool IsInTraceWindow(const Device& device) const;
  void StartTrace(Device& device);
  void AcquireAndSerializeCacData(Device& device);

  bool m_setUp = false;
  std::unique_ptr<ShaderTimer> m_pTimer;

  TraceMode m_traceMode = TraceMode::Off;
  std::unique_ptr<ThreadTrace> m_pTrace;
  std::vector<SurfacePtr> m_traceBuffers;
  bool m_powerCountersStarted = false;

  // Every flush on every thread notes its timestamp under it, with a few stores: taking it costs one atomic exchange
  // when nobody holds it, where a standard mutex costs several times the stores.
  class Lock {
   public:
    void lock() {
      if (m_held.exchange(1, std::memory_order_acquire) != 0) [[unlikely]]
        WaitFor();
    }
    void unlock() {
      m_held.store(0, std::memory_order_release);
      m_held.notify_one();
    }

   private:
    [[gnu::noinline]] void WaitFor() {
      do m_held.wait(1, std::memory_order_relaxed);
      while (m_held.exchange(1, std::memory_order_acquire) != 0);
    }

    std::atomic<uint32_t> m_held = 0;
  };

  // Decoders flush and count on threads of their own.
  mutable Lock m_mutex;
  uint32_t m_frame = 0;
  std::array<HostTimestamp, kMaxHostTimestamps> m_hostTimestamps{};
  size_t m_hostTimestampCount = 0;
  std::map<uint32_t, SoftwareCounter> m_counters;
};

}  // namespace zyl
