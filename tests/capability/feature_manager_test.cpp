#include <thread>

#include "core/adapter/host_services.h"
#include "core/caps/cap_manager.h"
#include "core/caps/cm_strategy.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "core/surface/surface_srv.h"
#include "runtime/threads/queues_controller.h"
#include "runtime/threads/thread_object.h"
#include "support/device_fixture.h"
#include "zyl/escape_power.h"

namespace zyl::test {
namespace {

class FeatureManager : public DeviceTest {
 protected:
  ~FeatureManager() override { CapManager::SetCapsOverrideHook({}); }

  CapManager& caps() { return device().GetCapManager(); }
  CmStrategy& strategy() { return device().GetCmStrategy(); }

  template <typename Callback>
  void InstallHook(CapsOverrideMode mode, Callback callback) {
    const CapsOverrideHook hook{.mode = mode, .callback = SplitU64::Of(reinterpret_cast<uintptr_t>(callback))};
    ASSERT_EQ(device().HandleCmPrivateRequest(BytesOf(hook)), Status::Ok);
  }

  Status Register(uint32_t width, uint32_t height, uint32_t stream) {
    return strategy().RegisterDecodeStream(device(), {.picture = {width, height, SurfaceFormatId::Nv12}}, stream);
  }
};
using FeatureManagerThreads = FeatureManager;

TEST_F(FeatureManager, EachChipStartsWithItsBestDeinterlacerAndNoEnhancement) {
  const struct {
    ChipId chip;
    uint32_t deinterlace;
    bool cadence;
    CmStrategyKind kind;
  } cases[] = {{{110, 5}, mode::kDeinterlaceDirectional, true, CmStrategyKind::Passthrough},
               {{130, 79}, mode::kDeinterlaceDirectional, true, CmStrategyKind::Queued},
               {{130, 80}, mode::kDeinterlaceDirectional, true, CmStrategyKind::Passthrough},
               {{142, 1}, mode::kDeinterlaceDirMotionAdaptive, true, CmStrategyKind::Passthrough},
               {{143, 40}, mode::kDeinterlaceDirMotionAdaptive, false, CmStrategyKind::Passthrough}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.chip));
    options.chip = c.chip;
    EXPECT_EQ(caps().QueryCurrent(Capability::Deinterlace), c.deinterlace);
    EXPECT_EQ(caps().IsOn(Capability::Pulldown), c.cadence);
    EXPECT_EQ(caps().GetHorizontalScalingTaps(device()), 4u);
    EXPECT_FALSE(caps().IsVideoProcessingActive());
    EXPECT_EQ(device().GetAdapter().GetCmStrategyKind(), c.kind);
    Stop();
  }
}

TEST_F(FeatureManager, TheQueuedFrontEndGivesWayWhenThereAreNoQueues) {
  options.settings = {{Setting::CmStrategyDecision, 2}, {Setting::EnableZYLQueues, 0}};
  EXPECT_EQ(device().GetAdapter().GetCmStrategyKind(), CmStrategyKind::Passthrough);
}

TEST_F(FeatureManager, SettingsSwitchFeaturesOnExceptInADemosBaseline) {
  options.settings = {{Setting::CmMode_Denoise, 1}, {Setting::CmMode_SuperRes, 1}, {Setting::CmMode_Deinterlace, 1}};
  for (auto [phase, enhanced] : {std::pair{DemoPhase::BeforeBaseline, false}, {DemoPhase::AfterBaseline, true}}) {
    strategy().NotifyDemoModeEvent(device(), phase);
    EXPECT_EQ(caps().IsOn(Capability::Denoise), enhanced);
    EXPECT_EQ(caps().QueryCurrent(Capability::DetailEnhance), enhanced ? mode::kDetailSuperResolution : 0);
    EXPECT_EQ(caps().IsVideoProcessingActive(), enhanced);
    EXPECT_EQ(caps().QueryCurrent(Capability::Deinterlace), mode::kDeinterlaceBob);
  }
}

