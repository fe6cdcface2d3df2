/*
 * Checks the arithmetic beneath surfaces without a device: where the planes of a format lie in an
 * allocation, what the format tables and predicates answer, and which bitmap files the parser
 * accepts. The layout tests read the samples that LayOutPlanes returns, where index 0 is the whole
 * frame and 1 and 2 are its two fields. The format tests work on raw id numbers, so renumbering an
 * enumerator makes them fail.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/surface/bitmap.h"
#include "core/surface/formats.h"
#include "core/surface/surface_layout.h"
#include "support/bitmap_file.h"
#include "zyl/bits.h"

namespace zyl::test {
namespace {

using enum SurfaceFormatId;

// How often each byte of the allocation belongs to one of the planes.
void Cover(const SampleLayout& planes, std::vector<int>& bytes) {
  for (const PlaneLayout& plane : planes) {
    for (size_t y = 0; y < plane.height; ++y) {
      for (size_t x = 0; x < plane.width * plane.bytesPerPixel; ++x) {
        // Offset counts bytes, while pitch and width count pixels and are scaled by the pixel
        // size. The checked at() throws when a plane runs past the buffer, which fails the test
        // instead of writing outside it.
        ++bytes.at(plane.offset + y * plane.pitch * plane.bytesPerPixel + x);
      }
    }
  }
}

// A visible byte has to be counted exactly once in the frame: for Nv12 that makes 22 * 12 * 12 / 8
// = 396 ones, and an overlap would turn some of them into twos. The fields must give the same
// counts, so together they hold the frame's bytes once and touch no padding.
TEST(PlaneLayout, PlanesDoNotOverlapAndTheFieldsMakeUpTheFrame) {
  const std::pair<SurfaceFormatId, uint32_t> bitsPerPixel[] = {
      {Nv12, 12}, {P010, 24}, {Yv12, 12}, {Yuy2, 16}, {Uyvy, 16}};
  for (const auto& [format, bits] : bitsPerPixel) {
    // The first host lets the chroma follow the 12 picture rows. The second puts it at byte 2048,
    // which is row 16 at a pitch of 128, so there is a gap that no plane may claim.
    for (const HostLayout& host : {HostLayout{.pitch = 64}, {.pitch = 128, .paddedHeight = 16, .chromaOffset = 2048}}) {
      SCOPED_TRACE(GetSurfaceFormatName(format));
      const SurfaceLayout layout = LayOutPlanes({22, 12}, format, host);
      // Room for the taller of the two hosts: 16 padded luma rows and half as many again for the
      // chroma make 24.
      std::vector<int> frame(host.pitch * 24), fields(frame.size());
      Cover(layout.samples[0], frame);
      Cover(layout.samples[1], fields);
      Cover(layout.samples[2], fields);
      EXPECT_EQ(std::count(frame.begin(), frame.end(), 1), 22 * 12 * bits / 8);
      EXPECT_EQ(fields, frame);
    }
  }
}

TEST(PlaneLayout, ChromaFollowsTheVisibleRowsUnlessTheHostPlacesIt) {
  const HostLayout host = {.pitch = 2048, .paddedHeight = 1088};
  const PlaneLayout chroma = LayOutPlanes({1920, 1080}, Nv12, host).samples[0][1];
  // A chroma pixel of Nv12 takes two bytes, so a pitch of 2048 bytes becomes 1024 pixels. The
  // height is half of the visible 1080 rows, the actual height half of the padded 1088.
  EXPECT_EQ(std::tuple(chroma.width, chroma.height, chroma.actualHeight, chroma.pitch),
            std::tuple(960, 540, 544, 1024));
  // Padding does not move the chroma as long as the host gives no chromaOffset. A tiled frame does
  // count the padded rows, which puts its chroma 8 * 2048 = 16384 bytes further on.
  EXPECT_EQ(chroma.offset, 2048u * 1080);
  EXPECT_EQ(LayOutTiledFrame({1920, 1080}, {}, host)[1].offset, 2048u * 1088);
  EXPECT_TRUE(LayOutPlanes({16, 16}, Ayuv8888, host).samples[1].empty());
}

TEST(Formats, UnknownIdsFallBackAndWidthsRoundUp) {
  EXPECT_STREQ(GetSurfaceFormatName(Xrgb8888Srgb), "XRGB8888_SRGB");
  EXPECT_STREQ(GetSurfaceFormatName(SurfaceFormatId{99}), "Invalid");
  EXPECT_STREQ(GetSwizzleModeName(31), "SwizzleModeVarRX");
  EXPECT_STREQ(GetSwizzleModeName(40), "SwizzleModeLinear");
  // The wanted format comes before the given one: three R8 bytes fill part of one four-byte Rgba8
  // pixel, and the part counts as a whole.
  EXPECT_EQ(ConvertWidthBetweenFormats(3, PlaneFormat::Rgba8, PlaneFormat::R8), 1u);
}

// Id, name and first-plane format number of the single-plane formats.
TEST(Formats, SinglePlaneFormatsHaveTheirNamesAndElements) {
  // Id 38 is called "Invalid" but still has a first-plane format, so the name does not tell
  // whether a format has planes.
  const struct {
    uint32_t id;
    const char* name;
    uint32_t plane;
  } rows[] = {{1, "XRGB8888", 26},
              {2, "ARGB8888", 26},
              {3, "RGB565", 8},
              {4, "ARGB1555", 10},
              {5, "RGB2101010", 25},
              {6, "X8", 1},
              {7, "XX88", 7},
              {8, "X32B32G32R32F", 35},
              {9, "MacroBlockData", 26},
              {10, "ResidualDifferenceData", 26},
              {11, "DeblockingData", 26},
              {12, "PictureParamsData", 26},
              {13, "InverseQuantizationData", 26},
              {14, "SliceControlData", 26},
              {15, "BitStreamData", 26},
              {16, "MotionVectorBuffer", 26},
              {17, "FilmGrainBuffer", 26},
              {24, "AYUV8888", 26},
              {29, "ARGB8888_SRGB", 26},
              {30, "XRGB8888_SRGB", 26},
              {31, "ABGR8888", 26},
              {32, "ABGR8888_UINT", 26},
              {33, "ABGR8888_SINT", 26},
              {34, "ABGR8888_SNORM", 26},
              {35, "ABGR8888_SRGB", 26},
              {36, "RGB2101010_XR_BIAS", 25},
              {37, "R16G16B16A16F", 32},
              {38, "Invalid", 31},
              {39, "R32G32", 49},
              {40, "R32", 13}};
  for (const auto& row : rows) {
    const SurfaceFormatId format{row.id};
    EXPECT_STREQ(GetSurfaceFormatName(format), row.name) << row.id;
    EXPECT_EQ(ToUnderlying(GetFirstPlaneFormat(format)), row.plane) << row.id;
  }
  // The ten ids that the table leaves out need only have some name. With them the ids from 1 to 40
  // are covered without a gap.
  for (const uint32_t id : {18, 19, 20, 21, 22, 23, 25, 26, 27, 28})
    EXPECT_STRNE(GetSurfaceFormatName(SurfaceFormatId{id}), "Invalid") << id;
  EXPECT_STREQ(GetSurfaceFormatName(SurfaceFormatId{28}), "P010");
  EXPECT_STREQ(GetSurfaceFormatName(SurfaceFormatId{18}), "NV12Tiled");
}

TEST(Formats, EachPlaneFormatHasItsSizeAndChannelBits) {
  // Format number, bytes per pixel and bits per channel. Where the channels differ the widest one
  // counts: number 8, the first plane of RGB565, gives 6.
  const uint32_t rows[][3] = {{1, 1, 8},   {5, 2, 16},   {7, 2, 8},    {8, 2, 6},  {10, 2, 5},
                              {13, 4, 32}, {14, 4, 32},  {25, 4, 10},  {26, 4, 8}, {31, 8, 16},
                              {32, 8, 16}, {34, 16, 32}, {35, 16, 32}, {41, 1, 8}, {42, 2, 8},
                              {48, 4, 16}, {49, 8, 32},  {50, 2, 16},  {51, 4, 16}};
  for (const auto& [code, bytes, bits] : rows) {
    EXPECT_EQ(GetFmtPelSize(PlaneFormat{code}), bytes) << code;
    EXPECT_EQ(GetFormatBitsPerElement(PlaneFormat{code}), bits) << code;
  }
  EXPECT_EQ(GetFormatBitsPerElement(PlaneFormat{2}), 0u);
  // 1920 bytes make 1920 / 4 = 480 Rgba8 pixels, and 960 two-byte Rg8 pixels make 1920 of R8.
  EXPECT_EQ(ConvertWidthBetweenFormats(1920, PlaneFormat::Rgba8, PlaneFormat::R8), 480u);
  EXPECT_EQ(ConvertWidthBetweenFormats(960, PlaneFormat::R8, PlaneFormat::Rg8), 1920u);
}

TEST(Formats, PredicatesTakeTheirIds) {
  using Predicate = bool (*)(SurfaceFormatId);
  // The sets are narrower than the names suggest: ids 18 and 19 count as Nv12 but not as Yuv, and
  // IsRgbFormat leaves out 29 to 36.
  const std::pair<Predicate, std::vector<uint32_t>> predicates[] = {{IsYuvFormat, {20, 21, 22, 23, 24, 28}},
                                                                    {IsRgbFormat, {1, 2, 3, 4, 5, 37}},
                                                                    {IsNv12Format, {18, 19, 20}},
                                                                    {IsTwoPlaneFormat, {18, 19, 20, 28}},
                                                                    {IsVideoFormat, {18, 19, 20, 21, 22, 28}},
                                                                    {IsShadowKeptFormat, {20, 22, 28}},
                                                                    {IsLocalNv12Format, {18, 20, 28}}};
  for (size_t row = 0; row < std::size(predicates); ++row) {
    const auto& [predicate, ids] = predicates[row];
    // Ids 0 and 41 lie just outside the named range, and all the predicates have to refuse them.
    for (uint32_t id = 0; id <= 41; ++id)
      EXPECT_EQ(predicate(SurfaceFormatId{id}), std::ranges::count(ids, id) == 1) << row << " " << id;
  }
}

TEST(Bitmap, RefusesWhatItsBytesDoNotHold) {
  const std::vector<uint8_t> file = BitmapFile(3, 2, 24, [](uint32_t, uint32_t) { return 0u; });
  EXPECT_TRUE(Bitmap::Parse(file));
  for (size_t size = 0; size < file.size(); ++size) {
    EXPECT_FALSE(Bitmap::Parse(std::vector(file.begin(), file.begin() + size))) << size;
  }

  // No width, a huge width, no height, a huge height, 16 and 48 bits, compression.
  for (const auto& [offset, value] : {std::pair{18, 0}, {21, 0xFF}, {22, 0}, {25, 0xFF}, {28, 16}, {28, 48}, {30, 1}}) {
    std::vector<uint8_t> broken = file;
    // Long enough for pixels of 48 bits too, so that a refusal comes from the changed field and
    // not from missing data.
    broken.resize(1000);
    // One byte is enough: width 3 and height 2 sit in the low bytes at 18 and 22, so a zero there
    // clears the whole number, and 0xFF in the high bytes at 21 and 25 makes it huge, or negative
    // if read as signed.
    broken[offset] = value;
    EXPECT_FALSE(Bitmap::Parse(broken)) << "byte " << offset;
  }
}

}  // namespace
}  // namespace zyl::test
