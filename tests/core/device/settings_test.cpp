/*
 * Checks how settings become the configuration of a device, for decoding, encoding, feedback rings
 * and memory pools, and how events from a tool change or read it at run time. Most tests fill
 * options.settings, let device() start a device with them and compare what its configuration
 * objects report. Settings are read at the start, so a test that tries several sets calls Stop
 * between them.
 */
#include "core/config/device_caps_info.h"
#include "core/config/device_caps_query.h"
#include "core/config/encoder_configs.h"
#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/device_queries.h"
#include "core/surface/surface_control_data.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using DeviceSettings = DeviceTest;

TEST_F(DeviceSettings, DecodeOverridesApplyOnlyWhenTheyMakeSense) {
  // The values 4 and 1 are valid and are taken. Buffer type 3 and mode 7 do not exist, so the
  // defaults remain, and the value for GetVS lacks the guard bits and is ignored.
  options.settings = {{Setting::HWKESTO_NumInputBuffers, 4},    {Setting::HWKESTO_BitstreamBufferType, 1},
                      {Setting::HWKESTO_IDCTBufferType, 3},     {Setting::ADT_Mode, 7},
                      {Setting::HWKESTO_H264Level51Support, 3}, {Setting::GetVS, 0x1234}};
  const DecodeSettings settings = device().GetDeviceCapsQuery()->GetSettings();
  EXPECT_EQ(settings.inputBufferCount, 4u);
  EXPECT_EQ(settings.bitstreamBufferType, 1u);
  EXPECT_EQ(settings.idctBufferType, 2u);
  EXPECT_EQ(settings.adtMode, AdtMode::PerTarget);
  // Unlike the other settings, an unknown value here does not bring back the default, which is 2,
  // but gives 0.
  EXPECT_EQ(settings.optionalProfileMode, 0u);
  EXPECT_EQ(settings.feedbackTracing, 0u);
  Stop();

  options.settings = {{Setting::GetVS, kFeedbackTracingGuard | 0x1}};
  // With the guard bits present the low part counts, and asking for 1 reports 3.
  EXPECT_EQ(device().GetDeviceCapsQuery()->GetSettings().feedbackTracing, 0x3u);
}

// Without settings a Direct3D 9 device decodes with 32 input buffers; either has 16 aperture surfaces, a mode per
// target and the optional H.264 profile in its assumed mode; each override is taken where it names a mode that exists.
TEST_F(DeviceSettings, TheDecodeDefaultsAndTheModesThatOverrideThem) {
  for (const sim::HostKind host : {sim::HostKind::D3d9, sim::HostKind::D3d11}) {
    options.host = host;
    const DecodeSettings settings = device().GetDeviceCapsQuery()->GetSettings();
    // Only the Direct3D 9 default is fixed here, so the count is not compared for the other host.
    if (host == sim::HostKind::D3d9) EXPECT_EQ(settings.inputBufferCount, 32u) << "the other host sets its own";
    EXPECT_EQ(settings.apertureSurfaceCount, 16u);
    EXPECT_EQ(settings.adtMode, AdtMode::PerTarget);
    EXPECT_EQ(settings.bitstreamBufferType, 2u);
    EXPECT_EQ(settings.idctBufferType, 2u);
    EXPECT_EQ(settings.optionalProfileMode, 2u);
    Stop();
  }
  const struct {
    uint32_t value;
    uint32_t profileMode;
    AdtMode adtMode;
    uint32_t bufferType;
  } kCases[] = {
      {0, 0, AdtMode::Pooled, 0},
      {1, 1, AdtMode::PerFrame, 1},
      {2, 2, AdtMode::PerTarget, 2},
      {3, 0, AdtMode::PerTarget, 2},
  };
  for (const auto& c : kCases) {
    options.settings = {{Setting::HWKESTO_H264Level51Support, c.value},
                        {Setting::ADT_Mode, c.value},
                        {Setting::HWKESTO_BitstreamBufferType, c.value},
                        {Setting::ADT_NumGartSurfaces, c.value + 20}};
    const DecodeSettings settings = device().GetDeviceCapsQuery()->GetSettings();
    EXPECT_EQ(settings.optionalProfileMode, c.profileMode) << c.value;
    EXPECT_EQ(settings.adtMode, c.adtMode) << c.value;
    EXPECT_EQ(settings.bitstreamBufferType, c.bufferType) << c.value;
    EXPECT_EQ(settings.apertureSurfaceCount, c.value + 20) << c.value;
    Stop();
  }
}

