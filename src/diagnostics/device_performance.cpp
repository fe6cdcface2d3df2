/*
 * Runs a device's optional measurements: GPU time per shader, thread traces of chosen frames,
 * power readings, host timestamps and software counters. BeginFrame sets up the timer and the
 * trace when thread tracing is on, and the frame number then decides whether a trace may run. In
 * PerBlt mode one trace runs from BeginFrame until the window ends, while in PerFilter mode
 * BeginFilter and EndFilter resume and pause it. The mutex guards the timestamps, the counters and
 * the step of the frame number, because other threads record as well.
 */
#include "diagnostics/device_performance.h"

#include <cinttypes>
#include <utility>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/power/voltrane_interface.h"
#include "core/surface/surface_srv.h"
#include "platform/clock.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/utility.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr Size kTraceBufferSize = {256, 4096};

// The values of the setting SoftwareCounters.
constexpr uint32_t kCountersToFile = 2;

platform::File OpenCounterFile(const Device& device, uint32_t index) {
  // Serial number 7 and index 3 give SoftwareCounter_7_3.csv, so devices with different serial
  // numbers keep separate files.
  const std::string name = FormatTextUnbounded("SoftwareCounter_%u_%u.csv", device.GetSerialNumber(), index);
  return Utility::OpenFile(Utility::GetLogPath() + name, Utility::kFileWrite);
}

}  // namespace

// Timing and tracing are aids: the video runs without them when their memory cannot be had.
void DevicePerformance::Setup(Device& device) {
  // The flag is set before anything is built, so a setup that fails is not tried again on the next
  // frame.
  if (std::exchange(m_setUp, true)) return;
  if (device.GetRegistry().IsOn(Setting::EnablePerformanceTesting)) static_cast<void>(StartShaderTimer(device));
  const TraceMode mode{device.GetRegistry().GetOr(Setting::EnableThreadTracing, 0)};
  if (mode != TraceMode::PerBlt && mode != TraceMode::PerFilter) return;
  // The mode leaves Off only once the trace and its buffers exist, which is why code that has
  // tested the mode uses m_pTrace without a null test.
  if (ZYL_CHECK(SetupTrace(device, mode) == Status::Ok)) m_traceMode = mode;
}

Status DevicePerformance::StartShaderTimer(Device& device) {
  if (m_pTimer) return Status::Ok;
  auto pTimer = Make<ShaderTimer>();
  if (!pTimer) return Status::OutOfMemory;
  ZYL_TRY(pTimer->Create(device));
  m_pTimer = std::move(pTimer);
  return Status::Ok;
}

Status DevicePerformance::SetupTrace(Device& device, TraceMode mode) {
  // PerFilter makes captureMode 1, because ThreadTrace refuses to pause or resume when it is 0.
  // PerBlt never pauses and leaves it 0.
  const ThreadTraceParameters parameters{.computeUnit = device.GetRegistry().GetOr(Setting::ThreadTracingTargetCu, 0),
                                         .shaderArray = device.GetRegistry().GetOr(Setting::ThreadTracingTargetSh, 0),
                                         .captureMode = mode == TraceMode::PerFilter};
  std::unique_ptr<ThreadTrace> trace = device.GetFactory().CreateThreadTrace();
  if (!trace || !ThreadTrace::ValidateParameters(device, parameters)) return Status::Fail;
  trace->SetParameters(parameters);
  ZYL_TRY(trace->CreateStatusSurface(device));

  // The buffers gather in a local vector, so a failure at a later engine leaves the members as
  // they were.
  std::vector<SurfacePtr> buffers(ThreadTrace::GetShaderEngineCount(device));
  for (SurfacePtr& buffer : buffers) {
    buffer = MakeSurface(device, kTraceBufferSize.width, kTraceBufferSize.height, SurfaceFormatId::X8,
                         {.pool = MemoryPool::Cached});
    if (!buffer) return Status::Fail;
  }
  m_traceBuffers = std::move(buffers);
  m_pTrace = std::move(trace);
  return Status::Ok;
}

