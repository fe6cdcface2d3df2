/*
 * These tests drive the driver's D3D9 surface and blit code from the host's side, through a
 * simulated host and kernel driver that record what they are asked. Most of them upload a picture,
 * offer the driver a call through its function table, then compare the answer, the recorded calls
 * and the pixels read back. Tests that vary the chip or a setting write it to the options before
 * they touch the device, and call Stop() at the end of each round so that the next one starts with
 * the new value. The last test stands apart from the device and checks the format mappings against
 * tables written out by hand.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include "core/blt/blt_srv.h"
#include "core/surface/surface_srv.h"
#include "d3d9_fixture.h"
#include "host/d3d9/device_vista.h"
#include "host/d3d9/surfaces/blt_srv_vista.h"
#include "host/d3d9/surfaces/host_formats.h"
#include "host/d3d9/surfaces/surface_vista.h"
#include "sim/host/d3d9/formats.h"
#include "support/failure_sweep.h"
#include "zyl/bits.h"

namespace zyl::test {
namespace {

using namespace testing;
using d3d9::Handled;
using Umd = VistaUmdFuncs;

class D3d9SurfaceTest : public D3d9Test {
 protected:
  // Offers a blit between the whole bounds of both surfaces and returns only whether the driver
  // took it. The blit result is dropped, so callers judge the outcome by reading the target back.
  // A test that needs other rectangles fills in its own BlitInfo.
  Handled OfferBlit(D3d9Surface& target, D3d9Surface& source, d3d9::BlitInfo::ColorSpace colorSpace = {}) {
    const d3d9::BlitInfo info{.sourceRect = ToD3d9(source.Bounds()),
                              .pSource = source.State().pSurface,
                              .destinationRect = ToD3d9(target.Bounds()),
                              .pDestination = target.State().pSurface,
                              .colorSpace = colorSpace};
    d3d9::BlitResult result;
    return ddi9().Call(&Umd::blit, &info, &result);
  }
};

TEST_F(D3d9SurfaceTest, RefusesMemoryThatDoesNotExistOrDoesNotSuit) {
  ExpectAssertion("SurfaceVista::OSPreCreateCb");
  using d3d9::MemoryKind;
  // The first two rows have a memory kind outside the accepted ones, 0 and 6. The third joins two
  // things that are each accepted alone further down: system memory and the processor target flag.
  const d3d9::ResourceDescription refused[] = {{.format = d3d9::Format::Nv12, .memory = MemoryKind{0}},
                                               {.format = d3d9::Format::Nv12, .memory = MemoryKind{6}},
                                               {.format = d3d9::Format::Nv12,
                                                .memory = MemoryKind::System,
                                                .flags = d3d9::ResourceDescription::kProcessorTarget}};
  for (const auto& description : refused)
    EXPECT_EQ(ResultOf([&] { sim::D3d9Resource(ddi9(), description, 16, 16); }), HResult::Fail);
  // Only the two together are refused.
  const d3d9::ResourceDescription accepted[] = {{.format = d3d9::Format::Nv12, .memory = MemoryKind::System},
                                                {.format = d3d9::Format::Nv12,
                                                 .memory = MemoryKind::LocalVideo,
                                                 .flags = d3d9::ResourceDescription::kProcessorTarget}};
  for (const auto& description : accepted)
    EXPECT_EQ(ResultOf([&] { sim::D3d9Resource(ddi9(), description, 16, 16); }), HResult::Ok);
}

// What the driver tells the host of each allocation before it is made: the format that it takes, physical access for
// the formats that the engines read, a memory preference for a shared two-plane decode target, and a linear buffer
// of 32-bit pixels for a compressed buffer.
TEST_F(D3d9SurfaceTest, EachAllocationIsDescribedToTheHostByItsFormatAndFlags) {
  using enum d3d9::Format;
  using Description = d3d9::ResourceDescription;
  using Info = d3d9::AllocationInfo;
  // Only these three flags are compared, so a description may carry others without failing a case.
  constexpr uint32_t kShown = Info::kLinear | Info::kHasPreference | Info::kAccessedPhysically;
  // The forcePhysical column is the value of the setting. The X8R8G8B8 rows show its effect: 0
  // leaves physical access off for that format, 1 turns it on, and 2 leaves it off as well.
  const struct {
    d3d9::Format format;
    uint32_t flags;
    bool shared;
    uint32_t forcePhysical;
    uint32_t allocationFlags;
    d3d9::Format written;
  } kCases[] = {
      {Nv12, 0, false, 0, Info::kAccessedPhysically, Nv12},
      {Yuy2, 0, false, 0, Info::kAccessedPhysically, Yuy2},
      {P010, 0, false, 0, Info::kAccessedPhysically, P010},
      {Yv12, 0, false, 0, 0, Yv12},
      {Uyvy, 0, false, 0, 0, Uyvy},
      {X8R8G8B8, 0, false, 0, 0, X8R8G8B8},
      {X8R8G8B8, 0, false, 1, Info::kAccessedPhysically, X8R8G8B8},
      {X8R8G8B8, 0, false, 2, 0, X8R8G8B8},
      {Nv12, Description::kDecodeTarget, true, 0, Info::kAccessedPhysically | Info::kHasPreference, Nv12},
      {P010, Description::kDecodeTarget, true, 0, Info::kAccessedPhysically | Info::kHasPreference, P010},
      {Nv12, Description::kDecodeTarget, false, 0, Info::kAccessedPhysically, Nv12},
      {Yuy2, Description::kDecodeTarget, true, 0, Info::kAccessedPhysically, Yuy2},
      {Bitstream, Description::kCompressedBuffer, false, 0, Info::kLinear, X8R8G8B8},
  };
  for (const auto& c : kCases) {
    options.settings = {{Setting::ForceVidMemAccessedPhysically, c.forcePhysical}};
    {
      // The inner block destroys the resource before Stop() takes the device away. The handle 7
      // merely has to differ from zero, which stands for a resource that is not shared.
      sim::D3d9Resource resource(ddi9(), {.format = c.format, .sharedHandle = c.shared ? 7u : 0u, .flags = c.flags}, 64,
                                 32);
      const Info& info = resource[0].info;
      // The distance from the start of the array is the index of the case, used to name the row in
      // a failure message.
      const auto at = &c - kCases;
      EXPECT_EQ(info.flags & kShown, c.allocationFlags) << "case " << at;
      EXPECT_EQ(info.format, c.written) << "case " << at;
      if (c.flags & Description::kCompressedBuffer) EXPECT_EQ(info.tiling, 0u);
    }
    Stop();
  }
}

TEST_F(D3d9SurfaceTest, ATilingAnswerBeyondNoneFailsTheBuild) {
  // The second number is the highest tiling answer that each chip accepts: 18 on the first and 32
  // on the second. The test tries that value and the one after it, so 18 passes and 19 fails.
  for (const auto& [chip, none] : {std::pair{ChipId{120, 20}, 18u}, {ChipId{142, 1}, 32u}}) {
    options.chip = chip;
    ExpectAssertion("SurfaceVista::Build");
    {
      // The surface lives in an inner block so that it is released before Stop() ends the device
      // that it belongs to.
      const auto pSurface = Upload(Gradient(Format::Nv12, 16, 16));
      pSurface->State().tilingMode = none;
      EXPECT_NE(SurfaceVista::Find(device(), pSurface->Resource(), 0), nullptr);
      // The answer is changed on the same resource after a lookup that succeeded, so the second
      // Find must look at the tiling mode again and not rely on its earlier success.
      pSurface->State().tilingMode = none + 1;
      EXPECT_EQ(SurfaceVista::Find(device(), pSurface->Resource(), 0), nullptr);
    }
    Stop();
  }
}

// The host's resource is made before the driver's surface, and must go when that cannot be.
TEST_F(D3d9SurfaceTest, NoFailureLeavesAHostResourceBehind) {
  AllowAssertions();
  host();
  // Each sweep repeats the creation under a different failure, once for allocations and once for
  // callbacks. The returned surface is discarded, since under such failures a null pointer is as
  // good an answer as a surface.
  for (const Failing failing : {Failing::Allocations, Failing::Callbacks})
    for (FailureSweep sweep(failing); sweep.Next();)
      static_cast<void>(sweep.Run(kernel(), [&] { return MakeSurface(device(), 64, 16, SurfaceFormatId::Nv12); }));
}

// On a chip with swizzle modes the request names one mode as a single bit, and a request of several is refused; the
// older chips take a set of tile modes to choose from.
TEST_F(D3d9SurfaceTest, ASwizzledRequestNamesAtMostOneMode) {
  using surface_flag::kExplicitTiling;
  using surface_flag::kUsePool;
  for (const auto& [chip, swizzled] : {std::pair{ChipId{142, 1}, true}, {ChipId{120, 20}, false}}) {
    options.chip = chip;
    // Zero and the four single bits are fine on both chips. The last four values have two bits
    // each, for example 0x18 is bits 3 and 4, and separate the chips: the swizzled one must return
    // null, the older one a surface.
    for (const uint32_t tiling : {0u, 1u, 2u, 8u, 1u << 16, 3u, 5u, 0x18u, 0x10001u}) {
      const bool taken = !swizzled || std::popcount(tiling) <= 1;
      const SurfacePtr pSurface = MakeSurface(device(), 64, 16, SurfaceFormatId::Nv12,
                                              {MemoryPool::Visible, kUsePool | kExplicitTiling, tiling});
      EXPECT_EQ(pSurface != nullptr, taken) << "tiling " << tiling << " on " << chip.family;
    }
    Stop();
  }
}

TEST_F(D3d9SurfaceTest, ASurfaceOfTheDriversOwnIsWhereItWasAskedToBe) {
  for (const MemoryPool pool : {MemoryPool::Visible, MemoryPool::System, MemoryPool::Local}) {
    // The pool is requested together with kUsePool in each round, and the finished surface must
    // report that same pool.
    const SurfacePtr pSurface = MakeSurface(device(), 64, 16, SurfaceFormatId::X8, {pool, surface_flag::kUsePool});
    ASSERT_TRUE(pSurface);
    EXPECT_EQ(pSurface->GetPool(), pool);
  }
}

TEST_F(D3d9SurfaceTest, AByteSurfaceKeepsItsSizeThoughTheHostMakesItOfWidePixels) {
  // The width of 62 is chosen because it is no multiple of four: counted in four-byte pixels it
  // would be 15.5, so a size taken back from such pixels would not be 62.
  const SurfacePtr pSurface = MakeSurface(device(), 62, 4, SurfaceFormatId::X8, {MemoryPool::Visible});
  ASSERT_TRUE(pSurface);
  // For this one-byte format the fill value is taken from bits 16 to 23, so 0x5A0000 must leave
  // 0x5A in each byte.
  ASSERT_EQ(device().GetBltSrv().FillSurface(device(), *pSurface, 0x5A0000), Status::Ok);
  // The lock has to stay alive while the row is read. Row 3 is the last of the four, and all 62
  // bytes of it are checked, up to the odd end of the width.
  const SurfaceLock lock(device(), *pSurface);
  EXPECT_THAT(std::span(pSurface->GetPlane()->GetRow(3), 62), Each(0x5A));

  ExpectAssertion("SetupSurfaceControlData");
  EXPECT_FALSE(MakeSurface(device(), 16, 1, SurfaceFormatId::MacroBlockData));
}

TEST_F(D3d9SurfaceTest, ALockGoesThroughACopyUnlessTheSurfaceIsOnDisplay) {
  // The two pictures have to differ, or the comparison after the unlock would pass even if nothing
  // had been written back.
  const Picture before = Noise(Format::Yuy2, 32, 8), after = Noise(Format::Yuy2, 32, 8, 2);
  const auto pSurface = Upload(before);
  d3d9::LockInfo info;
  ASSERT_EQ(ddi9().Call(&Umd::lockSurface, pSurface->State().pSurface, &info), HResult::Ok);
  sim::PictureView locked{Format::Yuy2, 32, 8};
  // YUY2 is packed into a single plane, so the pointer and pitch from the lock describe the whole
  // picture.
  locked.planes[0] = {static_cast<uint8_t*>(info.pData), info.pitch};
  EXPECT_THAT(Picture(locked), SamePixels(before));
  // Both rectangles are the same size, which makes this a plain copy of the new picture into the
  // locked memory.
  sim::StretchPixels(locked, locked.Bounds(), after.View(), locked.Bounds());
  // Unlock takes the same info that the lock filled in. The pixels are read back only after it,
  // when the writes must have reached the surface.
  ASSERT_EQ(ddi9().Call(&Umd::unlockSurface, pSurface->State().pSurface, &info), HResult::Ok);
  EXPECT_THAT(pSurface->ReadBack(), SamePixels(after));

  // The surface is unlocked again at this point, so the busy answer can come only from its being
  // on display.
  pSurface->State().displayed = true;
  EXPECT_EQ(ddi9().Call(&Umd::lockSurface, pSurface->State().pSurface, &info), d3d9::kSurfaceBusy);
}

// A shared surface is on display only when the kernel driver says so: the host's own answer does not count for it.
TEST_F(D3d9SurfaceTest, TheKernelDriverSaysWhetherASharedSurfaceIsOnDisplay) {
  using Description = d3d9::ResourceDescription;
  for (const bool shared : {false, true}) {
    sim::D3d9Resource resource(ddi9(), {.format = d3d9::Format::Yuy2, .flags = shared ? Description::kShared : 0u}, 32,
                               8);
    // The host's flag is set in both rounds. Unshared, it alone makes the lock fail as busy and
    // the kernel driver is not asked; shared, it is ignored, and the one question to the kernel
    // driver decides.
    resource[0].displayed = true;
    // The log starts after the resource is made, so that it holds only what the lock asks.
    kernel().GetEscapes().StartLog();
    d3d9::LockInfo info;
    const HResult locked = ddi9().Call(&Umd::lockSurface, resource[0].pSurface, &info);
    const auto asked = kernel().GetEscapes().TakeLog(EscapeCode::SurfaceOnDisplay);
    EXPECT_EQ(locked, shared ? HResult::Ok : d3d9::kSurfaceBusy) << "shared " << shared;
    ASSERT_EQ(asked.size(), shared ? 1u : 0u);
    if (shared) {
      // The first word of the record states its size, which must agree with the 64 bytes actually
      // sent.
      EXPECT_EQ(sim::LoadRecord<uint32_t>(asked[0].input), 64u);
      EXPECT_EQ(asked[0].input.size(), 64u);
      // Only the shared round obtained a lock, so only that round has one to give back.
      ASSERT_EQ(ddi9().Call(&Umd::unlockSurface, resource[0].pSurface, &info), HResult::Ok);
    }
  }
}

TEST_F(D3d9SurfaceTest, TheDriverConvertsRgbToNv12InTheColorSpaceOfTheSizeOrOfTheCall) {
  const auto pRed = Upload(Picture::Solid(Format::Xrgb, 16, 16, {255, 0, 0, 255}));
  const auto pTarget = Upload(Picture(Format::Nv12, 16, 16));
  ASSERT_EQ(OfferBlit(*pTarget, *pRed), Handled::Yes);
  // At this small size the default is full-range BT.601. Red gives Y = 0.299 x 255 = 76, U = 128 -
  // 0.169 x 255 = 85, and V reaches the top at 255.
  EXPECT_THAT(pTarget->ReadBack().Get(8, 8), ColorNear({76, 85, 255}, 2));
  // A color space named in the call wins over the size. With BT.709 the same red gives Y = 0.2126
  // x 255 = 54 and U = 128 - 0.1146 x 255 = 99.
  ASSERT_EQ(OfferBlit(*pTarget, *pRed, d3d9::BlitInfo::ColorSpace::Bt709), Handled::Yes);
  EXPECT_THAT(pTarget->ReadBack().Get(8, 8), ColorNear({54, 99, 255}, 2));

  // Standard definition reaches to 768 x 576 pixels of the source; beyond them the high-definition matrix is chosen.
  for (const auto& [height, red] : {std::pair{576u, Pixel{76, 85, 255}}, {578u, Pixel{54, 99, 255}}}) {
    // The height of 578 is the next even one after 576; NV12 keeps one chroma row for two rows of
    // luma, so an odd height would not divide evenly.
    const auto pLarge = Upload(Picture::Solid(Format::Xrgb, 768, height, {255, 0, 0, 255}));
    const auto pLargeTarget = Upload(Picture(Format::Nv12, 768, height));
    ASSERT_EQ(OfferBlit(*pLargeTarget, *pLarge), Handled::Yes);
    EXPECT_THAT(pLargeTarget->ReadBack().Get(8, 8), ColorNear(red, 2)) << height;
  }
}

// The host judges such rectangles by its own rules; the conversion kernels would be launched over negative sizes.
TEST_F(D3d9SurfaceTest, ABlitOfARectangleTurnedInsideOutIsLeftToTheHost) {
  options.chip = {143, 40};
  const auto pRed = Upload(Picture::Solid(Format::Xrgb, 16, 16, {255, 0, 0, 255}));
  const Picture blank(Format::Nv12, 16, 16);
  const auto pTarget = Upload(blank);
  // The first pair has a source whose bottom, 0, lies above its top, 16, for a height of -16. The
  // second has a destination whose right edge lies left of its left edge, for a width of -16.
  for (const auto& [source, destination] :
       {std::pair{d3d9::Rect{0, 16, 16, 0}, d3d9::Rect{0, 0, 4, 4}}, {d3d9::Rect{0, 0, 16, 16}, {16, 0, 0, 16}}}) {
    const d3d9::BlitInfo info{.sourceRect = source,
                              .pSource = pRed->State().pSurface,
                              .destinationRect = destination,
                              .pDestination = pTarget->State().pSurface};
    d3d9::BlitResult result;
    EXPECT_EQ(ddi9().Call(&Umd::blit, &info, &result), Handled::No);
  }
  EXPECT_THAT(pTarget->ReadBack(), SamePixels(blank));
  // The same two surfaces are accepted with upright rectangles, which shows that the refusals
  // above were due to the rectangles and not to the formats or the chip.
  ASSERT_EQ(OfferBlit(*pTarget, *pRed), Handled::Yes);
  EXPECT_THAT(pTarget->ReadBack().Get(8, 8), ColorNear({76, 85, 255}, 2));
}

// A copy of what is on display is marked as shown too and starts out black, before the blit goes on.
TEST_F(D3d9SurfaceTest, ACopyOfTheDisplayIsMarkedAndBlackened) {
  const auto pShown = Upload(Picture::Solid(Format::Xrgb, 32, 16, {255, 0, 0, 255}));
  pShown->State().displayed = true;
  // The copy starts out green and the source is red, so black in the result can come from neither
  // picture.
  const auto pCopy = Upload(Picture::Solid(Format::Xrgb, 32, 16, {0, 255, 0, 255}));
  // Whether the driver takes the blit is not what is tested here; only the mark and the pixels of
  // the copy count.
  static_cast<void>(OfferBlit(*pCopy, *pShown));
  EXPECT_TRUE(pCopy->State().displayed);
  EXPECT_THAT(pCopy->ReadBack().Get(8, 8), ColorNear({0, 0, 0}, 0));
}

TEST_F(D3d9SurfaceTest, OtherBlitsAndFillsAreLeftToTheHost) {
  const auto pVideo = Upload(ColorBars(Format::Nv12, 32, 16)), pRgb = Upload(Picture(Format::Xrgb, 32, 16));
  EXPECT_EQ(OfferBlit(*pRgb, *pVideo), Handled::No);
  EXPECT_EQ(OfferBlit(*pRgb, *Upload(Picture(Format::Xrgb, 32, 16))), Handled::No) << "only NV12 is made from RGB";
  // Though the blit from NV12 is left to the host, the offer leaves conversion coefficients on the
  // source surface. The assertion stops the test before an empty value would be dereferenced.
  ASSERT_TRUE(pVideo->State().conversion);
  EXPECT_NEAR(pVideo->State().conversion->coefficients[2], 1.402, 0.01);  // full-range BT.601's weight of V in R

  const d3d9::Rect rect{0, 0, 8, 8};
  const d3d9::BlitInfo withoutSource{.pDestination = pRgb->State().pSurface};
  d3d9::BlitResult result;
  EXPECT_EQ(ddi9().Call(&Umd::blit, &withoutSource, &result), Handled::No);
  // A handle that belongs to no resource is treated like a real one: the fill is passed on to the
  // host, not failed.
  for (d3d9::ResourceHandle resource : {pRgb->Resource(), d3d9::ResourceHandle{0xBAD}}) {
    const d3d9::FillInfo fill{.pRect = &rect, .resource = resource};
    EXPECT_EQ(ddi9().Call(&Umd::fill, &fill, &result), Handled::No);
  }
}

// The host gets the caller's two values and word, and three parts of its parameter block, and its answer is the result.
// The simulated host converts nothing.
TEST_F(D3d9SurfaceTest, AColourConversionOnTheHostCarriesTheCallersValues) {
  // The cast is unchecked and relies on this device having a BltSrvVista as its blit service.
  auto& blitter = static_cast<BltSrvVista&>(device().GetBltSrv());
  const HostConversionRequest request{.first = 0x1122334455667788, .second = 0xA0B0C0D0E0F00010, .word = 0x77};
  HostConversionParams params;
  // Each byte gets a pattern first, so that a word that was not copied, or was cleared on the way,
  // shows up in the comparison.
  std::ranges::fill(std::as_writable_bytes(std::span(&params, 1)), std::byte{0xEE});
  // One word is changed in each part, at a different position and with a different value, so
  // swapped or shifted parts would be noticed.
  params.first[0] = 1, params.second[1] = 2, params.third[3] = 3;
  // If either pointer is missing the call fails before it reaches the host, as the empty list of
  // conversions shows.
  EXPECT_EQ(blitter.ConvertColorsOnHost(device(), nullptr, &params), Status::Fail);
  EXPECT_EQ(blitter.ConvertColorsOnHost(device(), &request, nullptr), Status::Fail);
  EXPECT_THAT(ddi9().TakeColorConversions(), IsEmpty());

  // This call fails as well, but for another reason: it does reach the host, whose refusal is
  // handed back. The recorded conversion tells the two kinds of failure apart.
  EXPECT_EQ(blitter.ConvertColorsOnHost(device(), &request, &params), Status::Fail);
  const auto conversions = ddi9().TakeColorConversions();
  ASSERT_THAT(conversions, SizeIs(1));
  const d3d9::HostColorConversion& told = conversions[0];
  EXPECT_EQ(told.size, 88u);
  EXPECT_EQ(told.first, request.first);
  EXPECT_EQ(told.second, request.second);
  EXPECT_EQ(told.word, 0x77u);
  EXPECT_THAT(told.reserved1, Each(0u));
  // Joining the two words with OR checks both at once, since the result is zero only if each of
  // them is.
  EXPECT_EQ(told.reserved0 | told.reserved2, 0u);
  EXPECT_THAT(told.blocks[0], ElementsAre(1, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE));
  EXPECT_THAT(told.blocks[1], ElementsAre(0xEEEEEEEE, 2, 0xEEEEEEEE, 0xEEEEEEEE));
  EXPECT_THAT(told.blocks[2], ElementsAre(0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 3));
}

// A stretch of the video processor's XRGB output into XRGB goes to the scaling filter. Any other stretch, XRGB on one
// side only or a picture that was not processed, is not the filter's: the driver leaves the surfaces alone.
TEST_F(D3d9SurfaceTest, OnlyProcessedXrgbStretchedIntoXrgbGoesToTheScalingFilter) {
  struct Row {
    Format from, to;
    bool processed;
    Handled handled;
  };
  // Only the first row meets all the conditions. The second lacks the processed mark, the third
  // has another target format, and the last two have another source format.
  for (const Row& row :
       {Row{Format::Xrgb, Format::Xrgb, true, Handled::Yes}, Row{Format::Xrgb, Format::Xrgb, false, Handled::No},
        Row{Format::Xrgb, Format::Argb, true, Handled::No}, Row{Format::Argb, Format::Xrgb, true, Handled::No},
        Row{Format::Nv12, Format::Xrgb, true, Handled::No}}) {
    const auto pSmall = Upload(Picture::Solid(row.from, 32, 16, {255, 0, 0, 255}));
    // The mark is a record attached to the source surface, so it has to be in place before the
    // blit is offered.
    if (row.processed)
      ASSERT_EQ(pSmall->State().pSurface->Records().SetRecord(VpOutputRecord{.processed = true}), Status::Ok);
    const auto pLarge = Upload(Picture(row.to, 64, 32));
    // Recording starts after both uploads, so that only the calls made by the blit are counted.
    ddi9().Calls().Start();
    EXPECT_EQ(OfferBlit(*pLarge, *pSmall), row.handled) << NameOf(row.from) << " into " << NameOf(row.to);
    const auto calls = ddi9().Calls().Take();
    // A stretch that goes to the filter acquires surfaces twice. A refused one must acquire none,
    // which is how the test sees that the surfaces were left alone.
    EXPECT_EQ(std::ranges::count(calls, "AcquireSurface"), row.handled == Handled::Yes ? 2 : 0)
        << NameOf(row.from) << " into " << NameOf(row.to);
    // The point (40, 20) lies outside the 32 x 16 source, so red there shows that the picture was
    // really stretched to 64 x 32 and not just copied into a corner.
    if (row.handled == Handled::Yes) EXPECT_THAT(pLarge->ReadBack().Get(40, 20), ColorNear({255, 0, 0}, 2));
  }
}

TEST_F(D3d9SurfaceTest, ADecodedPictureIsBlittedByTheHostBetweenTheSemaphores) {
  const Picture bars = ColorBars(Format::Nv12, 32, 16);
  const auto pVideo = Upload(bars), pCopy = Upload(Picture(Format::Nv12, 32, 16));
  // The synchronization objects must be created before GetSync() is dereferenced on the next line.
  ASSERT_EQ(pVideo->State().pSurface->CreateSync(device()), Status::Ok);
  pVideo->State().pSurface->GetSync()->first->Signal(0);

  ddi9().Calls().Start();
  ASSERT_EQ(OfferBlit(*pCopy, *pVideo), Handled::Yes);
  auto calls = ddi9().Calls().Take();
  // Surface queries may come in any number and at any place, so they are removed before the order
  // of the other calls is compared.
  std::erase(calls, "QuerySurface");
  // The order matters: the blit must not start before the wait, and the signal must follow the
  // flush, or a waiter could be released before the blit was submitted.
  EXPECT_THAT(calls, ElementsAre("WaitForSemaphores", "Blit", "Flush", "SignalSemaphores"));
  EXPECT_THAT(pCopy->ReadBack(), SamePixels(bars));
}

// Each host format number and code against the table of the ids that it stands for, and back; and the format that a
// surface of each id is created in.
TEST(D3d9HostFormats, EachCodeMapsToItsIdAndEachIdBack) {
  using d3d9::FourCc;
  // Several host codes may share one id, as 20 and 22 both give 1, and 24 and 25 both give 4. The
  // way back therefore cannot be found by inverting this table and has one of its own.
  const std::map<uint32_t, uint32_t> kToId = {
      {20, 1},
      {22, 1},
      {21, 2},
      {23, 3},
      {24, 4},
      {25, 4},
      {31, 5},
      {35, 5},
      {32, 31},
      {113, 37},
      {115, 39},
      {116, 8},
      {150, 12},
      {151, 9},
      {152, 10},
      {153, 11},
      {154, 13},
      {155, 14},
      {156, 15},
      {157, 16},
      {158, 17},
      {FourCc("NV12"), 20},
      {FourCc("YV12"), 21},
      {FourCc("YUY2"), 22},
      {FourCc("UYVY"), 23},
      {FourCc("AYUV"), 24},
      {FourCc("P010"), 28},
  };
  std::vector<uint32_t> codes;
  // The whole range is walked, not just the listed codes, so that each number without a row is
  // checked to give 0. The four-character codes lie far above 200 and are added by hand; NV11,
  // RGBG and P016 have no row and must give 0 too.
  for (uint32_t code = 0; code <= 200; ++code) codes.push_back(code);
  for (const uint32_t code : {FourCc("NV12"), FourCc("YV12"), FourCc("YUY2"), FourCc("UYVY"), FourCc("AYUV"),
                              FourCc("P010"), FourCc("NV11"), FourCc("RGBG"), FourCc("P016")})
    codes.push_back(code);
  for (const uint32_t code : codes) {
    const auto row = kToId.find(code);
    EXPECT_EQ(ToUnderlying(D3dFormatToFormatId(d3d9::Format{code})), row == kToId.end() ? 0u : row->second)
        << "host code " << code;
  }

  // Where several codes lead to an id, one is picked for the way back: 22 for id 1, 25 for id 4
  // and 35 for id 5. Id 8 is reached from code 116 but has no way back, so 0 is expected for it.
  const std::map<uint32_t, uint32_t> kToHost = {
      {1, 22},
      {2, 21},
      {3, 23},
      {4, 25},
      {5, 35},
      {9, 151},
      {10, 152},
      {11, 153},
      {12, 150},
      {13, 154},
      {14, 155},
      {15, 156},
      {16, 157},
      {17, 158},
      {20, FourCc("NV12")},
      {21, FourCc("YV12")},
      {22, FourCc("YUY2")},
      {23, FourCc("UYVY")},
      {24, FourCc("AYUV")},
      {28, FourCc("P010")},
      {31, 32},
      {37, 113},
      {39, 115},
  };
  // What a surface is created in: the reverse map, but the padded ids, the two-plane layouts and the wide float
  // format have a host format of their own, and no decoder buffer is made this way.
  std::map<uint32_t, uint32_t> kCreatedAs = kToHost;
  // With these rows erased, ids 9 to 17 are expected to give 0 as a creation format, although the
  // reverse map still knows them.
  for (uint32_t id = 9; id <= 17; ++id) kCreatedAs.erase(id);
  // Insert leaves a key that already exists untouched. It works here because none of these five
  // ids is in the reverse map.
  kCreatedAs.insert({{6, 22}, {7, 22}, {8, 116}, {18, FourCc("NV12")}, {19, FourCc("NV12")}});
  kCreatedAs[1] = 22;
  // Id 4 already has a row, so it is assigned and not inserted: its expected format changes from
  // 25 to 24.
  kCreatedAs[4] = 24;
  // The loop runs past 39, the highest id in the tables, so that unknown ids above it are checked
  // to give 0 in both directions.
  for (uint32_t id = 0; id <= 45; ++id) {
    const auto back = kToHost.find(id);
    EXPECT_EQ(ToUnderlying(FormatIdToD3dFormat(SurfaceFormatId{id})), back == kToHost.end() ? 0u : back->second)
        << "id " << id;
    const auto created = kCreatedAs.find(id);
    EXPECT_EQ(ToUnderlying(CreationFormatOf(SurfaceFormatId{id})), created == kCreatedAs.end() ? 0u : created->second)
        << "created id " << id;
  }
}

}  // namespace
}  // namespace zyl::test
