// An application's profile as the kernel driver delivers it, and a blit under whatever it has set.

#include "fuzz/support/fuzzer.h"
#include "fuzz/support/rig.h"
#include "fuzz/support/surfaces.h"
#include "platform/control.h"

namespace zyl::fuzz {
namespace {

constexpr Option kOptions[] = {{Setting::PAVONextVideoSettings_NA}, {Setting::Cm_EnableCMOnDX11}};

// The filters' switches come with their strengths, or the strengths would have no effect.
const std::vector<sim::ProfileSetting> kSettings = {
    {"VQOnDX11", 1},        {"BSAllFeatures", 1},   {"InternetVideo", 1},    {"BasicBrightness", 10},
    {"BasicContrast", 110}, {"BasicTint", 5},       {"BasicSaturation", 90}, {"DeNoise", 1},
    {"DNStrength", 40},     {"EdgeEnhancement", 1}, {"EEStrength", 30},      {"MosquitoNoise", 1},
    {"MNRStrength", 20},    {"FalseContour", 1},    {"FCStrength", 50},      {"FTnCrctEnbl", 1},
    {"FTnCrct", 60},        {"ColorVibrance", 1},   {"CVStrength", 70},      {"StaticGamma", 1},
    {"SGStrength", 80},     {"DeBlocking", 1},      {"DBStrength", 25},      {"DynamicRange", 1},
    {"DRValue", 1},         {"ColorStretchStd", 1}, {"ColStretchGain", 35},  {"DynamicContrast", 1},
    {"DeintAutoDetect", 0}, {"DeintMethod", 4},     {"DeintPullDown", 1}};

}  // namespace

std::vector<Bytes> MakeSeeds() {
  const std::vector<std::byte> blob = sim::MakeProfileBlob(kSettings);
  std::vector<Bytes> seeds;
  for (const Bytes& start : SoundSeeds(0)) {
    for (uint8_t options = 0; options < 1 << std::size(kOptions); ++options) {
      Setup setup = Input(start).Raw<Setup>();
      setup.options = options;
      Bytes& seed = seeds.emplace_back(setup.ToBytes());
      for (const std::byte byte : blob) seed.push_back(static_cast<uint8_t>(byte));
    }
  }
  return seeds;
}

void Run(Input& input) {
  Rig rig(input.Raw<Setup>(), kOptions);
  rig.SkipWork();
  platform::control::SetSystemFacts({.imagePath = R"(C:\player.exe)"});

  const auto blob = std::as_bytes(input.TakeRest());
  sim::ControlCentre& centre = rig.GetKernel().GetControlCentre();
  centre.SetProfile(u"player.exe", {blob.begin(), blob.end()});
  centre.Choose("KXSupport", 1);

  sim::Host& host = rig.GetHost();
  rig.GetKernel().AnnounceVideoSettings();
  Attempt([&] { BlitVideo(host); });
}

}  // namespace zyl::fuzz