void DevicePerformance::ReleaseResources(Device& device) {
  // Stop records commands into the graphics command buffer, so it has to come before the flush
  // that submits them.
  if (m_pTrace) static_cast<void>(m_pTrace->Stop(device));
  // Work that has not been submitted still names the ring and the trace's buffers.
  if (m_pTimer || m_pTrace) device.GetGraphicsCmdBuf().Flush();
  m_traceMode = TraceMode::Off;
  m_pTrace.reset();
  m_traceBuffers.clear();
  m_pTimer.reset();
}

bool DevicePerformance::IsInTraceWindow(const Device& device) const {
  const uint32_t first = device.GetRegistry().GetOr(Setting::ThreadTracingFrameStart, 0);
  // With a start of 10 and a count of 3, frames 10, 11 and 12 are inside. The first test also
  // keeps the unsigned subtraction from wrapping on earlier frames.
  return m_frame >= first && m_frame - first < device.GetRegistry().GetOr(Setting::ThreadTracingFrameCount, 1);
}

void DevicePerformance::StartTrace(Device& device) {
  std::vector<Plane*> planes;
  planes.reserve(m_traceBuffers.size());
  for (const SurfacePtr& buffer : m_traceBuffers) planes.push_back(buffer->GetPlane());
  // The size passed is 256 * 4096 = 1048576, and Start refuses a plane smaller than that.
  ZYL_CHECK(m_pTrace->Start(device, planes, Low32(kTraceBufferSize.Area())) == Status::Ok);
}

void DevicePerformance::BeginFrame(Device& device) {
  if (device.GetRegistry().IsOn(Setting::EnableThreadTracing)) Setup(device);
  {
    std::scoped_lock lock(m_mutex);
    // Resetting the count is enough to drop the last frame's entries, since readers copy only that
    // many.
    m_hostTimestampCount = 0;
  }
  // In a window of several frames the first one starts the trace; the later ones find it no longer
  // idle and leave it running.
  if (m_traceMode == TraceMode::PerBlt && IsInTraceWindow(device) && m_pTrace->GetState() == ThreadTrace::State::Idle)
    StartTrace(device);
}

void DevicePerformance::EndFrame(Device& device) {
  // The reading is taken before the frame number moves on, so it is printed under the frame that
  // is ending.
  if (m_pTrace && IsInTraceWindow(device)) AcquireAndSerializeCacData(device);
  {
    std::scoped_lock lock(m_mutex);
    ++m_frame;
  }
  // This test already uses the next frame's number: with a window of frame 10 alone, the trace
  // stops at the end of frame 10. On an idle trace Stop merely fails, which is ignored.
  if (m_pTrace && !IsInTraceWindow(device)) static_cast<void>(m_pTrace->Stop(device));
}

void DevicePerformance::AcquireAndSerializeCacData(Device& device) {
  VoltraneInterface& power = device.GetAdapter().GetPowerInterface();
  // The start request is repeated on later calls until it succeeds once; from then on the counters
  // are only read.
  if (!m_powerCountersStarted)
    m_powerCountersStarted = power.CacRequest(device, CacRequestKind::Start, nullptr) == Status::Ok;
  CacResult reading;
  if (!m_powerCountersStarted || power.CacRequest(device, CacRequestKind::Read, &reading) != Status::Ok) return;
  AFSDebugPrint("Frame %u: power %u, GPU %u, decode %u; clocks %u, decode %u, video %u; from %" PRIu64 " to %" PRIu64
                "\n",
                m_frame, reading.totalPower, reading.gpuPower, reading.decodePower, reading.engineClock,
                reading.decodeClock, reading.videoClock, reading.startTimestamp, reading.endTimestamp);
}

