/*
 * Tests the telemetry parser by direct calls on hand-made records, and shader timing and thread
 * tracing on simulated chips. The device tests record work into the graphics command buffer
 * through the device's Performance object or a trace of their own, then read timer pairs or trace
 * states on the CPU. Timings appear once the buffer is flushed, while trace states change as frame
 * and filter scopes open and close. Settings go into the options before a test first calls
 * device().
 */
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/performance.h"
#include "core/surface/surface_srv.h"
#include "diagnostics/shader_timer.h"
#include "diagnostics/thread_trace.h"
#include "support/device_fixture.h"
#include "zyl/log_device.h"
#include "zyl/telemetry_parser.h"

extern "C" zyl::TelemetryParser Zyltelemetry_parser;

namespace zyl::test {
namespace {

TEST(TelemetryParser, GivesTheTextOfAWholeTextRecordThatFits) {
  const uint32_t text = TelemetryRecord::Header(3, 0);
  const struct {
    uint32_t header, payloadSize, recordSize, room;
    // Null marks a record that must be refused. The head takes 8 bytes, so "ping" needs a record
    // of 12 and, with its terminator, room for 5; a payload of 5 would need 13. With ~0u, 8 + size
    // wraps to 7 in 32 bits, which a plain sum check would let through.
    const char* expected;
  } cases[] = {
      {text, 4, 12, 5, "ping"},           {text, 0, 8, 1, ""},
      {text, 4, 12, 4, nullptr},          {text, 5, 12, 16, nullptr},
      {text, ~0u, 12, 16, nullptr},       {text, 0, 7, 16, nullptr},
      {text | 0x100, 4, 12, 16, nullptr}, {TelemetryRecord::Header(1, 0x123), 4, 12, 16, nullptr},
  };
  for (const auto& c : cases) {
    const struct {
      TelemetryRecord head;
      char payload[4];
    } record = {{c.header, c.payloadSize}, {'p', 'i', 'n', 'g'}};
    std::vector<char> output(c.room, '?');
    const auto result = Zyltelemetry_parser(&record, c.recordSize, output.data(), c.room);
    EXPECT_EQ(result, c.expected ? TelemetryParseResult::Ok : TelemetryParseResult::Refused) << &c - cases;
    if (c.expected) {
      EXPECT_STREQ(output.data(), c.expected);
    }
  }
}

class Diagnostics : public EveryChipTest {
 protected:
  // Records one timing and does not flush, so two calls fill slots 0 and 1 and the test chooses
  // when the GPU runs them.
  void TimeOneShader() {
    device().GetPerformance().Setup(device());
    CmdSession session(device().GetGraphicsCmdBuf(), 200);
    device().GetPerformance().BeginShader(device(), false);
    device().GetPerformance().EndShader(device());
    session.End();
  }
};
INSTANTIATE_CHIPS(Diagnostics, OnePerGeneration());

TEST_P(Diagnostics, ATimingIsUnwrittenUntilTheGpuHasRunIt) {
  TimeOneShader();
  TimeOneShader();
  const ShaderTimer& timer = *device().GetPerformance().GetShaderTimer();
  ASSERT_EQ(timer.GetLast().slot, 1u);
  EXPECT_EQ(timer.GetPair(1).end, ShaderTimer::kUnwritten);

  device().GetGraphicsCmdBuf().Flush();
  EXPECT_LE(timer.GetPair(0).end, timer.GetPair(1).start);
  EXPECT_LE(timer.GetPair(1).start, timer.GetPair(1).end);
  EXPECT_NE(timer.GetPair(1).end, ShaderTimer::kUnwritten);
  EXPECT_EQ(timer.GetPair(2).start, ShaderTimer::kUnwritten);
}

// The simulated GPU judges the packets.
TEST_P(Diagnostics, FiltersAreTracedOnlyInTheFrameWindow) {
  options.settings = {{Setting::EnableThreadTracing, 2}, {Setting::ThreadTracingFrameStart, 1}};
  using enum ThreadTrace::State;
  Performance& performance = device().GetPerformance();
  // The window starts at frame 1, so the frames before and after it stay idle. Inside it the trace
  // runs within a filter and is paused between two.
  for (bool traced : {false, true, false}) {
    const FrameScope frame(device());
    for (FilterId id : {FilterId::Denoise, FilterId::Scaling}) {
      {
        const FilterScope filter(device(), id);
        EXPECT_EQ(performance.GetThreadTrace()->GetState(), traced ? Running : Idle);
      }
      EXPECT_EQ(performance.GetThreadTrace()->GetState(), traced ? Paused : Idle);
    }
  }
  device().GetGraphicsCmdBuf().Flush();
}

// A trace is set up only for a compute unit below 16: with another the filters run untraced.
TEST_P(Diagnostics, NoTraceIsSetUpForACoreThatDoesNotExist) {
  options.settings = {{Setting::EnableThreadTracing, 2}, {Setting::ThreadTracingTargetCu, 16}};
  ExpectAssertion("DevicePerformance::Setup");
  const FrameScope frame(device());
  const FilterScope filter(device(), FilterId::Denoise);
  EXPECT_EQ(device().GetPerformance().GetThreadTrace(), nullptr);
}

TEST_P(Diagnostics, ATraceStartsOnlyWithRoomForEveryEngine) {
  const std::unique_ptr<ThreadTrace> trace = device().GetFactory().CreateThreadTrace();
  ASSERT_EQ(trace->CreateStatusSurface(device()), Status::Ok);
  // The buffer holds 256 x 4 = 1,024 bytes: that size per engine just fits and 2,048 is refused,
  // as is a list one plane short. The engines can share a plane because the simulated GPU writes
  // no trace.
  const SurfacePtr buffer = MakeSurface(device(), 256, 4, SurfaceFormatId::X8);
  std::vector<Plane*> planes(ThreadTrace::GetShaderEngineCount(device()), buffer->GetPlane());

  EXPECT_EQ(trace->Start(device(), planes, 2048), Status::Fail);
  EXPECT_EQ(trace->Start(device(), std::span(planes).subspan(1), 1024), Status::Fail);
  EXPECT_EQ(trace->SelectCounter(300, 0), GetParam().family == 110);
  ASSERT_EQ(trace->Start(device(), planes, 1024), Status::Ok);
  EXPECT_EQ(trace->Pause(device()), Status::Fail) << "a trace of everything cannot pause";
  EXPECT_EQ(trace->Stop(device()), Status::Ok);
  EXPECT_EQ(trace->Stop(device()), Status::Fail);
  EXPECT_EQ(trace->GetWrittenSize(device(), 0), 0u) << "the simulated GPU traces nothing";
}

}  // namespace
}  // namespace zyl::test
