// The encode queue of channel code 201: clients' own engine instructions, copied, pointed at and submitted, with a
// callback for each completed submission in order.

#include "zyl/encode_queue.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <set>

#include "core/device.h"
#include "encode/engine_commands.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/kernel/kernel.h"
#include "support/device_fixture.h"
#include "zyl/decode_profiles.h"
#include "zyl/escape_adapter.h"

namespace zyl::test {
namespace {

using namespace encode_queue;

// Requests carry their records as 64-bit integers, so the record behind the pointer has to stay
// alive until the call that reads it has returned.
uint64_t AddressOf(const void* pRecord) { return reinterpret_cast<uintptr_t>(pRecord); }

// What the client hears, on the queue's own thread. The first callback can be held up until the test lets it go.
class Completions {
 public:
  // A static member fits the plain function pointer of the queue parameters. The context is the
  // address of the Completions object that was given when the queue was made, so that object has
  // to outlive every callback of the queue.
  static void Callback(uint64_t context, uint64_t submission) {
    reinterpret_cast<Completions*>(static_cast<uintptr_t>(context))->Add(submission);
  }

  // Sets the flag without the mutex, so it belongs before the first submission, while no callback
  // can be reading it.
  void HoldFirst() { m_holding = true; }
  // Ends the hold for good: the flag stays false, so later callbacks pass straight through the
  // wait in Add.
  void Let() {
    const std::scoped_lock lock(m_mutex);
    m_holding = false;
    m_changed.notify_all();
  }
  // True when `count` callbacks came within the time.
  bool WaitFor(size_t count) {
    std::unique_lock lock(m_mutex);
    // The predicate is tested before sleeping, so a count that was already reached returns at
    // once. It asks for at least `count`, since more callbacks may arrive before this thread
    // wakes.
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_numbers.size() >= count; });
  }
  std::vector<uint64_t> Numbers() {
    const std::scoped_lock lock(m_mutex);
    return m_numbers;
  }

 private:
  // Records the number before it waits, so a held callback already counts for WaitFor and Numbers.
  // The wait gives up the mutex, which lets the test thread read the list and call Let while the
  // queue's thread is parked here.
  void Add(uint64_t submission) {
    std::unique_lock lock(m_mutex);
    m_numbers.push_back(submission);
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return !m_holding; });
  }

  std::mutex m_mutex;
  // Serves two different waits, the count in WaitFor and the flag in Add. That is why both
  // notifiers use notify_all: waking a single thread could pick the one whose condition has not
  // changed.
  std::condition_variable m_changed;
  std::vector<uint64_t> m_numbers;
  // Guarded by m_mutex from the moment callbacks can arrive.
  bool m_holding = false;
};

// Instructions that differ for every submission, so that a copy read late or from the wrong buffer shows.
std::vector<uint32_t> Instructions(uint32_t n, size_t words = 24) {
  std::vector<uint32_t> instructions(words);
  // Word i of submission n is n * 0x10000 + i. Submission 2 therefore runs from 0x20000 to 0x20017
  // with the default 24 words, and the upper half of any word tells which submission it came from.
  std::iota(instructions.begin(), instructions.end(), n * 0x10000);
  return instructions;
}

// The words in the byte order of the machine, to compare with the raw bytes that the engine
// reports.
std::vector<std::byte> BytesOf(const std::vector<uint32_t>& words) {
  const auto* pBytes = reinterpret_cast<const std::byte*>(words.data());
  return {pBytes, pBytes + words.size() * 4};
}

// Drives the queue as a client does: each helper fills a Request and sends it through one
// extension channel. What comes out is seen from two sides, the callbacks in `completions` and the
// instructions that the simulated engine ran in `jobs`.
class EncodeQueueTest : public HostAndChipTest {
 protected:
  // The body runs before any member is destroyed, so the channel closes, and its queues with it,
  // while `completions` and `jobs` still exist for a late callback or job to reach.
  ~EncodeQueueTest() override {
    m_surfaces.clear();
    m_pChannel.reset();
  }

