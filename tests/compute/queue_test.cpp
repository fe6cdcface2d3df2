// When commands run, and what their events tell.

#include <thread>

#include "core/device.h"
#include "core/performance.h"
#include "diagnostics/shader_timer.h"
#include "sim/kernel/kernel.h"
#include "support/compute_client.h"
#include "support/device_fixture.h"
#include "support/kernel_binaries.h"

namespace zyl::test {
namespace {

using cl::Error;
using cl::ExecutionStatus;
using cl::Function;
using testing::ElementsAre;

// Each launch adds one to a sum.
class Queues : public DeviceTest {
 protected:
  // The members are initialized before this body runs, so the kernel and the sum exist here. With
  // value and factor both 1, the sum counts the launches that really ran.
  Queues() {
    const float one = 1;
    client.Must(client.SetArg(pKernel, 0, pSum));
    client.Must(client.SetArg(pKernel, 1, client.CreateBuffer(sizeof one, &one)));
    client.Must(client.SetArg(pKernel, 2, one));
  }

  // Without pAfter the wait list is a count of 0 with a null pointer, otherwise a count of 1 with
  // the address of pAfter. The launch is queued but not flushed.
  KolmEvent* Add(KolmEvent* pAfter = nullptr) {
    KolmEvent* pEvent = nullptr;
    client.Must(client.Launch(pKernel, {1}, {}, {pAfter != nullptr, pAfter ? &pAfter : nullptr, &pEvent}));
    return client.Keep(pEvent);
  }
  float Sum() { return client.Read<float>(pSum, 1)[0]; }

  ExecutionStatus StatusOf(KolmEvent* pEvent) {
    return client.Ask<ExecutionStatus>(Function::GetEventInfo, pEvent, cl::Info::EventCommandExecutionStatus);
  }
  uint64_t TimeOf(KolmEvent* pEvent, cl::Info name) {
    return client.Ask<uint64_t>(Function::GetEventProfilingInfo, pEvent, name);
  }
  Error Wait(KolmEvent* pEvent) {
    return client.Call(Function::WaitForEvents, cl::WaitForEventsCall{.count = 1, .pEvents = &pEvent});
  }
  Error SetStatus(KolmEvent* pEvent, ExecutionStatus status) {
    return client.Call(Function::SetUserEventStatus, cl::SetUserEventStatusCall{.pEvent = pEvent, .status = status});
  }

