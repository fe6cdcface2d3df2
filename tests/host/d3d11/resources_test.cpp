/*
 * Checks how the driver turns the host's resource requests into surfaces: their format, memory
 * segments, tiling, size, colour description and locking, together with the number mappings
 * between host and driver. D3d11Resource and MakeSurface create the surfaces, after which the
 * tests either call the function table with raw surface pointers or call the driver's own classes
 * directly. Those pointers belong to the resource, so it must outlive each call that uses them.
 * The simulated kernel supplies failures on demand and the list of live allocations.
 */
#include <cstring>
#include <map>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "host/d3d11/resources/dxgi_formats.h"
#include "host/d3d11/resources/surface_control_data_dxx.h"
#include "host/d3d11/resources/surface_dxx.h"
#include "host/d3d11/resources/tiling_codes.h"
#include "host/d3d11/vp/color_spaces.h"
#include "sim/host/d3d11/d3d11_device.h"
#include "sim/host/d3d11/d3d11_surface.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using Creation = dxx::CreateResourceInput;
using Funcs = ZylDxxDeviceFuncs;
using sim::D3d11Resource;
using sim::D3d11Surface;
using testing::ElementsAre;

using ResourcesTest = DeviceTest;

TEST_F(ResourcesTest, TheFormatFollowsFromFormatFlagsAndBufferKind) {
  // Sharing alone keeps NV12 linear; sharing together with the swap-chain flag makes it tiled. A
  // buffer type or the plain-buffer mark decides without any DXGI format.
  const std::pair<Creation, SurfaceFormatId> kCases[] = {
      {{.format = DxgiFormat::Opaque420}, SurfaceFormatId::Nv12},
      {{.miscFlags = Creation::kShared, .format = DxgiFormat::Nv12}, SurfaceFormatId::Nv12},
      {{.miscFlags = Creation::kShared | Creation::kSwapChain, .format = DxgiFormat::Nv12}, SurfaceFormatId::Nv12Tiled},
      {{.bufferType = dxx::BufferType::PictureParameters}, SurfaceFormatId::PictureParamsData},
      {{.isPlainBuffer = true}, SurfaceFormatId::X8},
  };
  // Copied by value because the size is filled in here; the rows name only the fields that decide
  // the format.
  for (auto [creation, format] : kCases) {
    creation.width = creation.height = 64;
    EXPECT_EQ(D3d11Resource(ddi(), creation).Surface()->GetFormat(), format);
  }
  ExpectAssertion("ZylDxxCreateResourceInternal");
  // With no format, flag or buffer kind to go by, creation fails instead of picking a default
  // format.
  EXPECT_EQ(ResultOf([&] { D3d11Resource(ddi(), {.width = 64, .height = 64}); }), HResult::Fail);
}

TEST_F(ResourcesTest, ADecodeTargetOf4KLeavesTheMemoryThatTheCpuCanReach) {
  options.settings = {{"HWKESTO_DecodeTargetMemoryRegion", 2}};
  const auto segmentsFor = [&](uint32_t width, uint32_t height) {
    const D3d11Resource target(
        ddi(), {.width = width, .height = height, .bindFlags = Creation::kBindDecoder, .format = DxgiFormat::P010});
    const dxx::MemoryPreference& preference = target.DriverAnswer().preference;
    // Copies the segments out while the target still lives, since the preference is a reference
    // into its answer.
    return std::vector(preference.segments, preference.segments + preference.count);
  };
  EXPECT_THAT(segmentsFor(1920, 1080), ElementsAre(1));
  EXPECT_THAT(segmentsFor(3840, 2160), ElementsAre(2, 1));
  // The surface counts itself in the pool that its memory now lies in.
  for (const auto& [width, height, local] :
       {std::tuple{1920u, 1080u, false}, {3840, 2160, true}, {3840, 2000, false}}) {
    const D3d11Resource target(
        ddi(), {.width = width, .height = height, .bindFlags = Creation::kBindDecoder, .format = DxgiFormat::P010});
    EXPECT_EQ(target.Surface()->GetPool() == MemoryPool::PreferLocal, local) << width << "x" << height;
  }
}

