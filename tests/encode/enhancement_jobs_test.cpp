// The enhancement engine's jobs through channel code 104: sessions, numbered jobs, their completion, and refusals.

#include "zyl/enhancement_jobs.h"

#include "encode/engine_commands.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/kernel/kernel.h"
#include "support/device_fixture.h"
#include "zyl/decode_profiles.h"

namespace zyl::test {
namespace {

using namespace enhancement_jobs;
using Kind = sim::EnhancementCommand::Kind;

// Stride at which the configuration test finds the parts of a session command: part n starts at
// word n * 64. The 1024 bytes of an initialise command are four such strides, so part 3, read from
// word 192, is the last one.
constexpr uint32_t kPackageWords = 64;

class EnhancementJobsTest : public HostAndChipTest {
 protected:
  // Members die in reverse order of declaration, so without these resets the command log would go
  // first. Dropping the channel with a session still open sends a close command, and the listener
  // of m_commands must still be there to take it.
  ~EnhancementJobsTest() override {
    m_pictures.reset();
    m_pChannel.reset();
  }

  // Also called in the middle of a test to replace the channel. The assignment opens the new
  // channel first and then destroys the old one, while the log and any pictures already made are
  // kept.
  void SetUp() override {
    machine().GetEncodeEngine().SetEnhancementListener(m_commands.Listener());
    m_pChannel = host().OpenChannel(profile::kExtensionChannel, kParserCode);
    if (!m_pictures) m_pictures = std::make_unique<TestPictures>(host());
  }

  // Two answers come back: the channel's own HResult, checked here against `answer`, and the
  // result written into the request, which is returned for the test to judge. An ordinary refusal
  // has HResult::Ok together with a failing result, so tests must look at the returned value.
  Result Call(Request& request, std::vector<sim::HostSurface*> surfaces = {}, HResult answer = HResult::Ok) {
    EXPECT_EQ(m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}), answer);
    return request.result;
  }
  Request Make(Function function, uint64_t process = 0) {
    Request request{};
    request.function = function;
    request.process = process;
    return request;
  }

  // The handle is written through the pointer during the call, so the local has to outlive only
  // Call. The checks don't stop the test: on failure the caller gets whatever was written, or 0.
  uint64_t CreateProcess() {
    uint64_t handle = 0;
    Request request = Make(Function::CreateProcess);
    request.pProcess = &handle;
    EXPECT_EQ(Call(request), Result::Ok);
    EXPECT_NE(handle, 0u);
    return handle;
  }
  Result OpenSession(uint64_t process, uint32_t width, uint32_t height) {
    Request request = Make(Function::OpenSession, process);
    request.session = {.reserved0 = 0, .mode = 1, .width = width, .height = height, .options = 0};
    return Call(request);
  }
  // pJobNumber goes into the request as given, null included, because one test submits without a
  // place for the number.
  Result SubmitJob(uint64_t process, std::vector<sim::HostSurface*> surfaces, uint64_t* pJobNumber) {
    Request request = Make(Function::SubmitJob, process);
    request.job.pJobNumber = pJobNumber;
    return Call(request, std::move(surfaces));
  }
  // Ok means that the job has finished and Busy that it is submitted but not yet run. Failed
  // covers a number that was never given out and a process without a session.
  Result QueryJob(uint64_t process, uint64_t jobNumber) {
    Request request = Make(Function::QueryJob, process);
    request.jobNumber = jobNumber;
    return Call(request);
  }
  // The handle travels in `subject`, not in the `process` field that the other calls on a process
  // use.
  Result Destroy(uint64_t process) {
    Request request = Make(Function::DestroyProcess);
    request.subject = process;
    return Call(request);
  }
  // A job needs three surfaces; with two it is refused for want of an output. The size stays 320 x
  // 240 whatever the session's size, and the 1280 x 720 session accepts such pictures too.
  std::vector<sim::HostSurface*> Pictures(uint32_t count = 3) { return m_pictures->Make(count, 320, 240); }
  std::vector<sim::EnhancementCommand> Commands() { return m_commands.Get(); }

 private:
  std::unique_ptr<sim::HostChannel> m_pChannel;
  std::unique_ptr<TestPictures> m_pictures;
  CommandLog<sim::EnhancementCommand> m_commands;
};

