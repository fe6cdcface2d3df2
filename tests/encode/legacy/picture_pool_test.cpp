/*
 * Checks which surface the encoder's engine reads for each picture taken from a pool: the caller's
 * own, or a copy or NV12 conversion that the picture holds. Open makes the pool and takes one
 * picture. A test then attaches an input and compares GetAttachedSurface and its bytes with what
 * went in, and TearDown hands the picture back before the pool is destroyed. The last test follows
 * macroblock maps from SetMacroblockMap through the upload to the bytes in the map surface.
 */
#include "encode/legacy/picture_pool.h"

#include <gmock/gmock.h>

#include <array>

#include "core/device.h"
#include "core/surface/plane.h"
#include "encode/legacy/legacy_rig.h"
#include "support/lavfi.h"

namespace zyl::test {
namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

class PicturePool : public LegacyRig {
 protected:
  void Open(bool interlaced = false) {
    ASSERT_EQ(LANTHPicturePool::Create(device(), kWidth, kHeight, interlaced, pool), LanthStatus::Ok);
    ASSERT_EQ(pool->GetPicture(device(), pPicture), LanthStatus::Ok);
  }
  // Also copes with a test that stopped halfway: without a pool there is nothing to undo, and a
  // pool that gave no picture is destroyed directly. A picture must go back first, while its pool
  // still exists.
  void TearDown() override {
    if (!pool) return;
    if (pPicture) EXPECT_EQ(pPicture->ReturnToPool(device()), LanthStatus::Ok);
    EXPECT_EQ(LANTHPicturePool::Destroy(device(), std::move(pool)), LanthStatus::Ok);
  }
  // A picture whose every sample tells its place.
  SurfacePtr Pattern(uint32_t width, uint32_t height) {
    SurfacePtr surface = MakeNv12(width, height);
    SurfaceLock lock(device(), *surface);
    for (uint32_t plane = 0; plane < 2; ++plane) {
      Plane& p = *surface->GetPlane(plane);
      // Samples wrap at 256, so x = 40 in row 0 gives 280 - 256 = 24. Rows start 3 apart and
      // repeat only after 256 rows, so a copy that takes the wrong row shows up. The loop runs
      // over the whole pitch, padding included.
      for (uint32_t y = 0; y < p.GetHeight(); ++y)
        for (uint32_t x = 0; x < p.GetBytePitch(); ++x) p.GetRow<uint8_t>(y)[x] = static_cast<uint8_t>(x * 7 + y * 3);
    }
    return surface;
  }
  // Width counts bytes, and the pitch padding is dropped so that surfaces of different pitch
  // compare equal. An NV12 chroma row is as many bytes wide as a luma row: 32 interleaved pairs
  // make 64 bytes.
  std::vector<uint8_t> Rows(Surface& surface, uint32_t plane, uint32_t width, uint32_t height) {
    SurfaceLock lock(device(), surface);
    std::vector<uint8_t> bytes;
    const Plane& p = *surface.GetPlane(plane);
    for (uint32_t y = 0; y < height; ++y) bytes.insert(bytes.end(), p.GetRow<uint8_t>(y), p.GetRow<uint8_t>(y) + width);
    return bytes;
  }

