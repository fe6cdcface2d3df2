#include <gtest/gtest.h>

#include "core/surface/bitmap.h"
#include "core/surface/surface_layout.h"
#include "support/bitmap_file.h"

namespace zyl::test {
namespace {

using enum SurfaceFormatId;

// How often each byte of the allocation belongs to one of the planes.
void Cover(const SampleLayout& planes, std::vector<int>& bytes) {
  for (const PlaneLayout& plane : planes) {
    for (size_t y = 0; y < plane.height; ++y) {
      for (size_t x = 0; x < plane.width * plane.bytesPerPixel; ++x) {
        ++bytes.at(plane.offset + y * plane.pitch * plane.bytesPerPixel + x);
      }
    }
  }
}

TEST(PlaneLayout, PlanesDoNotOverlapAndTheFieldsMakeUpTheFrame) {
  const std::pair<SurfaceFormatId, uint32_t> bitsPerPixel[] = {
      {Nv12, 12}, {P010, 24}, {Yv12, 12}, {Yuy2, 16}, {Uyvy, 16}};
  for (const auto& [format, bits] : bitsPerPixel) {
    for (const HostLayout& host : {HostLayout{.pitch = 64}, {.pitch = 128, .paddedHeight = 16, .chromaOffset = 2048}}) {
      SCOPED_TRACE(GetSurfaceFormatName(format));
      const SurfaceLayout layout = LayOutPlanes({22, 12}, format, host);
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
  EXPECT_EQ(std::tuple(chroma.width, chroma.height, chroma.actualHeight, chroma.pitch),
            std::tuple(960, 540, 544, 1024));
  EXPECT_EQ(chroma.offset, 2048u * 1080);
  EXPECT_EQ(LayOutTiledFrame({1920, 1080}, {}, host)[1].offset, 2048u * 1088);
  EXPECT_TRUE(LayOutPlanes({16, 16}, Ayuv8888, host).samples[1].empty());
}

TEST(Formats, UnknownIdsFallBackAndWidthsRoundUp) {
  EXPECT_STREQ(GetSurfaceFormatName(Xrgb8888Srgb), "XRGB8888_SRGB");
  EXPECT_STREQ(GetSurfaceFormatName(SurfaceFormatId{99}), "Invalid");
  EXPECT_STREQ(GetSwizzleModeName(31), "SwizzleModeVarRX");
  EXPECT_STREQ(GetSwizzleModeName(40), "SwizzleModeLinear");
  EXPECT_EQ(ConvertWidthBetweenFormats(3, PlaneFormat::Rgba8, PlaneFormat::R8), 1u);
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
    broken.resize(1000);
    broken[offset] = value;
    EXPECT_FALSE(Bitmap::Parse(broken)) << "byte " << offset;
  }
}

}  // namespace
}  // namespace zyl::test