  void SetUp() override {
    // The listener is in place before a channel exists, so no job can run without being logged.
    machine().GetEncodeEngine().SetQueueListener(jobs.Listener());
    OpenChannel();
  }
  // A channel opened anew closes the one before, and with it the queues that it made.
  void OpenChannel() { m_pChannel = host().OpenChannel(profile::kExtensionChannel, kParserCode); }

  // Two results come back: the channel's HResult, which is expected to be Ok even when the queue
  // refuses the request, and the queue's own Result, which is returned. A function code that the
  // channel itself fails has to be sent without this helper.
  Result Call(Function function, uint64_t first = 0, uint64_t second = 0,
              std::vector<sim::HostSurface*> surfaces = {}) {
    Request request{.function = function, .result = Result::Ok, .first = first, .second = second};
    EXPECT_EQ(m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}), HResult::Ok);
    return request.result;
  }

  // The parameters travel in the first address and the new queue's handle comes back through the
  // second.
  Result Create(uint64_t& handle, const QueueParams& params) {
    return Call(Function::CreateQueue, AddressOf(&params), AddressOf(&handle));
  }
  // A queue on the first ring that tells `heard`.
  Result Create(uint64_t& handle, Completions& heard) {
    // The address of `heard` becomes the callback context, so `heard` must live until the queue is
    // destroyed or its channel is closed.
    return Create(
        handle,
        {.engine = 0, .codecKind = kFirstRing, .context = AddressOf(&heard), .callback = &Completions::Callback});
  }
  Result Create(uint64_t& handle) { return Create(handle, completions); }

  // The entry type selects the function: SurfaceEntryEx goes to SubmitEx, SurfaceEntry to Submit.
  // The entry count comes from `entries` alone, so a test can pass fewer surfaces than records. A
  // `size` of 0 means the vector's own length in bytes; to submit a size of zero, pass an empty
  // vector.
  template <typename Entry = SurfaceEntry>
  Result Submit(uint64_t queue, const std::vector<uint32_t>& instructions, const std::vector<Entry>& entries,
                std::vector<sim::HostSurface*> surfaces, uint32_t size = 0) {
    const Submission submission{.instructions = AddressOf(instructions.data()),
                                .size = size ? size : static_cast<uint32_t>(instructions.size() * 4),
                                .entryCount = static_cast<uint32_t>(entries.size()),
                                .entries = AddressOf(entries.data())};
    const Function function = std::is_same_v<Entry, SurfaceEntryEx> ? Function::SubmitEx : Function::Submit;
    return Call(function, queue, AddressOf(&submission), std::move(surfaces));
  }

  sim::HostSurface& NewSurface(sim::Format format = sim::Format::Nv12, uint32_t width = 256, uint32_t height = 64) {
    return NewSurface({.format = format, .width = width, .height = height});
  }
  sim::HostSurface& NewSurface(const sim::SurfaceDesc& desc) {
    // The vector holds pointers, so references handed out earlier stay valid when it grows. The
    // surfaces live until the fixture is torn down.
    return *m_surfaces.emplace_back(host().CreateSurface(desc));
  }

  // One NV12 picture named as the synchronisation surface.
  Result SubmitOne(uint64_t queue, uint32_t n, sim::HostSurface& picture) {
    return Submit(queue, Instructions(n), std::vector<SurfaceEntry>{{.slot = 3, .kind = kSyncSurfaceKind}}, {&picture});
  }

  // The host's queue of the engine's first ring; the 143:40 engine shares its queues.
  EngineType FirstRing() const {
    return GetParam().chip.family >= 143 ? EngineType::SharedQueueEncode : EngineType::UnifiedEncode;
  }

  Completions completions;
  CommandLog<sim::QueuedInstructions> jobs;  // as the engine read them

 private:
  std::unique_ptr<sim::HostChannel> m_pChannel;
  std::vector<std::unique_ptr<sim::HostSurface>> m_surfaces;
};