// The host's segments, best first (1 CPU-visible video memory, 2 other video memory, 3 system, 4 cached system), and
// what is left of them when a decoder may not use the two system segments.
TEST_F(ResourcesTest, EachHeapPrefersItsSegmentsInTheirOrder) {
  const std::vector<std::vector<uint32_t>> kFree = {{3, 4, 2, 1}, {3},       {1}, {2, 1},   {3, 1},
                                                    {1, 3},       {2, 1, 3}, {4}, {4, 3, 1}};
  // Each row is the one above without segments 3 and 4, in the same order: {3, 4, 2, 1} becomes
  // {2, 1}. Where nothing would be left, as for {3} or {4}, segment 1 stands in, so a decoder
  // never gets an empty list.
  const std::vector<std::vector<uint32_t>> kForDecoder = {{2, 1}, {1}, {1}, {2, 1}, {1}, {1}, {2, 1}, {1}, {1}};
  const auto segments = [&](uint32_t heap, bool forDecoder) {
    const dxx::MemoryPreference preference =
        MemoryManagerDxx::FillMemoryPreference(device(), static_cast<MemoryPool>(heap), forDecoder);
    return std::vector(preference.segments, preference.segments + preference.count);
  };
  ASSERT_NE(device().GetDecodeHWConfig(), nullptr);
  // The heap index is cast straight to MemoryPool, so the rows must stay in the order of that
  // enumeration's values.
  for (uint32_t heap = 0; heap < kFree.size(); ++heap) {
    EXPECT_EQ(segments(heap, false), kFree[heap]) << "heap " << heap;
    EXPECT_EQ(segments(heap, true), kForDecoder[heap]) << "heap " << heap << " for a decoder";
  }
}

TEST_F(ResourcesTest, TheVideoFormatsAreAccessedPhysicallyOrAllWhenTheSettingSaysSo) {
  // With the setting at 0 the format decides, and P010 is not among the physically accessed ones.
  // The value 1 forces the access for RGB too, while 2 leaves RGB as it was.
  const struct {
    Creation creation;
    uint32_t force;
    bool physical;
  } cases[] = {{{.format = DxgiFormat::Nv12}, 0, true},
               {{.format = DxgiFormat::Yuy2}, 0, true},
               {{.miscFlags = Creation::kShared | Creation::kSwapChain, .format = DxgiFormat::Nv12}, 0, true},
               {{.format = DxgiFormat::P010}, 0, false},
               {{.format = DxgiFormat::R8G8B8A8Unorm}, 0, false},
               {{.format = DxgiFormat::R8G8B8A8Unorm}, 1, true},
               {{.format = DxgiFormat::R8G8B8A8Unorm}, 2, false}};
  for (auto c : cases) {
    options.settings = {{Setting::ForceVidMemAccessedPhysically, c.force}};
    c.creation.width = c.creation.height = 64;
    {
      const D3d11Resource resource(ddi(), c.creation);
      EXPECT_EQ((resource.DriverAnswer().flags & dxx::CreateResourceOutput::kAccessedPhysically) != 0, c.physical)
          << "format " << static_cast<uint32_t>(c.creation.format) << " force " << c.force;
    }
    Stop();
  }
}

TEST_F(ResourcesTest, ASubresourceOutOfRangeOrDestroyedIsNoSurface) {
  // Valid indices are 0 to 2, so 3 is the first one outside.
  const D3d11Resource array(ddi(), {.width = 32, .height = 32, .subresourceCount = 3, .format = DxgiFormat::Nv12});
  const dxx::CreateSubresourceInput beyond{.pParent = array.Surface(), .subresource = 3, .width = 32, .height = 32};
  dxx::CreateSubresourceOutput output;
  EXPECT_EQ(ddi().Call(&Funcs::createSubresource, &beyond, &output), HResult::Fail);

  ddi().Call(&Funcs::destroySubresource, array.Surface(), 2);
  // A destroyed slice has to answer like one that never existed. UINT32_MAX would also expose a
  // bounds check that adds one and wraps to zero.
  for (uint32_t index : {2u, 3u, UINT32_MAX}) {
    const dxx::SubresourceState state{.pResource = array.Surface(), .subresource = index};
    const dxx::LockInput lock{.pResource = array.Surface(), .subresource = index};
    dxx::LockOutput locked;
    EXPECT_EQ(ddi().Call(&Funcs::updateSubresourceState, &state), HResult::Fail);
    // The two calls report failure in different types: the state update returns an HResult,
    // whereas the lock says that the driver did not handle it.
    EXPECT_EQ(ddi().Call(&Funcs::lock, &lock, &locked), dxx::Handled::No);
  }
}

