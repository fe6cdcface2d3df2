/*
 * Plays a simulated kernel and control centre against the driver's video-processing manager and
 * checks what the manager answers and what the driver reports back. A typical test builds a
 * TestDevice from driver settings, stores values with Choose, which ends in one announcement, and
 * then reads the manager's getters, the centre's feature rows or the kernel's escape log.
 * PAVONextVideoSettings_NA at 1 brings up the classic list of 72 rows, while the devices without
 * it answer to the newer list of 21 rows and its presets. Process facts are set after the machine
 * exists and before the choice that depends on them. The profile tests also pass a name through an
 * environment variable, which outlives a single device.
 */
#include <gmock/gmock.h>

#include <cstdlib>
#include <string>

#include "core/adapter/pavo_manager.h"
#include "core/device.h"
#include "host/common/control_centre/app_profile.h"
#include "host/common/control_centre/profile_blob.h"
#include "host/common/control_centre/video_settings.h"
#include "platform/control.h"
#include "platform/process.h"
#include "sim/kernel/kernel.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using sim::MakeProfileBlob;

// The control centre's sliders run from 1 to 100.
float Slider(float value) { return (value - 1) / 99; }

// The host is brought up before anything is stored, and the announcement comes once, after the
// last value, so the manager sees the choices as one set. The names are string views: a call may
// build them from temporary strings, because those live until the whole call expression ends, but
// they must not be kept beyond it.
void Choose(TestDevice& test, std::initializer_list<std::pair<std::string_view, double>> choices) {
  test.host();
  for (const auto& [name, value] : choices) test.kernel().GetControlCentre().Choose(name, value);
  test.kernel().AnnounceVideoSettings();
}

// May be called again on a device that is already running: the machine is then only looked up and
// the new facts replace the old ones. The package name is the same for every caller, so a test
// that expects "Films" gets it from here.
void RunAs(TestDevice& test, std::string imagePath, std::string parent = "explorer.exe") {
  test.machine();  // a new machine resets the facts
  auto facts = platform::control::GetSystemFacts();
  facts.imagePath = std::move(imagePath);
  facts.parentImageName = std::move(parent);
  facts.packageName = "Films";
  platform::control::SetSystemFacts(facts);
}

// Each preset is a single bit (4 to 64 here), and the levels in a row are on the 1 to 100 scale of
// the sliders. The same device goes through the presets one after another, so a row also proves
// that nothing is left over from the one before it.
TEST(Presets, ComeDownToFilterSettingsWhetherTheEventIsQueuedOrNot) {
  struct Row {
    uint32_t preset;
    float denoise, mosquito, detail, stretch, brightness, contrast, saturation;
  };
  for (uint32_t queued : {0, 1}) {
    TestDevice test({.settings = {{"EnableVistaQueuedEvents", queued}}});
    const PAVOManager& manager = test.device().GetPavoManager();
    EXPECT_EQ(test.kernel().GetControlCentre().Features().size(), 21u);
    for (const Row& row : {Row{16, 80, 30, 30, 112, -10, 1.07f, 1.1f}, Row{8, 80, 100, 60, 120, -3, 1.08f, 1.08f},
                           Row{4, 64, 10, 10, 105, 0, 1.03f, 1.1f}, Row{32, 80, 100, 60, 120, 0, 1, 1},
                           Row{64, 80, 30, 30, 112, 7, 1.12f, 0.96f}}) {
      // The value is sent as the bit itself, not as an index, so 16 selects the first row of the
      // table.
      Choose(test, {{"Preset", row.preset}});
      EXPECT_TRUE(manager.IsDenoiseOn() && manager.IsMosquitoNROn() && manager.IsColorStretchOn());
      // The manager gives these levels on a scale from 0 to 1: a slider at 80 reads as 79/99,
      // about 0.798.
      EXPECT_FLOAT_EQ(manager.GetDenoise(), Slider(row.denoise));
      EXPECT_FLOAT_EQ(manager.GetMosquitoNR(), Slider(row.mosquito));
      EXPECT_FLOAT_EQ(manager.GetDetail(), Slider(row.detail));
      // The stretch gain stays in percent, 112 for preset 16, unlike the three levels above, which
      // are scaled. Index 5 is the sixth region.
      EXPECT_EQ(manager.GetColorStretch()[5].gain, row.stretch);
      EXPECT_EQ(manager.GetBrightness(), row.brightness);
      EXPECT_FLOAT_EQ(manager.GetContrast(), row.contrast);
      EXPECT_FLOAT_EQ(manager.GetSaturation(), row.saturation);
      EXPECT_EQ(manager.IsCameraShakeOn(), row.preset == 32) << "only the fifth preset steadies the camera";
      // One step of super resolution is worth ten of detail, so a detail of 30 gives a strength of
      // 3 and 60 gives 6. The raw slider value is divided here, not the scaled one.
      EXPECT_FLOAT_EQ(manager.GetSuperResolutionStrength(), row.detail / 10);
      EXPECT_EQ(manager.GetCameraShakeZoom(), 95);
      EXPECT_FALSE(manager.UsesApplicationProcAmp());
    }
    // Preset 1 gives the colours back to the application. It follows preset 64, which had
    // denoising on, so the check below shows that the filter is really switched off again.
    Choose(test, {{"Preset", 1}});
    EXPECT_TRUE(manager.UsesApplicationProcAmp());
    EXPECT_FALSE(manager.IsDenoiseOn());
  }
}