// The running modes are decided again when only the offer has changed since the last decision.
TEST_F(FeatureManager, TheRunningModesFollowAnOfferThatChangesAfterTheSettings) {
  CMCoreInterface& core = *caps().GetCore();
  device().GetRegistry().Set(Setting::CmSupp_Deinterlace, mode::kDeinterlaceBob);
  core.UpdateCurrentModes(device());
  EXPECT_EQ(caps().QueryCurrent(Capability::Deinterlace), mode::kDeinterlaceDirMotionAdaptive) << "the old offer";
  const uint64_t version = core.GetCurrentModesVersion();

  core.UpdateSupportedModes(device());
  core.UpdateAvailableModes(device());
  core.UpdateCurrentModes(device());
  EXPECT_EQ(caps().QueryCurrent(Capability::Deinterlace), mode::kDeinterlaceBob);
  EXPECT_NE(core.GetCurrentModesVersion(), version);
  const uint64_t decided = core.GetCurrentModesVersion();
  core.UpdateCurrentModes(device());
  EXPECT_EQ(core.GetCurrentModesVersion(), decided) << "nothing has changed";
}

TEST_F(FeatureManager, AHookSeesAndGivesOnlyTheExternalBits) {
  EXPECT_EQ(caps().QueryCap(Capability::Smrhd, 5), 5u) << "no hook, no translation";
  InstallHook(
      CapsOverrideMode::PerQuery, +[](void*, uint32_t, uint32_t value, uint32_t, uint32_t) { return ~value; });
  EXPECT_EQ(caps().QueryCap(Capability::Deinterlace, 0x13), 0x4Cu);
  EXPECT_EQ(caps().QueryCap(Capability::Decode, 0), 0x1FFFFFFu);
  EXPECT_EQ(CapManager::ExportZylFlagsToCaps(Capability::Decode, 0xFFFFFFFF), 0x67FFFFFFu);

  EXPECT_EQ(CapManager::ExportZylFlagsToCaps(Capability::Smrhd, 0), 0u);
  ExpectAssertion("Error: unknown CapManager mode for a ZYL capability met");
  EXPECT_EQ(CapManager::ExportZylFlagsToCaps(Capability::Smrhd, 5), 0u);
}

TEST_F(FeatureManager, ATableHookEditsTheCurrentModesButNotTheOffer) {
  InstallHook(
      CapsOverrideMode::Table, +[](void*, CapsOverrideNotice* notice) {
        EXPECT_EQ(notice->deviceNumber, 7u);
        for (CapsOverrideEntry& entry : std::span(notice->entries, notice->entryCount)) {
          if (Capability{entry.capability} == Capability::Deinterlace) entry.value = mode::kDeinterlaceAdaptive;
        }
      });
  caps().UpdateCapsOverrideTable(7, 1);
  EXPECT_EQ(caps().QueryCurrent(Capability::Deinterlace), mode::kDeinterlaceAdaptive);
  EXPECT_EQ(caps().QueryCurrent(Capability::Scaling), mode::kScalingFourTaps);
  EXPECT_EQ(caps().QueryOffered(Capability::Deinterlace), 0xFu);
}

TEST_F(FeatureManager, PrivateRequestsAreCheckedAndTheirValuesReadBack) {
  CmPrivateCommand store{
      .command = CmPrivateCommand::kStoreValues, .values = {SplitU64::Of(11), SplitU64::Of(22)}, .store = 1};
  EXPECT_EQ(device().HandleCmPrivateRequest(BytesOf(store).first(28)), Status::Fail);
  EXPECT_EQ(device().HandleCmPrivateRequest(BytesOf(CmPrivateCommand{.command = 7})), Status::Fail);
  for (uint64_t expected : {22, 0}) {
    ASSERT_EQ(device().HandleCmPrivateRequest(BytesOf(store)), Status::Ok);
    CmPrivateCommand read;
    ASSERT_EQ(Device::ReadCmPrivateValues(WritableBytesOf(read).first(28)), Status::Ok);
    EXPECT_EQ(read.values[1].Value(), expected);
    store.store = 0;
  }
}

