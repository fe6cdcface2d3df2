#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>

#include "core/config/device_caps_info.h"
#include "encode/legacy/display_encoder.h"
#include "encode/legacy/legacy_rig.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/engines/encode/lanth_engine.h"
#include "sim/host/lanth_client.h"
#include "sim/host/lanth_display_client.h"
#include "sim/kernel/kernel.h"
#include "support/encode_clocks.h"
#include "support/lavfi.h"
#include "support/stream_checks.h"
#include "support/stream_file.h"
#include "zyl/escape_power.h"

namespace zyl::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using Result = lanth_encode::Result;

std::vector<uint8_t> Bytes(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

TEST(TransportTables, TheCrcIsMpegTwos) {
  const char kCheck[] = "123456789";
  EXPECT_EQ(MpegCrc32{}(std::span(reinterpret_cast<const uint8_t*>(kCheck), 9)), 0x0376E6E7u);
}

TEST(TransportTables, TheProgramAssociationTableNamesProgramOne) {
  std::array<uint8_t, 128> out{};
  out[3] = 0x07;  // the counter nibble that the engine keeps
  const uint32_t length = BuildPAT(out, MpegCrc32{});
  ASSERT_EQ(length, 21u);
  EXPECT_EQ(std::vector(out.begin(), out.begin() + length),
            Bytes({0x47, 0x40, 0x00, 0x17, 0x00, 0x00, 0xB0, 0x0D, 0x00, 0x00, 0xC1,
                   0x00, 0x00, 0x00, 0x01, 0xE1, 0x00, 0xB3, 0x58, 0x82, 0xB7}));
}

TEST(TransportTables, ProgramMapsHaveTheirLengthsAndAValidCrc) {
  struct Case {
    bool wifiDisplay;
    uint32_t audioWord;
    uint32_t sectionLength;
    uint32_t lastAudioByte;
  };
  const MpegCrc32 crc;
  for (const Case& c :
       {Case{false, 0x1241, 49, 52}, Case{true, 0x2002, 38, 41}, Case{false, 0x0, 34, 37}, Case{true, 0x3, 39, 42}}) {
    std::array<uint8_t, 128> out{};
    const TransportStreams streams{
        .videoPid = 0x1011, .audioPid = 0x1100, .audioWord = c.audioWord, .profile = 100, .level = 40, .version = 2};
    const uint32_t length = c.wifiDisplay ? BuildWFDPMTTable(out, streams, crc) : BuildHDMVPMTTable(out, streams, crc);
    SCOPED_TRACE(testing::Message() << c.wifiDisplay << " " << std::hex << c.audioWord);
    EXPECT_EQ(out[7], c.sectionLength);
    EXPECT_EQ(length, c.lastAudioByte + 5);
    EXPECT_EQ(out[10], 0xC5);  // version 2
    // A section and its own CRC leave the register at zero.
    EXPECT_EQ(crc(std::span(out).subspan(5, length - 5)), 0u);
  }
}

// Each table byte for byte, up to its CRC, with each kind of audio entry and without one.
TEST(TransportTables, ProgramMapsCarryTheirDescriptorsByteForByte) {
  const std::vector<uint8_t> header = {0x47, 0x41, 0x00, 0x10, 0x00, 0x02, 0xB0};
  const std::vector<uint8_t> programOne = {0x00, 0x01, 0xC5, 0x00, 0x00};  // version 2
  // The pieces one after the other, "HDMV" where a piece is empty.
  const auto join = [](std::initializer_list<std::vector<uint8_t>> pieces) {
    std::vector<uint8_t> bytes;
    for (const std::vector<uint8_t>& piece : pieces) {
      if (piece.empty()) bytes.insert(bytes.end(), {'H', 'D', 'M', 'V'});
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
  };
  const std::vector<uint8_t> kHdmv;
  const struct {
    bool wifiDisplay;
    uint32_t audioWord;
    std::vector<uint8_t> body;  // after program_number, version and section numbers
  } cases[] = {
      {false, 0x1241,
       join({Bytes({0xF0, 0x01, 0xF0, 0x06, 0x05, 0x04}), kHdmv, Bytes({0x1B, 0xF0, 0x11, 0xF0, 0x0A, 0x05, 0x08}),
             kHdmv, Bytes({0xFF, 0x1B, 0x76, 0xF3, 0x80, 0xF1, 0x00, 0xF0, 0x0A, 0x05, 0x08}), kHdmv,
             Bytes({0xFF, 0x80, 0x13, 0xFD})})},
      {true, 0x2002, Bytes({0xF0, 0x00, 0xF0, 0x00, 0x1B, 0xF0, 0x11, 0xF0, 0x0A, 0x28, 0x04, 100,  0x00, 40,  0x3F,
                            0x2A, 0x02, 0x7E, 0x1F, 0x0F, 0xF1, 0x00, 0xF0, 0x05, 0x2B, 0x03, 0x01, 0x02, 0x00})},
      {true, 0x1241, Bytes({0xF0, 0x00, 0xF0, 0x00, 0x1B, 0xF0, 0x11, 0xF0, 0x0A, 0x28, 0x04, 100,  0x00, 40,
                            0x3F, 0x2A, 0x02, 0x7E, 0x1F, 0x83, 0xF1, 0x00, 0xF0, 0x04, 0x83, 0x02, 0x27, 0x3F})},
      {true, 0x0003, Bytes({0xF0, 0x00, 0xF0, 0x00, 0x1B, 0xF0, 0x11, 0xF0, 0x0A, 0x28, 0x04, 100, 0x00, 40,  0x3F,
                            0x2A, 0x02, 0x7E, 0x1F, 0x81, 0xF1, 0x00, 0xF0, 0x06, 0x05, 0x04, 'A', 'C',  '-', '3'})},
      {false, 0x0003,
       join({Bytes({0xF0, 0x01, 0xF0, 0x06, 0x05, 0x04}), kHdmv, Bytes({0x1B, 0xF0, 0x11, 0xF0, 0x0A, 0x05, 0x08}),
             kHdmv, Bytes({0xFF, 0x1B, 0x76, 0xF3, 0x81, 0xF1, 0x00, 0xF0, 0x06, 0x05, 0x04, 'A', 'C', '-', '3'})})},
      {false, 0x0004,
       join({Bytes({0xF0, 0x01, 0xF0, 0x06, 0x05, 0x04}), kHdmv, Bytes({0x1B, 0xF0, 0x11, 0xF0, 0x0A, 0x05, 0x08}),
             kHdmv, Bytes({0xFF, 0x1B, 0x76, 0xF3})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wifiDisplay << " " << std::hex << c.audioWord);
    std::array<uint8_t, 128> out{};
    const TransportStreams streams{
        .videoPid = 0x1011, .audioPid = 0x1100, .audioWord = c.audioWord, .profile = 100, .level = 40, .version = 2};
    const MpegCrc32 crc;
    const uint32_t length = c.wifiDisplay ? BuildWFDPMTTable(out, streams, crc) : BuildHDMVPMTTable(out, streams, crc);
    std::vector<uint8_t> expected = header;
    expected.push_back(static_cast<uint8_t>(5 + c.body.size() + 4));
    expected.insert(expected.end(), programOne.begin(), programOne.end());
    expected.insert(expected.end(), c.body.begin(), c.body.end());
    ASSERT_EQ(length, expected.size() + 4);
    EXPECT_EQ(std::vector(out.begin(), out.begin() + expected.size()), expected);
  }
}

TEST(TransportTables, PaddingAddsWholePacketsThatGoOnCounting) {
  // Two packets of the video PID, the second with counter 9, then a packet of another PID.
  std::vector<uint8_t> data(3 * 188, 0xFF);
  for (uint32_t k = 0; k < 3; ++k) {
    data[k * 188] = 0x47;
    data[k * 188 + 1] = k == 2 ? 0x01 : 0x10;
    data[k * 188 + 2] = k == 2 ? 0x00 : 0x21;
    data[k * 188 + 3] = static_cast<uint8_t>(0x10 | (8 + k));
  }
  const uint8_t pes[] = {0x00, 0x00, 0x01, 0xE0, 0x12, 0x34, 0x80, 0x80, 0x05, 1, 2, 3, 4, 5};
  std::memcpy(&data[4], pes, sizeof(pes));
  std::vector<uint8_t> out(8 * 188);
  const uint32_t length = PadTransportStream(data, 3 * 188 + 40, 0x1021, out);
  ASSERT_EQ(length, 6u * 188);
  for (uint32_t k = 3; k < 6; ++k) {
    EXPECT_EQ(out[k * 188], 0x47);
    EXPECT_EQ(out[k * 188 + 3] & 0xF, (10 + k - 3) & 0xF) << k;
  }
  EXPECT_EQ(out[3 * 188 + 1], 0x50);  // the unit starts
  EXPECT_EQ(std::vector(out.begin() + 3 * 188 + 4, out.begin() + 3 * 188 + 18),
            Bytes({0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 1, 2, 3, 4, 5}));
  EXPECT_EQ(out[6 * 188 - 1], 0x80);  // the filler's stop bit ends the last packet
  // The middle packet is filler bytes alone; the last one's adaptation field (length, no flags) stuffs the room
  // before the filler's last bytes.
  EXPECT_EQ(std::vector(out.begin() + 4 * 188 + 4, out.begin() + 5 * 188), std::vector<uint8_t>(184, 0xFF));
  EXPECT_EQ(out[5 * 188 + 3] & 0x30, 0x30);
  std::vector<uint8_t> last(184, 0xFF);
  last[0] = 175;
  last[1] = 0x00;
  last[183] = 0x80;
  EXPECT_EQ(std::vector(out.begin() + 5 * 188 + 4, out.begin() + 6 * 188), last);
  // Without the video PID, or with too little stuffing for a packet, nothing is padded.
  EXPECT_EQ(PadTransportStream(data, 3 * 188, 0x1011, out), 0u);
  EXPECT_EQ(PadTransportStream(data, 187, 0x1021, out), 0u);
}

// The display encoder made directly, over an engine that keeps what it is sent.
class DisplayPackages : public LegacyRig {
 protected:
  void SetUp() override {
    LegacyRig::SetUp();
    AttachRecorder();
  }
  void TearDown() override {
    if (pEncoder) EXPECT_EQ(LANTHEncoderH264Display::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
  }
  LanthStatus Create(LanthDisplayCreation creation) {
    if (creation.width == 0)
      creation = {.width = 640,
                  .height = 480,
                  .profile = 77,
                  .level = 40,
                  .mode = creation.mode,
                  .numerator = 30,
                  .denominator = 1,
                  .bufferCount = creation.bufferCount};
    return LANTHEncoderH264Display::CreateEncoder(device(), creation, pEncoder);
  }
  // The payloads of the packages with the id, in the order sent.
  std::vector<std::vector<uint32_t>> Sent(uint32_t id) {
    std::vector<std::vector<uint32_t>> payloads;
    for (const auto& submission : recorder->Submissions())
      for (const Package& package : PackagesOf(submission.words))
        if (package.id == id) payloads.push_back(package.payload);
    return payloads;
  }

  void Forget() {
    const std::scoped_lock lock(recorder->mutex);
    recorder->submissions.clear();
  }
  // A new machine of the chip with the settings, whose engine is the recorder unless `recording` is off.
  void Restart(ChipId chip, std::vector<SettingValue> settings = {}, bool recording = true) {
    Forget();
    Stop();
    options.chip = chip;
    options.settings = std::move(settings);
    if (recording) AttachRecorder();
  }

  std::unique_ptr<LANTHEncoderH264Display> pEncoder;
};

TEST_F(DisplayPackages, CreationTakesFrameRatesFrom23To60) {
  struct Case {
    uint32_t numerator;
    uint32_t denominator;
    LanthStatus status;
  };
  for (const Case& c :
       {Case{60000, 1001, LanthStatus::Ok}, Case{24000, 1001, LanthStatus::Ok}, Case{61, 1, LanthStatus::Fail},
        Case{22, 1, LanthStatus::Fail}, Case{30, 0, LanthStatus::Fail}, Case{30, 31, LanthStatus::Fail}}) {
    SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
    EXPECT_EQ(Create({.width = 640,
                      .height = 480,
                      .profile = 77,
                      .level = 40,
                      .numerator = c.numerator,
                      .denominator = c.denominator}),
              c.status);
    EXPECT_EQ(pEncoder != nullptr, c.status == LanthStatus::Ok);
    if (pEncoder) EXPECT_EQ(LANTHEncoderH264Display::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
  }
}

TEST_F(DisplayPackages, BufferCountsAreHeldFrom3To32) {
  for (const auto& [given, kept] : {std::pair{1u, 3u}, std::pair{40u, 32u}, std::pair{0u, 0u}, std::pair{7u, 7u}}) {
    ASSERT_EQ(Create({.bufferCount = given}), LanthStatus::Ok);
    EXPECT_EQ(pEncoder->GetBufferCount(), kept) << given;
    EXPECT_EQ(LANTHEncoderH264Display::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
  }
}

// The feedback count is the device's unless the creator gives a buffer count and no setting gives the count; with two
// engine instances a count below 4 is raised to 4.
TEST_F(DisplayPackages, TheFeedbackCountFollowsTheBufferCountUnlessASettingGivesIt) {
  constexpr uint32_t kFeedbackPackage = 0x05000005;
  struct Case {
    uint32_t bufferCount;
    uint32_t instances;
    std::optional<uint32_t> feedbackSetting;
    uint32_t entries;
  };
  for (const Case& c : {Case{3, 1, {}, 3}, Case{3, 2, {}, 4}, Case{7, 2, {}, 7}, Case{0, 2, {}, 16}, Case{3, 2, 9, 9},
                        Case{0, 1, 5, 5}}) {
    SCOPED_TRACE(testing::Message() << c.bufferCount << " buffers, " << c.instances << " instances");
    std::vector<SettingValue> settings{{Setting::LANTHForceNumInstances, c.instances}};
    if (c.feedbackSetting) settings.emplace_back(Setting::LANTHNumFeedbackH264Display, *c.feedbackSetting);
    Restart({110, 20}, settings);
    ASSERT_EQ(Create({.bufferCount = c.bufferCount}), LanthStatus::Ok);
    const auto sent = Sent(kFeedbackPackage);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0][2], c.entries);
    EXPECT_EQ(LANTHEncoderH264Display::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
  }
}

TEST_F(DisplayPackages, TheEngineSharesTheRingsTheFeedbackAndTheReferences) {
  ASSERT_EQ(Create({.mode = 2}), LanthStatus::Ok);
  const LANTHTaskManagerH264Display& manager = *pEncoder->GetTaskManager();
  for (const Surface* pBuffer : {manager.GetVideoRing(), manager.GetAudioRing(), manager.GetFeedbackBuffer()}) {
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_EQ(pBuffer->GetPool(), MemoryPool::Cached);
    EXPECT_TRUE(pBuffer->Traits().shared);
  }
  const Surface& references = *manager.GetReferenceBuffer();
  EXPECT_EQ(references.GetPool(), MemoryPool::PreferVisible);
  EXPECT_TRUE(references.Traits().shared);
}

// A virtual function of the GPU has one engine instance to itself and no display of its own.
TEST_F(DisplayPackages, AVirtualFunctionMakesNoDisplayEncoderAndCodesOnOneInstance) {
  for (const uint16_t deviceId : {uint16_t{0x686C}, uint16_t{0x6860}}) {
    const bool virtualFunction = deviceId == 0x686C;
    SCOPED_TRACE(deviceId);
    Restart({141, 1}, {{Setting::LANTHForceNumInstances, 2}}, false);
    kernel().HostInfo().deviceId = deviceId;
    {
      sim::LanthEncoderClient client(host());
      ASSERT_EQ(client.Handshake(), Result::Ok);
      std::vector<uint32_t> detail(16);
      ASSERT_EQ(client.Query(sim::LanthEncoderClient::Function::PerformanceCapabilities, {0, 0, 3}, detail),
                Result::Ok);
      EXPECT_EQ(detail[2], virtualFunction ? 2u : 1u) << "the display encoder is blocked";
    }
    EXPECT_EQ(Create({}), virtualFunction ? LanthStatus::Fail : LanthStatus::Ok);
    if (pEncoder) EXPECT_EQ(LANTHEncoderH264Display::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);

    auto pFull = std::make_unique<LANTHEncoderH264Full>(
        LanthFullSetup{.width = 640, .height = 480, .numerator = 30, .denominator = 1, .profile = 77, .level = 30});
    ASSERT_EQ(pFull->Initialize(device()), LanthStatus::Ok);
    EXPECT_EQ(pFull->GetSetup().singleInstance, virtualFunction);
    EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(pFull)), LanthStatus::Ok);
  }
}

std::vector<uint32_t> WordsOf(const std::vector<std::byte>& bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

// Where the kernel driver's display half keeps a buffer with the encoder, the engine's four working buffers of
// 27,904 bytes follow its two pictures in the reference buffer, and the session describes them.
TEST_F(DisplayPackages, ADescribedDeviceSharesABufferWithTheKernelDriver) {
  Restart({135, 1});
  kernel().GetEscapes().StartLog();
  ASSERT_EQ(Create({.mode = 1}), LanthStatus::Ok);
  const LANTHTaskManagerH264Display& manager = *pEncoder->GetTaskManager();

  const auto sizeQueries = kernel().GetEscapes().TakeLog(ServiceFunction::SharedBufferSize);
  ASSERT_EQ(sizeQueries.size(), 1u);
  EXPECT_THAT(WordsOf(sizeQueries[0].input), testing::ElementsAre(16, 16, 0x150052, 0, 0));
  const Surface& shared = *manager.GetSharedBuffer();
  EXPECT_GE(shared.GetPlane()->GetSize(), 0x10000u) << "the size that the kernel driver asked for";
  EXPECT_EQ(shared.GetPool(), MemoryPool::PreferLocal);
  EXPECT_TRUE(shared.Traits().shared);
  const auto registrations = kernel().GetEscapes().TakeLog(ServiceFunction::RegisterSharedBuffer);
  ASSERT_EQ(registrations.size(), 1u);
  const uint64_t handle = shared.GetPlane()->GetAllocation()->handle;
  EXPECT_THAT(WordsOf(registrations[0].input),
              testing::ElementsAre(48, 16, 0x150050, 0, 0, 32, 0, static_cast<uint32_t>(handle),
                                   static_cast<uint32_t>(handle >> 32), 0, 0, 0, 0));

  const std::vector<uint32_t> session = Sent(0x01000001).at(0);
  const uint32_t pitch = session[6];
  const uint32_t pictures = (pitch * 480 * 3 + 255) / 256 * 256;
  const std::vector<uint32_t> description = Sent(0x05000002).at(0);
  EXPECT_THAT(description, testing::ElementsAre(pictures, pictures + 27'904, pictures + 55'808, pictures + 83'712, 0, 0,
                                                0, 0, 27'904, 27'904, 27'904, 27'904, 0, 0, 0, 0));
  EXPECT_EQ(Sent(0x01000003).at(0)[5], 1u) << "the stream mode names the description";
  const Surface& references = *manager.GetReferenceBuffer();
  EXPECT_EQ(references.GetPlane(0)->GetHeight(), ((pictures + 111'615 + pitch) / pitch + 1) / 2 * 2);
  EXPECT_EQ(references.GetPool(), MemoryPool::PreferLocal);
  EXPECT_TRUE(references.Traits().shared);

  ASSERT_EQ(LANTHEncoderH264Display::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
  const auto unregistrations = kernel().GetEscapes().TakeLog(ServiceFunction::UnregisterSharedBuffer);
  ASSERT_EQ(unregistrations.size(), 1u);
  EXPECT_THAT(WordsOf(unregistrations[0].input), testing::ElementsAre(32, 16, 0x150051, 0, 0, 16, 0, 0, 0));
}

TEST_F(DisplayPackages, APlainDeviceDescribesNoBuffers) {
  kernel().GetEscapes().StartLog();
  ASSERT_EQ(Create({.mode = 1}), LanthStatus::Ok);
  EXPECT_TRUE(kernel().GetEscapes().TakeLog(ServiceFunction::SharedBufferSize).empty());
  EXPECT_TRUE(Sent(0x05000002).empty());
  EXPECT_EQ(Sent(0x01000003).at(0)[5], 0u);
  EXPECT_EQ(pEncoder->GetTaskManager()->GetSharedBuffer(), nullptr);
}

// Without the kernel driver's size or registration there is no display encoder, and nothing is left behind.
TEST_F(DisplayPackages, AnUnansweredSharedBufferFailsTheCreation) {
  for (const ServiceFunction refused : {ServiceFunction::SharedBufferSize, ServiceFunction::RegisterSharedBuffer}) {
    SCOPED_TRACE(static_cast<uint32_t>(refused));
    Restart({135, 1});
    kernel().GetEscapes().Refuse(refused);
    EXPECT_EQ(Create({.mode = 1}), LanthStatus::Fail);
    EXPECT_EQ(pEncoder, nullptr);
  }
  Restart({135, 1});
  kernel().GetEscapes().AlterReplies([](const sim::EscapeCall& call, uint32_t status) {
    const auto header = sim::LoadRecord<ServiceHeader>(call.input);
    if (header && header->function == ServiceFunction::SharedBufferSize) std::memset(call.output.data() + 8, 0, 4);
    return status;
  });
  EXPECT_EQ(Create({.mode = 1}), LanthStatus::Fail) << "a size of 0";
}

// The display encoder's own defaults, for a 1080p display at 60,000 / 1,001.
TEST_F(DisplayPackages, TheDefaultConfigurationIsTheDisplaysOwn) {
  ASSERT_EQ(
      Create({.width = 1920, .height = 1080, .profile = 77, .level = 40, .numerator = 60000, .denominator = 1001}),
      LanthStatus::Ok);
  LanthConfiguration c;
  ASSERT_EQ(pEncoder->GetConfig(c), LanthStatus::Ok);
  const auto& p = c.pictureControl;
  EXPECT_EQ(p[12], 4u) << "half the rows that the coded height adds";
  EXPECT_EQ(p[13], 8160u);
  EXPECT_EQ(p[14], 8160u);
  EXPECT_EQ(p[31], 1u);
  using namespace layer_rates;
  const auto& r = c.rates[0];
  EXPECT_EQ(r[kMethod], 4u);
  EXPECT_EQ(r[kTarget], 10'000'000u);
  EXPECT_EQ(r[kPeak], 10'000'000u);
  EXPECT_EQ(r[kGroupSize], 1024u);
  EXPECT_THAT(std::vector(&r[kQpI], &r[kQpB] + 1), testing::Each(22u));
  EXPECT_EQ(r[kFullness], 48u);
  EXPECT_EQ(r[kWord16], 20u);
  EXPECT_EQ(r[kMaxQp], 51u);
  EXPECT_EQ(r[kBufferSize], 834'166u) << "five frames' worth of 10 Mbit/s";
  const auto& m = c.motionSearch;
  EXPECT_THAT(std::vector(m.begin(), m.begin() + 3), testing::Each(1u));
  EXPECT_EQ(m[6], 16u);
  EXPECT_EQ(m[7], 16u);
  EXPECT_EQ(m[13], 126u);
  EXPECT_EQ(m[18], 4u);
  EXPECT_EQ(m[19], 4u);
  EXPECT_EQ(c.vui[1], 1u) << "a 1080p display";
  EXPECT_EQ(c.vui[lanth_vui::kNumUnitsInTick], 1001u);
  EXPECT_EQ(c.vui[lanth_vui::kTimeScale], 120'000u);
  EXPECT_EQ(c.audio & 0xFFFF, 0x1241u);
}

// Every word of the sections that the display's defaults fill, for a 1080p display at an NTSC rate, a frame that
// needs no rounding, and one of another size whose height rounds up; the HRD-enforcement setting goes into layer
// 0's word 20. Nothing else of the record is set, and the client reads all twenty sections as committed.
TEST_F(DisplayPackages, EveryDefaultSectionIsTheDisplaysOwn) {
  const struct {
    uint32_t width, height, numerator, denominator, enforceHrd;
    uint32_t margin, macroblocks, bufferSize, standardSize;
  } rows[] = {
      {1920, 1080, 60000, 1001, 0, 4, 8160, 834'166, 1},
      {640, 480, 30, 1, 1, 0, 1200, 1'666'666, 0},
      {1280, 1080, 24, 1, 0, 4, 5440, 2'083'333, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
    Restart(options.chip, {{"LANTHDEMEnforceHRD", row.enforceHrd}});
    ASSERT_EQ(Create({.width = row.width,
                      .height = row.height,
                      .profile = 77,
                      .level = 40,
                      .numerator = row.numerator,
                      .denominator = row.denominator}),
              LanthStatus::Ok);
    LanthConfiguration c;
    ASSERT_EQ(pEncoder->GetConfig(c), LanthStatus::Ok);
    EXPECT_EQ(c.sections, 0xFFFFFu);

    std::array<uint32_t, 33> picture{};
    picture[12] = row.margin;
    picture[13] = picture[14] = row.macroblocks;
    picture[31] = 1;
    EXPECT_EQ(c.pictureControl, picture);
    EXPECT_EQ(c.layers, (std::array<uint32_t, 16>{}));
    const uint32_t n = row.numerator;
    const uint32_t d = row.denominator;
    const std::array<uint32_t, 26> rates = {4, 10'000'000, 10'000'000, n, 1024, 22, 22, 22, row.bufferSize, d, 48, 0,
                                            0, 0,          0,          0, 20,   51, 0,  0,  row.enforceHrd, 0, 0,  0,
                                            0, 0};
    EXPECT_EQ(c.rates[0], rates);
    for (uint32_t layer = 1; layer < kLanthLayerSlots; ++layer) EXPECT_EQ(c.rates[layer], (std::array<uint32_t, 26>{}));
    const std::array<uint32_t, 24> motion = {1, 1,   1, 0, 0, 0, 16, 16, 0, 0, 0, 0,
                                             0, 126, 0, 0, 0, 0, 4,  4,  0, 0, 0, 0};
    EXPECT_EQ(c.motionSearch, motion);
    EXPECT_EQ(c.section11, (std::array<uint32_t, 13>{}));
    EXPECT_EQ(c.section12, 0u);
    std::array<uint32_t, 134> vui{};
    vui[0] = 1;
    vui[1] = row.standardSize;
    vui[16] = 1;
    vui[17] = d;
    vui[18] = 2 * n;
    vui[19] = 1;
    EXPECT_EQ(c.vui, vui);
    EXPECT_EQ(c.bufferingPeriod, (std::array<uint32_t, 67>{}));
    EXPECT_EQ(c.pictureTiming, (std::array<uint32_t, 16>{}));
    EXPECT_EQ(c.regions, (std::array<uint32_t, 18>{}));
    EXPECT_EQ(c.section17, (std::array<uint32_t, 2>{}));
    EXPECT_EQ(c.audio, 0x1241u);
    EXPECT_EQ(c.section19, 0u);
    EXPECT_EQ(LANTHEncoderH264Display::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
  }
}

// The clock mode names the level of the clock table that the display's ring asks for: mode 3 for pictures of at most
// 921,600 pixels, and with two instances also for larger ones up to 30 frames a second; mode 4 for the rest. Of four
// listed clocks of 10 to 40 MHz, mode 3 takes the table's fifth level, 20 MHz, and mode 4 its sixth, 10 MHz.
// A picture-control change is checked against the frame's 1,200 macroblocks: slices of at most the frame, no B
// pictures, a refresh mode of at most 2.
TEST_F(DisplayPackages, PictureControlIsCheckedAgainstTheFrame) {
  ASSERT_EQ(Create({}), LanthStatus::Ok);
  using namespace picture_control;
  struct Case {
    uint32_t word, value;
    LanthStatus status;
  };
  for (const Case& c : {Case{kSliceSize, 1200, LanthStatus::Ok}, Case{kSliceSize, 1201, LanthStatus::Fail},
                        Case{kBPictures, 1, LanthStatus::Fail}, Case{kRefreshMode, 2, LanthStatus::Ok},
                        Case{kRefreshMode, 3, LanthStatus::Fail}}) {
    LanthConfiguration configuration;
    ASSERT_EQ(pEncoder->GetConfig(configuration), LanthStatus::Ok);
    configuration.sections = lanth_section::kPictureControl;
    configuration.pictureControl[c.word] = c.value;
    EXPECT_EQ(pEncoder->ValidateConfig(device(), configuration), c.status) << "word " << c.word << " = " << c.value;
  }
}

TEST_F(DisplayPackages, TheClockModeFollowsThePictureAndItsRate) {
  struct Case {
    uint32_t instances, width, height, numerator, clock;
  };
  for (const Case& c : {Case{2, 1920, 1080, 30, 20000}, Case{2, 1920, 1080, 31, 10000}, Case{2, 1280, 720, 60, 20000},
                        Case{1, 1920, 1080, 30, 10000}, Case{1, 1280, 720, 60, 20000}}) {
    SCOPED_TRACE(testing::Message() << c.instances << " instances, " << c.width << " x " << c.height << " at "
                                    << c.numerator);
    Restart({110, 20}, {{Setting::LANTHForceNumInstances, c.instances}, {"LANTHEnableContextBasedPowerManagement", 0}});
    sim::Escapes& escapes = kernel().GetEscapes();
    ListEncodeClocks(escapes, {10000, 20000, 30000, 40000});
    escapes.StartLog();
    ASSERT_EQ(Create({.width = c.width,
                      .height = c.height,
                      .profile = 77,
                      .level = 40,
                      .numerator = c.numerator,
                      .denominator = 1}),
              LanthStatus::Ok);
    const auto requests = escapes.TakeLog(ServiceFunction::PowerRequest);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(ReadRecord<PowerRequest>(requests.back().input)->firstEncodeClock, c.clock);
    EXPECT_EQ(LANTHEncoderH264Display::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
  }
}

TEST_F(DisplayPackages, OnlyTheElementaryModeGoesWithoutTables) {
  constexpr uint32_t kStreamMode = 0x01000003;
  constexpr uint32_t kMultiplexer = 0x01000005;
  for (uint32_t mode : {1u, 4u}) {
    ASSERT_EQ(Create({.mode = mode}), LanthStatus::Ok);
    const auto streamMode = Sent(kStreamMode);
    const auto mux = Sent(kMultiplexer);
    ASSERT_FALSE(streamMode.empty());
    ASSERT_FALSE(mux.empty());
    EXPECT_EQ(streamMode.back()[0], mode == 4 ? 0u : 1u);
    EXPECT_EQ(mux.back()[lanth_mux::kPat] & 0xFF, mode == 4 ? 0u : 0x47u) << mode;
    EXPECT_EQ(mux.back()[lanth_mux::kElementary], mode == 4 ? 1u : 0u);
    EXPECT_EQ(LANTHEncoderH264Display::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
    Forget();
  }
}

// The multiplexer configuration and the stream-mode record of each mode, word for word outside the two table areas:
// the mode's four flags, and with tables the fixed words, the Blu-ray style table's figures and the table layout;
// the frame duration in 90 kHz ticks with its fraction in 2^-32. The start record carries the start parameter and
// the picture's size.
TEST_F(DisplayPackages, EachModeSendsItsFlagsAndTheMultiplexersFixedWords) {
  const struct {
    uint32_t mode, audioCaptured, stuffing, elementary, separateAudio;
    bool tables;
  } modes[] = {
      {1, 1, 1, 0, 0, true},  {2, 1, 1, 1, 1, true}, {3, 0, 1, 0, 0, true},
      {4, 0, 1, 1, 0, false}, {5, 1, 0, 0, 0, true}, {6, 1, 0, 1, 1, true},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    const bool ntsc = m.mode % 2 == 0;
    ASSERT_EQ(Create({.width = 640,
                      .height = 480,
                      .profile = 77,
                      .level = 40,
                      .mode = m.mode,
                      .numerator = ntsc ? 60000u : 30u,
                      .denominator = ntsc ? 1001u : 1u,
                      .startValue = 0x55,
                      .startParameter = 9}),
              LanthStatus::Ok);
    std::array<uint32_t, lanth_mux::kWords> expected{};
    expected[0] = m.audioCaptured;
    expected[3] = m.stuffing;
    expected[6] = m.elementary;
    expected[22] = m.separateAudio;
    expected[28] = ntsc ? 1501 : 3000;
    expected[133] = ntsc ? 0x80000000u : 0;
    if (m.tables) {
      for (const auto& [word, value] :
           {std::pair{8u, 1u}, {9u, 1u},     {12u, 23u},  {13u, 23u},  {26u, 0x1021u}, {27u, 0xE0u},   {29u, 5u},
            {30u, 0x1026u},    {31u, 0xBDu}, {32u, 972u}, {33u, 450u}, {34u, 5u},      {37u, 1u},      {38u, 960u},
            {40u, 32u},        {41u, 32u},   {42u, 32u},  {130u, 1u},  {131u, 96u},    {134u, 0x1241u}})
        expected[word] = value;
    }
    const auto sent = Sent(0x01000005);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<uint32_t> mux = sent[0];
    ASSERT_EQ(mux.size(), lanth_mux::kWords);
    if (m.tables) {
      EXPECT_EQ(mux[lanth_mux::kPat] & 0xFF, 0x47u);
      EXPECT_EQ(mux[lanth_mux::kPat + 32] & 0xFF, 0x47u);
      std::fill(mux.begin() + lanth_mux::kPat, mux.begin() + lanth_mux::kPat + 64, 0);
    }
    EXPECT_EQ(mux, std::vector(expected.begin(), expected.end()));
    const auto streamMode = Sent(0x01000003);
    ASSERT_EQ(streamMode.size(), 1u);
    EXPECT_THAT(streamMode[0], testing::ElementsAre(m.tables ? 1u : 0u, 1u, 0x55u, 0u, 0u, 0u));

    ASSERT_EQ(pEncoder->Control(device(), 1), LanthStatus::Ok);
    const auto starts = Sent(0x03000003);
    ASSERT_EQ(starts.size(), 1u);
    std::vector<uint32_t> start = starts[0];
    ASSERT_EQ(start.size(), 96u);
    start[2] = 0;  // the task manager's
    std::vector<uint32_t> expectedStart(96, 0);
    expectedStart[4] = 9;
    expectedStart[11] = 480;
    expectedStart[12] = 640;
    expectedStart[16] = 3;
    EXPECT_EQ(start, expectedStart);
    EXPECT_EQ(LANTHEncoderH264Display::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
    Forget();
  }
}

// Each kind of program table carries its own packet identifiers and audio figures; kinds 0 and 2 are alike.
TEST_F(DisplayPackages, TheMultiplexerCarriesTheAudioFiguresOfTheTableKind) {
  struct Figures {
    uint32_t kind, videoPid, audioPid, streamCode, formatCode, frameBytes, pesBytes, frameTicks;
  };
  for (const Figures& f :
       {Figures{1, 0x1011, 0x1100, 23, 7, 1920, 1934, 900}, Figures{0, 0x1021, 0x1026, 5, 5, 960, 972, 450},
        Figures{2, 0x1021, 0x1026, 5, 5, 960, 972, 450}}) {
    ASSERT_EQ(Create({.width = 640,
                      .height = 480,
                      .profile = 77,
                      .level = 40,
                      .mode = 1,
                      .numerator = 30,
                      .denominator = 1,
                      .tableKind = f.kind}),
              LanthStatus::Ok);
    const auto sent = Sent(0x01000005);
    ASSERT_FALSE(sent.empty());
    const std::vector<uint32_t>& mux = sent.back();
    EXPECT_EQ(mux[lanth_mux::kVideoPid], f.videoPid) << f.kind;
    EXPECT_EQ(mux[lanth_mux::kAudioPid], f.audioPid) << f.kind;
    EXPECT_EQ(mux[lanth_mux::kAudioStreamCode], f.streamCode) << f.kind;
    EXPECT_EQ(mux[lanth_mux::kAudioFormatCode], f.formatCode) << f.kind;
    EXPECT_EQ(mux[lanth_mux::kAudioFrameBytes], f.frameBytes) << f.kind;
    EXPECT_EQ(mux[lanth_mux::kAudioPesBytes], f.pesBytes) << f.kind;
    EXPECT_EQ(mux[lanth_mux::kAudioFrameTicks], f.frameTicks) << f.kind;
    EXPECT_EQ(mux[lanth_mux::kWifiDisplay], f.kind == 1 ? 1u : 0u) << f.kind;
    // The words that every table kind sets alike (no chip has the multiplexer's other variant), and the stream ids
    // of H.264 video and of linear PCM.
    for (const auto& [word, value] : {std::pair{8u, 1u},
                                      {9u, 1u},
                                      {12u, 23u},
                                      {13u, 23u},
                                      {21u, 0u},
                                      {36u, 0u},
                                      {37u, 1u},
                                      {130u, 1u},
                                      {131u, 96u}})
      EXPECT_EQ(mux[word], value) << "word " << word;
    EXPECT_EQ(mux[lanth_mux::kVideoStreamId], 0xE0u);
    EXPECT_EQ(mux[lanth_mux::kAudioStreamId], 0xBDu);
    EXPECT_EQ(LANTHEncoderH264Display::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
    Forget();
  }
}

TEST_F(DisplayPackages, EachNewAudioWordIsANewTableVersionAndSendsTheMultiplexerAlone) {
  ASSERT_EQ(Create({.mode = 1}), LanthStatus::Ok);
  ASSERT_EQ(pEncoder->Control(device(), 1), LanthStatus::Ok);
  for (uint32_t audio : {0x1242u, 0x1241u, 0x1241u}) {
    Forget();
    LanthConfiguration request{};
    request.sections = lanth_section::kAudio;
    request.audio = audio;
    ASSERT_EQ(pEncoder->UpdateConfig(device(), request), LanthStatus::Ok);
    // One configuration task, with the multiplexer and no section of the base.
    const auto submissions = recorder->Submissions();
    ASSERT_EQ(submissions.size(), 1u);
    EXPECT_THAT(IdsOf(PackagesOf(submissions[0].words)),
                testing::ElementsAre(0x00000001, 0x00000002, 0x05000005, 0x05000001, 0x05000004, 0x01000005));
    EXPECT_EQ(Sent(0x01000005).back()[lanth_mux::kAudioStreamId], audio == 0x1242 ? 0xC0u : 0xBDu) << "AAC or not";
  }
  EXPECT_EQ(pEncoder->GetTableVersion(), 2u);
  const std::vector<uint32_t> mux = Sent(0x01000005).back();
  uint8_t pmt[16];
  std::memcpy(pmt, &mux[lanth_mux::kPat + 32], sizeof(pmt));
  EXPECT_EQ(pmt[10], 0xC5);
  EXPECT_EQ(mux[lanth_mux::kAudioWord], 0x1241u);
}

// The first channel of a file's audio as ffmpeg decodes it, and what ffmpeg said while it did.
struct Sound {
  std::string messages;
  std::vector<int16_t> samples;
};
Sound DecodedSound(const std::string& path, const std::string& format = "") {
  const StreamFile raw(".raw");
  Sound sound;
  sound.messages = test::Run("ffmpeg -v error -nostdin -y " + (format.empty() ? "" : "-f " + format + " ") + "-i " +
                             path + " -map 0:a -af 'pan=mono|c0=c0' -ar 48000 -f s16le " + raw.Path());
  const std::vector<uint8_t> bytes = raw.Read();
  sound.samples.resize(bytes.size() / 2);
  if (!sound.samples.empty()) std::memcpy(sound.samples.data(), bytes.data(), sound.samples.size() * 2);
  return sound;
}

// The samples of the display's linear PCM frames, each behind its four-byte header: the first channel of two.
std::vector<int16_t> LinearPcmSamples(const sim::ByteVector& frames) {
  std::vector<int16_t> samples;
  for (size_t at = 0; at + 4 <= frames.size();) {
    const size_t bytes = frames[at] << 8 | frames[at + 1];
    EXPECT_EQ(frames[at + 2], 0x31) << "stereo at 48 kHz";
    EXPECT_EQ(frames[at + 3], 0x40) << "16 bits";
    if (bytes % 4 != 0 || at + 4 + bytes > frames.size()) {
      ADD_FAILURE() << "a linear PCM frame is cut at " << at;
      break;
    }
    for (size_t i = at + 4; i < at + 4 + bytes; i += 4)
      samples.push_back(static_cast<int16_t>(frames[i] << 8 | frames[i + 1]));
    at += 4 + bytes;
  }
  return samples;
}

// Whether the samples are the display's tone, a 1 kHz sine at a quarter of full scale: the sine that fits them best
// over whole periods, after the coders' start, must have that amplitude and leave a rest `snr` dB below it.
void ExpectTone(std::span<const int16_t> samples, double snr) {
  constexpr size_t kPeriod = 48;
  constexpr size_t kStart = 4096;
  ASSERT_GT(samples.size(), kStart + 100 * kPeriod);
  const std::span<const int16_t> steady = samples.subspan(kStart, (samples.size() - kStart) / kPeriod * kPeriod);
  const auto phase = [&](size_t i) { return 2.0 * std::numbers::pi * static_cast<double>(i % kPeriod) / kPeriod; };
  double sine = 0;
  double cosine = 0;
  for (size_t i = 0; i < steady.size(); ++i) {
    sine += steady[i] * std::sin(phase(i));
    cosine += steady[i] * std::cos(phase(i));
  }
  sine *= 2.0 / static_cast<double>(steady.size());
  cosine *= 2.0 / static_cast<double>(steady.size());
  double rest = 0;
  for (size_t i = 0; i < steady.size(); ++i) {
    const double error = steady[i] - sine * std::sin(phase(i)) - cosine * std::cos(phase(i));
    rest += error * error;
  }
  const double amplitude = std::hypot(sine, cosine);
  const double power = amplitude * amplitude / 2 * static_cast<double>(steady.size());
  EXPECT_NEAR(amplitude / 32768.0, 0.25, 0.01);
  EXPECT_GT(10.0 * std::log10(power / std::max(rest, 1.0)), snr);
}

// The display configuration records through the channel, over an engine that keeps what it is sent.
class DisplayRecords : public LegacyRig {
 protected:
  using Client = sim::LanthDisplayClient;
  void Open(uint32_t instances, uint32_t profile, uint32_t tableKind = 0,
            uint32_t version = lanth_encode::kDisplayInterfaceVersion) {
    Stop();
    options.chip = {141, 1};
    options.settings = {{Setting::LANTHForceNumInstances, instances}};
    AttachRecorder();
    client.emplace(host());
    ASSERT_EQ(client->Handshake(version), Result::Ok);
    ASSERT_EQ(client->Create({.profile = profile, .tableKind = tableKind}), Result::Ok);
  }
  void TearDown() override {
    if (client) EXPECT_EQ(client->Destroy(), Result::Ok);
    client.reset();
  }
  // The extended record X as the get function fills it, from the package's item 2.
  std::array<uint32_t, 64> GetExtended(uint32_t fill = 0) {
    std::array<uint32_t, 64> x{};
    x.fill(fill);
    const std::array<uint32_t, 8> package = ExtendedPackage(x.data());
    Client::Record record{};
    record[0] = sizeof(record);
    std::array<uint32_t, 8> input{32};
    std::array<uint32_t, 8> output{32};
    const uint64_t packageAt = reinterpret_cast<uintptr_t>(package.data());
    const uint64_t recordAt = reinterpret_cast<uintptr_t>(record.data());
    std::memcpy(reinterpret_cast<uint8_t*>(input.data()) + 8, &packageAt, 8);
    std::memcpy(reinterpret_cast<uint8_t*>(output.data()) + 8, &recordAt, 8);
    lanth_encode::Request request{};
    request.first.pointer = reinterpret_cast<uintptr_t>(input.data());
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(output.data());
    EXPECT_EQ(client->Call(Client::Function::GetDisplayConfiguration, request), Result::Ok);
    return x;
  }
  // The package of item 2 that points at an extended record X.
  static std::array<uint32_t, 8> ExtendedPackage(const uint32_t* pX) {
    std::array<uint32_t, 8> package{};
    const encoder_channel::PrivateDataPackage header{.totalSize = 24, .tag = encoder_channel::kPrivateDataTag};
    const encoder_channel::PrivateDataItem item{.size = 16, .id = 2};
    const uint64_t xAt = reinterpret_cast<uintptr_t>(pX);
    std::memcpy(&package[0], &header, 8);
    std::memcpy(&package[2], &item, 8);
    std::memcpy(&package[4], &xAt, 8);
    return package;
  }
  // The set function with the client's record as it stands and the extended record X.
  Result SetExtended(const std::array<uint32_t, 64>& x) {
    Client::Record record{};
    if (client->GetConfig(record) != Result::Ok) return Result::Failed;
    record[1] = 0;
    const std::array<uint32_t, 8> package = ExtendedPackage(x.data());
    std::array<uint32_t, 8> input{32};
    std::array<uint32_t, 4> output{16};
    const uint64_t recordAt = reinterpret_cast<uintptr_t>(record.data());
    const uint64_t packageAt = reinterpret_cast<uintptr_t>(package.data());
    std::memcpy(reinterpret_cast<uint8_t*>(input.data()) + 8, &recordAt, 8);
    std::memcpy(reinterpret_cast<uint8_t*>(input.data()) + 16, &packageAt, 8);
    lanth_encode::Request request{};
    request.first.pointer = reinterpret_cast<uintptr_t>(input.data());
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(output.data());
    return client->Call(Client::Function::SetDisplayConfiguration, request);
  }
  // The payloads of the packages with the id, in the order sent.
  std::vector<std::vector<uint32_t>> Sent(uint32_t id) {
    std::vector<std::vector<uint32_t>> payloads;
    for (const auto& submission : recorder->Submissions())
      for (const Package& package : PackagesOf(submission.words))
        if (package.id == id) payloads.push_back(package.payload);
    return payloads;
  }

  std::optional<Client> client;
};

// The creation record's later words count from the revision that brings each: the start value (slot 3's word 2)
// from 3, the start parameter (the start record's word 4) from 6; without them the value is 0 and the parameter 1.
TEST_F(DisplayRecords, TheCreationsLaterWordsCountFromTheirRevision) {
  for (const auto& [version, startValue, startParameter] :
       {std::tuple{0x20000u, 0u, 1u}, {0x30000u, 0x55u, 1u}, {0x50000u, 0x55u, 1u}, {0x60000u, 0x55u, 9u}}) {
    SCOPED_TRACE(testing::Message() << std::hex << version);
    Stop();
    options.chip = {141, 1};
    AttachRecorder();
    client.emplace(host());
    ASSERT_EQ(client->Handshake(version), Result::Ok);
    ASSERT_EQ(client->Create({.mask = 0x1F, .startValue = 0x55, .startParameter = 9}), Result::Ok);
    const auto streamMode = Sent(0x01000003);
    ASSERT_FALSE(streamMode.empty());
    EXPECT_EQ(streamMode.back()[2], startValue);
    ASSERT_EQ(client->Start(), Result::Ok);
    const auto starts = Sent(0x03000003);
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back()[4], startParameter);
    TearDown();
  }
  // Without its mask bit a word is not read at any revision.
  Stop();
  options.chip = {141, 1};
  AttachRecorder();
  client.emplace(host());
  ASSERT_EQ(client->Handshake(0x60000), Result::Ok);
  ASSERT_EQ(client->Create({.mask = 0x0E, .startValue = 0x55, .startParameter = 9}), Result::Ok);
  ASSERT_FALSE(Sent(0x01000003).empty());
  EXPECT_EQ(Sent(0x01000003).back()[2], 0u);
  ASSERT_EQ(client->Start(), Result::Ok);
  ASSERT_FALSE(Sent(0x03000003).empty());
  EXPECT_EQ(Sent(0x03000003).back()[4], 1u);
}

// Counting the outputs clears the answer's word 1 and gives the count in word 2: none before the encoder starts.
TEST_F(DisplayRecords, CountingAndReleasingOutputsClearTheFlagsWord) {
  Open(1, 77);
  std::array<uint32_t, 4> input{16};
  std::array<uint32_t, 4> output{16, 7, 99, 0};
  lanth_encode::Request request{};
  request.first.pointer = reinterpret_cast<uintptr_t>(input.data());
  request.rest.pointers.second = reinterpret_cast<uintptr_t>(output.data());
  ASSERT_EQ(client->Call(Client::Function::CountDisplayOutputs, request), Result::Ok);
  EXPECT_EQ(output[1], 0u);
  EXPECT_EQ(output[2], 0u);
  // Releasing an output that was never given clears it too.
  output = {16, 7, 99, 0};
  EXPECT_EQ(client->Call(Client::Function::ReleaseDisplayOutput, request), Result::Ok);
  EXPECT_EQ(output[1], 0u);
}

// What the encoder sets of the picture control with every set, whatever the client's record holds: a main or higher
// profile on two engine instances sets its word 2, which the extended record reads back as its word 1; a baseline
// stream for the Wi-Fi Display table sets its word 23 to 64, which the engine's package carries at its word 18.
TEST_F(DisplayRecords, TheEncoderSetsPictureControlWordsOfItsProfileAndTable) {
  struct Case {
    uint32_t instances, profile, tableKind, word2, word23;
  };
  for (const Case& c : {Case{2, 77, 0, 1, 0}, Case{2, 100, 0, 1, 0}, Case{1, 77, 0, 0, 0}, Case{2, 66, 0, 0, 0},
                        Case{1, 66, 1, 0, 64}, Case{1, 77, 1, 0, 0}, Case{1, 66, 2, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.instances << " instances, profile " << c.profile << ", table kind "
                                    << c.tableKind);
    Open(c.instances, c.profile, c.tableKind);
    Client::Record record{};
    ASSERT_EQ(client->GetConfig(record), Result::Ok);
    record[1] = 0;
    ASSERT_EQ(client->SetConfig(record), Result::Ok);
    EXPECT_EQ(GetExtended()[1], c.word2);
    ASSERT_EQ(client->Start(), Result::Ok);
    const auto control = Sent(0x04000002);
    ASSERT_FALSE(control.empty());
    EXPECT_EQ(control.back()[18], c.word23);
    TearDown();
  }
}

// The extended record's word 11 gives the refresh mode in its own codes, 0, 6 and 7, which the engine's package
// carries as they are; any other code is refused.
// Both display records read their words of the configuration, shown on a new 1080p display's defaults at an NTSC
// rate; the wanted-fields mask stays as the client gave it, and words that no table names are left alone.
TEST_F(DisplayRecords, BothRecordsReadTheirWordsOfTheDisplaysDefaults) {
  constexpr uint32_t kUnwritten = 0xEEEEEEEE;
  Open(1, 77);
  ASSERT_EQ(client->Destroy(), Result::Ok);
  ASSERT_EQ(client->Create({.width = 1920, .height = 1080, .numerator = 60000, .denominator = 1001}), Result::Ok);
  Client::Record record;
  record.fill(kUnwritten);
  record[1] = 0xFFFF;
  ASSERT_EQ(client->GetConfig(record), Result::Ok);
  const Client::Record expected = {100, 0xFFFF, 0, 0, 0,    4, 10'000'000, 10'000'000, 1024, 0, 0x1241, 834'166, 48,
                                   20,  51,     0, 0, 8160, 0, 0,          22,         22,   1, 1,      1};
  EXPECT_EQ(record, expected);

  const std::array<uint32_t, 64> x = GetExtended(kUnwritten);
  std::array<uint32_t, 64> expectedX;
  expectedX.fill(kUnwritten);
  for (uint32_t word : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 17, 18, 39, 40, 41, 42, 43, 44, 47}) expectedX[word] = 0;
  expectedX[10] = 4;      // half the rows that the coded height adds
  expectedX[14] = 60000;  // the frame rate's numerator
  expectedX[15] = 22;     // the B picture's QP
  expectedX[16] = 1001;   // the denominator
  expectedX[20] = 1;
  const uint32_t motion[] = {0, 0, 0, 16, 16, 0, 0, 0, 0, 0, 126, 0, 0, 0, 0, 4, 4};  // search words 3 to 19
  std::copy(std::begin(motion), std::end(motion), expectedX.begin() + 21);
  expectedX[45] = kUnwritten & ~0xFFu;  // its byte alone
  EXPECT_EQ(x, expectedX);
}

TEST_F(DisplayRecords, TheExtendedRecordGivesTheRefreshModeInItsCodes) {
  for (const auto& [code, result] :
       {std::pair{6u, Result::Ok}, {7u, Result::Ok}, {0u, Result::Ok}, {8u, Result::InvalidArgument}}) {
    SCOPED_TRACE(code);
    Open(1, 77);
    std::array<uint32_t, 64> x = GetExtended();
    x[11] = code;
    ASSERT_EQ(SetExtended(x), result);
    if (result == Result::Ok) {
      EXPECT_EQ(GetExtended()[11], code);
      ASSERT_EQ(client->Start(), Result::Ok);
      const auto control = Sent(0x04000002);
      ASSERT_FALSE(control.empty());
      EXPECT_EQ(control.back()[12], code);
    }
    TearDown();
  }
}

// The extended record's byte 180 is the low byte of section 11's last word, beside its word 47, which is section 12:
// each reaches the engine in its own package and reads back alone.
TEST_F(DisplayRecords, TheExtendedByteIsTheLowByteOfSectionElevensLastWord) {
  Open(1, 77);
  std::array<uint32_t, 64> x = GetExtended();
  reinterpret_cast<uint8_t*>(x.data())[180] = 0x5A;
  x[47] = 0x300;
  ASSERT_EQ(SetExtended(x), Result::Ok);
  const std::array<uint32_t, 64> back = GetExtended();
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(back.data())[180], 0x5A);
  EXPECT_EQ(back[47], 0x300u);
  ASSERT_EQ(client->Start(), Result::Ok);
  const auto section11 = Sent(0x04000008);
  ASSERT_FALSE(section11.empty());
  EXPECT_EQ(section11.back()[12] & 0xFF, 0x5Au);
}

// From revision 5 the table of kind 2 codes with rate-control method 6 and word 20 of the rates set to 1, whatever
// the client's record asks; the record reads the method back as its word 5.
TEST_F(DisplayRecords, TheSecondTableKindCodesWithMethodSixFromRevisionFive) {
  for (const auto& [version, tableKind, forced] :
       {std::tuple{0x60000u, 2u, true}, {0x50000u, 2u, true}, {0x40000u, 2u, false}, {0x60000u, 1u, false}}) {
    SCOPED_TRACE(testing::Message() << "revision " << (version >> 16) << ", table kind " << tableKind);
    Open(1, 77, tableKind, version);
    Client::Record record{};
    ASSERT_EQ(client->GetConfig(record), Result::Ok);
    const uint32_t method = record[5];
    ASSERT_NE(method, 6u);
    record[1] = 0;
    ASSERT_EQ(client->SetConfig(record), Result::Ok);
    Client::Record back{};
    ASSERT_EQ(client->GetConfig(back), Result::Ok);
    EXPECT_EQ(back[5], forced ? 6u : method);
    ASSERT_EQ(client->Start(), Result::Ok);
    const auto rates = Sent(0x04000005);
    ASSERT_FALSE(rates.empty());
    EXPECT_EQ(rates.back()[layer_rates::kMethod], forced ? 6u : method);
    if (forced) EXPECT_EQ(rates.back()[20], 1u);
    TearDown();
  }
}

// Record word 8 is the base layer's group size, which the engine's rate-control package carries at its word 4.
TEST_F(DisplayRecords, RecordWordEightIsTheGroupSize) {
  Open(1, 77);
  Client::Record record{};
  ASSERT_EQ(client->GetConfig(record), Result::Ok);
  EXPECT_EQ(record[8], 1024u) << "the display's default";
  record[1] = 0;
  record[8] = 300;
  ASSERT_EQ(client->SetConfig(record), Result::Ok);
  ASSERT_EQ(client->Start(), Result::Ok);
  const auto rates = Sent(0x04000005);
  ASSERT_FALSE(rates.empty());
  EXPECT_EQ(rates.back()[layer_rates::kGroupSize], 300u);
}

// Each word of the display record goes to its word of the configuration, and from there to the engine: the picture
// control's, the base layer's rate control's, the motion search's and the video usability packages, and the
// multiplexer's audio word. Record words 2 and 3 are kept for the get alone: no package of the display's carries
// them. Record word 9 brings its presence mark, which the picture control carries as refresh code 6.
TEST_F(DisplayRecords, EachRecordWordReachesItsPackageWord) {
  constexpr uint32_t kPictureControl = 0x04000002, kRates = 0x04000005, kMotionSearch = 0x04000007, kVui = 0x04000009,
                     kMultiplexer = 0x01000005;
  struct Row {
    uint32_t word, value, package, at;
  };
  constexpr Row kRows[] = {
      {4, 7004, kPictureControl, 0},
      {16, 7016, kPictureControl, 3},
      {17, 3, kPictureControl, 10},
      {9, 5, kPictureControl, 11},
      {5, 5, kRates, 0},
      {6, 11'000'000, kRates, 1},
      {8, 7008, kRates, 4},
      {20, 7020, kRates, 5},
      {21, 7021, kRates, 6},
      {11, 7011, kRates, 8},
      {12, 33, kRates, 10},
      {13, 7013, kRates, 16},
      {14, 7014, kRates, 17},
      {15, 7015, kRates, 18},
      {18, 7018, kRates, 23},
      {22, 7022, kMotionSearch, 1},
      {23, 7023, kMotionSearch, 2},
      {24, 7024, kVui, 16},
      {10, 7010, kMultiplexer, 134},
  };
  Open(1, 77);
  Client::Record record{};
  ASSERT_EQ(client->GetConfig(record), Result::Ok);
  record[1] = 0xFFFF;
  for (const Row& row : kRows) record[row.word] = row.value;
  record[19] = 1;
  ASSERT_EQ(client->SetConfig(record), Result::Ok);
  ASSERT_EQ(client->Start(), Result::Ok);
  for (const Row& row : kRows) {
    const auto sent = Sent(row.package);
    ASSERT_FALSE(sent.empty()) << "record word " << row.word;
    ASSERT_GT(sent.back().size(), row.at);
    EXPECT_EQ(sent.back()[row.at], row.value) << "record word " << row.word;
  }
  EXPECT_EQ(Sent(kPictureControl).back()[12], 6u) << "the presence of record word 9";
  EXPECT_EQ(Sent(kRates).back()[19], 2u) << "record word 19 set";
  // Method 5 holds the peak rate at the target; method 4 keeps record word 7's own.
  record[5] = 4;
  record[7] = 12'000'000;
  record[19] = 0;
  ASSERT_EQ(client->SetConfig(record), Result::Ok);
  EXPECT_EQ(Sent(kRates).back()[2], 12'000'000u);
  EXPECT_EQ(Sent(kRates).back()[19], 0u);
  for (const uint32_t unsent : {0x5AD0002u, 0x5AD0003u}) {
    record[2] = record[3] = unsent;
    ASSERT_EQ(client->SetConfig(record), Result::Ok);
    for (const auto& submission : recorder->Submissions())
      for (const Package& package : PackagesOf(submission.words))
        EXPECT_THAT(package.payload, testing::Not(testing::Contains(unsent))) << std::hex << package.id;
  }
  Client::Record back{};
  back[1] = 0xFFFF;
  ASSERT_EQ(client->GetConfig(back), Result::Ok);
  EXPECT_EQ(back[2], 0x5AD0003u);
  EXPECT_EQ(back[3], 0x5AD0003u);
}

// Both record functions answer with word 1 of the client's output cleared, whatever the client left there.
TEST_F(DisplayRecords, BothRecordFunctionsClearTheOutputsWordOne) {
  Open(1, 77);
  Client::Record record{};
  ASSERT_EQ(client->GetConfig(record), Result::Ok);
  record[1] = 0;
  const uint64_t recordAt = reinterpret_cast<uintptr_t>(record.data());
  for (const auto function : {Client::Function::GetDisplayConfiguration, Client::Function::SetDisplayConfiguration}) {
    std::array<uint32_t, 8> input{32};
    std::array<uint32_t, 8> output{32, 0xA5A5A5A5};
    const bool get = function == Client::Function::GetDisplayConfiguration;
    std::memcpy(reinterpret_cast<uint8_t*>(get ? output.data() : input.data()) + 8, &recordAt, 8);
    lanth_encode::Request request{};
    request.first.pointer = reinterpret_cast<uintptr_t>(input.data());
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(output.data());
    ASSERT_EQ(client->Call(function, request), Result::Ok);
    EXPECT_EQ(output[1], 0u) << (get ? "get" : "set");
  }
}

constexpr uint32_t kDisplayWidth = 640;
constexpr uint32_t kDisplayHeight = 480;

struct DisplayCase {
  ChipId chip;
  sim::HostKind host = sim::HostKind::D3d11;
};

// A display-mode encoder made through the channel, over a display that shows a clip; what the engine captured.
class DisplayEncoder : public LegacyRig, public testing::WithParamInterface<DisplayCase> {
 protected:
  DisplayEncoder() {
    options.chip = GetParam().chip;
    options.host = GetParam().host;
  }
  void SetUp() override {
    LegacyRig::SetUp();
    clip = Generated("testsrc2=size=640x480:rate=30", kFrames);
    engine().SetPictureListener([this](const sim::EncodedPicture& picture) {
      const std::scoped_lock lock(mutex);
      reconstructions.push_back(picture);
    });
  }
  void TearDown() override {
    engine().SetPictureListener({});
    engine().SetLanthControls({});
  }
  sim::EncodeEngine& engine() { return machine().GetEncodeEngine(); }

  // The engine's display shows the clip, and asks for the stuffing.
  void ShowClip(uint32_t stuffing) {
    sim::LanthEngineControls controls;
    controls.display = [this](uint32_t n, uint32_t width, uint32_t height, std::vector<uint8_t>& nv12) {
      const sim::PictureView view = clip[n % clip.size()].View();
      for (uint32_t y = 0; y < height; ++y) std::memcpy(&nv12[y * width], view.planes[0].Row(y), width);
      for (uint32_t y = 0; y < height / 2; ++y) std::memcpy(&nv12[(height + y) * width], view.planes[1].Row(y), width);
    };
    controls.stuffing = stuffing;
    controls.displayFeedback = displayFeedback;
    engine().SetLanthControls(controls);
  }

  // Creates the display with fixed QPs and the audio word when there is one, and starts it.
  void Begin(sim::LanthDisplayClient& client, const sim::LanthDisplayClient::Setup& setup,
             std::optional<uint32_t> audioWord = {}) {
    ASSERT_EQ(client.Handshake(version), Result::Ok);
    ASSERT_EQ(client.Create(setup), Result::Ok);
    sim::LanthDisplayClient::Record record{};
    ASSERT_EQ(client.GetConfig(record), Result::Ok);
    record[1] = 0x1800;  // the QPs
    record[5] = 0;       // fixed QP
    record[20] = record[21] = 27;
    if (audioWord) {
      record[1] |= 0x2;
      record[10] = *audioWord;
    }
    ASSERT_EQ(client.SetConfig(record), Result::Ok);
    ASSERT_EQ(client.Start(), Result::Ok);
  }

  // Runs the display for three rounds of captures, draining outputs between them, or for as many as it takes when the
  // rings fill; `afterFirstRound` may change the configuration then.
  void Display(sim::LanthDisplayClient::Setup setup, uint32_t stuffing = 0, std::optional<uint32_t> audioWord = {},
               const std::function<void(sim::LanthDisplayClient&)>& afterFirstRound = {}) {
    ShowClip(stuffing);
    sim::LanthDisplayClient client(host());
    Begin(client, setup, audioWord);
    if (testing::Test::HasFatalFailure()) return;
    for (uint32_t round = 0, made = 0; made < kFrames; ++round) {
      const uint32_t now = engine().AdvanceDisplay(std::min(kFrames / 3, kFrames - made));
      if (!ringsFill) EXPECT_EQ(now, kFrames / 3);
      ASSERT_GT(now, 0u) << "the display stands still with its outputs taken";
      made += now;
      rounds = round + 1;
      ASSERT_EQ(client.TakeOutputs(outputs, wanted), Result::Ok);
      if (round == 0 && afterFirstRound) afterFirstRound(client);
    }
    ASSERT_EQ(client.Stop(), Result::Ok);
    EXPECT_EQ(engine().AdvanceDisplay(4), 0u);  // a stopped display captures nothing
    ASSERT_EQ(client.Destroy(), Result::Ok);
  }
  // The outputs of a type, from the `first` on, one after the other.
  sim::ByteVector Stream(uint32_t type, size_t first = 0) const {
    sim::ByteVector stream;
    for (size_t i = first; i < outputs.size(); ++i)
      if (outputs[i].type == type) stream.insert(stream.end(), outputs[i].bytes.begin(), outputs[i].bytes.end());
    return stream;
  }
  // Whether the pictures decoded from the file are the engine's reconstructions, byte for byte.
  void ExpectReconstructions(const std::vector<Picture>& decoded) {
    const std::scoped_lock lock(mutex);
    ASSERT_EQ(decoded.size(), reconstructions.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
      const sim::PictureView view = decoded[i].View();
      const sim::EncodedPicture& r = reconstructions[i];
      bool same = true;
      for (uint32_t y = 0; y < kDisplayHeight && same; ++y)
        same = std::memcmp(view.planes[0].Row(y), &r.luma[y * r.width], kDisplayWidth) == 0;
      for (uint32_t y = 0; y < kDisplayHeight / 2 && same; ++y)
        same = std::memcmp(view.planes[1].Row(y), &r.chroma[y * r.width], kDisplayWidth) == 0;
      EXPECT_TRUE(same) << "picture " << i;
    }
  }

  static constexpr uint32_t kFrames = 24;
  uint32_t version = lanth_encode::kDisplayInterfaceVersion;
  uint32_t wanted = 0x1;  // the sub-records asked for
  std::function<void(std::span<uint32_t, 40>)> displayFeedback;
  bool ringsFill = false;
  uint32_t rounds = 0;
  Clip clip;
  std::mutex mutex;
  std::vector<sim::EncodedPicture> reconstructions;
  std::vector<sim::LanthDisplayClient::Output> outputs;
};

// The packets of a transport stream that have one of the PIDs.
sim::ByteVector PacketsOf(const sim::ByteVector& stream, std::initializer_list<uint32_t> pids) {
  sim::ByteVector packets;
  for (size_t at = 0; at + 188 <= stream.size(); at += 188) {
    const uint32_t pid = (stream[at + 1] & 0x1F) << 8 | stream[at + 2];
    if (std::ranges::find(pids, pid) != pids.end())
      packets.insert(packets.end(), stream.begin() + at, stream.begin() + at + 188);
  }
  return packets;
}

std::string ProbeStreams(const std::string& path) {
  return test::Run(
      "ffprobe -v error -show_entries program=program_id,pmt_pid:stream=id,codec_name,channels "
      "-of compact=p=0:nk=1 " +
      path);
}

// Each audio word's stream under each kind of table, with the same video.
TEST_P(DisplayEncoder, TransportStreamsCarryTheDriversTablesAndDecode) {
  struct Case {
    uint32_t tableKind;
    uint32_t audioWord;
    std::vector<std::string> streams;  // codec, channels and PID
    double snr;                        // of the decoded tone, in dB; 0 for no audio
  };
  std::string videoFrames;
  for (const Case& c :
       {Case{0, 0x1241, {"h264|0x1021", "pcm_bluray|2|0x1026"}, 80},
        Case{1, 0x2002, {"h264|0x1011", "aac|2|0x1100"}, 30}, Case{0, 0x0003, {"h264|0x1021", "ac3|2|0x1026"}, 60},
        Case{1, 0x0003, {"h264|0x1011", "ac3|2|0x1100"}, 60}, Case{0, 0x6002, {"h264|0x1021", "aac|6|0x1026"}, 30},
        Case{1, 0x1000, {"h264|0x1011"}, 0}}) {
    SCOPED_TRACE(testing::Message() << c.tableKind << " " << std::hex << c.audioWord);
    reconstructions.clear();
    outputs.clear();
    Display({.mode = 1, .tableKind = c.tableKind}, 0, c.audioWord);
    const sim::ByteVector stream = Stream(1);
    ASSERT_EQ(stream.size() % 188, 0u);
    const StreamFile file(".ts");
    file.Write(stream);
    const std::string probe = ProbeStreams(file.Path());
    EXPECT_THAT(probe, testing::StartsWith("1|256|"));
    for (const std::string& entry : c.streams) EXPECT_THAT(probe, HasSubstr(entry));
    if (c.snr == 0) EXPECT_THAT(probe, Not(HasSubstr("0x1100")));
    EXPECT_EQ(test::Run("ffmpeg -v error -nostdin -err_detect explode -i " + file.Path() + " -map 0:v -f null -"), "");
    EXPECT_THAT(test::Run("ffmpeg -v debug -nostdin -i " + file.Path() + " -map 0 -f null -"),
                Not(HasSubstr("Continuity check failed")));
    ExpectReconstructions(sim::DecodeInSoftware(file.Path()));
    const std::string frames = test::Run("ffmpeg -v error -nostdin -i " + file.Path() + " -map 0:v -f framemd5 -");
    if (videoFrames.empty()) videoFrames = frames;
    EXPECT_EQ(frames, videoFrames) << "the audio changes the video";
    if (c.snr == 0) continue;
    const Sound sound = DecodedSound(file.Path());
    EXPECT_EQ(sound.messages, "");
    ExpectTone(sound.samples, c.snr);
  }
}

// A new audio word reaches a running display: the next pictures carry the new tables and audio of the new format.
TEST_P(DisplayEncoder, ANewAudioWordChangesTheStreamFromTheNextPicture) {
  size_t changedAt = 0;
  Display({.mode = 1}, 0, 0x2002, [&](sim::LanthDisplayClient& client) {
    changedAt = outputs.size();
    sim::LanthDisplayClient::Record record{};
    ASSERT_EQ(client.GetConfig(record), Result::Ok);
    record[1] = 0x2;
    record[10] = 0x0003;
    ASSERT_EQ(client.SetConfig(record), Result::Ok);
  });
  ASSERT_GT(changedAt, 0u);
  const sim::ByteVector after = Stream(1, changedAt);
  ASSERT_GE(after.size(), 2u * 188);
  // The program tables lead, the map in its third version (the first word set before the start was its second).
  EXPECT_EQ(std::vector(after.begin(), after.begin() + 3), Bytes({0x47, 0x40, 0x00}));
  EXPECT_EQ(std::vector(after.begin() + 188, after.begin() + 188 + 3), Bytes({0x47, 0x41, 0x00}));
  EXPECT_EQ(after[188 + 10], 0xC5);

  const sim::ByteVector all = Stream(1);
  const sim::ByteVector before(all.begin(), all.end() - static_cast<ptrdiff_t>(after.size()));
  const StreamFile whole(".ts");
  whole.Write(all);
  EXPECT_THAT(test::Run("ffmpeg -v debug -nostdin -i " + whole.Path() + " -map 0 -f null -"),
              Not(HasSubstr("Continuity check failed")));
  // The audio of each part with its tables; the part after the change starts with no picture to decode.
  struct Part {
    const sim::ByteVector* pStream;
    const char* audio;
    double snr;
  };
  for (const Part& part : {Part{&before, "aac|2|0x1026", 30}, Part{&after, "ac3|2|0x1026", 60}}) {
    const StreamFile file(".ts");
    file.Write(PacketsOf(*part.pStream, {0x0000, 0x0100, 0x1026}));
    EXPECT_THAT(ProbeStreams(file.Path()), HasSubstr(part.audio));
    const Sound sound = DecodedSound(file.Path());
    EXPECT_EQ(sound.messages, "") << part.audio;
    ExpectTone(sound.samples, part.snr);
  }
}

TEST_P(DisplayEncoder, StuffedTransportStreamsStayWholeAndDecodeAlike) {
  Display({.mode = 3}, 5 * 188);
  const sim::ByteVector stream = Stream(2);
  ASSERT_EQ(stream.size() % 188, 0u);
  // Each picture's padding: a PES packet of one filler unit.
  const uint8_t filler[] = {0x00, 0x00, 0x00, 0x01, 0x0C};
  size_t fillers = 0;
  for (auto at = stream.begin();
       (at = std::search(at, stream.end(), std::begin(filler), std::end(filler))) != stream.end(); ++at)
    ++fillers;
  EXPECT_EQ(fillers, kFrames);
  const StreamFile file(".ts");
  file.Write(stream);
  EXPECT_EQ(test::Run("ffmpeg -v error -nostdin -err_detect explode -i " + file.Path() + " -map 0:v -f null -"), "");
  EXPECT_THAT(test::Run("ffmpeg -v debug -nostdin -i " + file.Path() + " -map 0:v -f null -"),
              Not(HasSubstr("Continuity check failed")));
  ExpectReconstructions(sim::DecodeInSoftware(file.Path()));
}

// The modes that send the audio frames apart, into the audio ring: with elementary video, and alone.
TEST_P(DisplayEncoder, ElementaryStreamsDecodeWithTheirStuffingAsFiller) {
  struct Case {
    uint32_t mode;
    std::optional<uint32_t> audioWord;  // the default's linear PCM without one
    std::string format;                 // ffmpeg's name of the audio ring's frames
    double snr;
  };
  for (const Case& c :
       {Case{2, {}, "", 80}, Case{2, 0x2002, "aac", 30}, Case{6, 0x0003, "ac3", 60}, Case{6, 0x1002, "aac", 30}}) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.format);
    reconstructions.clear();
    outputs.clear();
    Display({.mode = c.mode}, 200, c.audioWord);
    const sim::ByteVector video = Stream(4);
    if (c.mode == 6) {
      EXPECT_TRUE(video.empty());
      EXPECT_TRUE(reconstructions.empty());
    } else {
      EXPECT_EQ(StrictDecodeMessages(video), "");
      ExpectReconstructions(Decode(video));
      // The engine's picture types, 3 for the IDR picture and 0 for the others, become the output record's 1 and 3,
      // and reach the application as an IDR (0) and P pictures (2).
      std::vector<uint32_t> types;
      for (const auto& output : outputs)
        if (output.type == 4) types.push_back(output.pictureType);
      ASSERT_FALSE(types.empty());
      EXPECT_EQ(types.front(), 0u);
      EXPECT_THAT(std::vector(types.begin() + 1, types.end()), testing::Each(2u));
    }
    // Audio outputs in the order of their time stamps.
    uint64_t last = 0;
    for (const auto& output : outputs) {
      if (output.type != 5) continue;
      EXPECT_GT(output.timeStamp, last);
      last = output.timeStamp;
    }
    const sim::ByteVector audio = Stream(5);
    if (c.format.empty()) {
      ExpectTone(LinearPcmSamples(audio), c.snr);
      continue;
    }
    const StreamFile file("." + c.format);
    file.Write(audio);
    const Sound sound = DecodedSound(file.Path(), c.format);
    EXPECT_EQ(sound.messages, "");
    ExpectTone(sound.samples, c.snr);
  }
}

// Pictures of a megabyte of stuffing fill the video ring in a few captures: the engine waits for the driver, and
// nothing of a capture that found the ring full is lost or sent twice.
TEST_P(DisplayEncoder, ACaptureThatFindsTheRingFullWaitsAndLosesNothing) {
  ringsFill = true;
  Display({.mode = 2}, 1'000'000, 0x2002);
  EXPECT_GT(rounds, 3u);
  const sim::ByteVector video = Stream(4);
  EXPECT_EQ(StrictDecodeMessages(video), "");
  ExpectReconstructions(Decode(video));
  const StreamFile file(".aac");
  file.Write(Stream(5));
  const Sound sound = DecodedSound(file.Path(), "aac");
  EXPECT_EQ(sound.messages, "");
  ExpectTone(sound.samples, 30);
}

// An application that takes each capture as it comes and gives it back numbers its outputs one after the other.
TEST_P(DisplayEncoder, CapturesTakenOneAtATimeHaveConsecutiveIds) {
  if (GetParam().chip.family != 110 || GetParam().host != sim::HostKind::D3d11)
    GTEST_SKIP() << "the ids are the driver's, alike on every chip";
  ShowClip(0);
  sim::LanthDisplayClient client(host());
  ASSERT_NO_FATAL_FAILURE(Begin(client, {.mode = 1}));
  for (uint32_t n = 0; n < 4; ++n) {
    ASSERT_EQ(engine().AdvanceDisplay(1), 1u) << "capture " << n;
    ASSERT_EQ(client.TakeOutputs(outputs, wanted), Result::Ok);
    ASSERT_EQ(outputs.size(), n + 1u);
    if (n > 0) EXPECT_EQ(outputs[n].id, outputs[n - 1].id + 1) << "capture " << n;
  }
  ASSERT_EQ(client.Stop(), Result::Ok);
  ASSERT_EQ(client.Destroy(), Result::Ok);
}

// Each output's sub-records carry the engine's flags, side value and regions: A's flags and B from level 4 mark the
// filled parts, C and D do not; at level 3 only A is filled.
TEST_P(DisplayEncoder, TheOutputsSubRecordsCarryTheEntrysFlagsSideValueAndRegions) {
  if (GetParam().chip.family != 110 || GetParam().host != sim::HostKind::D3d11)
    GTEST_SKIP() << "the parts are the channel's, alike on every chip";
  displayFeedback = [](std::span<uint32_t, 40> entry) {
    entry[15] = 0b1010;  // flags 1 and 3
    entry[16] = 0b10;    // the second of the second flags
    entry[27] = 0x1234;
    for (uint32_t k = 0; k < 9; ++k) entry[29 + k] = 101 + k;
  };
  wanted = 0xF;
  for (const uint32_t level : {4u, 3u}) {
    version = level << 16;
    outputs.clear();
    Display({.mode = 1});
    ASSERT_FALSE(outputs.empty());
    for (const sim::LanthDisplayClient::Output& output : outputs) {
      ASSERT_EQ(output.status, 1u);
      EXPECT_EQ(output.filled, level == 4 ? 0x3u : 0x1u) << "level " << level;
      EXPECT_EQ(output.pictureWords[1], 0b1010u) << "level " << level;
      if (level == 4) {
        EXPECT_THAT(output.sideWords, testing::ElementsAre(0x1234, 0b10));
        EXPECT_THAT(output.firstRegions, testing::ElementsAre(101, 102, 103, 104));
        EXPECT_THAT(output.secondRegions, testing::ElementsAre(105, 106, 107, 108, 109));
      } else {
        EXPECT_THAT(output.sideWords, testing::Each(0u));
        EXPECT_THAT(output.firstRegions, testing::Each(0u));
        EXPECT_THAT(output.secondRegions, testing::Each(0u));
      }
    }
  }
}

// One look for outputs of the display, as an application makes it, each output given back: the outputs' status, type
// and size.
struct Looked {
  uint32_t status = 0;
  uint32_t type = 0;
  uint32_t size = 0;
  bool operator==(const Looked&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Looked& looked) {
    return out << "{status " << looked.status << ", type " << looked.type << ", " << looked.size << " bytes}";
  }
};
std::vector<Looked> LookOnce(sim::LanthDisplayClient& client) {
  namespace o = lanth_encode::display::output;
  using Function = sim::LanthDisplayClient::Function;
  std::array<std::array<uint32_t, o::kWords>, 8> entries{};
  for (auto& entry : entries) entry[0] = sizeof(entry);
  std::array<uint32_t, 8> input{32, 0, static_cast<uint32_t>(entries.size())};
  std::array<uint32_t, 8> answer{32};
  const uint64_t entriesAt = reinterpret_cast<uintptr_t>(entries.data());
  std::memcpy(reinterpret_cast<uint8_t*>(answer.data()) + 16, &entriesAt, 8);
  sim::LanthDisplayClient::Request request{};
  request.first.pointer = reinterpret_cast<uintptr_t>(input.data());
  request.rest.pointers.second = reinterpret_cast<uintptr_t>(answer.data());
  EXPECT_EQ(client.Call(Function::GetDisplayOutputs, request), Result::Ok);
  std::vector<Looked> looked;
  for (uint32_t i = 0; i < answer[2] && i < entries.size(); ++i)
    looked.push_back({entries[i][o::kStatus], entries[i][o::kType], entries[i][o::kSize]});
  if (looked.empty()) return looked;
  std::array<uint32_t, 4> release{16, 0, entries[looked.size() - 1][o::kTaskId]};
  std::array<uint32_t, 4> released{16};
  request = {};
  request.first.pointer = reinterpret_cast<uintptr_t>(release.data());
  request.rest.pointers.second = reinterpret_cast<uintptr_t>(released.data());
  EXPECT_EQ(client.Call(Function::ReleaseDisplayOutput, request), Result::Ok);
  return looked;
}

// With the completion toss point a command finishes at once in an entry of its own, without output, and each look for
// outputs finishes one more entry, with an empty audio output. Once the display's captures have gone round the ring,
// the entries that these take over held captures before: neither hands out a capture a second time.
TEST_P(DisplayEncoder, ATossedCompletionHandsOutNoEarlierCapture) {
  if (GetParam().chip.family != 110 || GetParam().host != sim::HostKind::D3d11)
    GTEST_SKIP() << "the toss point is the driver's, alike on every chip";
  ShowClip(0);
  sim::LanthDisplayClient client(host());
  ASSERT_NO_FATAL_FAILURE(Begin(client, {.mode = 2}));
  for (uint32_t round = 0; round < 3; ++round) {
    ASSERT_EQ(engine().AdvanceDisplay(kFrames / 3), kFrames / 3);
    ASSERT_EQ(client.TakeOutputs(outputs), Result::Ok);
  }
  ASSERT_FALSE(Stream(4).empty());
  ASSERT_FALSE(Stream(5).empty());
  device().GetDeviceCapsInfo()->SetTossPoints(0x10);
  sim::LanthDisplayClient::Record record{};
  ASSERT_EQ(client.GetConfig(record), Result::Ok);
  record[1] = 0x1800;  // the QPs again
  ASSERT_EQ(client.SetConfig(record), Result::Ok);
  constexpr Looked kEmptyAudio{.status = 1, .type = 5, .size = 0};
  for (uint32_t look = 0; look < 40; ++look) EXPECT_THAT(LookOnce(client), testing::ElementsAre(kEmptyAudio)) << look;
  device().GetDeviceCapsInfo()->SetTossPoints(0);
  ASSERT_EQ(client.Stop(), Result::Ok);
  ASSERT_EQ(client.Destroy(), Result::Ok);
}

TEST_P(DisplayEncoder, CreationRefusesCodesOutsideTheirRanges) {
  for (const sim::LanthDisplayClient::Setup& setup :
       {sim::LanthDisplayClient::Setup{.mode = 7}, sim::LanthDisplayClient::Setup{.mode = 0},
        sim::LanthDisplayClient::Setup{.tableKind = 3}, sim::LanthDisplayClient::Setup{.numerator = 61},
        sim::LanthDisplayClient::Setup{.width = 320}}) {
    sim::LanthDisplayClient client(host());
    ASSERT_EQ(client.Handshake(), Result::Ok);
    EXPECT_EQ(client.Create(setup), Result::Failed);
    EXPECT_EQ(client.Handle(), 0u);
  }
}

// From revision 5 the display interface lists the slice modes that a display stream may be cut into.
TEST_P(DisplayEncoder, TheCapabilityListNamesTheSliceModesFromRevision5) {
  using Function = sim::LanthDisplayClient::Function;
  for (const uint32_t version : {0x50000u, 0x40000u}) {
    sim::LanthDisplayClient client(host());
    ASSERT_EQ(client.Handshake(version), Result::Ok);
    std::array<uint32_t, 4> input{16};
    std::array<uint32_t, 8> output{32, 5, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    sim::LanthDisplayClient::Request request{};
    request.first.pointer = reinterpret_cast<uintptr_t>(input.data());
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(output.data());
    ASSERT_EQ(client.Call(Function::DisplayCapabilities, request), Result::Ok);
    EXPECT_EQ(output[1], 0u);
    if (version == 0x50000) {
      EXPECT_THAT(std::vector(output.begin() + 2, output.end()), testing::ElementsAre(3, 0, 1, 2, 0xEE, 0xEE));
    } else {
      EXPECT_EQ(output[2], 0xEEu) << "nothing below revision 5";
    }
    request = {};
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(output.data());
    EXPECT_EQ(client.Call(Function::DisplayCapabilities, request), Result::InvalidArgument);
  }
}

INSTANTIATE_TEST_SUITE_P(On, DisplayEncoder,
                         testing::Values(DisplayCase{{110, 20}}, DisplayCase{{130, 20}}, DisplayCase{{141, 1}},
                                         DisplayCase{{135, 1}}, DisplayCase{{110, 20}, sim::HostKind::D3d9}));

}  // namespace
}  // namespace zyl::test