// Preset 128 is the one whose levels come from the single rows. With Sharpness at 4000 the
// mosquito-noise level is still 1, the top of the scale, and not 3999/99, about 40. A brightness
// of -20 is within its range and passes unchanged.
TEST(Presets, CustomLevelsFromTheKernelAreClamped) {
  TestDevice test;
  const PAVOManager& manager = test.device().GetPavoManager();
  Choose(test, {{"Preset", 128}, {"Sharpness", 4000}, {"Color", -1}, {"Brightness", -20}, {"Calmframe", 1}});
  EXPECT_FLOAT_EQ(manager.GetMosquitoNR(), 1);
  EXPECT_FALSE(manager.IsDynamicContrastOn());
  EXPECT_EQ(manager.GetBrightness(), -20);
  EXPECT_TRUE(manager.IsCameraShakeOn() && manager.IsDeintPullDownOn());
}

// The centre stores 1 to ask, and the manager answers by writing 2 into the same feature. The
// second frame finds the answer already given and must not write again.
TEST(Presets, AVideoProbeIsAnsweredOnce) {
  TestDevice test;
  Choose(test, {{"VideoProbe", 1}});
  // The log starts after the choice, so it counts only writes made by the two acknowledgements.
  test.kernel().GetEscapes().StartLog();
  for (int frame = 0; frame < 2; ++frame) test.device().GetPavoManager().AcknowledgeVideoProbe(test.device());
  EXPECT_EQ(test.kernel().GetControlCentre().Value("VideoProbe")->integer, 2u);
  EXPECT_EQ(test.kernel().GetEscapes().TakeLog(EscapeCode::WriteFeatureValues).size(), 1u);
}

// The stabiliser's motion verdict reaches the control centre as it changes.
TEST(ClassicControls, TheMotionVerdictIsSentAsItChanges) {
  TestDevice test({.settings = {{"PAVONextVideoSettings_NA", 1}}});
  test.host();
  // The third value repeats the first, which shows that the verdict is sent on a later change back
  // to true as well as on the first one.
  for (const bool moving : {true, false, true}) {
    test.device().GetPavoManager().SetMotionDetectStatus(test.device(), moving);
    // Stops the test if the driver has never written the value, since the next line dereferences
    // it.
    ASSERT_TRUE(test.kernel().GetControlCentre().Value("CS2MVStatus"));
    EXPECT_EQ(test.kernel().GetControlCentre().Value("CS2MVStatus")->enabled, moving ? 1u : 0u) << moving;
  }
}

// The names and capabilities go out again only when the battery choice has changed since the last reading.
TEST(Presets, TheListsAreReportedAgainWhenTheBatteryChoiceChanges) {
  TestDevice test;
  test.host();
  sim::Escapes& escapes = test.kernel().GetEscapes();
  // The state carries over from pass to pass, so the order matters: 0 equals the starting state
  // and reports nothing, the first 1 is a change and reports, the second 1 does not, and going
  // back to 0 reports once more. Only the first element names std::pair; the type deduced from it
  // also serves the braced ones after it.
  for (const auto& [battery, reported] : {std::pair{0, false}, {1, true}, {1, false}, {0, true}, {0, false}}) {
    // Restarted in each pass, so the counts below belong to this one choice and not to the start
    // of the device or to an earlier pass.
    escapes.StartLog();
    Choose(test, {{"BatteryAllVQ", battery}});
    EXPECT_EQ(escapes.TakeLog(EscapeCode::FeatureNames).size(), reported ? 1u : 0u) << battery;
    EXPECT_EQ(escapes.TakeLog(EscapeCode::FeatureCapabilities).size(), reported ? 1u : 0u) << battery;
  }
}

// Preset 16 carries a contrast of 1.07, which arrives at the display as 107 percent when the
// process is dwm.exe. For another image the display stays at its neutral 100, although the same
// preset is chosen.
TEST(Presets, OnlyTheDesktopCompositorPassesColoursToTheDisplay) {
  for (const auto& [image, contrast] : {std::pair{"C:\\Windows\\dwm.exe", 107}, {"C:\\player.exe", 100}}) {
    TestDevice test;
    // Comes before Choose, which brings up the host, so the image name is already in place when
    // the driver starts.
    RunAs(test, image);
    Choose(test, {{"Preset", 16}});
    EXPECT_EQ(test.kernel().GetControlCentre().GetColorControl(ColorControl::Contrast).current, contrast);
  }
}

