#include "chips/chip_factory.h"
#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

// The simulator's table of chips was written apart from the driver's.
TEST(ChipTable, KnowsExactlyTheChipsThatExistAndGroupsThemAlike) {
  std::map<const ChipVariant*, std::string_view> boardOf;
  for (uint32_t family = 100; family <= 160; ++family) {
    for (uint32_t revision = 0; revision <= 255; ++revision) {
      const ChipVariant* variant = FindChipVariant(family, revision);
      const auto chip = sim::FindChip(family, revision);
      ASSERT_EQ(variant != nullptr, chip.has_value()) << family << ":" << revision;
      if (!variant) continue;
      ASSERT_EQ(boardOf.try_emplace(variant, chip->name).first->second, chip->name) << family << ":" << revision;
    }
  }
  EXPECT_EQ(boardOf.size(), 22u);
}

using Factories = DeviceTest;

TEST_F(Factories, OnlyAnUnknownRevisionOfAKnownFamilyIsReported) {
  machine();
  ExpectAssertion("This Corvash ASIC is not supported");
  EXPECT_FALSE(CreateFactory(142, 140));
  EXPECT_FALSE(CreateFactory(112, 1));
}

TEST_F(Factories, LineageFollowsTheFamilyUnlessASettingAsksForCompute) {
  const struct {
    ChipId chip;
    uint32_t setting;
    bool compute;
  } cases[] = {{{110, 5}, 0, false}, {{110, 5}, 1, true}, {{142, 1}, 2, false}, {{146, 1}, 0, true}};
  for (const auto& c : cases) {
    options = {c.chip, {{Setting::EnableOCLShaders, c.setting}}};
    const auto& factory = static_cast<const ChipFactory&>(device().GetFactory());
    EXPECT_EQ(factory.UsesComputeFilters(device()), c.compute) << c.chip.family;
    EXPECT_EQ(factory.UsesComputeCompositor(device()), c.chip.family >= 143);
    Stop();
  }
}

TEST_F(Factories, BoardRevisionsCorrectTheEncoderCapabilities) {
  const struct {
    ChipId chip;
    uint16_t deviceId;
    uint32_t boardRevision;
    bool rateControl;
    bool early;
  } cases[] = {{{142, 145}, 0x1636, 227, false, false}, {{142, 145}, 0x1636, 228, true, false},
               {{142, 145}, 0x1638, 227, true, false},  {{143, 40}, 1, 45, true, true},
               {{143, 40}, 1, 55, false, true},         {{146, 1}, 1, 200, false, true}};
  for (const auto& c : cases) {
    options.chip = c.chip;
    kernel().HostInfo().deviceId = c.deviceId;
    kernel().KernelInfo().boardRevision = c.boardRevision;
    const EncodeCapabilities& caps = device().GetSarnConfig()->GetCapabilities();
    EXPECT_EQ(caps.extendedRateControl, c.rateControl) << c.boardRevision;
    EXPECT_EQ(caps.earlyRevision, c.early) << c.boardRevision;
    Stop();
  }
}

TEST(AsicCaps, TheFirstRunningCoreWithAnEncoderIsChosenWhereThereIsAChoice) {
  const EngineInstance cores[] = {{.info = {.type = 3, .state = 0}, .lacksEncoder = false},
                                  {.info = {.type = 3, .state = 1}, .lacksEncoder = true},
                                  {.info = {.type = 3, .state = 1}, .lacksEncoder = false}};
  for (auto [family, revision, instance] : {std::tuple{146u, 1u, 2u}, {142, 145, 0}, {143, 70, 0}}) {
    const std::unique_ptr<AsicCaps> caps = CreateFactory(family, revision)->CreateAsicCaps();
    caps->SelectInstance(cores);
    EXPECT_EQ(caps->GetSelectedInstance(), instance) << family;
    EXPECT_EQ(caps->MapMemoryKind(37, 1), 5u);
    EXPECT_EQ(caps->MapMemoryKind(37, 0), 0u);
    EXPECT_EQ(caps->MapMemoryKind(3, 9), 9u);
  }
}

TEST_F(Factories, TheOlderEncodeEngineGrowsFromGenerationToGeneration) {
  const struct {
    ChipId chip;
    Size full;
    Size scalable;
    uint32_t topLevel;
    uint32_t alignedHeight;
  } cases[] = {{{110, 5}, {1920, 1920}, {1920, 1920}, 51, 1088},
               {{120, 20}, {1920, 1920}, {1920, 1920}, 51, 1082},
               {{130, 1}, {4096, 2160}, {1920, 1920}, 52, 1082},
               {{141, 1}, {4096, 4096}, {4096, 4096}, 52, 1082}};
  for (const auto& c : cases) {
    const std::unique_ptr<LANTHEncoderHardwareConfig> config =
        CreateFactory(c.chip.family, c.chip.revision)->CreateLanthEncoderHardwareConfig();
    config->Init(device().GetResourceCollector());
    EXPECT_EQ(config->GetModeCaps(0).maxSize, c.full);
    EXPECT_EQ(config->GetModeCaps(lanth_mode::kSvc | lanth_mode::kDisplay).maxSize, c.scalable);
    EXPECT_EQ(config->GetModeCaps(lanth_mode::kFull).levels.back(), c.topLevel);
    EXPECT_EQ(config->AlignHeight(1081, false), c.alignedHeight);
  }

  const LANTHEncoderHardwareConfig config({});
  std::array<uint32_t, 3> states{};
  EXPECT_EQ(config.GetPowerStates(2, states), 2u);
  EXPECT_THAT(states, testing::ElementsAre(0, 3, 0));
  ExpectAssertion("Invalid clock mode.");
  EXPECT_EQ(config.GetPowerStates(5, states), 0u);
}

}  // namespace
}  // namespace zyl::test