// An NV12 slice is made as large as the decode engine lays it out, unless the setting leaves its size to the host.
TEST_F(ResourcesTest, AnNv12SliceTakesTheDecodersSizeUnlessTheSettingSaysNo) {
  for (const uint32_t override : {1u, 0u}) {
    options.chip = {110, 20};
    options.settings = {{"DxxOverrideAllocationSize", override}, {"HWKESTO_OverrideTiling", 1}};
    {
      const D3d11Resource array(ddi(), {.width = 64, .height = 48, .subresourceCount = 2, .format = DxgiFormat::Nv12});
      const dxx::CreateSubresourceInput slice{.pParent = array.Surface(), .subresource = 1, .width = 64, .height = 48};
      dxx::CreateSubresourceOutput output;
      ASSERT_EQ(ddi().Call(&Funcs::createSubresource, &slice, &output), HResult::Ok);
      if (override) {
        // The plain NV12 size is 64 * 48 * 3 / 2 = 4608 bytes, luma plus half as much chroma. It
        // is a lower bound, as the engine's layout may need padding.
        EXPECT_GE(output.allocationSize, 64u * 48 * 3 / 2);
        EXPECT_NE(output.alignment, 0u);
      } else {
        // Zero leaves the size to the host.
        EXPECT_EQ(output.allocationSize, 0u);
      }
    }
    Stop();
  }
}

// The host's notice that it is done with an NV12 picture sends on what the driver has queued for it; a notice of
// use to come, or of none, does not.
TEST_F(ResourcesTest, OnlyTheEndOfAPicturesUseFlushesTheQueuedWork) {
  using Notice = dxx::SurfaceUseNotice;
  const D3d11Resource picture(ddi(), {.width = 64, .height = 32, .format = DxgiFormat::Nv12});
  // Queues some work, so that there is something to flush.
  ASSERT_EQ(device().GetBltSrv().FillSurface(device(), *picture.Surface(), 0x8080), Status::Ok);
  // The one case that flushes stands last, because the fill is queued just once, before the loop.
  // The first row shows that kAfterUse does not flush when kBeforeUse is set as well.
  for (const auto& [flags, flushes] : {std::pair{uint32_t{Notice::kBeforeUse | Notice::kAfterUse}, false},
                                       {0u, false},
                                       {uint32_t{Notice::kBeforeUse}, false},
                                       {uint32_t{Notice::kAfterUse}, true}}) {
    ddi().StartCallLog();
    const Notice notice{.pResource = picture.Surface(), .flags = flags};
    dxx::EmptyOutput output;
    EXPECT_EQ(ddi().Call(&Funcs::notifySurfaceUse, &notice, &output), dxx::Handled::Yes);
    EXPECT_EQ(std::ranges::count(ddi().TakeCallLog(), "Flush"), flushes ? 1 : 0) << flags;
  }
}

// The bits of the older colour-space call choose the matrix and the RGB range, and full-range YUV its own matrix; the
// chroma of a two-plane picture sits where its colour space puts it.
TEST_F(ResourcesTest, ColourBitsAndSitingFollowTheSurface) {
  const D3d11Resource nv12(ddi(), {.width = 64, .height = 32, .format = DxgiFormat::Nv12});
  const D3d11Resource rgb(ddi(), {.width = 64, .height = 32, .format = DxgiFormat::R8G8B8A8Unorm});
  Surface& video = *nv12.Surface();
  Surface& picture = *rgb.Surface();
  // The same bits, full range with BT.709, give Bt709 on the RGB surface but Jfif on NV12. The
  // range column describes RGB, so the studio-range YUV row still expects Full; kRgbStudioRange is
  // what turns it to Studio.
  const struct {
    uint32_t bits;
    bool yuv;
    ColorPrimaries primaries;
    ColorRange range;
  } cases[] = {{0, false, ColorPrimaries::Bt601, ColorRange::Full},
               {dxx::kMatrixBt709, false, ColorPrimaries::Bt709, ColorRange::Full},
               {dxx::kRgbStudioRange, false, ColorPrimaries::Bt601, ColorRange::Studio},
               {dxx::kNominalRangeFull | dxx::kMatrixBt709, false, ColorPrimaries::Bt709, ColorRange::Full},
               {dxx::kNominalRangeFull | dxx::kMatrixBt709, true, ColorPrimaries::Jfif, ColorRange::Full},
               {dxx::kNominalRangeStudio | dxx::kMatrixBt709, true, ColorPrimaries::Bt709, ColorRange::Full}};
  for (const auto& c : cases) {
    const ColorDescription description = DescribeColorBits(c.bits, c.yuv ? video : picture);
    EXPECT_TRUE(description.valid);
    EXPECT_EQ(description.primaries, c.primaries) << c.bits << " " << c.yuv;
    EXPECT_EQ(description.range, c.range) << c.bits << " " << c.yuv;
  }
  using Kind = ColorSpaceSetting::Kind;
  for (const auto& [setting, siting] : {std::pair{ColorSpaceSetting{Kind::Dxgi, 15}, ChromaSiting::TopLeft},
                                        {ColorSpaceSetting{Kind::Dxgi, 16}, ChromaSiting::TopLeft},
                                        {ColorSpaceSetting{Kind::Dxgi, 18}, ChromaSiting::TopLeft},
                                        {ColorSpaceSetting{Kind::Dxgi, 8}, ChromaSiting::Left},
                                        {ColorSpaceSetting{Kind::Dxgi, 13}, ChromaSiting::Left},
                                        {ColorSpaceSetting{Kind::Dxgi, 0}, ChromaSiting::Center},
                                        {ColorSpaceSetting{Kind::Bits, 0}, ChromaSiting::Left}}) {
    // Reset before each case, so that a Left or TopLeft result must come from this call and not
    // from the case before it.
    video.Traits().chromaSiting = ChromaSiting::Center;
    SetChromaSiting(video, setting);
    EXPECT_EQ(video.Traits().chromaSiting, siting) << setting.value;
  }
}

