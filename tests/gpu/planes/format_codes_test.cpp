/*
 * Checks the pure conversions from plane formats and number types to hardware codes against tables
 * written out in full. Formats and types are built from raw numbers, so the tables also reach
 * pairs that a conversion rejects. The last two tests use named formats instead, for the rules
 * that tie floating-point formats to their integer twins and limit the numbers a texture may have.
 */
#include "gpu/planes/format_codes.h"

#include <array>

#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using FormatCodes = DeviceTest;

// The hardware's own table: by number type 0 to 7, for the two channel orders.
TEST_F(FormatCodes, ExportRulesGiveTheHardwaresTable) {
  // The tables run through all eight number types for every format, so reports from this function
  // are tolerated here.
  AllowAssertions("GetShaderExportMode");
  // Each string holds one digit per number type, read from the left, with one string for each
  // channel order. In "44007844", type 4 has mode 7 and type 5 has mode 8.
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
        // Compares the eight modes at once, so a failure shows the whole row beside the expected
        // one.
        EXPECT_EQ(modes, row.modes[order]) << "format " << format << ", order " << order;
      }
    }
  }
}

// The image-format numbers of family 143, by plane format and number type 0 to 7 (0 where the pair has none).
TEST_F(FormatCodes, ImageFormatsGiveTheHardwaresTable) {
  // The position in a row is the number type: format 1 with type 6 gives 128, and with type 7
  // gives 0. Codes may repeat, as 60 does for types 4 to 6 of format 26. Here the number type is
  // the first argument, unlike in the export rules above.
  const std::pair<uint32_t, std::array<uint32_t, 8>> rows[] = {
      {1, {1, 2, 3, 4, 5, 6, 128, 0}},       {5, {7, 8, 9, 10, 11, 12, 0, 13}},
      {7, {14, 15, 16, 17, 18, 19, 129, 0}}, {8, {133, 0, 0, 0, 0, 0, 0, 0}},
      {10, {134, 0, 0, 0, 0, 0, 0, 0}},      {13, {0, 0, 0, 0, 20, 21, 0, 22}},
      {14, {0, 0, 0, 0, 0, 0, 0, 22}},       {25, {50, 51, 52, 53, 54, 55, 0, 0}},
      {26, {56, 57, 58, 59, 60, 60, 60, 0}}, {31, {65, 66, 67, 68, 69, 70, 0, 71}},
      {34, {0, 0, 0, 0, 75, 76, 0, 77}},     {48, {23, 24, 25, 26, 27, 28, 0, 29}},
      {49, {0, 0, 0, 0, 62, 63, 0, 64}},
  };
  for (const auto& [format, codes] : rows) {
    for (uint32_t type = 0; type < 8; ++type)
      EXPECT_EQ(GetImageFormat(NumberType{type}, PlaneFormat{format}), codes[type]) << format << " " << type;
  }
}

// The compute runtime reads every 16-bit RGBA image through the floating-point format.
TEST_F(FormatCodes, AFloatingPointFormatHasTheImageFormatsOfItsIntegerTwin) {
  using enum PlaneFormat;
  for (const auto& [format, twin] :
       {std::pair{R16Float, R16}, {Rg16Float, Rg16}, {Rgba16Float, Rgba16}, {R32Float, R32}, {Rgba32Float, Rgba32}})
    EXPECT_EQ(GetImageFormat(NumberType::Float, format), GetImageFormat(NumberType::Float, twin));
  // This pair must agree for normalized numbers too, not only for floats.
  EXPECT_EQ(GetImageFormat(NumberType::Unorm, Rgba16Float), GetImageFormat(NumberType::Unorm, Rgba16));
}

TEST_F(FormatCodes, ATextureGetsOnlyNumbersThatItsFormatCanHold) {
  using enum NumberClass;
  using enum Signedness;
  device();
  ExpectAssertion("Unsupported number format");
  EXPECT_EQ(ConvertPlaneFormatToSurfaceNumber(PlaneFormat::Rg8, Integer, Biased), NumberType::BiasedInt);
  // A floating-point format stays Float even when an integer is asked for.
  EXPECT_EQ(ConvertPlaneFormatToSurfaceNumber(PlaneFormat::R16Float, Integer, Signed), NumberType::Float);
  EXPECT_EQ(ConvertPlaneFormatToSurfaceNumber(PlaneFormat::R32, Integer, Signed), NumberType::Sint);
  // Where no number fits, the result is Unspecified and not the nearest match.
  EXPECT_EQ(ConvertPlaneFormatToSurfaceNumber(PlaneFormat::R32, Normalized, Unsigned), NumberType::Unspecified);
  EXPECT_EQ(ConvertPlaneFormatToSurfaceNumber(PlaneFormat::Rgb565, Integer, Unsigned), NumberType::Unspecified);
}

}  // namespace
}  // namespace zyl::test
