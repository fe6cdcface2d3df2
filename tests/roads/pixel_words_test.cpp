// The command words of the pixel programs' roads: a plain blit, and the blits of the noise stages and of the first
// stabiliser, for a few frames of 1080p video through the Direct3D 11 host with a GPU that does nothing.

#include <span>
#include <vector>

#include "sim/host/stage_settings.h"
#include "support/command_digest.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

struct WordsCase {
  const char* name;
  ChipId chip;
  std::vector<SettingValue> settings;
  sim::SurfaceDesc target;
  int frames;
  uint64_t digest;
};

void PrintTo(const WordsCase& road, std::ostream* pStream) { *pStream << road.name; }

std::vector<SettingValue> Texts(std::span<const sim::SettingText> settings) {
  std::vector<SettingValue> texts;
  for (const auto& [name, value] : settings) texts.emplace_back(name, value);
  return texts;
}

constexpr sim::SurfaceDesc kRgb720p = {sim::Format::Xrgb, 1280, 720};
constexpr sim::SurfaceDesc kNv12Full = {sim::Format::Nv12, 1920, 1080};

const WordsCase kCases[] = {
    {"Blit_110_20", {110, 20}, {}, kRgb720p, 4, 0x620AD2CBEF9CDE94},
    {"Blit_142_1", {142, 1}, {}, kRgb720p, 4, 0xDD1EA4C4587C77E5},
    {"Blit_143_40", {143, 40}, {}, kRgb720p, 4, 0x57620A67BF754295},
    {"NoiseStages_110_20", {110, 20}, Texts(sim::kEveryNoiseStage), kNv12Full, 6, 0x17E39EB939CDC403},
    {"FirstStabiliser_110_20", {110, 20}, Texts(sim::kFirstStabiliser), kNv12Full, 12, 0x3B647917D9F552BC},
};

class PixelWords : public DeviceTest, public testing::WithParamInterface<WordsCase> {
 protected:
  PixelWords() {
    options.chip = GetParam().chip;
    options.settings = GetParam().settings;
    options.loadLibrary = true;
  }
};

// These roads are written for speed: what they write must not change with it. The digests were taken from the words
// as the roads wrote them before they were made faster; a deliberate change of the words takes new ones.
TEST_P(PixelWords, AFewFramesWriteTheCommandWordsThatTheyAlwaysHave) {
  const auto digest = std::make_shared<CommandWordDigest>();
  kernel().GetScheduler().Attach(sim::EngineClass::Graphics, digest);
  kernel().GetScheduler().SetRunMode(sim::RunMode::Null);

  const auto source = host().Upload(Picture::Paint(Format::Nv12, 1920, 1080, [](uint32_t x, uint32_t y) {
    return Pixel{static_cast<float>(16 + (x * 3 + y * 5) % 220), 128, 128, 255};
  }));
  const auto target = host().CreateSurface(GetParam().target);
  const auto processor = host().CreateProcessor({1920, 1080, GetParam().target.width, GetParam().target.height});
  sim::BlitStream stream{.pSurface = source.get()};
  for (int frame = 0; frame < GetParam().frames; ++frame) {
    stream.inputFrame = static_cast<uint32_t>(frame);
    processor->Blit(*target, stream, {.frame = static_cast<uint32_t>(frame)});
    host().Flush();
  }
  EXPECT_EQ(digest->digest, GetParam().digest) << std::hex << digest->digest;
}

INSTANTIATE_TEST_SUITE_P(On, PixelWords, testing::ValuesIn(kCases), testing::PrintToStringParamName());

}  // namespace
}  // namespace zyl::test