  std::unique_ptr<LANTHPicturePool> pool;
  // Borrowed from the pool: GetPicture fills it, and after ReturnToPool it must be filled again
  // before use.
  LANTHPicture* pPicture = nullptr;
};

TEST_F(PicturePool, AnEncoderReadySurfaceOfTheAlignedSizeIsReadInPlace) {
  Open();
  SurfacePtr input = Pattern(kWidth, kHeight);
  // This flag is the only difference from the input of the next test, which is copied.
  input->Traits().encoderReady = true;
  ASSERT_EQ(pPicture->AttachPicture(device(), *input, 1, true, false, false, false), LanthStatus::Ok);
  EXPECT_EQ(pPicture->GetAttachedSurface(), input.get());
  EXPECT_EQ(pPicture->GetEncodeValues().lumaPitch, input->GetPlane(0)->GetBytePitch());
}

TEST_F(PicturePool, OtherwiseTheEngineReadsAnExactCopy) {
  Open();
  SurfacePtr input = Pattern(kWidth, kHeight);
  ASSERT_EQ(pPicture->AttachPicture(device(), *input, 1, true, false, false, false), LanthStatus::Ok);
  Surface* pCopy = pPicture->GetAttachedSurface();
  ASSERT_NE(pCopy, input.get());
  EXPECT_EQ(Rows(*pCopy, 0, kWidth, kHeight), Rows(*input, 0, kWidth, kHeight));
  EXPECT_EQ(Rows(*pCopy, 1, kWidth, kHeight / 2), Rows(*input, 1, kWidth, kHeight / 2));
  // The copy goes back with the picture, and serves the next one.
  EXPECT_EQ(pPicture->ReturnToPool(device()), LanthStatus::Ok);
  ASSERT_EQ(pool->GetPicture(device(), pPicture), LanthStatus::Ok);
  ASSERT_EQ(pPicture->AttachPicture(device(), *input, 1, false, false, false, false), LanthStatus::Ok);
  EXPECT_EQ(pPicture->GetAttachedSurface(), pCopy);
}

// A copy has the field's rows rounded up to whole macroblocks: 49 rows of a 98-row frame take 64, and the last row
// of the field reaches the engine.
TEST_F(PicturePool, AFieldsCopyHoldsEveryRowOfTheField) {
  constexpr uint32_t kFrameHeight = 98;
  // Does not use Open, whose pool is 48 rows high.
  ASSERT_EQ(LANTHPicturePool::Create(device(), kWidth, kFrameHeight, /*interlaced=*/true, pool), LanthStatus::Ok);
  ASSERT_EQ(pool->GetPicture(device(), pPicture), LanthStatus::Ok);
  SurfacePtr input = Pattern(kWidth, kFrameHeight);
  ASSERT_EQ(pPicture->AttachPicture(device(), *input, 2, true, false, false, false), LanthStatus::Ok);
  Surface* pCopy = pPicture->GetAttachedSurface();
  ASSERT_NE(pCopy, input.get());
  // Rounding the frame before halving it would give 112 / 2 = 56 rows, which is not a whole number
  // of macroblocks.
  ASSERT_EQ(pCopy->GetHeight(), 64u);
  std::vector<uint8_t> topField;
  const std::vector<uint8_t> frame = Rows(*input, 0, kWidth, kFrameHeight);
  // Structure 2 is the top field: rows 0, 2, ... 96, which makes 49. The 15 rows of padding below
  // them in the copy are not compared.
  for (uint32_t y = 0; y < kFrameHeight; y += 2)
    topField.insert(topField.end(), &frame[y * kWidth], &frame[(y + 1) * kWidth]);
  EXPECT_EQ(Rows(*pCopy, 0, kWidth, kFrameHeight / 2), topField);
}

TEST_F(PicturePool, WithoutCopiesEveryInputIsReadInPlace) {
  // Must come before Open, where this test first uses the device.
  options.settings.emplace_back(Setting::LANTHEnableYUVCopy, 0);
  Open();
  SurfacePtr input = MakeSurface(device(), kWidth, kHeight, SurfaceFormatId::Argb8888,
                                 {.pool = MemoryPool::Visible, .flags = surface_flag::kUsePool});
  ASSERT_EQ(pPicture->AttachPicture(device(), *input, 1, false, true, false, false), LanthStatus::Ok);
  EXPECT_EQ(pPicture->GetAttachedSurface(), input.get());
  EXPECT_TRUE(pPicture->IsRgb());
  // Holds for a packed RGB input too, although it has no chroma plane.
  EXPECT_EQ(pPicture->GetEncodeValues().chromaPitch, pPicture->GetEncodeValues().lumaPitch / 2);
}

// The engine reads RGB pictures as their NV12 conversion: FFmpeg's, with the studio-range BT.601 matrix that a
// decoder assumes of a stream that names none (the blit's own default is full range).
TEST_F(PicturePool, AnRgbInputIsConvertedWithTheStandardMatrix) {
  Open();
  // Smooth, as camera footage is.
  const std::string source = "mandelbrot=size=64x48:rate=30,gblur=sigma=1.5,format=rgb24";
  const Clip rgb = Generated(source, 3, Format::Argb);
  // Each chroma sample is the mean of its block's four, as FFmpeg's area filter makes it.
  const Clip reference = Generated(source + ",scale=out_color_matrix=bt601:out_range=tv:flags=area", 3);
  // One pool picture serves all three rounds, so each ends by detaching its input.
  for (size_t i = 0; i < rgb.size(); ++i) {
    SurfacePtr input =
        MakeSurface(device(), kWidth, kHeight, SurfaceFormatId::Argb8888,
                    {.pool = MemoryPool::Visible, .flags = surface_flag::kUsePool | surface_flag::kLockable});
    {
      // The inner scope drops the lock before the surface is attached. Rows are copied one by one
      // because the surface's pitch may exceed 256 bytes.
      SurfaceLock lock(device(), *input);
      for (uint32_t y = 0; y < kHeight; ++y)
        std::memcpy(input->GetPlane(0)->GetRow<uint8_t>(y), rgb[i].View().planes[0].Row(y), kWidth * 4);
    }
    ASSERT_EQ(pPicture->AttachPicture(device(), *input, 1, false, false, false, false), LanthStatus::Ok);
    ASSERT_NE(pPicture->GetAttachedSurface(), input.get());
    const std::vector<uint8_t> luma = Rows(*pPicture->GetAttachedSurface(), 0, kWidth, kHeight);
    const std::vector<uint8_t> chroma = Rows(*pPicture->GetAttachedSurface(), 1, kWidth, kHeight / 2);
    const auto bytes = reference[i].Bytes();
    // The reference is laid out as 64 x 48 = 3072 luma bytes, then 1536 of interleaved chroma.
    const double lumaPsnr = PlanePsnr(luma, bytes.subspan(0, luma.size()));
    const double chromaPsnr = PlanePsnr(chroma, bytes.subspan(luma.size(), chroma.size()));
    // For 8-bit samples 60 dB is a mean squared error of 0.065, or about one sample in 15 off by
    // one.
    EXPECT_GT(lumaPsnr, 60) << "picture " << i;
    EXPECT_GT(chromaPsnr, 60) << "picture " << i;
    pPicture->DetachPicture();
  }
}

TEST_F(PicturePool, AnInputSmallerThanThePictureIsRefused) {
  Open();
  // 32 rows for a 48-row picture, one macroblock row short.
  SurfacePtr input = Pattern(kWidth, kHeight - 16);
  ExpectAssertion("frame size too big!");
  EXPECT_EQ(pPicture->AttachPicture(device(), *input, 1, true, false, false, false), LanthStatus::InvalidArgument);
  EXPECT_EQ(pPicture->GetAttachedSurface(), nullptr);
  // Structure 4 gets a status of its own, even with an input that is also too small.
  EXPECT_EQ(pPicture->AttachPicture(device(), *input, 4, true, false, false, false), LanthStatus::Fail);
  // The refused inputs left nothing attached, so the detach below has to raise this assertion; it
  // is announced before the call.
  ExpectAssertion("There is no attached picture when detach picture.");
  pPicture->DetachPicture();
}

TEST_F(PicturePool, MapsAddUpBeforeTheUpload) {
  Open();
  SurfacePtr input = Pattern(kWidth, kHeight);
  ASSERT_EQ(pPicture->AttachPicture(device(), *input, 1, true, false, false, false), LanthStatus::Ok);
  constexpr uint32_t kCount = (kWidth / 16) * (kHeight / 16);
  std::array<uint8_t, kCount> first{};
  std::array<uint8_t, kCount> second{};
  for (uint32_t i = 0; i < kCount; ++i) {
    first[i] = static_cast<uint8_t>(200 + i);
    second[i] = static_cast<uint8_t>(100 + i);
  }
  // Despite the names, both kinds add to the sum here: two maps of kind 2 and then one of kind 1
  // give second + 2 * first. The kind that is uploaded is 1, that of the last map set.
  const LanthMacroblockMap added{.count = kCount, .kind = 2, .pBytes = first.data()};
  const LanthMacroblockMap replaced{.count = kCount, .kind = 1, .pBytes = second.data()};
  ASSERT_EQ(pPicture->SetMacroblockMap(&added), LanthStatus::Ok);
  ASSERT_EQ(pPicture->SetMacroblockMap(&added), LanthStatus::Ok);
  ASSERT_EQ(pPicture->SetMacroblockMap(&replaced), LanthStatus::Ok);
  // A map of 13 entries for 12 macroblocks is refused and leaves the sum as it was, as the bytes
  // checked below show.
  const LanthMacroblockMap wrongCount{.count = kCount + 1, .kind = 1, .pBytes = second.data()};
  EXPECT_EQ(pPicture->SetMacroblockMap(&wrongCount), LanthStatus::Fail);
  ASSERT_EQ(pPicture->UploadMacroblockMap(device()), LanthStatus::Ok);
  ASSERT_NE(pPicture->GetMapSurface(), nullptr);
  EXPECT_EQ(pPicture->GetMapSize(), kCount + 64);

  // The block is a 64-byte header, with the kind in byte 0 and the count from byte 4, then one
  // byte for each macroblock: 76 in all.
  const std::vector<uint8_t> block = Rows(*pPicture->GetMapSurface(), 0, 64 + kCount, 1);
  EXPECT_EQ(block[0], 1);  // kind 1, with the second map added in
  EXPECT_EQ(block[4], kCount);
  // Sums wrap at 256: macroblock 0 gives 100 + 2 * 200 = 500, stored as 244.
  for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(block[64 + i], static_cast<uint8_t>(second[i] + 2 * first[i])) << i;
}

}  // namespace
}  // namespace zyl::test
