// The block-map processer as a client of the extension channel meets it: the maps of every mode have their sizes,
// hold what the pictures give and touch nothing else, and every request and refusal answers as it should.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>

#include "sim/host/block_map_client.h"
#include "support/clips.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using namespace block_map;
using Client = sim::BlockMapClient;
using sim::Format;

// The width is 30 blocks of 64 or 120 of 16, but 1080 is not a multiple of 16, so the aligned luma
// is 1088 rows high and its last 8 rows are copies of row 1079.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// Written over the whole output before processing, so that a byte the map should not touch shows
// up if it changes.
constexpr uint8_t kGuard = 0xA5;
// An NV12 output whose luma plane alone holds the largest map (two regions of 32,640 bytes and the summary byte).
constexpr uint32_t kOutputWidth = 256;
constexpr uint32_t kOutputHeight = 272;

// The luma of an NV12 picture, at the aligned size, its last column and row repeated.
struct Luma {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> samples;

  // There is no bounds check: callers keep x and y below the aligned size.
  uint8_t At(uint32_t x, uint32_t y) const { return samples[size_t{y} * width + x]; }
};

// Rounds the width up to 64 and the height up to 16, so 200 x 128 becomes 256 x 128 and 1920 x
// 1080 becomes 1920 x 1088. Clamping each coordinate to the picture's last column and row makes
// the repeated edge.
Luma AlignedLuma(const Picture& picture) {
  Luma luma{.width = (picture.Width() + 63) / 64 * 64, .height = (picture.Height() + 15) / 16 * 16};
  const std::span<const uint8_t> bytes = picture.Bytes();
  for (uint32_t y = 0; y < luma.height; ++y)
    for (uint32_t x = 0; x < luma.width; ++x)
      luma.samples.push_back(
          bytes[size_t{std::min(y, picture.Height() - 1)} * picture.Width() + std::min(x, picture.Width() - 1)]);
  return luma;
}

// The map straight from its definition: per block in raster order a grid of cells, each the rounded mean of the luma
// or of the absolute difference; below a byte per block the top two bits, four blocks to a byte.
std::vector<uint8_t> DirectMap(const Luma& a, const Luma* pB, bool hevc, uint32_t mode) {
  // Bits per block fall by a factor of four with each mode, from 32 for blocks of 16 and from 512
  // for blocks of 64. HEVC mode 2 gives 512 >> 2 = 128 bits, or 16 bytes, hence a 4 x 4 grid of
  // cells 16 samples wide. Under 8 bits the block is a single cell, whose mean is cut down at the
  // end.
  const uint32_t edge = hevc ? 64 : 16;
  const uint32_t bits = (hevc ? 512u : 32u) >> (2 * (mode - 1));
  const uint32_t grid = bits >= 8 ? static_cast<uint32_t>(std::lround(std::sqrt(bits / 8.0))) : 1;
  const uint32_t cell = edge / grid;
  std::vector<uint8_t> values;
  for (uint32_t by = 0; by < (a.height + edge - 1) / edge; ++by)
    for (uint32_t bx = 0; bx < (a.width + edge - 1) / edge; ++bx)
      for (uint32_t cy = 0; cy < grid; ++cy)
        for (uint32_t cx = 0; cx < grid; ++cx) {
          uint32_t sum = 0, count = 0;
          // The bounds are clipped to the size of a, and pB is read at the same coordinates, so
          // both lumas must have equal sizes. The pictures used here align to whole blocks (1088 =
          // 17 * 64), so each cell is full.
          for (uint32_t y = by * edge + cy * cell; y < std::min(by * edge + (cy + 1) * cell, a.height); ++y)
            for (uint32_t x = bx * edge + cx * cell; x < std::min(bx * edge + (cx + 1) * cell, a.width); ++x) {
              // The bytes are promoted to int before the subtraction, so a negative difference
              // does not wrap before its absolute value is taken.
              sum += pB ? std::abs(a.At(x, y) - pB->At(x, y)) : a.At(x, y);
              ++count;
            }
          // Adding half the count rounds to nearest: a sum of 96 over 64 samples gives (96 + 32) /
          // 64 = 2.
          values.push_back(static_cast<uint8_t>((sum + count / 2) / count));
        }
  if (bits >= 8) return values;
  std::vector<uint8_t> packed;
  // The first block of four takes the highest bits: means of 200, 100, 70 and 10 keep 3, 1, 1 and
  // 0, which pack to 0xD4. Only full groups of four are packed; the 8,160 blocks of H.264 mode 3
  // make exactly 2,040 bytes.
  for (size_t i = 0; i + 4 <= values.size(); i += 4)
    packed.push_back(static_cast<uint8_t>((values[i] >> 6) << 6 | (values[i + 1] >> 6) << 4 |
                                          (values[i + 2] >> 6) << 2 | values[i + 3] >> 6));
  return packed;
}