TEST_F(ResourcesTest, ALockAnswersBusyOnlyWhenItMayNotWait) {
  const SurfacePtr pSurface = MakeSurface(device(), 64, 1, SurfaceFormatId::X8, {.pool = MemoryPool::Visible});
  for (const auto& [flags, status] : {std::pair{0u, Status::Fail}, {lock_flag::kDoNotWait, Status::Busy}}) {
    // Makes the next host callback fail. The same failure is reported as Fail to a caller that may
    // wait and as Busy to one that passed kDoNotWait.
    kernel().Failures().FailCallback(0);
    EXPECT_EQ(pSurface->Lock(device(), flags), status);
  }
  ExpectAssertion("WriteDiscard locking for a not dynamic surface was used.");
  // Discarding on a surface that is not dynamic raises the assertion announced above, yet the lock
  // is still granted. It is held to the end of the test, which is why the second Lock below fails.
  const SurfaceLock lock(device(), *pSurface, lock_flag::kWriteDiscard);
  EXPECT_TRUE(lock);
  EXPECT_EQ(pSurface->Lock(device(), 0), Status::Fail);
}

TEST_F(ResourcesTest, TheHostFillsTheTruncatedRectangleWithTheColoursBytes) {
  const auto pSurface = host().Upload(Picture(Format::Argb, 48, 48));
  // The corners are cut to whole pixels and not rounded: 10.9 becomes 10 and 40.99 becomes 40.
  // Right and bottom are exclusive, so columns 10 to 29 and rows 20 to 39 are filled, 20 by 20
  // pixels.
  ASSERT_EQ(device().GetBltSrv().OSFill(device(), *D3d11Surface::Of(*pSurface).Resource(),
                                        {10.9f, 20.2f, 30.5f, 40.99f}, 0x80FF4001),
            Status::Ok);
  EXPECT_THAT(pSurface->ReadBack(), SamePixels(Picture::Paint(Format::Argb, 48, 48, [](uint32_t x, uint32_t y) {
                // The colour 0x80FF4001 splits into alpha 0x80 = 128, red 0xFF = 255, green 0x40 =
                // 64 and blue 1, while Pixel lists alpha last. Pixels outside the rectangle must
                // keep their initial value.
                return x >= 10 && x < 30 && y >= 20 && y < 40 ? Pixel{255, 64, 1, 128} : Pixel{};
              })));
}

