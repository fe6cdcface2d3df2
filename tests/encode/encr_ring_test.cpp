// The older encode engine's thin path through channel code 105: the handshake, the escapes, sessions and jobs.

#include "zyl/encr_ring.h"

#include <cstring>

#include "encode/engine_commands.h"
#include "runtime/bytes.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/host/encr_request.h"
#include "sim/kernel/kernel.h"
#include "support/device_fixture.h"
#include "support/encode_clocks.h"
#include "zyl/decode_profiles.h"
#include "zyl/escape_power.h"

namespace zyl::test {
namespace {

using namespace encr;
using sim::EncrRequest;
using Kind = sim::EncrCommand::Kind;

// Requests carry addresses as plain 64-bit integers, so nothing ties the record's lifetime to the
// request. The record has to stay alive until the call that reads it has returned.
uint64_t AddressOf(const void* pRecord) { return reinterpret_cast<uintptr_t>(pRecord); }

// Open, Close and Submit each build a request and send it through Call, so the channel's own
// answer is checked in one place and the tests look at the result inside the request. The log
// shows what reached the engine, which is how a refusal is told from a command that was sent.
class EncrRingTest : public EveryChipTest {
 protected:
  // Left to themselves the members would go in reverse order of declaration, the log first. A
  // channel that closes with a session open still makes the engine take a Close, which the
  // listener writes into the log, so the channel has to go while the log exists.
  ~EncrRingTest() override {
    m_pictures.reset();
    m_pChannel.reset();
  }
  void SetUp() override {
    machine().GetEncodeEngine().SetEncrListener(m_commands.Listener());
    // If a channel is open already, the new one opens first and the assignment then destroys the
    // old one, which closes the sessions left on it.
    m_pChannel = host().OpenChannel(profile::kExtensionChannel, kParserCode);
    m_pictures = std::make_unique<TestPictures>(host());
  }

  // On a new machine whose driver has these settings.
  void Restart(std::vector<SettingValue> settings) {
    // The pictures and the channel came from the old host, so they are released before Stop ends
    // it.
    m_pictures.reset();
    m_pChannel.reset();
    Stop();
    options.settings = std::move(settings);
    // Closing the old channel can log commands too; clearing here leaves the log with those of the
    // new machine.
    m_commands.Clear();
    SetUp();
  }

  // Two results are in play: the channel's answer, compared here, and the request's own result,
  // which is returned. A refused argument still has the channel answer Ok.
  Result Call(Request& request, std::vector<sim::HostSurface*> surfaces = {}, HResult answer = HResult::Ok) {
    EXPECT_EQ(m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}), answer);
    return request.result;
  }
  // The session's handle comes back in the first argument of the same request.
  uint64_t Open() {
    Request request = EncrRequest(Function::OpenSession);
    EXPECT_EQ(Call(request), Result::Ok);
    return request.first;
  }
  Result Close(uint64_t session) {
    Request request = EncrRequest(Function::CloseSession, session);
    return Call(request);
  }
  // The session goes into a field of its own here, while Close passes it as the first argument.
  // The surfaces travel beside the request, in the order in which the descriptors claim them.
  Result Submit(uint64_t session, const std::vector<JobDescriptor>& descriptors,
                std::vector<sim::HostSurface*> surfaces) {
    Request request = EncrRequest(Function::SubmitJob, descriptors.size(), AddressOf(descriptors.data()));
    request.session = session;
    return Call(request, std::move(surfaces));
  }
  std::vector<sim::HostSurface*> Surfaces(size_t count) { return m_pictures->Make(count); }
  std::vector<sim::EncrCommand> Commands() { return m_commands.Get(); }

 private:
  std::unique_ptr<sim::HostChannel> m_pChannel;
  std::unique_ptr<TestPictures> m_pictures;
  CommandLog<sim::EncrCommand> m_commands;
};