TEST_F(DeviceSettings, OlderEncoderSettingsDependOnEachOther) {
  options = {{120, 20},
             {{Setting::LANTHForceH264SVC, 0},
              {Setting::LANTHEnableYUVCopy, 0},
              {Setting::LANTHForceYUVCopyEnable, 1},
              {Setting::LANTHEnableIBPlayback, 1},
              {Setting::LANTHEnableIBDumping, 1},
              {Setting::LANTHForceTwoPipeModeDisabled, 0},
              {Setting::LANTHDisableVoltrane, 1}}};
  const LanthSettings settings = device().GetDeviceCapsInfo()->GetSettings();
  // Turning SVC off removes its one bit and leaves all other modes.
  EXPECT_EQ(settings.modes, lanth_mode::kAll & ~lanth_mode::kSvc);
  // Forcing the copy has no effect while the copy itself is disabled.
  EXPECT_FALSE(settings.yuvCopyForced);
  // Dumping was asked for together with playback, and playback wins.
  EXPECT_FALSE(settings.commandDumping);
  EXPECT_TRUE(settings.twoPipeModeDisabled) << "the engine has one pipe";
  EXPECT_FALSE(settings.usesClockTable);
  Stop();

  // With no encoder instances no mode is left, not even the one that is forced.
  options.settings = {{Setting::LANTHForceNumInstances, 0}, {Setting::LANTHForceH264Full, 1}};
  EXPECT_EQ(device().GetDeviceCapsInfo()->GetSettings().modes, 0u);
}

TEST_F(DeviceSettings, HevcEncodingNeedsTheChipAndTheDecoderUnlessForced) {
  const struct {
    DeviceOptions options;
    bool hevc;
  } cases[] = {
      {{{142, 1}, {}}, true},
      {{{142, 1}, {{Setting::VForceKESTOH265, 0}, {Setting::VForceKESTOH265MAIN10, 0}}}, false},
      {{{120, 20}, {}}, false},
      {{{120, 20}, {{Setting::SarnEnableHevc, 1}, {Setting::SarnDisableHevc63, 2}}}, true},
      {{{142, 1}, {{Setting::SarnEnableHevc, 1}, {Setting::SarnDisableHevc63, 1}}}, false},
  };
  for (const auto& c : cases) {
    options = c.options;
    EXPECT_EQ(device().GetSarnConfig()->GetCapabilities().hevc, c.hevc) << &c - cases;
    Stop();
  }
}