  // Being static, it exists before pSum's initializer takes its address. The members below rely on
  // their order, as the kernel and the buffer are created through client.
  static constexpr float kZero = 0;
  ComputeClient client{host()};
  KolmKernel* pKernel = client.BuildKernel(MultiplyAddBinary(), "test");
  KolmImage* pSum = client.CreateBuffer(sizeof kZero, &kZero);
};

TEST_F(Queues, AnEventFollowsItsCommandAndCallsBackOnce) {
  KolmEvent* pEvent = Add();
  std::vector<ExecutionStatus> seen;
  // The lambda captures nothing, so that it converts to a plain function pointer, and it reaches
  // seen through the user data.
  const auto note = [](void*, ExecutionStatus status, void* pSeen) {
    static_cast<decltype(seen)*>(pSeen)->push_back(status);
  };
  for (const auto status : {ExecutionStatus::Submitted, ExecutionStatus::Complete})
    client.Must(client.Call(
        Function::SetEventCallback,
        cl::SetEventCallbackCall{.pEvent = pEvent, .status = status, .pCallback = note, .pUserData = &seen}));

  // The mode has to change before the flush; otherwise the work could complete at once and
  // Submitted would not be observed.
  kernel().GetScheduler().SetRunMode(sim::RunMode::HoldBack);
  EXPECT_EQ(StatusOf(pEvent), ExecutionStatus::Queued);
  ASSERT_EQ(client.Flush(), Error::Ok);
  EXPECT_EQ(StatusOf(pEvent), ExecutionStatus::Submitted);
  EXPECT_EQ(TimeOf(pEvent, cl::Info::ProfilingCommandEnd), 0u);

  // Leaving the hold-back mode lets the submitted work finish without another flush by the client.
  // The status is asked for repeatedly, yet seen gets each one once, in order.
  kernel().GetScheduler().SetRunMode(sim::RunMode::AtFlush);
  EXPECT_EQ(StatusOf(pEvent), ExecutionStatus::Complete);
  EXPECT_GT(TimeOf(pEvent, cl::Info::ProfilingCommandStart), 0u);
  EXPECT_GE(TimeOf(pEvent, cl::Info::ProfilingCommandEnd), TimeOf(pEvent, cl::Info::ProfilingCommandStart));
  EXPECT_THAT(seen, ElementsAre(ExecutionStatus::Submitted, ExecutionStatus::Complete));
}

TEST_F(Queues, FinishingBeforeAnyLaunchReturns) { EXPECT_EQ(client.Finish(), Error::Ok); }

TEST_F(Queues, WorkThatTheSimulatorOnlyAcceptsStillCompletes) {
  kernel().GetScheduler().SetRunMode(sim::RunMode::Null);
  EXPECT_EQ(Wait(Add()), Error::Ok);
  // The event completes although the kernel did not run, so the sum keeps its initial 0.
  EXPECT_EQ(Sum(), 0);
}

TEST_F(Queues, QueuesMayWaitForEachOtherInTurn) {
  KolmCommandQueue* queues[] = {client.queue, client.CreateQueue(0), client.CreateQueue(cl::kQueueImmediate)};
  KolmEvent* pLast = nullptr;
  // Each launch waits for the one before it, so queues 0 and 1 depend on each other in both
  // directions. The last event can complete only after all seven launches, whichever queue holds
  // them, and no test code flushes the queues.
  for (const size_t index : {0, 1, 0, 1, 2, 2, 0}) {
    client.queue = queues[index];
    pLast = Add(pLast);
  }
  EXPECT_EQ(Wait(pLast), Error::Ok);
  EXPECT_EQ(Sum(), 7);
}

TEST_F(Queues, AFullQueueRefusesAndAReleasedOneStillRuns) {
  KolmCommandQueue* pOther = std::exchange(client.queue, client.CreateQueue(0));
  KolmEvent* pFirst = Add();
  // The loop starts at 1 because Add has already queued one launch: 1 + 2046 = 2047 fit, and the
  // next is refused.
  for (int i = 1; i < 2047; ++i) ASSERT_EQ(client.Launch(pKernel, {1}), Error::Ok);
  EXPECT_EQ(client.Launch(pKernel, {1}), Error::OutOfHostMemory);

  // The exchange puts the original queue back before the release happens, so client.queue does not
  // name a released queue when Sum reads. The sum of 2047 shows that all the accepted launches
  // ran.
  client.Release(std::exchange(client.queue, pOther));
  EXPECT_EQ(Wait(pFirst), Error::Ok);
  EXPECT_EQ(Sum(), 2047);
}

TEST_F(Queues, AFailedCommandIsTriedAgainButABlockingOneBehindItIsNot) {
  AllowAssertions();
  KolmEvent* pEvent = Add();
  // Neither the old sum nor the new one is -1, so finding it unchanged at the end proves that the
  // read wrote nothing.
  float sum = -1;
  kernel().Failures().FailCallback(0);  // the kernel's code cannot be loaded
  // The read has to get the launch ahead of it to run first. When that fails, the launch stays
  // queued, while the read returns the error and is dropped, so it cannot write to sum later.
  EXPECT_EQ(client.Call(Function::EnqueueReadBuffer,
                        cl::BufferTransferCall{
                            .pQueue = client.queue, .pBuffer = pSum, .blocking = 1, .size = 4, .pHost = &sum}),
            Error::InvalidOperation);
  kernel().Failures().Disarm();
  EXPECT_EQ(StatusOf(pEvent), ExecutionStatus::Queued);

  // With the failure disarmed, this read also gets the queued launch to run, which brings the sum
  // to 1.
  EXPECT_EQ(Sum(), 1);
  EXPECT_EQ(sum, -1);
}

TEST_F(Queues, AUserEventHoldsACommandUntilAnotherThreadCompletesIt) {
  KolmEvent* pGate = client.Create(Function::CreateUserEvent, cl::CreateUserEventCall{.pContext = client.context});
  EXPECT_EQ(StatusOf(pGate), ExecutionStatus::Complete);
  EXPECT_EQ(SetStatus(pGate, ExecutionStatus{-1}), Error::InvalidValue);
  // A user event starts out complete and would hold nothing back. Setting it to Submitted makes it
  // a gate, so this has to come before the launch that waits for it.
  ASSERT_EQ(SetStatus(pGate, ExecutionStatus::Submitted), Error::Ok);
  KolmEvent* pEvent = Add(pGate);
  EXPECT_EQ(SetStatus(pEvent, ExecutionStatus::Complete), Error::InvalidEvent);

  // The delay gives the main thread time to enter Wait before the gate opens. The jthread joins at
  // the end of the test, before the locals it refers to are destroyed.
  const std::jthread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    client.Must(SetStatus(pGate, ExecutionStatus::Complete));
  });
  EXPECT_EQ(Wait(pEvent), Error::Ok);
  EXPECT_EQ(StatusOf(pGate), ExecutionStatus::Complete);
}

