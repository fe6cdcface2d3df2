// A Direct3D 11 device, its resources and the simple blits, through the loaded library alone.

#include <cstring>

#include "sim/host/d3d11/d3d11_device.h"
#include "sim/host/d3d11/d3d11_surface.h"
#include "support/device_fixture.h"
#include "zyl/decode_profiles.h"

namespace zyl::test {
namespace {

using Funcs = ZylDxxDeviceFuncs;

// Checks blits between slices of one array surface, a colour conversion and the decoder capability
// lists on every chip. The blit tests set their options before the first call to host(), fill
// slice 1 by upload or by the driver's lock entry, blit it to slice 2 and read the result back.
class D3d11RoadTest : public EveryChipTest {
 protected:
  D3d11RoadTest() { options.loadLibrary = true; }
};

TEST_P(D3d11RoadTest, TheBasicBlitCopiesOneSliceExactly) {
  options.settings = {{Setting::DX11_1_VpBltMode, 2}};
  const Picture pattern = Noise(Format::Argb, 48, 32);
  const auto pArray = host().CreateSurface({Format::Argb, 48, 32, 3});
  pArray->Slice(1).Upload(pattern);
  host().CreateProcessor({48, 32, 48, 32})->Blit(pArray->Slice(2), {&pArray->Slice(1)});
  EXPECT_THAT(pArray->Slice(2).ReadBack(), SamePixels(pattern));
  // The array's own read-back must still be all poison bytes, so a write that strayed out of
  // slices 1 and 2 into what it covers would show.
  EXPECT_THAT(pArray->ReadBack().Bytes(), testing::Each(static_cast<uint8_t>(sim::kPoison)));
}

TEST_P(D3d11RoadTest, APatternWrittenThroughTheLockEntryIsCopiedExactly) {
  options.settings = {{Setting::DX11_1_VpBltMode, 2}};
  for (Format format : {Format::Nv12, Format::P010, Format::Yuy2}) {
    const Picture pattern = Noise(format, 48, 32);
    const auto pArray = host().CreateSurface({format, 48, 32, 3});
    SurfaceDxx* pResource = sim::D3d11Surface::Of(*pArray).Resource();

    const dxx::LockInput lock{.pResource = pResource, .subresource = 1};
    dxx::LockOutput locked;
    ASSERT_EQ(ddi().Call(&Funcs::lock, &lock, &locked), dxx::Handled::Yes);
    const size_t rowBytes = pattern.View().planes.front().pitch;  // the rows of a second plane follow the first's
    // The byte count gives the rows of all planes together. With tightly packed rows, NV12 at 48
    // by 32 has 2304 bytes in rows of 48, so 48 rows: 32 of luma and 16 of chroma. The locked
    // pitch may be larger than a row, so each row is copied by itself.
    for (size_t row = 0; row < pattern.Bytes().size() / rowBytes; ++row)
      std::memcpy(static_cast<uint8_t*>(locked.pData) + row * locked.rowPitch, &pattern.Bytes()[row * rowBytes],
                  rowBytes);
    const dxx::UnlockInput unlock{.pResource = pResource, .subresource = 1};
    ASSERT_EQ(ddi().Call(&Funcs::unlock, &unlock), dxx::Handled::Yes);

    host().CreateProcessor({48, 32, 48, 32})->Blit(pArray->Slice(2), {&pArray->Slice(1)});
    EXPECT_THAT(pArray->Slice(2).ReadBack(), SamePixels(pattern));
    EXPECT_THAT(pArray->ReadBack().Bytes(), testing::Each(static_cast<uint8_t>(sim::kPoison)));
  }
}

TEST_P(D3d11RoadTest, TheDirectBlitConvertsByBt709) {
  options.settings = {{Setting::DX11_1_VpBltMode, 1}};
  // By BT.709 in limited range, luma 51 gives about 40.8 and V 212 adds 1.793 * 84, so red is
  // about 191 while green and blue end near 0. BT.601 would give a red of about 175, far outside
  // the tolerance of 2. A single colour also keeps the scaling to 24 by 20 out of the result.
  const Picture red = Picture::Solid(Format::Nv12, 16, 16, {51, 109, 212, 255});
  EXPECT_THAT(host().Blit(red, Format::Xrgb, dxx::Size{24, 20}),
              PixelsNear(Picture::Solid(Format::Xrgb, 24, 20, {191, 0, 0, 255}), 2));
}

TEST_P(D3d11RoadTest, H264DecodesToNv12WithSomeConfiguration) {
  EXPECT_THAT(host().DecoderProfiles(), testing::IsSupersetOf({profile::kH264Vld, profile::kShaderTestChannel}));
  EXPECT_THAT(host().DecoderFormats(profile::kH264Vld), testing::Contains(Format::Nv12));
  EXPECT_THAT(host().DecoderConfigs({profile::kH264Vld, 1280, 720}), testing::Not(testing::IsEmpty()));
}

INSTANTIATE_CHIPS(D3d11RoadTest, AllChips());

}  // namespace
}  // namespace zyl::test