TEST_F(DeviceSettings, EncoderRingsCannotBeSizedToNothing) {
  // One slot never delivers, a larger ring's bytes wrap, and more outputs leave a picture no bytes.
  const struct {
    uint32_t ringSize, outputs;
    uint32_t expectedRingSize, expectedOutputs;
  } cases[] = {
      {0, 5, 16, 5}, {1, 262'144, 16, 262'144}, {2, 262'145, 2, 3}, {9'256'395, 0, 9'256'395, 3}, {9'256'396, 1, 16, 1},
  };
  for (const auto& c : cases) {
    options.settings = {{Setting::SarnHevcFeedbackRingSize, c.ringSize},
                        {Setting::SarnHevcNumWorstCaseOutputs, c.outputs}};
    EXPECT_EQ(device().GetSarnConfig()->GetFeedbackRingSize(), c.expectedRingSize) << c.ringSize;
    EXPECT_EQ(device().GetSarnConfig()->GetWorstCaseOutputCount(), c.expectedOutputs) << c.outputs;
    Stop();
  }
}

TEST_F(DeviceSettings, AToolChangesEveryRunningDevice) {
  options.settings = {{Setting::EnableZylUIO, 1}};
  Device& driver = device();
  // The events name no device, so they are meant for each one running. Every event carries a
  // different value, so a handler that stored it in the wrong place would be noticed.
  ZylEventDispatcher::DispatchEvent({EventType::SetDecodeTossPoints, nullptr, 1});
  ZylEventDispatcher::DispatchEvent({EventType::SetEncodeTossPoints, nullptr, 2});
  ZylEventDispatcher::DispatchEvent({EventType::SetBltTossPoints, nullptr, 3});
  ZylEventDispatcher::DispatchEvent({EventType::SetFirmwareLog, nullptr, 4});
  EXPECT_EQ(driver.GetDeviceCapsQuery()->GetTossPoints(), 1u);
  EXPECT_EQ(driver.GetDeviceCapsInfo()->GetTossPoints(), 2u);
  EXPECT_EQ(driver.GetBltProfilingSettings().tossPoints, 3u);
  EXPECT_EQ(driver.GetDecodeHWConfig()->GetFirmwareLogValue(), 4u);
}

TEST_F(DeviceSettings, AToolsQueriesAreAnsweredToTheQueryHandler) {
  struct Recorder : DeviceQueryHandler {
    void HandleDeviceQuery(const ZylEvent& event) override { answers.emplace_back(event.type, event.data); }
    std::vector<std::pair<EventType, uint64_t>> answers;
  } recorder;
  options.host = sim::HostKind::D3d9;
  options.settings = {{Setting::EnableZylUIO, 1}};
  Device& driver = device();
  SetDeviceQueryHandler(driver.GetAdapter(), &recorder);
  ZylEventDispatcher::DispatchEvent({EventType::SetDecodeTossPoints, nullptr, 0x15});
  ZylEventDispatcher::DispatchEvent({EventType::SetEncodeTossPoints, nullptr, 0x6});
  ZylEventDispatcher::DispatchEvent({EventType::SetFirmwareLog, nullptr, 3});
  // The queries carry 0x99 as data, which tells a value stored in the device from one merely
  // handed back. The last event sets something and asks nothing, so it must add no answer.
  for (EventType type : {EventType::GetDecodeTossPoints, EventType::GetEncodeTossPoints, EventType::GetBltTossPoints,
                         EventType::GetFirmwareLog, EventType::SetBltTossPoints})
    ZylEventDispatcher::DispatchEvent({type, nullptr, 0x99});
  // The recorder is a local object and the device outlives this function, so the handler has to be
  // removed before it returns.
  SetDeviceQueryHandler(driver.GetAdapter(), nullptr);

  using testing::Pair;
  EXPECT_THAT(
      recorder.answers,
      testing::ElementsAre(Pair(EventType::GetDecodeTossPoints, 0x15u), Pair(EventType::GetEncodeTossPoints, 0x15u),
                           Pair(EventType::GetBltTossPoints, 0x99u), Pair(EventType::GetFirmwareLog, 3u)));
}

TEST_F(DeviceSettings, Family135PutsEveryNamedPoolInSystemMemory) {
  options.chip = {135, 1};
  // Pools 1 and 8 both become 4, while 0 and 9 lie outside the named ones and pass through
  // unchanged.
  for (auto [asked, given] : {std::pair{0u, 0u}, {1, 4}, {8, 4}, {9, 9}})
    EXPECT_EQ(MemoryManager::GetHeapType(device(), MemoryPool{asked}), MemoryPool{given});
}

}  // namespace
}  // namespace zyl::test