// Twenty submissions pile up behind a held callback, then eighty more follow in the normal run
// mode. Order is checked through the callback numbers, and the private copies through the
// instructions that the engine read.
TEST_P(EncodeQueueTest, AHundredSubmissionsCompleteInOrderAndNoInstructionBufferIsReusedEarly) {
  uint64_t queue = 0;
  ASSERT_EQ(Create(queue), Result::Ok);
  sim::HostSurface& picture = NewSurface();

  // The first callback is held up, so that nothing the engine runs is known to be complete: twenty submissions wait
  // in the worker's ring, and each must have its own copy of its instructions.
  completions.HoldFirst();
  kernel().GetScheduler().SetRunMode(sim::RunMode::HoldBack);
  for (uint32_t n = 1; n <= 20; ++n) ASSERT_EQ(SubmitOne(queue, n, picture), Result::Ok) << n;
  // The release has to come before the wait: while the first callback is held, the queue's thread
  // cannot announce a second number and the count stays at 1.
  completions.Let();
  ASSERT_TRUE(completions.WaitFor(20));
  kernel().GetScheduler().SetRunMode(sim::RunMode::AtFlush);
  for (uint32_t n = 21; n <= 100; ++n) ASSERT_EQ(SubmitOne(queue, n, picture), Result::Ok) << n;
  ASSERT_TRUE(completions.WaitFor(100));

  std::vector<uint64_t> expected(100);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(completions.Numbers(), expected);

  const std::vector<sim::QueuedInstructions> ran = jobs.Get();
  ASSERT_EQ(ran.size(), 100u);
  std::set<sim::GpuAddress> pictures;
  for (uint32_t n = 1; n <= 100; ++n) {
    const sim::QueuedInstructions& job = ran[n - 1];
    // Job n - 1 must hold all 96 bytes of submission n. Had submission 6 overwritten the copy of
    // submission 5, the first word would read 0x60000 instead of 0x50000.
    EXPECT_EQ(job.instructions, BytesOf(Instructions(n))) << "submission " << n;
    ASSERT_EQ(job.surfaces.size(), 1u);
    EXPECT_EQ(job.surfaces[0].kind, sim::QueuedSurface::Kind::TwoPlanes);
    EXPECT_EQ(job.surfaces[0].slot, 3u);
    EXPECT_EQ(job.surfaces[0].attribute, 0u);
    // The set drops repeats, so a hundred jobs on one NV12 picture leave just its two plane
    // addresses. A third address would mean that some job was pointed elsewhere.
    pictures.insert(job.surfaces[0].planes.begin(), job.surfaces[0].planes.end());
  }
  EXPECT_EQ(pictures.size(), 2u) << "the picture's two planes, every time";
  EXPECT_EQ(Call(Function::DestroyQueue, queue), Result::Ok);
}

// Twelve submissions are held back when the queue goes away, first by DestroyQueue and then by
// closing its channel. How many of them are still announced is left open; the test only asks that
// no number is skipped or out of turn.
TEST_P(EncodeQueueTest, AQueueDestroyedWhileItsThreadWaitsForWorkStopsCleanly) {
  sim::HostSurface& picture = NewSurface();
  for (bool closeChannel : {false, true}) {
    // Lives for one pass of the loop only, so a callback that came after the queue's end would
    // reach a destroyed object.
    Completions heard;
    uint64_t queue = 0;
    ASSERT_EQ(Create(queue, heard), Result::Ok);
    kernel().GetScheduler().SetRunMode(sim::RunMode::HoldBack);
    for (uint32_t n = 1; n <= 12; ++n) ASSERT_EQ(SubmitOne(queue, n, picture), Result::Ok);
    if (closeChannel) {
      // The assignment opens the new channel first and then drops the old one, so the queue ends
      // through its channel with work still pending. The next request would go to the new channel.
      OpenChannel();
    } else {
      EXPECT_EQ(Call(Function::DestroyQueue, queue), Result::Ok);
    }
    kernel().GetScheduler().SetRunMode(sim::RunMode::AtFlush);
    // Those that were announced were announced in order.
    const std::vector<uint64_t> numbers = heard.Numbers();
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], i + 1);
  }
}