TEST_F(Queues, AUserEventCompletedByTheApplicationTakesTheTimesOfTheRingsFirstPair) {
  EXPECT_EQ(Wait(Add()), Error::Ok);
  EXPECT_EQ(Wait(Add()), Error::Ok);
  KolmEvent* pUser = client.Create(Function::CreateUserEvent, cl::CreateUserEventCall{.pContext = client.context});
  EXPECT_EQ(TimeOf(pUser, cl::Info::ProfilingCommandStart), 0u);  // complete from the start, but never set so

  ASSERT_EQ(SetStatus(pUser, ExecutionStatus::Complete), Error::Ok);
  const ShaderTimer::Pair first = device().GetPerformance().GetShaderTimer()->GetPair(0);
  // ConvertTicks gives seconds. The scaling and the truncation have to match those of the reported
  // times, because the test compares for equality, without a tolerance.
  const auto nanoseconds = [](uint64_t ticks) { return static_cast<uint64_t>(ShaderTimer::ConvertTicks(ticks) * 1e9); };
  EXPECT_GT(TimeOf(pUser, cl::Info::ProfilingCommandStart), 0u);
  EXPECT_EQ(TimeOf(pUser, cl::Info::ProfilingCommandStart), nanoseconds(first.start));
  EXPECT_EQ(TimeOf(pUser, cl::Info::ProfilingCommandEnd), nanoseconds(first.end));
}

TEST_F(Queues, AThreadTraceFollowsItsStates) {
  client.queue = client.CreateQueue(cl::kQueueImmediate);
  KolmThreadTrace* pTrace =
      client.Create(Function::CreateThreadTrace, cl::CreateThreadTraceCall{.pDevice = client.device});
  const auto command = [&](cl::TraceCommand kind) {
    return client.Call(Function::EnqueueThreadTraceCommand,
                       cl::ThreadTraceCommandCall{.pQueue = client.queue, .pTrace = pTrace, .command = kind});
  };
  const auto set = [&](cl::TraceParameter parameter, uint32_t value) {
    return client.Call(Function::SetThreadTraceParameter,
                       cl::SetThreadTraceParameterCall{.pTrace = pTrace, .parameter = parameter, .value = value});
  };
  using enum cl::TraceCommand;
  for (const auto kind : {Start, Stop, Pause, Resume}) EXPECT_EQ(command(kind), Error::InvalidOperation);
  EXPECT_EQ(set(cl::TraceParameter::RandomSeed, 0x10000), Error::InvalidValue);
  for (const uint32_t index : {7, 28}) EXPECT_EQ(set(cl::TraceParameter{index}, 0), Error::InvalidValue);
  EXPECT_EQ(set(cl::TraceParameter::FirstCounter, 5), Error::Ok);

  const auto engines = client.Ask<uint32_t>(Function::GetThreadTraceInfo, pTrace, cl::Info::TraceEngineCount);
  std::vector<KolmImage*> buffers(engines);
  for (KolmImage*& pBuffer : buffers) pBuffer = client.CreateBuffer(4096);
  client.Must(client.Call(Function::BindThreadTraceBuffers,
                          cl::BindThreadTraceBuffersCall{
                              .pTrace = pTrace, .count = engines, .pBuffers = buffers.data(), .bufferSize = 4096}));

  // The setter accepts 16, and it is the start that refuses it. The failed start leaves the trace
  // stopped, so it can start once the value is 0.
  client.Must(set(cl::TraceParameter::ComputeUnit, 16));
  EXPECT_EQ(command(Start), Error::InvalidOperation);
  client.Must(set(cl::TraceParameter::ComputeUnit, 0));
  EXPECT_EQ(command(Start), Error::Ok);
  Add();
  EXPECT_EQ(command(Stop), Error::Ok);
  EXPECT_EQ(command(Stop), Error::InvalidOperation);
  // The answer has room for one 64-bit size, the first engine's, which cannot exceed its buffer of
  // 4096 bytes.
  EXPECT_LE(client.Ask<uint64_t>(Function::GetThreadTraceInfo, pTrace, cl::Info::TraceWrittenSizes), 4096u);
}

// A chip with two shader engines, each with a trace buffer of its own.
class TwoEngineChip : public DeviceTest {
 protected:
  // The chip has to be chosen before host() is used. As a base class constructor, this runs before
  // Traces initializes its client.
  TwoEngineChip() { options.chip = {130, 80}; }
};
class Traces : public TwoEngineChip {
 protected:
  ComputeClient client{host(), cl::kQueueImmediate};
};