void DevicePerformance::BeginFilter(Device& device, FilterId filter) {
  if (!ZYL_CHECK(filter < FilterId::Count) || m_traceMode != TraceMode::PerFilter || !IsInTraceWindow(device)) return;
  // The window's first filter starts the trace, and later ones resume it after EndFilter's pause,
  // so work between filters stays out.
  if (m_pTrace->GetState() == ThreadTrace::State::Idle)
    StartTrace(device);
  else
    static_cast<void>(m_pTrace->Resume(device));
  InsertTraceEvent(device, TraceEventType::FilterBegin, ToUnderlying(filter));
}

void DevicePerformance::EndFilter(Device& device, FilterId filter) {
  if (m_traceMode != TraceMode::PerFilter) return;
  // The end marker is written before the pause, while the trace still runs. When the trace is
  // idle, both calls fail without effect.
  InsertTraceEvent(device, TraceEventType::FilterEnd, ToUnderlying(filter));
  static_cast<void>(m_pTrace->Pause(device));
}

bool DevicePerformance::InsertTraceEvent(Device& device, TraceEventType type, uint32_t code) {
  if (!ZYL_CHECK(type < TraceEventType::Count) || !m_pTrace || m_pTrace->GetState() == ThreadTrace::State::Idle)
    return false;
  // The type takes the top four bits and the code the 28 below: type 2 with code 5 gives
  // 0x20000005.
  m_pTrace->InsertMarker(device, Field(code, 0, 28) | Field(ToUnderlying(type), 28, 4));
  return true;
}

void DevicePerformance::BeginShader(Device& device, bool) {
  if (m_pTimer) m_pTimer->Begin(device);
}

void DevicePerformance::EndShader(Device& device) {
  if (m_pTimer) m_pTimer->End(device);
}

void DevicePerformance::SubmitOnDraw(Device& device) {
  constexpr uint32_t kLongestWaitMs = 1000;
  if (!device.GetRegistry().IsOn(Setting::SubmitOnDraw)) return;
  device.GetGraphicsCmdBuf().Flush();
  // Both numbers are zero before the first Begin. GetLast would then step back to a slot that no
  // draw has used, and the loop below would wait its full length.
  if (!m_pTimer || m_pTimer->GetNext().slot + m_pTimer->GetNext().generation == 0) return;
  const uint32_t slot = m_pTimer->GetLast().slot;
  for (uint32_t waited = 0; waited < kLongestWaitMs && m_pTimer->GetPair(slot).end == ShaderTimer::kUnwritten; ++waited)
    platform::Sleep(1);
}

double DevicePerformance::GetLastShaderTime() const {
  if (!m_pTimer) return 0;
  const ShaderTimer::Pair pair = m_pTimer->GetPair(m_pTimer->GetLast().slot);
  // Before the first draw the last slot is 4095, which still holds the unwritten mark from Create,
  // so the answer is 0.
  return pair.end == ShaderTimer::kUnwritten ? 0 : ShaderTimer::ConvertTicks(pair.end - pair.start);
}

void DevicePerformance::RecordHostTimestamp(uint32_t kind) {
  std::scoped_lock lock(m_mutex);
  // Once 1024 entries are held, further ones in the same frame are dropped.
  if (m_hostTimestampCount < kMaxHostTimestamps)
    m_hostTimestamps[m_hostTimestampCount++] = {m_frame, m_flushCount, kind, platform::PerformanceCounter()};
}

std::vector<DevicePerformance::HostTimestamp> DevicePerformance::GetHostTimestamps() const {
  std::scoped_lock lock(m_mutex);
  return {m_hostTimestamps.begin(), m_hostTimestamps.begin() + m_hostTimestampCount};
}

void DevicePerformance::IncrementSoftwareCounter(Device& device, uint32_t index) {
  const uint32_t mode = device.GetRegistry().GetOr(Setting::SoftwareCounters, 0);
  if (mode == 0) return;
  std::scoped_lock lock(m_mutex);
  // The key is looked up first because emplace's arguments are evaluated even when the key exists,
  // which would open the file again on every count.
  if (!m_counters.contains(index))
    m_counters.emplace(index, mode == kCountersToFile ? OpenCounterFile(device, index) : nullptr);
  m_counters.at(index).Increment();
}

}  // namespace zyl