TEST_F(ResourcesTest, ALargeBufferIsPiecedTogetherAndNoFailureLeavesAPieceBehind) {
  options.settings = {{Setting::EnableDynamicMapping, 1}};
  host();
  // Counted after host() has started the device, so that the device's own allocations are part of
  // the baseline.
  const size_t before = kernel().Memory().LiveAllocations().size();
  const auto make = [&] {
    // 10,000 by 500 makes 5,000,000 elements, which does not fit into a first piece of 4,096,000
    // bytes.
    return MakeSurface(device(), 10'000, 500, SurfaceFormatId::X8, {}, {.dynamicMapping = true});
  };
  {
    const SurfacePtr pBuffer = make();
    ASSERT_TRUE(pBuffer);
    const auto handles = pBuffer->GetPlane()->GetAllocation()->Handles();
    ASSERT_EQ(handles.size(), 3u);  // two pieces and their range
    const auto pSecond = kernel().Memory().Get(static_cast<sim::AllocationHandle>(handles[1]));
    // The second piece has to begin exactly where the first ends, so that the GPU sees one
    // continuous buffer.
    EXPECT_EQ(pSecond->Address(), pBuffer->GetPlane()->GetGpuAddress() + 4'096'000);
  }
  // Fails the first, second, third and fourth host callback in turn, so that creation breaks off
  // at a different step each time. Every attempt must return no surface and free whatever it had
  // already allocated.
  for (uint32_t call = 0; call < 4; ++call) {
    kernel().Failures().FailCallback(call);
    EXPECT_FALSE(make());
  }
  EXPECT_EQ(kernel().Memory().LiveAllocations().size(), before);
}

// The host's format numbers are public: both directions by number, with every format the driver makes.
TEST(DxgiFormatsTest, EachNumberMapsAsTheHostCountsIt) {
  // Several host numbers share one driver format: 27 and 28 both give 31, and 103 and 106 both
  // give 20. Numbers without a counterpart, such as 1 and 105, give 0.
  const std::pair<uint32_t, uint32_t> kFromHost[] = {
      {2, 8},   {10, 37}, {11, 38},  {14, 38},  {15, 39},  {18, 39},  {23, 5},   {25, 5}, {27, 31}, {28, 31}, {29, 35},
      {30, 32}, {31, 34}, {32, 33},  {42, 40},  {49, 7},   {61, 6},   {87, 2},   {90, 2}, {88, 1},  {92, 1},  {89, 36},
      {91, 29}, {93, 30}, {100, 24}, {103, 20}, {106, 20}, {104, 28}, {107, 22}, {1, 0},  {105, 0}};
  for (const auto& [dxgi, id] : kFromHost)
    EXPECT_EQ(ToUnderlying(ToSurfaceFormat(static_cast<DxgiFormat>(dxgi))), id) << "DXGI " << dxgi;

  // The way back is not a plain inverse, since a shared format returns a single number: 106
  // becomes 20, and 20 becomes 103. Formats missing here must give 0, among them 40, although host
  // number 42 maps to it.
  const std::map<uint32_t, uint32_t> kToHost = {
      {1, 88},  {2, 87},  {5, 24},  {6, 61},  {7, 49},  {8, 2},   {20, 103}, {22, 107}, {24, 100}, {28, 104}, {29, 91},
      {30, 93}, {31, 28}, {32, 30}, {33, 32}, {34, 31}, {35, 29}, {36, 89},  {37, 10},  {38, 11},  {39, 17}};
  for (uint32_t id = 0; id <= 40; ++id) {
    const auto found = kToHost.find(id);
    EXPECT_EQ(ToUnderlying(ToDxgiFormat(static_cast<SurfaceFormatId>(id))), found == kToHost.end() ? 0 : found->second)
        << "format " << id;
  }
}

TEST(TilingCodesTest, ModesSurviveTheWayToTheHostAndBack) {
  for (uint32_t mode = 0; mode <= 16; ++mode) EXPECT_EQ(dxx::FromHostTileMode(dxx::ToHostTileMode(mode)), mode);
  // Host modes without a driver counterpart fall back to mode 0.
  for (uint32_t hostMode : {1u, 15u, 16u, 17u, 21u}) EXPECT_EQ(dxx::FromHostTileMode(hostMode), 0u);
  EXPECT_EQ(dxx::FromHostTileMode(8), 3u);
  // A mask with one bit per mode. Bits 0 and 3 each yield one host bit, while bits 17 to 31 lie
  // beyond the last mode, 16, and must vanish.
  EXPECT_EQ(dxx::ToHostTileModes(0xFFFE0009), 1u << 16 | 1u << 7);
  // Three fields move separately: the low 20 bits, 0xABCDE, stay in place, bit 20 goes to bit 25,
  // and the five-bit value 0x11 moves from bit 23 down to bit 20. The top four bits are set in the
  // input to show that they are dropped.
  EXPECT_EQ(dxx::DxxToZylTileInfo(0xF0'1ABCDE | 0x11u << 23), 0xABCDE | 1u << 25 | 0x11u << 20);
}

}  // namespace
}  // namespace zyl::test