TEST_P(EncrRingTest, ASessionOpensRunsJobsAndCloses) {
  const uint64_t session = Open();
  ASSERT_NE(session, 0u);
  const JobParameters parameters{.reserved = 9, .words = {11, 22, 33}};
  // The parameters descriptor takes no surface, so the three others take surfaces 0, 1 and 2 in
  // turn.
  const std::vector<JobDescriptor> descriptors = {{.kind = DescriptorKind::Parameters, .pParameters = &parameters},
                                                  {.kind = DescriptorKind::Output},
                                                  {.kind = DescriptorKind::FirstInput},
                                                  {.kind = DescriptorKind::SecondInput}};
  const std::vector<sim::HostSurface*> surfaces = Surfaces(3);
  ASSERT_EQ(Submit(session, descriptors, surfaces), Result::Ok);
  // The same surfaces named in another order go to their own places.
  const std::vector<JobDescriptor> reordered = {
      {.kind = DescriptorKind::SecondInput}, {.kind = DescriptorKind::Output}, {.kind = DescriptorKind::FirstInput}};
  ASSERT_EQ(Submit(session, reordered, surfaces), Result::Ok);
  EXPECT_EQ(Close(session), Result::Ok);

  const std::vector<sim::EncrCommand> commands = Commands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0].kind, Kind::Initialize);
  EXPECT_EQ(commands[0].bytes, 20u);
  EXPECT_EQ(commands[1].kind, Kind::Job);
  EXPECT_EQ(commands[1].bytes, 56u);
  EXPECT_EQ(commands[1].parameters, (std::array<uint32_t, 3>{11, 22, 33}));
  const std::array<sim::GpuAddress, 3> first = commands[1].surfaces;
  EXPECT_NE(first[0], first[1]);
  EXPECT_NE(first[1], first[2]);
  // In the second job the second input takes surface 0, the output surface 1 and the first input
  // surface 2. The engine's places are output, first input, second input, so it sees surfaces 1,
  // 2, 0.
  EXPECT_EQ(commands[2].surfaces, (std::array{first[1], first[2], first[0]}));
  EXPECT_EQ(commands[2].parameters, (std::array<uint32_t, 3>{})) << "no parameters this time";
  EXPECT_EQ(commands[3].kind, Kind::Close);
  for (const auto& command : commands) EXPECT_EQ(command.context, commands[0].context);
}

// The thin path's sessions ask for the clock level of session kind 3: of four listed clocks of 10 to 40 MHz, the clock
// table's fifth level, 20 MHz.
TEST_P(EncrRingTest, ASessionAsksForTheClocksOfItsKind) {
  if (GetParam().family != 110) GTEST_SKIP() << "This chip's clocks are not asked for by this escape.";
  Restart({{"LANTHEnableContextBasedPowerManagement", 0}});
  sim::Escapes& escapes = kernel().GetEscapes();
  // The clocks are in kHz and have to be listed before the session opens, since opening it sends
  // the request.
  ListEncodeClocks(escapes, {10000, 20000, 30000, 40000});
  escapes.StartLog();
  const uint64_t session = Open();
  ASSERT_NE(session, 0u);
  const auto requests = escapes.TakeLog(ServiceFunction::PowerRequest);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(ReadRecord<PowerRequest>(requests.back().input)->firstEncodeClock, 20000u);
  EXPECT_EQ(Close(session), Result::Ok);
}

TEST_P(EncrRingTest, RefusedCallsSendNothing) {
  uint32_t version = 0;
  for (auto [asked, result, answer] :
       {std::tuple{ClientVersion{.minor = 0, .major = 1}, Result::Ok, kVersion},
        std::tuple{ClientVersion{.minor = 1, .major = 1}, Result::VersionRefused, kVersion},
        std::tuple{ClientVersion{.minor = 0, .major = 0}, Result::VersionRefused, 0u}}) {
    // Cleared on each pass, so that the 0 expected of the third case cannot be left over from an
    // earlier one.
    version = 0;
    Request request = EncrRequest(Function::Version, AddressOf(&asked), AddressOf(&version));
    EXPECT_EQ(Call(request), result);
    EXPECT_EQ(version, answer);
  }
  // An unknown function is the one call here that the channel itself fails, besides the result in
  // the request.
  Request unknown = EncrRequest(Function{7});
  EXPECT_EQ(Call(unknown, {}, HResult::Fail), Result::Unknown);

  const uint64_t session = Open();
  const std::vector<sim::HostSurface*> surfaces = Surfaces(3);
  const std::vector<JobDescriptor> job = {
      {.kind = DescriptorKind::Output}, {.kind = DescriptorKind::FirstInput}, {.kind = DescriptorKind::SecondInput}};
  EXPECT_EQ(Submit(session, job, {surfaces[0], surfaces[1]}), Result::InvalidArgument) << "a surface short";
  EXPECT_EQ(Submit(session, {job[0], job[1]}, surfaces), Result::InvalidArgument) << "a surface over";
  // The counts agree, two and two, so the call passes the check on surfaces and fails later, with
  // another result, for want of an input.
  EXPECT_EQ(Submit(session, {job[0], job[1]}, {surfaces[0], surfaces[1]}), Result::Failed) << "no second input";
  EXPECT_EQ(Submit(session, {{.kind = DescriptorKind::Parameters}}, {}), Result::InvalidArgument);
  EXPECT_EQ(Submit(session, {{.kind = DescriptorKind{9}}}, {}), Result::InvalidArgument);
  EXPECT_EQ(Submit(session, {}, {}), Result::InvalidArgument);
  EXPECT_EQ(Submit(session + 8, job, surfaces), Result::InvalidArgument) << "no such session";
  EXPECT_EQ(Commands().size(), 1u) << "only the opening";

  EXPECT_EQ(Close(session), Result::Ok);
  EXPECT_EQ(Close(session), Result::InvalidArgument) << "a second close frees nothing";
  EXPECT_EQ(Submit(session, job, surfaces), Result::InvalidArgument) << "a closed session";

  // A session left open is closed with the channel.
  Open();
  // SetUp replaces the channel but keeps the log, so the Close of the session just opened is its
  // last entry.
  SetUp();
  EXPECT_EQ(Commands().back().kind, Kind::Close);
}