TEST_P(EncodeQueueTest, EverySurfaceRecordBecomesThePackageOfItsKind) {
  uint64_t queue = 0;
  ASSERT_EQ(Create(queue), Result::Ok);
  sim::HostSurface& nv12 = NewSurface();
  sim::HostSurface& argb = NewSurface(sim::Format::Argb, 64, 16);
  // The second and third records both name the ARGB surface, once as a picture and once as a
  // buffer range at offset 128. Its plane address from the second package is then the base against
  // which the range's address is checked.
  const std::vector<SurfaceEntryEx> entries = {
      {.slot = 1, .flags = kSyncSurfaceFlag},
      {.slot = 2},
      {.offset = 128, .slot = 9, .flags = kBufferRangeFlag | kSyncSurfaceFlag},
  };
  ASSERT_EQ(Submit(queue, Instructions(1), entries, {&nv12, &argb, &argb}), Result::Ok);
  ASSERT_TRUE(completions.WaitFor(1));

  const sim::QueuedInstructions job = jobs.Get().at(0);
  ASSERT_EQ(job.surfaces.size(), 3u);
  EXPECT_EQ(job.surfaces[0].kind, sim::QueuedSurface::Kind::TwoPlanes);
  EXPECT_EQ(job.surfaces[1].kind, sim::QueuedSurface::Kind::OnePlane);
  EXPECT_EQ(job.surfaces[1].pitches.at(0), 256u) << "64 pixels of four bytes";
  EXPECT_EQ(job.surfaces[2].kind, sim::QueuedSurface::Kind::BufferRange);
  EXPECT_EQ(job.surfaces[2].planes.at(0), job.surfaces[1].planes.at(0) + 128);
  for (const auto& surface : job.surfaces) EXPECT_EQ(surface.tiling, 0u) << "the host's surfaces are linear";
  EXPECT_EQ(job.engineType, FirstRing());
  EXPECT_EQ(Call(Function::DestroyQueue, queue), Result::Ok);
}

// NV12 and P010 surfaces name both their planes; the packed formats take the one-plane package.
TEST_P(EncodeQueueTest, EachFormatTakesThePackageOfItsPlanes) {
  using Kind = sim::QueuedSurface::Kind;
  const struct {
    sim::Format format;
    Kind kind;
  } cases[] = {{sim::Format::Nv12, Kind::TwoPlanes},
               {sim::Format::P010, Kind::TwoPlanes},
               {sim::Format::Yuy2, Kind::OnePlane},
               {sim::Format::Xrgb, Kind::OnePlane},
               {sim::Format::Rgb10, Kind::OnePlane}};
  uint64_t queue = 0;
  ASSERT_EQ(Create(queue), Result::Ok);
  std::vector<SurfaceEntryEx> entries;
  std::vector<sim::HostSurface*> surfaces;
  for (const auto& c : cases) {
    // The slots count up from 1, and only the first record carries the synchronisation flag, so
    // the submission has exactly one such surface.
    entries.push_back(
        {.slot = static_cast<uint32_t>(entries.size() + 1), .flags = entries.empty() ? kSyncSurfaceFlag : 0});
    surfaces.push_back(&NewSurface(c.format, 64, 16));
  }
  ASSERT_EQ(Submit(queue, Instructions(1), entries, surfaces), Result::Ok);
  ASSERT_TRUE(completions.WaitFor(1));
  const sim::QueuedInstructions job = jobs.Get().at(0);
  ASSERT_EQ(job.surfaces.size(), std::size(cases));
  // The engine reports the surfaces in the order of the records, so one index serves both lists.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(job.surfaces[i].kind, cases[i].kind) << sim::NameOf(cases[i].format);
  EXPECT_EQ(Call(Function::DestroyQueue, queue), Result::Ok);
}