// Checks the shape of the classic list first, then the conversion of single rows, and last the
// older settings event, which reaches the same getters by another way.
TEST(ClassicControls, FollowTheListsAndTheLegacySettings) {
  TestDevice test({.settings = {{"PAVONextVideoSettings_NA", 1}, {"ColorUseAdvancedControls", 0}}});
  const sim::ControlCentre& centre = test.kernel().GetControlCentre();
  const PAVOManager& manager = test.device().GetPavoManager();
  EXPECT_EQ(centre.Features().size(), 72u);
  // With the advanced colour controls off, the gain of a single region has no control flags, while
  // the common gain in the next check keeps its flags.
  EXPECT_EQ(centre.Feature("ColStretchGain1")->controlFlags, 0u);
  EXPECT_EQ(centre.Feature("ColStretchGain")->controlFlags, 3u);
  const FeatureCapability angle = *centre.Feature("ColStretchAngl3");
  EXPECT_EQ(angle.minimum, -30);
  EXPECT_EQ(angle.maximum, 30);
  // The application-profile rows are the driver's own bookkeeping, which the user never sees.
  for (const char* name : {"KXUpdate", "KXProcess0", "KXProcess1", "KXProcess2", "KXProcess3", "KXProcess4",
                           "KXProfile0", "KXProfile1", "KXProfile2", "KXProfile3", "KXProfile4"}) {
    const FeatureCapability profile = *centre.Feature(name);
    EXPECT_TRUE(profile.hidden) << name;
    EXPECT_EQ(profile.controlFlags, 0u) << name;
  }
  EXPECT_TRUE(centre.Feature("KXSupport")->hidden);
  EXPECT_EQ(centre.Feature("KXSupport")->controlFlags, 4u);
  const FeatureCapability methods = *centre.Feature("DeintMethod");
  EXPECT_TRUE(methods.supported);
  // The allowed choices are a bit mask. For a default that is a single bit, twice the value less
  // one sets that bit and the ones below it: 4 gives 7, that is 1, 2 and 4.
  EXPECT_EQ(methods.allowedChoices, 2 * methods.integer - 1);

  // These values are not passed on as they stand. The method is a bit and comes back as its
  // position, so 4 reads as 2; a conversion strength of 2 reads as a factor of 0.5; and 120 is
  // beyond the top of the false-contour range.
  Choose(test, {{"DeintMethod", 4}, {"DeintPullDown", 0}, {"FRCStrength", 2}, {"FCStrength", 120}, {"CSZoom", 0}});
  EXPECT_EQ(manager.GetDeintMethod(), 2u);
  EXPECT_FALSE(manager.IsDeintPullDownOn());
  EXPECT_EQ(manager.GetFrameRateConvFactor(), 0.5f);
  EXPECT_EQ(manager.GetCameraShakeZoom(), 0);
  // The expectation is set before the getter runs, because reading the strength is what raises the
  // assertion. The value is still usable afterwards: 120 comes back as 100.
  test.ExpectAssertion("Value is outside the range");
  EXPECT_EQ(manager.GetFalseContourStrength(), 100);

  // Each field has its own unit: brightness is taken as it is, contrast and saturation are
  // percentages (120 gives 1.2 and 80 gives 0.8), and tint counts tenths, so 25 gives a hue of
  // 2.5. Blue stretch is a flag in the enabled mask. The fields are named in the order of their
  // declaration, as the language demands.
  const LegacyVideoSettings legacy{
      .brightness = -7, .contrast = 120, .tint = 25, .saturation = 80, .enabled = LegacyVideoSettings::kBlueStretch};
  test.kernel().RaisePollEvent(PollEventType::VideoSettings, &legacy);
  EXPECT_EQ(manager.GetBrightness(), -7);
  EXPECT_FLOAT_EQ(manager.GetContrast(), 1.2f);
  EXPECT_FLOAT_EQ(manager.GetSaturation(), 0.8f);
  EXPECT_EQ(manager.GetHue(), 2.5f);
  EXPECT_TRUE(manager.IsBlueStretchOn());
}

// The coefficient is read only while its switch is on, and the override only when it is exactly 1.
TEST(ClassicControls, TheRegistryGivesTheCoefficientAndTheOverride) {
  // The stored coefficient is 50 in both passes, so a result of 0 can come only from the switch.
  for (const auto& [enable, coefficient] : {std::pair{1u, 50.0f}, {0u, 0.0f}}) {
    TestDevice test({.settings = {{"PAVONextVideoSettings_NA", 1}, {"LRTCEnable", enable}, {"LRTCCoef", 50}}});
    EXPECT_EQ(test.device().GetPavoManager().GetLrtcCoefficient(), coefficient) << enable;
  }
  for (const auto& [value, on] : {std::pair{0u, false}, {1u, true}, {2u, false}}) {
    TestDevice test({.settings = {{"OverridePA", value}}});
    EXPECT_EQ(test.device().GetPavoManager().IsOverridePAOn(), on) << value;
  }
  // The classic demo mode runs from 0 to 3; anything beyond is off.
  for (const auto& [value, mode] : {std::pair{3u, 3u}, {4u, 0u}}) {
    TestDevice test({.settings = {{"PAVONextVideoSettings_NA", 1}, {"DemoMode", value}}});
    EXPECT_EQ(test.device().GetPavoManager().GetDemoMode(), mode) << value;
  }
}

