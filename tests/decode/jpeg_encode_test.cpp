/*
 * Drives the JPEG encode extension through a host channel and checks the statuses it returns and
 * the register writes a simulated engine records. The fixture attaches one engine to three engine
 * classes and opens the channel, and Send carries each request through it. A process has to be
 * created before a job can be submitted, and its number then goes into the later requests.
 */
#include "zyl/jpeg_encode.h"

#include "decode/decoder_rig.h"

namespace zyl::test {
namespace {

using namespace jpeg_encode;
using testing::ElementsAre;

class JpegEncode : public testing::Test, public DecoderRig {
 protected:
  JpegEncode() {
    for (auto engineClass : {sim::EngineClass::Jpeg, sim::EngineClass::Encode, sim::EngineClass::Other}) {
      kernel().GetScheduler().Attach(engineClass, jpegEngine);
    }
    m_channel = host().OpenChannel(profile::kExtensionChannel, kParserCode);
  }

  // Two results are involved: the call itself has to succeed even when the request is refused, and
  // the refusal is read from the request's status.
  Result Send(Function function, Request& request, std::vector<sim::HostSurface*> surfaces = {}) {
    request.function = function;
    EXPECT_EQ(m_channel->Call({.pJob = &request, .surfaces = std::move(surfaces)}), HResult::Ok);
    return request.status;
  }

  uint64_t CreateProcess() {
    Request request{};
    EXPECT_EQ(Send(Function::CreateProcess, request), Result::Ok);
    return request.subject;
  }

  // Destroyed before the DecoderRig base, so the channel closes while the rig still exists.
  std::unique_ptr<sim::HostChannel> m_channel;
};

TEST_F(JpegEncode, AJobProgramsTheEngineFromItsParameters) {
  std::vector<std::unique_ptr<sim::HostSurface>> owned;
  std::vector<sim::HostSurface*> surfaces;
  while (surfaces.size() < kSurfaceCount) {
    surfaces.push_back(owned.emplace_back(host().CreateSurface({sim::Format::R8, 64, 64})).get());
  }
  Request request{.process = CreateProcess()};
  request.job = {0, {0x11, 0x22}, {5, 1, 3}, {1, 2}, 9, {0x33, 2}, 0x1230, 0x45F, 0x67F, {7, 8}, {0xA, 0xB}};

  // One surface too few is refused before a register is written. This has to precede the good
  // submission, which fills the list of writes.
  EXPECT_EQ(Send(Function::Submit, request, {surfaces.begin(), surfaces.end() - 1}), Result::InvalidArgument);
  EXPECT_THAT(jpegEngine->writes, testing::IsEmpty());
  ASSERT_EQ(Send(Function::Submit, request, surfaces), Result::Ok);

  // Several values are packed or scaled: 0x3D is 5 | 1 << 3 | 3 << 4, and 0x1230, 0x45F and 0x67F
  // lose their low four bits to become 0x123, 0x45 and 0x67.
  const std::pair<uint32_t, uint32_t> expected[] = {{0x4061, 0x220011}, {0x4060, 0x3D},  {0x4045, 0x216},
                                                    {0x4044, 0x10009},  {0x4046, 0x433}, {0x404D, 0x123},
                                                    {0x4066, 0x670045}, {0x404C, 8},     {0x4069, 0xB}};
  // ElementsAre with one value also proves that the register was written just once.
  for (auto [reg, value] : expected) EXPECT_THAT(jpegEngine->ValuesOf(reg), ElementsAre(value)) << std::hex << reg;
  EXPECT_THAT(jpegEngine->ValuesOf(0x4062), ElementsAre(0x80, 0x80, 0x80, 0x40, 0xC0, 0x40, 0xC0, 0));
  EXPECT_THAT(jpegEngine->ValuesOf(0x4063), ElementsAre(0, 4, 8, 18, 22, 26, 30, 1));
  EXPECT_THAT(jpegEngine->ValuesOf(0x33004065), ElementsAre(1, 1, 1, 1, 1, 1, 1, 0xF));
  EXPECT_EQ(jpegEngine->writes.back(), std::pair(0x40004040u, 0u));
}

TEST_F(JpegEncode, RequestsAreCheckedAndEveryProcessIsFreedWithTheChannel) {
  Request request{};
  request.version = {1, 0};
  EXPECT_EQ(Send(Function::Configure, request), Result::UnsupportedVersion);

  request = {.process = CreateProcess()};
  request.pCapabilities = nullptr;
  EXPECT_EQ(Send(Function::QueryCapabilities, request), Result::InvalidArgument);
  Capabilities capabilities{};
  request.pCapabilities = &capabilities;
  EXPECT_EQ(Send(Function::QueryCapabilities, request), Result::Ok);
  EXPECT_EQ(Blob::Of(capabilities), Blob::Of(std::array{0, 1920, 1080, 30}));

  request.subject = request.process;
  EXPECT_EQ(Send(Function::DestroyProcess, request), Result::Ok);
  ExpectAssertion("Could not find JPEGENC Process Object to remove.");
  // Destroying a process twice raises the assertion yet still reports Ok, while submitting to the
  // dead process is an error.
  EXPECT_EQ(Send(Function::DestroyProcess, request), Result::Ok);
  EXPECT_EQ(Send(Function::Submit, request), Result::InvalidArgument);

  // An unknown function fails the call itself, so Send, which expects Ok from the call, can't be
  // used.
  request.function = Function{106};
  EXPECT_NE(m_channel->Call({.pJob = &request}), HResult::Ok);

  ExpectAssertion("Too many process objects have been created.");
  // CreateProcess expects Ok each time, so going over the limit asserts without failing the
  // request. None of the 65 is destroyed here; they are left for the channel's teardown.
  for (int i = 0; i < 65; ++i) CreateProcess();
}

}  // namespace
}  // namespace zyl::test