// An NV12 swap chain takes the swizzle mode that the settings force; each mode reaches the engine as its tiling
// code, and a mode without one as linear.
TEST_P(EncodeQueueTest, EachSwizzleModeTakesTheEnginesTilingCode) {
  if (GetParam().host != sim::HostKind::D3d11) GTEST_SKIP() << "Only the Direct3D 11 host tiles its swap chains.";
  // Nine modes have a code of their own, for example mode 9 with code 3. The last three, 3, 26 and
  // 0, have none and are expected as 0.
  const struct {
    uint32_t swizzleMode, code;
  } cases[] = {{1, 1}, {2, 6}, {5, 2}, {6, 7}, {9, 3}, {10, 8}, {21, 4}, {25, 5}, {27, 11}, {3, 0}, {26, 0}, {0, 0}};
  uint64_t queue = 0;
  ASSERT_EQ(Create(queue), Result::Ok);
  std::vector<SurfaceEntryEx> entries;
  std::vector<sim::HostSurface*> surfaces;
  for (const auto& c : cases) {
    // The setting has to change before each surface is created, since a swap chain keeps the mode
    // it was made with. All twelve go out in one submission after the loop, when the setting is
    // back at 0, and still show their own codes.
    device().GetRegistry().Set(Setting::VForceSwizzleMode, c.swizzleMode);
    entries.push_back(
        {.slot = static_cast<uint32_t>(entries.size() + 1), .flags = entries.empty() ? kSyncSurfaceFlag : 0});
    surfaces.push_back(&NewSurface({.format = sim::Format::Nv12, .width = 64, .height = 16, .swapChain = true}));
  }
  ASSERT_EQ(Submit(queue, Instructions(1), entries, surfaces), Result::Ok);
  ASSERT_TRUE(completions.WaitFor(1));
  const sim::QueuedInstructions job = jobs.Get().at(0);
  ASSERT_EQ(job.surfaces.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(job.surfaces[i].kind, sim::QueuedSurface::Kind::TwoPlanes);
    EXPECT_EQ(job.surfaces[i].tiling, cases[i].code) << "swizzle mode " << cases[i].swizzleMode;
  }
  EXPECT_EQ(Call(Function::DestroyQueue, queue), Result::Ok);
}