// Super resolution takes the detail controls' place where the chip has both, and its strength counts ten steps of
// detail; without it the edge-enhancement rows are shown and read.
TEST(ClassicControls, SuperResolutionOrEdgeEnhancementIsShown) {
  // A detail of 0 stands for a chip that offers neither control; the other values are on the
  // slider scale.
  struct Case {
    ChipId chip;
    uint32_t superResolutionHidden;
    bool superResolution, edgeEnhancement;
    float detail;
  };
  const Case cases[] = {
      {{110, 20}, 0, true, false, 50},
      {{142, 1}, 0, true, false, 50},
      {{110, 20}, 1, false, true, 70},
      {{143, 40}, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    TestDevice test({.chip = c.chip,
                     .settings = {{"PAVONextVideoSettings_NA", 1}, {"SuperResolution_NA", c.superResolutionHidden}}});
    const sim::ControlCentre& centre = test.kernel().GetControlCentre();
    const PAVOManager& manager = test.device().GetPavoManager();
    // A row counts as shown only with both flags set. The row is dereferenced unchecked, so it
    // must be in the list even when it is not shown.
    const auto shown = [&](const char* name) {
      const FeatureCapability feature = *centre.Feature(name);
      return feature.available && feature.supported;
    };
    EXPECT_EQ(shown("SuperResolution"), c.superResolution) << c.chip.family;
    EXPECT_EQ(shown("SRDEStrength"), c.superResolution) << c.chip.family;
    EXPECT_EQ(shown("EdgeEnhancement"), c.edgeEnhancement) << c.chip.family;
    EXPECT_EQ(shown("EEStrength"), c.edgeEnhancement) << c.chip.family;

    // Both controls are set in every case and to different levels, so the result tells which one
    // was read: super resolution at 5 stands for a detail of 50, edge enhancement gives 70.
    Choose(test, {{"SuperResolution", 1}, {"SRDEStrength", 5}, {"EdgeEnhancement", 1}, {"EEStrength", 70}});
    // Zero is kept away from Slider, which would turn it into -1/99.
    EXPECT_FLOAT_EQ(manager.GetDetail(), c.detail == 0 ? 0 : Slider(c.detail)) << c.chip.family;
    EXPECT_EQ(manager.IsSuperResolutionOn(), c.superResolution) << c.chip.family;
  }
}

// Denoising shows the super-resolution rows where motion-compensated denoising is offered, or plain denoising with
// those rows available; else the plain rows.
TEST(ClassicControls, SuperResolutionOrPlainDenoiseRowsAreSupported) {
  struct Case {
    uint32_t forms, hidden;
    bool superResolution, plain;
  };
  // Forms 1 is plain denoising and 2 the motion-compensated kind. With the rows hidden, forms 1
  // falls back to the plain rows, but forms 2 keeps the super-resolution rows supported. With
  // forms 0 neither pair is supported.
  const Case cases[] = {
      {0, 0, false, false}, {1, 0, true, false}, {2, 0, true, false},
      {3, 0, true, false},  {1, 1, false, true}, {2, 1, true, false},
  };
  for (const Case& c : cases) {
    TestDevice test({.chip = {110, 20},
                     .settings = {{"PAVONextVideoSettings_NA", 1},
                                  {"CmSupp_Denoise", c.forms},
                                  {"CmMode_Denoise", c.forms},
                                  {"Denoise_NA", c.hidden}}});
    // Nothing is chosen in this test, so the device is asked for only to have the feature rows
    // reported before they are read.
    test.device();
    const sim::ControlCentre& centre = test.kernel().GetControlCentre();
    SCOPED_TRACE(testing::Message() << "forms " << c.forms << ", hidden " << c.hidden);
    for (const char* name : {"SRDeNoise", "SRDNStrength"})
      EXPECT_EQ(centre.Feature(name)->supported, c.superResolution);
    for (const char* name : {"DeNoise", "DNStrength"}) EXPECT_EQ(centre.Feature(name)->supported, c.plain);
    // Support and availability part here: with forms 2 and hidden 1 the row is supported but not
    // available, so it cannot be judged by one flag alone.
    EXPECT_EQ(centre.Feature("SRDeNoise")->available, c.superResolution && c.hidden == 0);
  }
}

// The upscale-artefact row is shown only with compression-artefact removal, and the automatic mosquito-noise row only
// with holistic adaptation beside mosquito-noise removal.
TEST(ClassicControls, RowsThatNeedASecondCapabilityAreShownOnlyWithIt) {
  // The four combinations include the two mixed ones, in which a row that followed the other row's
  // capability would fail.
  for (const uint32_t compression : {0u, 1u}) {
    for (const uint32_t holistic : {0u, 1u}) {
      TestDevice test({.chip = {110, 20},
                       .settings = {{"PAVONextVideoSettings_NA", 1},
                                    {"CmSupp_ComprArtifRemov", compression},
                                    {"CmMode_ComprArtifRemov", compression},
                                    {"CmSupp_HolisticAdapt", holistic},
                                    {"CmMode_HolisticAdapt", holistic}}});
      test.device();
      const sim::ControlCentre& centre = test.kernel().GetControlCentre();
      const auto shown = [&](const char* name) {
        const FeatureCapability feature = *centre.Feature(name);
        return feature.available && feature.supported;
      };
      SCOPED_TRACE(testing::Message() << "compression " << compression << ", holistic " << holistic);
      // Mosquito-noise removal itself is shown in every combination, so a missing automatic row is
      // due to holistic adaptation alone.
      EXPECT_TRUE(shown("MosquitoNoise"));
      EXPECT_EQ(shown("AutomaticMNR"), holistic == 1);
      EXPECT_EQ(shown("UpscaleArtifact"), compression == 1);
    }
  }
}

// The second form of stabilisation shows its own rows beside the first form's.
TEST(ClassicControls, StabilisationRowsFollowItsForms) {
  for (const uint32_t form : {0u, 1u, 2u}) {
    TestDevice test(
        {.chip = {110, 20},
         .settings = {{"PAVONextVideoSettings_NA", 1}, {"CmSupp_CameraShake", form}, {"CmMode_CameraShake", form}}});
    test.device();
    const sim::ControlCentre& centre = test.kernel().GetControlCentre();
    const auto shown = [&](const char* name) {
      const FeatureCapability feature = *centre.Feature(name);
      return feature.available && feature.supported;
    };
    // Forms 1 and 2 both give the switch and the zoom row; only 2 adds the simple row. Form 2
    // therefore shows three rows where form 1 shows two.
    EXPECT_EQ(shown("CameraShake"), form != 0) << form;
    EXPECT_EQ(shown("CSZoom"), form != 0) << form;
    EXPECT_EQ(shown("CS2Simple"), form == 2) << form;
  }
}

// The preset's stabilisation row is supported whenever stabilisation is offered, and can be chosen only in the forms
// the filter runs.
TEST(Presets, StabilisationIsAvailableOnlyInItsKnownForms) {
  // The value 8 separates the two flags: it is not zero, so stabilisation counts as offered and
  // the row is supported, but it is not a form the filter runs, so the row is not available.
  const struct {
    uint32_t forms;
    bool supported, available;
  } cases[] = {{0, false, false}, {1, true, true}, {4, true, true}, {8, true, false}};
  for (const auto& [forms, supported, available] : cases) {
    TestDevice test({.chip = {110, 20}, .settings = {{"CmSupp_CameraShake", forms}, {"CmMode_CameraShake", forms}}});
    test.device();
    const FeatureCapability feature = *test.kernel().GetControlCentre().Feature("Calmframe");
    EXPECT_EQ(feature.supported, supported) << forms;
    EXPECT_EQ(feature.available, available) << forms;
  }
}

// The battery state is all features when that row is on, else stabilisation only when its row is on. From class 58
// on, the power-override rows take the place of the battery-state rows, which are hidden; before it, the reverse.
TEST(ClassicControls, TheBatteryStateFollowsItsTwoRows) {
  struct Case {
    double stabilisationOnly, allFeatures;
    VqBatteryState state;
  };
  const Case cases[] = {
      {0, 0, VqBatteryState::Off},
      {1, 0, VqBatteryState::StabilizationOnly},
      {0, 1, VqBatteryState::AllFeatures},
      {1, 1, VqBatteryState::AllFeatures},
  };
  // 57 and 58 lie on the two sides of the boundary, so an error of one in the comparison would
  // fail.
  for (uint32_t capabilityClass : {48, 57, 58}) {
    const bool overrides = capabilityClass >= 58;
    // The feature core's first option lets stabilisation alone be chosen.
    TestDevice test({.chip = {110, 20},
                     .settings = {{"PAVONextVideoSettings_NA", 1},
                                  {"CmMode_HolisticAdapt", 1},
                                  {"CmMode_HolisticAdaptOptions", 1},
                                  {"CapabilityClass", capabilityClass}}});
    const PAVOManager& manager = test.device().GetPavoManager();
    const auto& centre = test.kernel().GetControlCentre();
    // The two sets of rows differ only in their prefix, so one body serves both sides of the
    // boundary.
    const std::string used = overrides ? "OP" : "BS", other = overrides ? "BS" : "OP";
    for (const std::string& prefix : {used, other}) {
      const bool shown = prefix == used;
      EXPECT_EQ(centre.Feature(prefix + "CalmfrOnly")->available, shown) << capabilityClass << prefix;
      EXPECT_EQ(centre.Feature(prefix + "AllFeatures")->available, shown) << capabilityClass << prefix;
    }
    // Availability was checked above, but the choices below need the row to be supported too.
    // Without this the state checks would fail with no hint of the cause.
    ASSERT_TRUE(centre.Feature(used + "CalmfrOnly")->supported) << capabilityClass;
    // The inverted pair would give a different state in every case: for {1, 0} the rows in use
    // mean stabilisation only, while the others hold {0, 1} and would read as all features; for
    // {1, 1} the others would read as off.
    for (const Case& c : cases) {
      // The other pair is set the opposite way, so reading the wrong rows shows.
      Choose(test, {{used + "CalmfrOnly", c.stabilisationOnly},
                    {used + "AllFeatures", c.allFeatures},
                    {other + "CalmfrOnly", 1 - c.stabilisationOnly},
                    {other + "AllFeatures", 1 - c.allFeatures}});
      EXPECT_EQ(manager.GetPavoVqBatteryState(), c.state)
          << capabilityClass << " " << c.stabilisationOnly << c.allFeatures;
    }
  }
}

// The standard colour stretch gives its one gain with the default angle for every region; the advanced one reads
// each region's angle and gain.
TEST(ClassicControls, ColourStretchReadsTheRowsOfItsOwnControls) {
  for (const uint32_t advanced : {0u, 1u}) {
    TestDevice test(
        {.settings = {
             {"PAVONextVideoSettings_NA", 1}, {"ColorUseAdvancedControls", advanced}, {"ColorStretchAngle_DEF", 7}}});
    const PAVOManager& manager = test.device().GetPavoManager();
    // Set in both passes, so the advanced pass also proves that the common gain is ignored there.
    Choose(test, {{"ColStretchGain", 150}});
    // Every region gets its own pair of values, so two regions that were swapped would be noticed.
    // The row names count from 1.
    for (int i = 1; i <= 6; ++i) {
      const std::string gain = "ColStretchGain" + std::to_string(i), angle = "ColStretchAngl" + std::to_string(i);
      Choose(test, {{gain, 20.0 * i}, {angle, -1.0 * i}});
    }
    const ColorStretchRegions regions = manager.GetColorStretch();
    for (uint32_t i = 0; i < regions.size(); ++i) {
      // The regions count from 0, so region i belongs to row i + 1: region 2 expects an angle of
      // -3 and a gain of 60. The index is unsigned, but it is converted to float before the
      // subtraction, so the angle cannot wrap round. Without the advanced controls each region
      // expects 7 and 150.
      const std::pair<float, float> expected =
          advanced ? std::pair{-1.0f - i, 20.0f * (i + 1)} : std::pair{7.0f, 150.0f};
      EXPECT_EQ(regions[i].angle, expected.first) << advanced << " " << i;
      EXPECT_EQ(regions[i].gain, expected.second) << advanced << " " << i;
    }
  }
}

// Until the control centre speaks, the newer manager switches each filter by the saved settings.
TEST(Presets, BeforeTheFirstChoiceTheSavedSwitchesHold) {
  for (const uint32_t on : {0u, 1u}) {
    // The two switches are saved with opposite values, so a filter that read the other's setting
    // would fail. Nothing is chosen here, since the first choice would end the state under test.
    TestDevice test({.settings = {{"Denoise_ENABLE_DEF", on}, {"Detail_ENABLE_DEF", 1 - on}}});
    const PAVOManager& manager = test.device().GetPavoManager();
    EXPECT_EQ(manager.IsDenoiseOn(), on == 1);
    EXPECT_EQ(manager.IsDetailOn(), on == 0);
  }
}

// The newer control centre has no angles of its own: the default angle stands in only without the advanced controls.
TEST(Presets, TheColourStretchAngleIsTheDefaultOnlyWithoutTheAdvancedControls) {
  for (const auto& [advanced, angle] : {std::pair{0u, 7.0f}, {1u, 0.0f}}) {
    TestDevice test({.settings = {{"ColorUseAdvancedControls", advanced}, {"ColorStretchAngle_DEF", 7}}});
    // This preset turns colour stretch on, so the angles are read with the filter at work. The
    // saved default is 7 in both passes, and the advanced one must still give 0.
    Choose(test, {{"Preset", 16}});
    for (const auto& region : test.device().GetPavoManager().GetColorStretch()) EXPECT_EQ(region.angle, angle);
  }
}

TEST(Profiles, AreFoundByWhatTheProcessPlaysFor) {
  struct Row {
    const char* image;
    const char* parent;
    std::u16string profile;
  };
  // Replaces any value already set, as the last argument is 1. The variable belongs to the whole
  // test process and is not put back afterwards, so each test that depends on it sets its own.
  setenv("CrispaneUrl", "example.org", 1);
  for (uint32_t classic : {0, 1}) {
    TestDevice test({.settings = {{"PAVONextVideoSettings_NA", classic}}});
    sim::ControlCentre& centre = test.kernel().GetControlCentre();
    PAVOManager& manager = test.device().GetPavoManager();
    // Slot 1 ties this process to profile 9. Process and profile are matched by the slot number,
    // and the last row of the table finds its name, "9", in this way.
    centre.Choose("KXProcess1", platform::CurrentProcessId());
    centre.Choose("KXProfile1", 9);
    // Counts down by one for every row, so no two profiles hold the same brightness and a value
    // left from the row before cannot pass.
    int32_t brightness = 0;
    for (const Row& row :
         {Row{"C:\\Apps\\player.exe", "shell.exe", u"player.exe"}, Row{"C:\\WWAHost.exe", "shell.exe", u"Films"},
          Row{"C:\\iexplore.exe", "shell.exe", u"example.org"}, Row{"C:\\mfpmp.exe", "other.exe", u"other.exe"},
          Row{"C:\\mfpmp.exe", "iexplore.exe", u"9"}}) {
      // The device keeps running across the rows, so the manager has to take the process facts
      // anew at each announcement.
      RunAs(test, row.image, row.parent);
      // The profile is stored before the announcement that makes the manager look it up.
      // Brightness travels as unsigned: -1 goes out as 0xFFFFFFFF and is read back as -1. The
      // unknown key must be skipped without losing the two keys after it.
      centre.SetProfile(row.profile, MakeProfileBlob({{"BasicBrightness", static_cast<uint32_t>(--brightness)},
                                                      {"Unknown", 1},
                                                      {"DeintAutoDetect", 0},
                                                      {"DeintPullDown", 0}}));
      Choose(test, {{"KXSupport", 1}});
      EXPECT_EQ(manager.GetBrightness(), brightness) << row.image;
      EXPECT_FALSE(manager.UsesApplicationProcAmp() || manager.IsDeintPullDownOn());
      if (classic) EXPECT_FALSE(manager.IsDeintAutoDetectOn()) << "the first of a group is the profile's too";
      // The notice is sent at the first video blit and carries the same name under which the
      // profile was found.
      manager.OnFirstVideoBlt(test.device());
      EXPECT_TRUE(centre.LastNoticedApplication() == row.profile) << row.image;
    }

    // Still runs as the last row, mfpmp.exe under iexplore.exe. With slot 1 cleared no number
    // matches this process, so the name is built from the image and the parent's process id. The
    // announcement alone sends the new notice; no further blit is needed.
    Choose(test, {{"KXProcess1", 0}});
    EXPECT_TRUE(centre.LastNoticedApplication() ==
                platform::Widen("mfpmp.exe:" + std::to_string(platform::ParentProcessId())));
  }
}

// The two requests have their own limits on the name: 4000 characters are too many for the lookup,
// and 64 are already too many for the notice. In both cases nothing is sent, rather than a
// shortened name.
TEST(Profiles, NamesThatDoNotFitAreNotSent) {
  TestDevice test;
  RunAs(test, "C:\\iexplore.exe");
  test.kernel().GetEscapes().StartLog();
  setenv("CrispaneUrl", std::string(4000, 'a').c_str(), 1);
  Choose(test, {{"KXSupport", 1}});
  EXPECT_TRUE(test.kernel().GetEscapes().TakeLog(EscapeCode::ProfileLookup).empty());

  setenv("CrispaneUrl", std::string(64, 'a').c_str(), 1);
  test.kernel().GetControlCentre().SetProfile(std::u16string(64, u'a'), MakeProfileBlob({}));
  // Set before the blit that raises it. The log started above is still running, so the last check
  // would see a notice sent in spite of the assertion.
  test.ExpectAssertion("crispaneProfileName is too long!");
  test.device().GetPavoManager().OnFirstVideoBlt(test.device());
  EXPECT_TRUE(test.kernel().GetEscapes().TakeLog(ServiceFunction::ProfileNotice).empty());
}

// Each key of a profile for the newer control centre writes its own field: a switch by its low byte.
TEST(Profiles, EachKeyOfTheNewerFormWritesItsField) {
  using V = VideoSettings;
  // The switch rows use 2, 3 or 0x101 and expect 1: any low byte but zero turns a switch on, and
  // the field holds a plain 1. The gains of the six regions share one strength in this form.
  const struct {
    std::string_view key;
    uint32_t value;
    // The lambdas capture nothing, so they convert to a plain function pointer. Signed fields are
    // cast to unsigned; brightness gets 100 added first, so 0xFFFFFFFB, which is -5, compares as
    // 95.
    uint32_t (*field)(const V&);
    uint32_t expected;
  } rows[] = {
      {"BasicBrightness", 0xFFFFFFFB, [](const V& v) { return static_cast<uint32_t>(v.brightness + 100); }, 95},
      {"BasicSaturation", 40, [](const V& v) { return static_cast<uint32_t>(v.saturation); }, 40},
      {"BasicContrast", 41, [](const V& v) { return static_cast<uint32_t>(v.contrast); }, 41},
      {"BasicTint", 42, [](const V& v) { return static_cast<uint32_t>(v.tint); }, 42},
      {"ColorStretchStd", 0x101, [](const V& v) { return v.colorStretch.on; }, 1},
      {"ColorStretchAdv", 3, [](const V& v) { return v.colorStretch.on; }, 1},
      {"FTnCrctEnbl", 2, [](const V& v) { return v.fleshtone.on; }, 1},
      {"EdgeEnhancement", 2, [](const V& v) { return v.detail.on; }, 1},
      {"DeNoise", 2, [](const V& v) { return v.denoise.on; }, 1},
      {"MosquitoNoise", 2, [](const V& v) { return v.mosquitoNoise.on; }, 1},
      {"FalseContour", 2, [](const V& v) { return v.falseContour.on; }, 1},
      {"ColorVibrance", 2, [](const V& v) { return v.colorVibrance.on; }, 1},
      {"StaticGamma", 2, [](const V& v) { return v.staticGamma.on; }, 1},
      {"DeBlocking", 2, [](const V& v) { return v.deblocking.on; }, 1},
      {"ColStretchGain", 50, [](const V& v) { return v.colorStretch.strength; }, 50},
      {"ColStretchGain1", 51, [](const V& v) { return v.colorStretch.strength; }, 51},
      {"ColStretchGain2", 52, [](const V& v) { return v.colorStretch.strength; }, 52},
      {"ColStretchGain3", 53, [](const V& v) { return v.colorStretch.strength; }, 53},
      {"ColStretchGain4", 54, [](const V& v) { return v.colorStretch.strength; }, 54},
      {"ColStretchGain5", 55, [](const V& v) { return v.colorStretch.strength; }, 55},
      {"ColStretchGain6", 56, [](const V& v) { return v.colorStretch.strength; }, 56},
      {"FTnCrct", 60, [](const V& v) { return v.fleshtone.strength; }, 60},
      {"EEStrength", 61, [](const V& v) { return v.detail.strength; }, 61},
      {"DNStrength", 62, [](const V& v) { return v.denoise.strength; }, 62},
      {"MNRStrength", 63, [](const V& v) { return v.mosquitoNoise.strength; }, 63},
      {"FCStrength", 64, [](const V& v) { return v.falseContour.strength; }, 64},
      {"CVStrength", 65, [](const V& v) { return v.colorVibrance.strength; }, 65},
      {"SGStrength", 66, [](const V& v) { return v.staticGamma.strength; }, 66},
      {"DBStrength", 67, [](const V& v) { return v.deblocking.strength; }, 67},
      {"DynamicContrast", 2, [](const V& v) { return v.dynamicContrast; }, 1},
      {"DeintAutoDetect", 2, [](const V& v) { return v.deinterlaceAutoDetect; }, 1},
      {"DeintPullDown", 2, [](const V& v) { return v.pullDown; }, 1},
      {"VQOnDX11", 2, [](const V& v) { return v.onDirect3D11; }, 1},
      {"BSAllFeatures", 2, [](const V& v) { return v.onBattery; }, 1},
      {"InternetVideo", 2, [](const V& v) { return v.onInternetVideo; }, 1},
      {"DeintMethod", 70, [](const V& v) { return v.deinterlaceMethod; }, 70},
      {"DRValue", 71, [](const V& v) { return v.dynamicRange; }, 71},
  };
  for (const auto& row : rows) {
    // A fresh object for each row, so that a field set by an earlier key cannot hide one that is
    // not written.
    V settings;
    ProfileBlob::Parse(MakeProfileBlob({{row.key, row.value}}))->ApplyTo(settings);
    EXPECT_EQ(row.field(settings), row.expected) << row.key;
    // Fresh settings leave the colours to the application. A profile takes them over only when it
    // names one of the four basic colour values; other keys, even the colour-stretch ones, leave
    // the flag at 1.
    const bool colour = row.key.starts_with("Basic");
    EXPECT_EQ(settings.useApplicationColors, colour ? 0u : 1u) << row.key;
  }
}

// A blob is taken only if its header and each entry hold together; one bad field loses the valid
// entries as well.
TEST(Profiles, DamagedBlobsAreRefusedWhole) {
  const std::vector<std::byte> good = MakeProfileBlob({{"DNStrength", 40}});
  // Shows that the undamaged blob parses, so each refusal below is due to the damage alone.
  ASSERT_TRUE(ProfileBlob::Parse(good));
  // The first entry with its data takes 24 bytes, so the second one, DNStrength, begins here.
  constexpr size_t kSecondEntry = sizeof(ProfileBlobHeader) + 24;
  // Works on a copy, so the damages do not add up.
  const auto damaged = [&good](size_t offset, auto value) {
    std::vector<std::byte> blob = good;
    WriteRecord(blob, value, offset);
    return ProfileBlob::Parse(blob);
  };
  FeatureName unterminated;
  unterminated.fill('x');
  EXPECT_FALSE(damaged(offsetof(ProfileBlobHeader, entryCount), 0xFFFFFFFFu));
  EXPECT_FALSE(damaged(offsetof(ProfileBlobHeader, entryCount), 0u));
  EXPECT_FALSE(damaged(sizeof(ProfileBlobHeader), 'X'));
  // A name filled to its last character has no terminator, so it must be refused and not read on
  // into the fields behind it.
  EXPECT_FALSE(damaged(kSecondEntry, unterminated));
  // So large that adding an offset of 16 or more in 32 bits would wrap round to a small number and
  // seem to fit.
  EXPECT_FALSE(damaged(kSecondEntry + offsetof(ProfileEntry, dataSize), 0xFFFFFFF0u));
  // The one change here that is not damage: the data of the first entry is the profile's switch,
  // and 0 gives a blob that parses but is not enabled.
  EXPECT_FALSE(damaged(sizeof(ProfileBlobHeader) + sizeof(ProfileEntry), 0u)->IsEnabled());
  // Cuts the blob at every length from empty to one byte short, so each bounds check in the parser
  // meets an end of data just before it is satisfied.
  for (size_t size = 0; size < good.size(); ++size)
    EXPECT_FALSE(ProfileBlob::Parse(std::vector(good.begin(), good.begin() + size))) << size;
}

}  // namespace
}  // namespace zyl::test