TEST_F(FeatureManagerThreads, TheQueuedFrontEndSetsThePowerStateOnItsOwnThread) {
  options = {{120, 20}, {{Setting::Cm_PStateDelay, 0}, {Setting::EnableKestoPowerQueue, 0}}};
  std::thread::id sender;
  kernel().GetEscapes().Serve(EscapeCode::DecodePowerState, [&](const sim::EscapeCall&) {
    sender = std::this_thread::get_id();
    return kEscapeOk;
  });
  VoltraneInterface& power = device().GetAdapter().GetPowerInterface();

  ASSERT_EQ(Register(1920, 1080, 1), Status::Ok);
  EXPECT_EQ(power.GetKestoPowerState(), KestoPowerState::HighDefinition);
  EXPECT_NE(sender, std::this_thread::get_id());
  std::thread::id featureWorker;
  auto probe = std::make_unique<ThreadObjectVista>(
      ThreadObjectVista::ThreadData{[&] { featureWorker = std::this_thread::get_id(); }, this});
  QueuesController& queues = *device().GetAdapter().GetDisplayTarget().GetQueuesController();
  ASSERT_EQ(queues.PostItemAndWait(std::move(probe), QueueId::FeatureCommands), Status::Ok);
  EXPECT_EQ(sender, featureWorker) << "the feature commands' queue ran it";
  ASSERT_EQ(Register(720, 576, 2), Status::Ok);
  EXPECT_EQ(power.GetKestoPowerState(), KestoPowerState::DualStream);
  ASSERT_EQ(strategy().UpdateDecodeStream(device(), 720, 480, 1), Status::Ok);
  EXPECT_EQ(power.GetKestoPowerState(), KestoPowerState::StandardDefinition);
  EXPECT_EQ(strategy().UpdateDecodeStream(device(), 720, 480, 3), Status::Fail);

  for (uint32_t stream : {1, 2}) strategy().UnregisterDecodeStream(device(), stream);
  EXPECT_EQ(power.GetKestoPowerState(), KestoPowerState::None);
  // The device may go while notices are still queued.
  for (int i = 0; i < 50; ++i) strategy().NotifyTargetInfoEvent(device());
}

TEST_F(FeatureManager, LaterChipsAskForADecodeClockAndGiveItBack) {
  kernel().KernelInfo().cachedClocks = 0;
  device();
  kernel().GetEscapes().StartLog();
  ASSERT_EQ(Register(1920, 1080, 1), Status::Ok);
  strategy().UnregisterDecodeStream(device(), 1);

  const auto log = kernel().GetEscapes().TakeLog(ServiceFunction::ClockRequest);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(ReadRecord<ClockRequestRecord>(log[0].input)->unifiedDecodeClock, 38000u);
  EXPECT_EQ(ReadRecord<ClockRequestRecord>(log[1].input)->operation, ClockRequestRecord::Operation::Release);
}

TEST_F(FeatureManager, AnUnderlayStreamNeedsItsSurface) {
  options.settings = {{Setting::EnableUnderlayEmulation, 1}};
  ASSERT_EQ(Register(64, 64, 1), Status::Ok);
  EXPECT_EQ(device().GetSurfaceSrv().GetAllocationStats(), AllocationStats{});

  AllowAssertions();
  kernel().Failures().FailCallback(0);
  EXPECT_EQ(Register(64, 64, 2), Status::Fail);
  EXPECT_EQ(strategy().UpdateDecodeStream(device(), 64, 64, 2), Status::Fail) << "it is not left registered";
}

TEST_F(FeatureManager, TheLargestVideoIsTheMainStream) {
  const SurfacePtr video = MakeSurface(device(), 16, 16, SurfaceFormatId::Nv12);
  const SurfacePtr graphics = MakeSurface(device(), 16, 16, SurfaceFormatId::Argb8888);
  const ProcessorStream streams[] = {
      {graphics.get(), 0, 100, 100}, {video.get(), 0, 10, 10}, {nullptr, 0, 90, 90}, {video.get(), 0, 20, 20}};
  strategy().SetStreamInfoDX11(device(), streams, *graphics);
  EXPECT_EQ(caps().GetCore()->GetMainStreamIndex(), 3u);
}

}  // namespace
}  // namespace zyl::test