// The refusals come in two kinds: Failed for a submission whose contents do not fit,
// InvalidArgument for a handle or an address that leads nowhere. After them come the submissions
// that are accepted in spite of an assertion.
TEST_P(EncodeQueueTest, RefusedRequestsLeaveTheQueueUsable) {
  uint64_t queue = 0;
  ASSERT_EQ(Create(queue), Result::Ok);
  sim::HostSurface& picture = NewSurface();
  const std::vector<SurfaceEntry> one = {{.slot = 3, .kind = kSyncSurfaceKind}};
  const std::vector<uint32_t> instructions = Instructions(7);

  // Only 96 bytes stand behind the pointer, so the stated size has to be refused before anything
  // is copied.
  EXPECT_EQ(Submit(queue, instructions, one, {&picture}, 0x4004), Result::Failed) << "more than the copy holds";
  EXPECT_EQ(Submit(queue, {}, one, {&picture}), Result::Failed) << "no instructions";
  EXPECT_EQ(Submit(queue, instructions, std::vector<SurfaceEntry>(65), {}), Result::Failed) << "65 surfaces";
  EXPECT_EQ(Submit(queue + 8, instructions, one, {&picture}), Result::InvalidArgument) << "no such queue";
  EXPECT_EQ(Call(Function::Submit, queue, 0), Result::InvalidArgument);
  const Submission noEntries{.instructions = AddressOf(instructions.data()), .size = 96, .entryCount = 2, .entries = 0};
  EXPECT_EQ(Call(Function::Submit, queue, AddressOf(&noEntries)), Result::InvalidArgument);
  // 64 single-plane surfaces need 65 addresses with the copy's.
  std::vector<sim::HostSurface*> many(64, &NewSurface(sim::Format::Argb, 16, 16));
  // All 64 pointers name the same surface, yet each record counts for an address of its own. With
  // 63 records and the copy the total is 64, which the next submission shows to be accepted.
  EXPECT_EQ(Submit(queue, instructions, std::vector<SurfaceEntry>(64), many), Result::Failed);
  EXPECT_EQ(Submit(queue, instructions, std::vector<SurfaceEntry>(63), {many.begin(), many.end() - 1}), Result::Ok);
  // A record without a resource names no surface.
  EXPECT_EQ(Submit(queue, instructions, std::vector<SurfaceEntry>(2), {&picture}), Result::Failed);

  // These assertions report a problem without refusing the submission: an odd size, an unmarked
  // sync surface in either record form, and still Result::Ok.
  ExpectAssertion("IB size is not DWORD aligned.");
  EXPECT_EQ(Submit(queue, instructions, one, {&picture}, 6), Result::Ok);
  ExpectAssertion("The sync surface not found.");
  EXPECT_EQ(Submit(queue, instructions, std::vector<SurfaceEntry>{{.slot = 3, .kind = 4}}, {&picture}), Result::Ok);
  ExpectAssertion("The sync surface not found.");
  EXPECT_EQ(Submit(queue, instructions, std::vector<SurfaceEntryEx>{{.slot = 3}}, {&picture}), Result::Ok);
  ASSERT_TRUE(completions.WaitFor(4));
  // The four accepted submissions are the one with 63 surfaces, the one of 6 bytes and the two
  // without a sync surface. A refusal that used up a number would leave a gap here.
  EXPECT_EQ(completions.Numbers(), (std::vector<uint64_t>{1, 2, 3, 4})) << "refused submissions take no number";
  // Index 1 is the second accepted submission, the one with a size of 6: the engine gets those six
  // bytes, not rounded to a whole word.
  EXPECT_EQ(jobs.Get().at(1).instructions.size(), 6u);

  EXPECT_EQ(Call(Function::DestroyQueue, queue), Result::Ok);
  ExpectAssertion("Could not find ENCQUEUE queue object to remove.");
  EXPECT_EQ(Call(Function::DestroyQueue, queue), Result::InvalidArgument) << "a second destroy frees nothing";
  EXPECT_EQ(Call(Function::DestroyQueue, 0), Result::InvalidArgument);
}

// First the parameters that make no queue, then one queue for each accepted kind, with the engine
// type of each job telling which ring it reached.
TEST_P(EncodeQueueTest, QueuesAreMadeOnlyForARingThatExists) {
  uint64_t queue = 0;
  const auto params = [&](uint32_t engine, uint32_t kind, CompletionCallback callback = &Completions::Callback) {
    return QueueParams{.engine = engine, .codecKind = kind, .context = AddressOf(&completions), .callback = callback};
  };
  EXPECT_EQ(Create(queue, params(0, kFirstRing, nullptr)), Result::Failed) << "no callback";
  EXPECT_EQ(Create(queue, params(0, 3)), Result::Failed) << "two rings at once";
  EXPECT_EQ(Create(queue, params(4, kFirstRing)), Result::Failed) << "past the engine table";
  EXPECT_EQ(Call(Function::CreateQueue, 0, AddressOf(&queue)), Result::InvalidArgument);

  std::vector<std::pair<uint32_t, uint64_t>> made;
  for (uint32_t kind : {kFirstRing, kSecondRing, kThirdRing, kFirstRingAlso}) {
    ASSERT_EQ(Create(queue, params(0, kind)), Result::Ok) << kind;
    made.emplace_back(kind, queue);
  }
  sim::HostSurface& picture = NewSurface();
  // The kind doubles as the submission number, so the instructions differ from queue to queue. All
  // four queues report to the same `completions`, hence the wait for four.
  for (auto [kind, handle] : made) ASSERT_EQ(SubmitOne(handle, kind, picture), Result::Ok);
  ASSERT_TRUE(completions.WaitFor(4));
  std::vector<EngineType> rings;
  for (const auto& job : jobs.Get()) rings.push_back(job.engineType);
  // The rings of an engine have consecutive engine types, so ring n is the first ring's value plus
  // n.
  const auto ring = [&](uint32_t n) {
    return EngineType{static_cast<uint8_t>(static_cast<uint32_t>(FirstRing()) + n)};
  };
  // The last kind, kFirstRingAlso, lands on the first ring again. The comparison also fixes the
  // order: jobs of different queues run in the order in which they were submitted.
  EXPECT_EQ(rings, (std::vector{ring(0), ring(1), ring(2), ring(0)}));
  for (auto [kind, handle] : made) EXPECT_EQ(Call(Function::DestroyQueue, handle), Result::Ok);
}