TEST_P(EncrRingTest, WithoutTaskSubmissionEveryCallSucceedsAndSendsNothing) {
  Restart({{Setting::LANTHDisableTaskSubmission, 1}});
  const uint64_t session = Open();
  ASSERT_NE(session, 0u);
  const std::vector<JobDescriptor> job = {
      {.kind = DescriptorKind::Output}, {.kind = DescriptorKind::FirstInput}, {.kind = DescriptorKind::SecondInput}};
  EXPECT_EQ(Submit(session, job, Surfaces(3)), Result::Ok);
  EXPECT_EQ(Close(session), Result::Ok);
  EXPECT_TRUE(Commands().empty());
}

TEST_P(EncrRingTest, TheEscapesCarryTheClientsValues) {
  std::vector<std::byte> written;
  kernel().GetEscapes().Serve(EscapeCode::EncodeJobWrite, [&](const sim::EscapeCall& call) {
    written.assign(call.input.begin(), call.input.end());
    return kEscapeOk;
  });
  kernel().GetEscapes().Serve(EscapeCode::EncodeJobRead, [&](const sim::EscapeCall& call) {
    uint64_t asked = 0;
    // The client's value starts four bytes in, where a 64-bit load would not be aligned, hence the
    // copies. An asked 21 is answered with 42.
    std::memcpy(&asked, call.input.data() + 4, sizeof asked);
    const uint64_t answer = asked * 2;
    std::memcpy(call.output.data() + 4, &answer, sizeof answer);
    return kEscapeOk;
  });
  uint32_t pointed = 0x55;
  const encr::WriteJobData data{.value = 0x1122334455667788, .pValue = &pointed, .last = 7, .reserved = 0};
  Request write = EncrRequest(Function::WriteJobData, AddressOf(&data));
  ASSERT_EQ(Call(write), Result::Ok);
  ASSERT_EQ(written.size(), 36u);
  uint32_t words[5];
  std::memcpy(words, written.data(), sizeof words);
  // The first word counts the bytes after it: 36 in all less its own 4.
  EXPECT_EQ(words[0], 32u);
  EXPECT_EQ(uint64_t{words[2]} << 32 | words[1], data.value);
  // The value behind the client's pointer is sent, not the pointer.
  EXPECT_EQ(words[3], 0x55u);
  EXPECT_EQ(words[4], 7u);

  const uint64_t asked = 21;
  uint64_t answer = 0;
  // The second argument names a record that holds the destination's address, so there are two
  // steps to the answer. A null destination gives Failed, a null question InvalidArgument.
  const ReadJobAnswer destination{.pAnswer = &answer};
  Request read = EncrRequest(Function::ReadJobData, AddressOf(&asked), AddressOf(&destination));
  ASSERT_EQ(Call(read), Result::Ok);
  EXPECT_EQ(answer, 42u);
  const ReadJobAnswer nowhere{.pAnswer = nullptr};
  read = EncrRequest(Function::ReadJobData, AddressOf(&asked), AddressOf(&nowhere));
  EXPECT_EQ(Call(read), Result::Failed);
  read = EncrRequest(Function::ReadJobData, 0, AddressOf(&destination));
  EXPECT_EQ(Call(read), Result::InvalidArgument);
}

INSTANTIATE_CHIPS(EncrRingTest, (std::vector<ChipId>{{110, 20}, {141, 1}}));

}  // namespace
}  // namespace zyl::test