// What a trace refuses, and how its queries fit the room they are given.
TEST_F(Traces, ATraceRefusesWhatItCannotTake) {
  KolmThreadTrace* pTrace =
      client.Create(Function::CreateThreadTrace, cl::CreateThreadTraceCall{.pDevice = client.device});
  const auto set = [&](uint32_t index, uint32_t value) {
    return client.Call(
        Function::SetThreadTraceParameter,
        cl::SetThreadTraceParameterCall{.pTrace = pTrace, .parameter = cl::TraceParameter{index}, .value = value});
  };
  // Several rows sit at a limit: parameter 1 takes 0xFF but not 0x100, and number 27 is accepted
  // but 28 is not. Numbers 5 and 10 are refused even with the value 0, so there the number itself
  // is the cause.
  const struct {
    uint32_t index, value;
    Error error;
  } kParameters[] = {{0, 0xFFFF, Error::Ok},      {1, 0xFF, Error::Ok},         {1, 0x100, Error::InvalidValue},
                     {5, 0, Error::InvalidValue}, {10, 0, Error::InvalidValue}, {27, 0, Error::Ok},
                     {28, 0, Error::InvalidValue}};
  for (const auto& [index, value, error] : kParameters) EXPECT_EQ(set(index, value), error) << index << " " << value;

  const auto ask = [&](cl::Info what, uint64_t size, void* pValue, uint64_t* pSize) {
    return client.Call(Function::GetThreadTraceInfo,
                       cl::InfoCall<KolmThreadTrace>{.pObject = pTrace, .name = what, .query = {size, pValue, pSize}});
  };
  uint32_t engines = 0;
  uint64_t size = 0;
  EXPECT_EQ(ask(cl::Info::TraceEngineCount, 3, &engines, &size), Error::InvalidValue);
  EXPECT_EQ(ask(cl::Info::TraceEngineCount, 0, nullptr, &size), Error::Ok);
  EXPECT_EQ(size, 4u);
  client.Must(ask(cl::Info::TraceEngineCount, 4, &engines, nullptr));
  ASSERT_EQ(engines, 2u);

  // There is one buffer more than there are engines, so the bind with too high a count still
  // passes valid buffers and fails for the count alone.
  std::vector<KolmImage*> buffers(engines + 1);
  for (KolmImage*& pBuffer : buffers) pBuffer = client.CreateBuffer(4096);
  const auto bind = [&](uint32_t count, KolmImage* const* pBuffers, uint64_t bytes) {
    return client.Call(
        Function::BindThreadTraceBuffers,
        cl::BindThreadTraceBuffersCall{.pTrace = pTrace, .count = count, .pBuffers = pBuffers, .bufferSize = bytes});
  };
  std::vector<KolmImage*> holed = buffers;
  holed[1] = nullptr;
  EXPECT_EQ(bind(engines - 1, buffers.data(), 4096), Error::InvalidOperation);
  EXPECT_EQ(bind(engines + 1, buffers.data(), 4096), Error::InvalidOperation);
  EXPECT_EQ(bind(engines, nullptr, 4096), Error::InvalidMemObject);
  EXPECT_EQ(bind(engines, holed.data(), 4096), Error::InvalidMemObject);
  EXPECT_EQ(bind(engines, buffers.data(), 0), Error::InvalidValue);
  client.Must(bind(engines, buffers.data(), 4096));

  // Pausing needs a capture mode that no parameter sets, so the trace object refuses it when it runs.
  const auto command = [&](cl::TraceCommand kind) {
    return client.Call(Function::EnqueueThreadTraceCommand,
                       cl::ThreadTraceCommandCall{.pQueue = client.queue, .pTrace = pTrace, .command = kind});
  };
  using enum cl::TraceCommand;
  client.Must(set(2, 0));
  client.Must(command(Start));
  // Neither Resume finds a paused trace: the first comes before any Pause, the second after one
  // that was refused. The Stop that follows shows that these refusals left the trace running.
  EXPECT_EQ(command(Resume), Error::InvalidOperation);
  EXPECT_EQ(command(Pause), Error::InvalidOperation);
  EXPECT_EQ(command(Resume), Error::InvalidOperation);
  client.Must(command(Stop));
  for (const auto kind : {Pause, Resume, Stop}) EXPECT_EQ(command(kind), Error::InvalidOperation);

  // A room for all engines but one takes the sizes of all but the last, and tells the size of all.
  std::vector<uint64_t> written(engines, 0xABAB);
  EXPECT_EQ(ask(cl::Info::TraceWrittenSizes, 8 * (engines - 1), written.data(), &size), Error::Ok);
  EXPECT_EQ(size, 8u * engines);
  EXPECT_EQ(written.back(), 0xABABu);
  // With two engines the room is 8 bytes: the first entry is filled, and only the second keeps its
  // 0xABAB.
  EXPECT_EQ(std::ranges::count(written, 0xABAB), 1);
  // Seven bytes cannot hold even one size, and that is an error, not an empty answer.
  EXPECT_EQ(ask(cl::Info::TraceWrittenSizes, 7, written.data(), &size), Error::InvalidValue);
  EXPECT_EQ(ask(cl::Info{1}, 64, written.data(), &size), Error::InvalidValue);
}

}  // namespace
}  // namespace zyl::test