TEST_P(EncodeQueueTest, TheAdapterDescribesItsEncodeEngines) {
  uint32_t caps = 0;
  EXPECT_EQ(Call(Function::GetCaps, AddressOf(&caps)), Result::Ok);
  EXPECT_EQ(caps, 31u);
  ExpectAssertion("Failed to call EncqueueQueue::GetCaps.");
  EXPECT_EQ(Call(Function::GetCaps), Result::Failed);

  Properties properties{};
  ASSERT_EQ(Call(Function::QueryProperties, AddressOf(&properties)), Result::Ok);
  EXPECT_EQ(properties.family, GetParam().chip.family);
  EXPECT_EQ(properties.revision, GetParam().chip.revision);
  ASSERT_EQ(properties.engineCount, 1u);
  EXPECT_EQ(properties.engines[0].marker, kEngineMarker);
  EXPECT_EQ(properties.engines[0].values[0], 3u) << "the kernel driver's instance type";

  CodecPolicyTable policy{};
  // A mark in a field that the query should leave alone; it is read back below to show that the
  // call fills in its own fields and does not clear the table.
  policy.rows[0].entries[0].reserved[0] = 77;
  ASSERT_EQ(Call(Function::QueryCodecPolicy, AddressOf(&policy)), Result::Ok);
  for (const CodecPolicyEntry& entry : policy.rows[0].entries) {
    EXPECT_EQ(entry.disabled, 0u);
    EXPECT_EQ(entry.maxSessions, 16u);
    EXPECT_EQ(entry.maxWidth, 4096u);
    EXPECT_EQ(entry.maxHeight, 2304u);
  }
  EXPECT_EQ(policy.rows[0].entries[0].reserved[0], 77u) << "the rest is the client's";
  EXPECT_EQ(policy.rows[1].entries[0].maxWidth, 0u) << "one instance, one row";

  EngineFigures figures{};
  const uint32_t engine = 0;
  EXPECT_EQ(Call(Function::QueryEngineFigures, AddressOf(&engine), AddressOf(&figures)), Result::Ok);
  // Indices 1 and 3 lie inside the engine table but have no engine on this chip, while 4 lies past
  // its end. All three get the same answer.
  for (const uint32_t pastTable : {1u, 3u, 4u}) {
    EXPECT_EQ(Call(Function::QueryEngineFigures, AddressOf(&pastTable), AddressOf(&figures)), Result::InvalidArgument)
        << "a one-engine chip lists engine 0 alone, not index " << pastTable;
  }
  const EngineContextRecord context{};
  EXPECT_EQ(Call(Function::WaitEngineContext, AddressOf(&context)), Result::InvalidArgument);
  EXPECT_EQ(Call(Function::ReleaseEngineContext, AddressOf(&context)), Result::InvalidArgument);
  EXPECT_EQ(Call(Function::Nop), Result::Ok);

  Request unknown{.function = Function{15}, .result = Result::Ok, .first = 0, .second = 0};
  const auto pChannel = host().OpenChannel(profile::kExtensionChannel, kParserCode);
  // Sent without the Call helper, which expects the channel to answer Ok. An unknown function
  // fails at both levels, in the HResult and in the request's own result.
  EXPECT_EQ(pChannel->Call({.pJob = &unknown}), HResult::Fail);
  EXPECT_EQ(unknown.result, Result::InvalidArgument);
}