TEST_P(EnhancementJobsTest, JobsAreNumberedFromOneAndFinishInOrder) {
  const uint64_t process = CreateProcess();
  ASSERT_EQ(OpenSession(process, 1280, 720), Result::Ok);
  const std::vector<sim::HostSurface*> pictures = Pictures();
  for (uint64_t n = 1; n <= 3; ++n) {
    uint64_t number = 0;
    ASSERT_EQ(SubmitJob(process, pictures, &number), Result::Ok);
    EXPECT_EQ(number, n);
    EXPECT_EQ(QueryJob(process, n), Result::Ok) << "the engine ran it at the flush";
  }
  EXPECT_EQ(QueryJob(process, 0), Result::Failed) << "there is no job 0";
  EXPECT_EQ(QueryJob(process, 4), Result::Failed) << "nor one not yet submitted";

  // Work normally runs at the flush, so a job is done before it can be queried. Holding it back is
  // what makes the Busy answer visible; job 3 must still read as finished meanwhile.
  kernel().GetScheduler().SetRunMode(sim::RunMode::HoldBack);
  uint64_t number = 0;
  ASSERT_EQ(SubmitJob(process, pictures, &number), Result::Ok);
  EXPECT_EQ(number, 4u);
  EXPECT_EQ(QueryJob(process, 3), Result::Ok);
  EXPECT_EQ(QueryJob(process, 4), Result::Busy) << "held back";
  kernel().GetScheduler().RunHeldWork();
  EXPECT_EQ(QueryJob(process, 4), Result::Ok);
  // Back to running at the flush before Destroy, so that the close command is not held back as job
  // 4 was.
  kernel().GetScheduler().SetRunMode(sim::RunMode::AtFlush);
  EXPECT_EQ(Destroy(process), Result::Ok);

  const std::vector<sim::EnhancementCommand> commands = Commands();
  // One initialise, four jobs and one close. The queries, answered or refused, add nothing to the
  // log.
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_EQ(commands.front().kind, Kind::Initialize);
  EXPECT_EQ(commands.front().words.size() * 4, 1024u);
  // The initialise command takes index 0, so job number i is found at index i.
  for (size_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(commands[i].kind, Kind::Job);
    EXPECT_EQ(commands[i].jobNumber, i);
    EXPECT_EQ(commands[i].words.size() * 4, 1792u);
  }
  EXPECT_EQ(commands.back().kind, Kind::Close);
  EXPECT_EQ(commands.back().words.size() * 4, 512u);
}

TEST_P(EnhancementJobsTest, TheSessionIsConfiguredForItsAlignedPicture) {
  struct Size {
    uint32_t width, height;
    // Width and height come first, rounded up, then the padding this adds: 1100 x 500 becomes 1152
    // x 512 with 52 and 12. The sixth and seventh words are the rounded width taken up to a
    // multiple of 256, so 1152 gives 1280 and 1920 gives 2048.
    std::vector<uint32_t> configuration;
  };
  const Size sizes[] = {
      {1280, 720, {1280, 720, 0, 0, 0, 1280, 1280, 64, 0, 64, 0, 3, 0}},
      {1000, 500, {1024, 512, 24, 12, 0, 1024, 1024, 64, 0, 64, 0, 3, 0}},
      {1100, 500, {1152, 512, 52, 12, 0, 1280, 1280, 64, 0, 64, 0, 3, 0}},
      {1920, 1080, {1920, 1088, 0, 8, 0, 2048, 2048, 64, 0, 64, 0, 3, 0}},
  };
  for (const Size& size : sizes) {
    const uint64_t process = CreateProcess();
    ASSERT_EQ(OpenSession(process, size.width, size.height), Result::Ok);
    const std::vector<uint32_t> words = Commands().back().words;
    // Part 3 starts at word 192. Its first two words are skipped and the next thirteen, 194 to
    // 206, are compared.
    const auto payload = std::vector(words.begin() + 3 * kPackageWords + 2, words.begin() + 3 * kPackageWords + 15);
    EXPECT_EQ(payload, size.configuration) << size.width << " x " << size.height;
    // 512 bytes are 128 words, which is exactly parts 2 and 3.
    EXPECT_EQ(words[2 * kPackageWords + 2], 512u) << "the task covers itself and the configuration";
    EXPECT_EQ(Destroy(process), Result::Ok);
  }
  const uint64_t process = CreateProcess();
  // Counted after CreateProcess, so that only the two refused sessions could change it. Height
  // 1088 is refused although 1080 is itself rounded up to 1088: the limit applies to the size
  // asked for.
  const size_t before = Commands().size();
  EXPECT_EQ(OpenSession(process, 1921, 1080), Result::InvalidArgument);
  EXPECT_EQ(OpenSession(process, 1920, 1088), Result::InvalidArgument);
  EXPECT_EQ(Commands().size(), before) << "nothing was sent";
  // A second session replaces the first one's surfaces.
  ASSERT_EQ(OpenSession(process, 640, 480), Result::Ok);
  ASSERT_EQ(OpenSession(process, 320, 240), Result::Ok);
  uint64_t number = 0;
  EXPECT_EQ(SubmitJob(process, Pictures(), &number), Result::Ok);
  EXPECT_EQ(Destroy(process), Result::Ok);
}

