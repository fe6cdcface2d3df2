#include "gpu/planes/format_codes.h"

#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using FormatCodes = DeviceTest;

// The hardware's own table: by number type 0 to 7, for the two channel orders.
TEST_F(FormatCodes, ExportRulesGiveTheHardwaresTable) {
  AllowAssertions("GetShaderExportMode");
  const struct {
    std::vector<uint32_t> formats;
    const char* modes[2];
  } rows[] = {
      {{1}, {"11111141", "44007844"}},
      {{5, 50}, {"11111101", "56007804"}},
      {{13, 14}, {"11111101", "00009909"}},
      {{7, 26, 41, 42}, {"44007844", "44007844"}},
      {{31, 32, 48, 51}, {"56007804", "56007804"}},
      {{34, 35, 49}, {"00009909", "00009909"}},
      {{8, 10, 25, 99}, {"44007804", "44007804"}},
  };
  for (const auto& row : rows) {
    for (uint32_t format : row.formats) {
      for (uint32_t order : {0, 1}) {
        std::string modes;
        for (uint32_t type = 0; type < 8; ++type) {
          const ExportMode mode = GetShaderExportMode(PlaneFormat{format}, NumberType{type}, ChannelOrder{order});
          modes += std::to_string(static_cast<uint32_t>(mode));
        }
        EXPECT_EQ(modes, row.modes[order]) << "format " << format << ", order " << order;
      }
    }
  }
}

// The compute runtime reads every 16-bit RGBA image through the floating-point format.
TEST_F(FormatCodes, AFloatingPointFormatHasTheImageFormatsOfItsIntegerTwin) {
  using enum PlaneFormat;
  for (const auto& [format, twin] :
       {std::pair{R16Float, R16}, {Rg16Float, Rg16}, {Rgba16Float, Rgba16}, {R32Float, R32}, {Rgba32Float, Rgba32}})
    EXPECT_EQ(GetImageFormat(NumberType::Float, format), GetImageFormat(NumberType::Float, twin));
  EXPECT_EQ(GetImageFormat(NumberType::Unorm, Rgba16Float), GetImageFormat(NumberType::Unorm, Rgba16));
}

TEST_F(FormatCodes, ATextureGetsOnlyNumbersThatItsFormatCanHold) {
  using enum NumberClass;
  using enum Signedness;
  device();
  ExpectAssertion("Unsupported number format");
  EXPECT_EQ(ConvertPlaneFormatToSurfaceNumber(PlaneFormat::Rg8, Integer, Biased), NumberType::BiasedInt);
  EXPECT_EQ(ConvertPlaneFormatToSurfaceNumber(PlaneFormat::R16Float, Integer, Signed), NumberType::Float);
  EXPECT_EQ(ConvertPlaneFormatToSurfaceNumber(PlaneFormat::R32, Integer, Signed), NumberType::Sint);
  EXPECT_EQ(ConvertPlaneFormatToSurfaceNumber(PlaneFormat::R32, Normalized, Unsigned), NumberType::Unspecified);
  EXPECT_EQ(ConvertPlaneFormatToSurfaceNumber(PlaneFormat::Rgb565, Integer, Unsigned), NumberType::Unspecified);
}

}  // namespace
}  // namespace zyl::test