// No QueryProperties comes before these calls, so the engine list has to be found by the figures
// query itself. Asking for the missing engine 1 first shows that it is refused even then.
TEST_P(EncodeQueueTest, EngineFiguresNeedNoPropertiesQueryFirst) {
  EngineFigures figures{};
  const uint32_t engine = 0, second = 1;
  EXPECT_EQ(Call(Function::QueryEngineFigures, AddressOf(&second), AddressOf(&figures)), Result::InvalidArgument);
  EXPECT_EQ(Call(Function::QueryEngineFigures, AddressOf(&engine), AddressOf(&figures)), Result::Ok);
  EXPECT_NE(figures.first, 0u) << "the scheduler ids of the engine's command buffer";
  // They are the kernel's figures of engine 0's first ring, and of no other engine's; the Direct3D 11 host names a
  // shared queue by the queue itself.
  kernel().GetEscapes().Serve<ThroughputRequest>([](const ThroughputRequest& request, auto& reply) {
    // The replies contain the engine type that was asked for, so the figures reveal which one the
    // driver named: `first` is 0x100 plus the type and `second` is 0x200 plus the same type.
    reply.available = 0x100 + request.engineType;
    reply.total = 0x200 + request.engineType;
  });
  ASSERT_EQ(Call(Function::QueryEngineFigures, AddressOf(&engine), AddressOf(&figures)), Result::Ok);
  const bool sharedQueue = GetParam().host == sim::HostKind::D3d11 && FirstRing() == EngineType::SharedQueueEncode;
  const auto asked = static_cast<uint32_t>(sharedQueue ? EngineType::SharedQueue : FirstRing());
  EXPECT_EQ(figures.first, 0x100 + asked);
  EXPECT_EQ(figures.second, 0x200 + asked);
}

// Each TEST_P above runs once for every host and chip in this list.
INSTANTIATE_TEST_SUITE_P(On, EncodeQueueTest, testing::ValuesIn(EncodeQueuesOnBothHosts()), HostAndChipName);

TEST_F(DeviceTest, ChipsBeforeTheVideoCoreHaveNoEncodeQueue) {
  options.chip = {141, 1};
  // The engine count starts at 9 so that the 0 expected below can only come from the query.
  Properties properties{.family = 0, .revision = 0, .hardwareId = 0, .engineCount = 9, .engines = {}};
  const auto pChannel = host().OpenChannel(profile::kExtensionChannel, kParserCode);
  Request request{
      .function = Function::QueryProperties, .result = Result::Ok, .first = AddressOf(&properties), .second = 0};
  ASSERT_EQ(pChannel->Call({.pJob = &request}), HResult::Ok);
  // A chip without encode engines still describes itself: the query succeeds and reports the
  // family with an empty engine list.
  EXPECT_EQ(request.result, Result::Ok);
  EXPECT_EQ(properties.family, 141u);
  EXPECT_EQ(properties.engineCount, 0u);

  uint64_t queue = 0;
  // The ring and the callback are ones that other chips accept, so the refusal comes from the
  // chip. The context may be 0 because no queue is made and the callback never runs.
  const QueueParams params{.engine = 0, .codecKind = kFirstRing, .context = 0, .callback = &Completions::Callback};
  request = {.function = Function::CreateQueue,
             .result = Result::Ok,
             .first = AddressOf(&params),
             .second = AddressOf(&queue)};
  ASSERT_EQ(pChannel->Call({.pJob = &request}), HResult::Ok);
  EXPECT_EQ(request.result, Result::InvalidArgument);
}

}  // namespace
}  // namespace zyl::test
