/*
 * Asks the tiling manager for the layout of NV12 surfaces and checks the planes' sizes, offsets
 * and alignment, on chips with tile modes and on ones with swizzle modes. The requests go through
 * TilingOf, which turns a refused layout into an empty optional. Chip and settings are read when
 * device() first starts the device, so a test fills in its options before that call.
 */
#include "core/tiling_manager.h"

#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/surface/formats.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using enum SurfaceFormatId;

constexpr uint32_t kMacroTileMode = 7;

// The tile mode is the manager's own choice for the format, not the test's, so the layouts are
// those the driver would use. A refusal becomes nullopt, which lets a test expect it.
std::optional<SurfaceTilingInfo> TilingOf(Device& device, SurfaceFormatId format, uint32_t width, uint32_t height) {
  const TilingManager& manager = *device.GetTilingManager();
  const auto lumaFormat = static_cast<uint32_t>(device.GetDecodeHWConfig()->GetDecodeYPlaneTileFormat());
  SurfaceTilingInfo info;
  if (manager.GetSurfaceTiling(device, {width, height, format, lumaFormat, manager.GetTileMode(format)}, info) !=
      Status::Ok)
    return std::nullopt;
  return info;
}

class TileModeChipTest : public EveryChipTest {};
INSTANTIATE_CHIPS(TileModeChipTest, (std::vector<ChipId>{{110, 1}, {120, 20}, {130, 20}, {135, 1}}));

TEST_P(TileModeChipTest, PlanesAreAlignedDisjointAndInsideTheSurface) {
  for (const SurfaceFormatId format : {Nv12Tiled, Nv12Stacked}) {
    for (const auto& [width, height] :
         {std::pair(16u, 16u), {176, 144}, {516, 288}, {720, 480}, {1284, 724}, {1920, 1080}, {4096, 2304}}) {
      SCOPED_TRACE(testing::Message() << width << " x " << height);
      const std::optional<SurfaceTilingInfo> info = TilingOf(device(), format, width, height);
      ASSERT_TRUE(info);
      // A stacked surface holds two pictures, and each needs to cover just half of the requested
      // height. The height checks and the total size therefore multiply by this count.
      const uint32_t pictures = format == Nv12Stacked ? 2 : 1;
      // An NV12 chroma element is a U and V pair of 16 bits, hence two bytes for each step of the
      // pitch.
      const uint32_t chromaBytes = info->chroma.pitch * info->chroma.height * 2;
      const uint32_t chromaPlanes = device().GetDecodeHWConfig()->UsesThirdPlane() ? 2 : 1;

      EXPECT_EQ(info->tileMode, kMacroTileMode);
      EXPECT_EQ(std::pair(info->luma.bitsPerPixel, info->chroma.bitsPerPixel), std::pair(8u, 16u));
      EXPECT_GE(info->luma.pitch, width);
      EXPECT_EQ(info->luma.pitch, 2 * info->chroma.pitch);
      EXPECT_GE(info->luma.height * pictures, height);
      EXPECT_GE(info->chroma.height * pictures * 2, height);
      EXPECT_EQ(info->chromaOffset % info->baseAlignment, 0u);
      EXPECT_GE(info->chromaOffset, info->luma.pitch * info->luma.height);
      EXPECT_GE(info->chromaEnd, info->chromaOffset + chromaBytes);
      // Must hold the chroma plane twice where the decoder uses a third plane, and the whole again
      // for the second picture of a stacked surface.
      EXPECT_GE(info->totalSize, pictures * (info->chromaOffset + chromaPlanes * chromaBytes));
    }
  }
}

TEST_P(TileModeChipTest, TiledDecodeTargetKeepsItsPicture) {
  options.settings = {{Setting::HWKESTO_OverrideTiling, 1}};
  EXPECT_TRUE(device().GetTilingManager()->IsSurfaceTilingEnabled());
  // Neither 180 nor 100 is a multiple of 16, so the picture does not end on a large tile boundary
  // and wrong pitches or heights would shear or cut it.
  const auto pTarget = host().CreateSurface({.width = 180, .height = 100, .decodeTarget = true});
  const sim::Picture picture = Gradient(sim::Format::Nv12, 180, 100);
  pTarget->Upload(picture);
  EXPECT_THAT(pTarget->ReadBack(), SamePixels(picture));
}

class TilingManagerTest : public DeviceTest {};

TEST_F(TilingManagerTest, TilingWordHoldsTheRegisterCodes) {
  options.chip = {110, 1};
  const std::optional<SurfaceTilingInfo> info = TilingOf(device(), Nv12Tiled, 1920, 1080);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->tileIndex, 12u);
  // 16 banks of one tile, aspect 2, a split of 2 KiB, pipe configuration 6, display order.
  EXPECT_EQ(info->luma.tilingWord, 3u | 1 << 9 | 5 << 12 | 5 << 20);
}

TEST_F(TilingManagerTest, SwizzleModeChipsLeaveLayoutsToTheHost) {
  options.settings = {{Setting::HWKESTO_OverrideTiling, 1}};
  // The override is set, yet these chips do not follow it. They still name a secondary mode, but a
  // request for a layout fails.
  EXPECT_FALSE(device().GetTilingManager()->IsSurfaceTilingEnabled());
  EXPECT_EQ(device().GetTilingManager()->GetSecondaryTileMode(Nv12Tiled), 10u);
  EXPECT_FALSE(TilingOf(device(), Nv12Tiled, 1920, 1080));
}

TEST_F(TilingManagerTest, FixedRulesAnswerWithoutTheAddressLibrary) {
  options.settings = {{Setting::Palladium, 1}};
  AllowAssertions("EventsVista::HandleEvent");  // a power notice finds no feature manager
  const std::optional<SurfaceTilingInfo> info = TilingOf(device(), Nv12Tiled, 1280, 720);
  ASSERT_TRUE(info);
  // The fixed rules round generously: 1280 x 720 becomes 2048 x 768, or 1,572,864 bytes, and the
  // chroma's 640 x 360 becomes 1024 x 512 pairs. The total of 3,146,496 bytes is more than the two
  // planes together, so it must not be worked out from them.
  EXPECT_EQ(info->luma.size, 2048 * 768u);
  EXPECT_EQ(info->chromaOffset, info->luma.size);
  EXPECT_EQ(info->chroma.size, 1024 * 512 * 2u);
  EXPECT_EQ(info->totalSize, 2 * 2048 * (512 + 256) + 3 * 256u);
}

}  // namespace
}  // namespace zyl::test