// The rounded mean absolute difference over the whole aligned luma, repeated edge included. It
// indexes b by the size of a, so both must be equally large.
uint8_t DirectSummary(const Luma& a, const Luma& b) {
  uint64_t sum = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) sum += std::abs(a.samples[i] - b.samples[i]);
  return static_cast<uint8_t>((sum + a.samples.size() / 2) / a.samples.size());
}

// The bytes of a surface's luma plane, row after row.
std::vector<uint8_t> LumaBytes(sim::HostSurface& surface) {
  // Rows are taken at their full pitch, so the result is the plane as one linear run of memory,
  // which is how the map is laid out, and a stray write into row padding would show too.
  const sim::PictureView view = surface.Map();
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < view.height; ++y)
    bytes.insert(bytes.end(), view.planes[0].Row(y), view.planes[0].Row(y) + view.planes[0].pitch);
  return bytes;
}

// Covers both planes at full pitch; the NV12 chroma plane has half as many rows as the luma.
void Fill(sim::HostSurface& surface, uint8_t value) {
  const sim::PictureView view = surface.Map();
  for (uint32_t y = 0; y < view.height; ++y) std::memset(view.planes[0].Row(y), value, view.planes[0].pitch);
  for (uint32_t y = 0; y < view.height / 2; ++y) std::memset(view.planes[1].Row(y), value, view.planes[1].pitch);
}

class BlockMapTest : public EveryChipTest {
 protected:
  // Replaces the client of an earlier call, so a reference returned before is no longer valid.
  Client& Open() {
    m_pClient = std::make_unique<Client>(host());
    return *m_pClient;
  }
  // A processer for 1920 x 1080 in the codec's mode.
  Client& Configured(uint32_t codec, uint32_t mode, uint32_t flags) {
    Client& client = Open();
    EXPECT_EQ(client.Create(), Result::Ok);
    EXPECT_EQ(client.Set(parameter::kWidth, kWidth), Result::Ok);
    EXPECT_EQ(client.Set(parameter::kHeight, kHeight), Result::Ok);
    EXPECT_EQ(client.Set(parameter::kCodec, codec), Result::Ok);
    EXPECT_EQ(client.Set(parameter::kBlockMode, mode), Result::Ok);
    EXPECT_EQ(client.Set(parameter::kOutputFlags, flags), Result::Ok);
    return client;
  }
  // The client was built on the fixture's host, so it is dropped here, before the fixture's own
  // destructors run.
  void TearDown() override { m_pClient.reset(); }

  std::unique_ptr<Client> m_pClient;
};