TEST_P(EnhancementJobsTest, RefusedRequestsSendNothingAndTakeNoNumber) {
  Request handshake = Make(Function::Handshake);
  handshake.version = {.minor = 0, .major = 1};
  EXPECT_EQ(Call(handshake), Result::Ok);
  handshake.version = {.minor = 1, .major = 1};
  EXPECT_EQ(Call(handshake), Result::UnsupportedVersion);
  for (uint32_t code : {99u, 107u}) {
    // An unknown function fails on both levels, the call and the result. The other refusals in
    // this test leave the call itself at Ok.
    Request unknown = Make(Function{code});
    EXPECT_EQ(Call(unknown, {}, HResult::Fail), Result::InvalidArgument) << code;
  }

  const uint64_t process = CreateProcess();
  Capabilities capabilities{};
  Request query = Make(Function::QueryCapabilities, process);
  query.pCapabilities = &capabilities;
  EXPECT_EQ(Call(query), Result::Ok);
  EXPECT_EQ(capabilities.maxWidth, 1920u);
  EXPECT_EQ(capabilities.maxHeight, 1080u);
  EXPECT_EQ(capabilities.maxFrameRate, 30u);
  query.process = process + 8;
  EXPECT_EQ(Call(query), Result::InvalidArgument) << "no such process";

  // Shared by the refused submits below; that it is still 0 afterwards shows that none of them
  // wrote a number.
  uint64_t number = 0;
  const std::vector<sim::HostSurface*> pictures = Pictures();
  // The expectation must be set before the call that asserts, and is set anew for each one. The
  // submit with no surface at all is refused with a different result and has no expectation.
  ExpectAssertion("TOLMJobSubmit");
  EXPECT_EQ(SubmitJob(process, pictures, &number), Result::Failed) << "before the session";
  EXPECT_EQ(QueryJob(process, 1), Result::Failed) << "no session";
  ASSERT_EQ(OpenSession(process, 320, 240), Result::Ok);
  ExpectAssertion("TOLMJobSubmit");
  EXPECT_EQ(SubmitJob(process, {pictures[0], pictures[1]}, &number), Result::Failed) << "no output";
  EXPECT_EQ(SubmitJob(process, {}, &number), Result::InvalidArgument) << "no surface at all";
  ExpectAssertion("TOLMJobSubmit");
  EXPECT_EQ(SubmitJob(process, pictures, nullptr), Result::Failed) << "nowhere to write the number";
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(Commands().size(), 1u) << "only the session's initialisation";

  ASSERT_EQ(SubmitJob(process, pictures, &number), Result::Ok);
  EXPECT_EQ(number, 1u) << "the refused jobs took no number";
  EXPECT_EQ(Destroy(process), Result::Ok);
  ExpectAssertion("Could not find TOLM Process Object to remove.");
  EXPECT_EQ(Destroy(process), Result::InvalidArgument) << "a second destroy frees nothing";

  // A process that never opened a session is closed without a command; one left open is closed with the channel.
  const uint64_t idle = CreateProcess();
  EXPECT_EQ(Destroy(idle), Result::Ok);
  const uint64_t open = CreateProcess();
  ASSERT_EQ(OpenSession(open, 320, 240), Result::Ok);
  // Replaces the channel while `open` still has its session. The log carries on, so its last entry
  // is the close that the old channel sent as it went.
  SetUp();
  EXPECT_EQ(Commands().back().kind, Kind::Close);
}

INSTANTIATE_TEST_SUITE_P(On, EnhancementJobsTest, testing::ValuesIn(EncodeQueuesOnBothHosts()), HostAndChipName);

}  // namespace
}  // namespace zyl::test