TEST_P(BlockMapTest, EveryModeFillsExactlyItsRegionsWithTheMapOfThePictures) {
  const Picture first = WithNoise({Scene(Format::Nv12, kWidth, kHeight, 100)}, 6)[0];
  const Picture second = WithNoise({Scene(Format::Nv12, kWidth, kHeight, 140)}, 6)[0];
  const Luma a = AlignedLuma(first);
  const Luma b = AlignedLuma(second);
  // The mean map and the difference map have to be distinct, or a processer that wrote one in
  // place of the other would go unnoticed.
  ASSERT_NE(DirectMap(a, &b, false, 1), DirectMap(a, nullptr, false, 1)) << "the pictures must differ";

  struct Case {
    uint32_t codec, mode, flags;
    uint32_t regionSize;
  };
  // Region sizes are blocks times bytes per block: 8,160 blocks of 16 at 4, 1 and 1/4 bytes for
  // H.264, and 510 blocks of 64 at 64, 16, 4 and 1 bytes for HEVC.
  const Case cases[] = {{kH264Codec, 1, 7, 32'640}, {kH264Codec, 2, 3, 8'160}, {kH264Codec, 3, 0, 2'040},
                        {kHevcCodec, 1, 1, 32'640}, {kHevcCodec, 2, 4, 8'160}, {kHevcCodec, 3, 2, 2'040},
                        {kHevcCodec, 4, 6, 510}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " mode " << c.mode << " flags " << c.flags);
    const bool hevc = c.codec == kHevcCodec;
    Client& client = Configured(c.codec, c.mode, c.flags);
    ASSERT_EQ(client.SetState(State::Processing), Result::Ok);

    std::vector<OutputRegion> regions;
    ASSERT_EQ(client.GetOutputFormat(regions), Result::Ok);
    const uint32_t s = c.regionSize;
    struct Expected {
      RegionKind kind;
      uint32_t offset, size;
    };
    // Bit 0 of the flags asks for the means as a region of their own. Without it there is one
    // combined region, twice the size when no flag is set because it then holds both maps.
    std::vector<Expected> expected{
        {(c.flags & 1) ? RegionKind::First : RegionKind::Combined, 0, c.flags == 0 ? 2 * s : s}};
    if ((c.flags & 3) == 3) expected.push_back({RegionKind::Second, s, s});
    // The summary byte follows directly after the maps: at 2 * 32,640 = 65,280 for flags 7, but at
    // 510 for HEVC mode 4 with flags 6.
    if (c.flags & 4) expected.push_back({RegionKind::Summary, (c.flags & 3) == 3 ? 2 * s : s, 1});
    ASSERT_EQ(regions.size(), expected.size());
    for (size_t i = 0; i < regions.size(); ++i) {
      EXPECT_EQ(regions[i].kind, expected[i].kind);
      EXPECT_EQ(regions[i].offset, expected[i].offset);
      EXPECT_EQ(regions[i].size, expected[i].size);
      EXPECT_THAT(regions[i].reserved, testing::Each(0));
    }

    auto pInput = host().CreateSurface({.format = Format::Nv12, .width = kWidth, .height = kHeight});
    auto pSecond = host().CreateSurface({.format = Format::Nv12, .width = kWidth, .height = kHeight});
    auto pOutput = host().CreateSurface({.format = Format::Nv12, .width = kOutputWidth, .height = kOutputHeight});
    pInput->Upload(first);
    pSecond->Upload(second);
    Fill(*pOutput, kGuard);
    ASSERT_EQ(client.Process(*pInput, *pSecond, *pOutput), Result::Ok);

    const std::vector<uint8_t> means = DirectMap(a, nullptr, hevc, c.mode);
    const std::vector<uint8_t> differences = DirectMap(a, &b, hevc, c.mode);
    // Ties the table's sizes to the reference map before anything is copied, since place() does
    // not check that the bytes fit.
    ASSERT_EQ(means.size(), s);
    std::vector<uint8_t> wanted(size_t{kOutputWidth} * kOutputHeight, kGuard);
    const auto place = [&](uint32_t offset, const std::vector<uint8_t>& bytes) {
      std::ranges::copy(bytes, wanted.begin() + offset);
    };
    for (const Expected& region : expected) {
      if (region.kind == RegionKind::Summary) {
        wanted[region.offset] = DirectSummary(a, b);
      } else if (region.kind == RegionKind::First) {
        // With flags 0 the combined region is the means followed by the differences; with bit 0
        // clear and another flag set it is the differences alone, the same bytes the second region
        // holds.
        place(region.offset, means);
      } else if (c.flags == 0) {
        place(0, means);
        place(s, differences);
      } else {
        place(region.offset, differences);
      }
    }
    // Comparing the whole plane checks the map and the guard bytes at once. The sizes match only
    // when the luma pitch equals kOutputWidth, as LumaBytes returns full pitches.
    EXPECT_TRUE(LumaBytes(*pOutput) == wanted) << "the map's bytes, or a guard byte outside them";
    const sim::PictureView view = pOutput->Map();
    for (uint32_t y = 0; y < kOutputHeight / 2; ++y)
      ASSERT_THAT(std::span(view.planes[1].Row(y), kOutputWidth), testing::Each(kGuard));
    EXPECT_EQ(client.Destroy(), Result::Ok);
  }
}

class BlockMapD3d9Test : public DeviceTest {
 protected:
  // The options are set in the constructor because GoogleTest runs it before SetUp.
  BlockMapD3d9Test() {
    options.chip = {143, 40};
    options.host = sim::HostKind::D3d9;
  }
};

TEST_F(BlockMapD3d9Test, TheDirect3D9ChannelServesBlockMapsToo) {
  // A picture narrower than its aligned width, whose last columns the input's last column fills.
  const Picture first = WithNoise({Scene(Format::Nv12, 200, 128, 30)}, 10)[0];
  const Picture second = WithNoise({Scene(Format::Nv12, 200, 128, 60)}, 10)[0];
  const Luma a = AlignedLuma(first);
  const Luma b = AlignedLuma(second);
  auto pInput = host().CreateSurface({.format = Format::Nv12, .width = 200, .height = 128});
  auto pSecond = host().CreateSurface({.format = Format::Nv12, .width = 200, .height = 128});
  auto pOutput = host().CreateSurface({.format = Format::Nv12, .width = 64, .height = 64});
  pInput->Upload(first);
  pSecond->Upload(second);
  Fill(*pOutput, kGuard);
  {
    // The inner scope ends the client's life before the output is read back.
    Client client(host());
    ASSERT_EQ(client.Create(), Result::Ok);
    for (const auto& [id, value] : {std::pair{parameter::kWidth, 200u},
                                    {parameter::kHeight, 128u},
                                    {parameter::kCodec, kHevcCodec},
                                    {parameter::kBlockMode, 2u},
                                    {parameter::kOutputFlags, 7u}})
      ASSERT_EQ(client.Set(id, value), Result::Ok) << id;
    ASSERT_EQ(client.SetState(State::Processing), Result::Ok);
    ASSERT_EQ(client.Process(*pInput, *pSecond, *pOutput), Result::Ok);
  }
  std::vector<uint8_t> wanted = DirectMap(a, nullptr, true, 2);
  // The 200 columns align to 256, so there are 4 x 2 blocks of 64. With flags 7 the output is 128
  // bytes of means, 128 of differences and the summary byte, 257 in all.
  ASSERT_EQ(wanted.size(), 4u * 2 * 16) << "4 x 2 blocks of 16 bytes";
  const std::vector<uint8_t> differences = DirectMap(a, &b, true, 2);
  wanted.insert(wanted.end(), differences.begin(), differences.end());
  wanted.push_back(DirectSummary(a, b));
  const std::vector<uint8_t> bytes = LumaBytes(*pOutput);
  // Only the first 257 bytes are compared here, and the guard check below takes the rest of the
  // plane, so this test does not depend on the output's pitch.
  EXPECT_TRUE(std::equal(wanted.begin(), wanted.end(), bytes.begin()));
  EXPECT_THAT(std::span(bytes).subspan(wanted.size()), testing::Each(kGuard));
}

INSTANTIATE_TEST_SUITE_P(On, BlockMapTest, testing::Values(ChipId{142, 145}, ChipId{143, 40}), ChipName);

}  // namespace
}  // namespace zyl::test
