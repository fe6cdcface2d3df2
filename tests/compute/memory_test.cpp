// Buffers and images against plain arrays of bytes.

#include <algorithm>
#include <random>

#include "sim/host/d3d11/d3d11_device.h"
#include "support/compute_client.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using cl::Error;
using cl::Function;
using cl::Size3;
using Bytes = std::vector<uint8_t>;
using Order = cl::ChannelOrder;
using Type = cl::ChannelType;

// Runs each test once per queue kind, which is the parameter. The random tests apply every command
// twice, to the object through the client and to a plain byte array by hand, and compare the two
// from time to time.
class Memory : public DeviceTest, public testing::WithParamInterface<uint64_t> {
 protected:
  Memory() { AllowAssertions("Multiple KOLM contexts"); }

  // Both ends are included, so Pick(0, 1) chooses between two objects and Pick(0, 5) among six
  // cases.
  size_t Pick(size_t first, size_t last) { return std::uniform_int_distribution(first, last)(m_random); }
  Bytes Noise(size_t size) {
    Bytes bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(m_random());
    return bytes;
  }

  // The record is taken by value because the queue is filled in here; callers leave pQueue out.
  // Tests that expect an error use client.Call instead, since the result here goes straight to
  // Must.
  template <class Record>
  void Enqueue(Function function, Record record) {
    record.pQueue = client.queue;
    client.Must(client.Call(function, record));
  }

  // Blocking, so the pointer can be used as soon as the call returns. The result is the pointer
  // itself and isn't passed to Must; a caller that cares about failure has to look at it.
  template <class Record>
  uint8_t* Map(Function function, Record record) {
    record.pQueue = client.queue;
    record.blocking = 1;
    return static_cast<uint8_t*>(client.Call(function, record));
  }
  void Unmap(KolmImage* pObject) { Enqueue(Function::EnqueueUnmapMemObject, cl::UnmapCall{.pObject = pObject}); }

  // Serves reads and writes alike, which is why bytes isn't const. The record points at this
  // method's own parameters and at the caller's bytes, so the call has to be blocking. No pitch is
  // given: rows are packed, and bytes must hold the whole region.
  void Transfer(Function function, KolmImage* pImage, Size3 origin, Size3 region, Bytes& bytes) {
    Enqueue(function,
            cl::ImageTransferCall{
                .pImage = pImage, .blocking = 1, .pOrigin = &origin, .pRegion = &region, .pHost = bytes.data()});
  }
  // Reads from the image's origin. The size is the caller's to work out, as the packed bytes of
  // the region over all planes: 192 for 16 by 8 in NV12.
  Bytes ReadImage(KolmImage* pImage, Size3 region, size_t size) {
    Bytes bytes(size);
    Transfer(Function::EnqueueReadImage, pImage, {}, region, bytes);
    return bytes;
  }

  ComputeClient client{host(), GetParam()};

 private:
  // The seed is fixed and each test gets a fresh fixture, so a failing step number comes back on
  // the next run. Adding or reordering draws changes every step after it.
  std::mt19937 m_random{8};
};
INSTANTIATE_TEST_SUITE_P(On, Memory, testing::Values(0, cl::kQueueImmediate),
                         [](const auto& info) { return info.param ? "ImmediateQueue" : "DeferredQueue"; });

// The pitches are independent of rowBytes. A source pitch of 0 repeats one row for every
// destination row, which the image fill below relies on.
void CopyRows(uint8_t* pTo, size_t toPitch, const uint8_t* pFrom, size_t fromPitch, size_t rowBytes, size_t rows) {
  for (size_t y = 0; y < rows; ++y) std::copy_n(pFrom + y * fromPitch, rowBytes, pTo + y * toPitch);
}

TEST_P(Memory, RandomBufferCommandsMatchAByteArray) {
  constexpr size_t kSize = 3001;  // three rows of its surface, and no whole number of words
  Bytes models[] = {Noise(kSize), Noise(kSize)};
  // The two buffers differ in their flags, so copies run between a plain one and a persistent one,
  // in both directions.
  KolmImage* buffers[] = {client.CreateBuffer(kSize, models[0].data()),
                          client.CreateBuffer(kSize, models[1].data(), cl::mem_flag::kPersistent)};

  for (int step = 0; step < 300; ++step) {
    // The source is the object that isn't written, so no random copy has its source and
    // destination in the same one.
    const size_t to = Pick(0, 1), from = 1 - to;
    uint8_t* pModel = models[to].data();
    // The offset leaves at least 200 bytes, so the range for size is never empty. The minimum of
    // 128 is also the longest fill pattern, which guarantees room for one whole pattern.
    const size_t offset = Pick(0, kSize - 200), size = Pick(128, kSize - offset);
    // Buffer copies work in whole words, so the range is rounded down: offset 1001 and size 130
    // become 1000 and 128. The source offset then goes up to (3001 - 128) / 4 * 4 = 2872, and the
    // copy ends at 3000, still inside.
    const size_t wordOffset = offset / 4 * 4, wordSize = size / 4 * 4,
                 sourceOffset = Pick(0, (kSize - wordSize) / 4) * 4;
    Bytes data = Noise(size);
    switch (Pick(0, 5)) {
      case 0:
        Enqueue(Function::EnqueueWriteBuffer,
                cl::BufferTransferCall{
                    .pBuffer = buffers[to], .blocking = 1, .offset = offset, .size = size, .pHost = data.data()});
        std::ranges::copy(data, pModel + offset);
        break;
      case 1: {
        // Patterns are powers of two from 1 to 128 bytes, and start and length are multiples of
        // the pattern. With offset 1001, size 130 and pattern 32, the fill covers 992 to 1120.
        // Rounding down can't push the end beyond offset + size.
        const size_t pattern = size_t{1} << Pick(0, 7), start = offset / pattern * pattern,
                     length = size / pattern * pattern;
        Enqueue(Function::EnqueueFillBuffer, cl::FillBufferCall{.pBuffer = buffers[to],
                                                                .pPattern = data.data(),
                                                                .patternSize = pattern,
                                                                .offset = start,
                                                                .size = length});
        // The pattern's first byte lands on start, so the index counts from there and not from the
        // offset that was drawn.
        for (size_t i = 0; i < length; ++i) pModel[start + i] = data[i % pattern];
        break;
      }
      case 2:
        Enqueue(Function::EnqueueCopyBuffer, cl::CopyBufferCall{.pSource = buffers[from],
                                                                .pDest = buffers[to],
                                                                .sourceOffset = sourceOffset,
                                                                .destOffset = wordOffset,
                                                                .size = wordSize});
        std::copy_n(&models[from][sourceOffset], wordSize, pModel + wordOffset);
        break;
      case 3: {
        // The limits keep both rectangles inside rows and buffer: x reaches at most 36 + 44 = 80,
        // below the smaller pitch of 84, and the last row is 9 + 14 = 23, which at pitch 100 ends
        // at byte 2380. The x values and widths are whole words; the rows are free.
        const Size3 a{4 * Pick(0, 9), Pick(0, 9)}, b{4 * Pick(0, 9), Pick(0, 9)},
            region{4 * Pick(1, 11), Pick(1, 15), 1};
        Enqueue(Function::EnqueueCopyBufferRect, cl::CopyBufferRectCall{.pSource = buffers[from],
                                                                        .pDest = buffers[to],
                                                                        .pSourceOrigin = &a,
                                                                        .pDestOrigin = &b,
                                                                        .pRegion = &region,
                                                                        .sourceRowPitch = 100,
                                                                        .destRowPitch = 84});
        CopyRows(pModel + b.y * 84 + b.x, 84, &models[from][a.y * 100 + a.x], 100, region.x, region.y);
        break;
      }
      case 4: {
        uint8_t* pMapped =
            Map(Function::EnqueueMapBuffer,
                cl::MapBufferCall{.pBuffer = buffers[to], .mode = cl::MapMode::Write, .offset = offset, .size = size});
        // A map for writing still has to show the current bytes, because only the invalidating
        // mode gives them up. This also checks the commands queued before the map.
        ASSERT_TRUE(std::equal(pMapped, pMapped + size, pModel + offset)) << step;
        std::ranges::copy(data, pMapped);
        std::ranges::copy(data, pModel + offset);
        Unmap(buffers[to]);
        break;
      }
      // Compares the whole buffer, so bytes written outside a command's range are found too. The
      // step printed is that of the comparison; the command at fault may be an earlier one.
      default: ASSERT_EQ(client.Read(buffers[to], kSize), models[to]) << step;
    }
  }
}

// The second image is tiled, so the CPU reaches it through a staging copy.
TEST_P(Memory, RandomImageCommandsMatchAByteArray) {
  // Both sides are odd, 21 by 13 texels, so that regions end off any even boundary. A packed row
  // is 84 bytes and the image 1092.
  constexpr size_t kWidth = 21, kHeight = 13, kPitch = 4 * kWidth, kSize = kPitch * kHeight;
  constexpr Size3 kAll{kWidth, kHeight, 1};
  constexpr cl::ImageFormat kFormat{Order::Rgba, Type::UnsignedInt8};
  Bytes models[] = {Noise(kSize), Noise(kSize)};
  KolmImage* images[] = {client.CreateImage(kFormat, kWidth, kHeight),
                         client.CreateImage(kFormat, kWidth, kHeight, cl::kImageTiled)};
  // The images are created without data, so both have to be written before the first comparison or
  // copy can mean anything.
  for (const size_t i : {0, 1}) Transfer(Function::EnqueueWriteImage, images[i], {}, kAll, models[i]);
  // The extra 8 bytes are the offset at which case 3 places its texels; the largest region is the
  // whole image.
  KolmImage* pFlat = client.CreateBuffer(kSize + 8);

  for (int step = 0; step < 200; ++step) {
    const size_t to = Pick(0, 1), from = 1 - to;
    const Size3 region{Pick(1, kWidth), Pick(1, kHeight), 1};
    // Draws an origin at which the region still fits: a region 21 wide can only start at x = 0. It
    // reads region, so the size has to be drawn first. Source and destination get separate draws.
    const auto place = [&] { return Size3{Pick(0, kWidth - region.x), Pick(0, kHeight - region.y)}; };
    const Size3 source = place(), dest = place();
    const size_t rowBytes = 4 * region.x;
    // Address of the rectangle's first texel in the packed model: (2, 3) is at 3 * 84 + 4 * 2 =
    // 260.
    uint8_t* pModel = &models[to][dest.y * kPitch + 4 * dest.x];
    const uint8_t* pSourceModel = &models[from][source.y * kPitch + 4 * source.x];
    Bytes data = Noise(rowBytes * region.y);
    switch (Pick(0, 5)) {
      case 0:
        Transfer(Function::EnqueueWriteImage, images[to], dest, region, data);
        CopyRows(pModel, kPitch, data.data(), rowBytes, rowBytes, region.y);
        break;
      case 1: {
        // A fill color has one 32-bit value per channel, whatever the channel's size, so the four
        // bytes are widened. The smallest region is one texel, so data has at least these four.
        const uint32_t color[] = {data[0], data[1], data[2], data[3]};
        Enqueue(Function::EnqueueFillImage,
                cl::FillImageCall{.pImage = images[to], .pColor = color, .pOrigin = &dest, .pRegion = &region});
        // Fills one column of texels per pass: the source pitch of 0 gives every row the same four
        // bytes.
        for (size_t x = 0; x < region.x; ++x) CopyRows(pModel + 4 * x, kPitch, data.data(), 0, 4, region.y);
        break;
      }
      case 2:
        Enqueue(Function::EnqueueCopyImage, cl::CopyImageCall{.pSource = images[from],
                                                              .pDest = images[to],
                                                              .pSourceOrigin = &source,
                                                              .pDestOrigin = &dest,
                                                              .pRegion = &region});
        CopyRows(pModel, kPitch, pSourceModel, kPitch, rowBytes, region.y);
        break;
      case 3:
        // Goes through the flat buffer and must end up like a direct copy. The second command
        // reads what the first wrote and neither is waited for, so this depends on the queue
        // keeping their order.
        Enqueue(Function::EnqueueCopyImageToBuffer,
                cl::CopyImageToBufferCall{
                    .pImage = images[from], .pBuffer = pFlat, .pOrigin = &source, .pRegion = &region, .offset = 8});
        Enqueue(Function::EnqueueCopyBufferToImage,
                cl::CopyBufferToImageCall{
                    .pBuffer = pFlat, .pImage = images[to], .offset = 8, .pOrigin = &dest, .pRegion = &region});
        CopyRows(pModel, kPitch, pSourceModel, kPitch, rowBytes, region.y);
        break;
      case 4: {
        uint64_t pitch = 0;
        uint8_t* pMapped = Map(Function::EnqueueMapImage, cl::MapImageCall{.pImage = images[to],
                                                                           .mode = cl::MapMode::WriteInvalidateRegion,
                                                                           .pOrigin = &dest,
                                                                           .pRegion = &region,
                                                                           .pRowPitch = &pitch});
        // The pointer is to the region's first texel, not the image's, and its rows lie pitch
        // bytes apart, as the map reported. The mode gives up the old content, so every texel of
        // the region is written.
        CopyRows(pMapped, pitch, data.data(), rowBytes, rowBytes, region.y);
        CopyRows(pModel, kPitch, data.data(), rowBytes, rowBytes, region.y);
        // The staging copy's bytes have to reach the tiled image by way of the unmap; later
        // commands in the loop count on them.
        Unmap(images[to]);
        break;
      }
      default: ASSERT_EQ(ReadImage(images[to], kAll, kSize), models[to]) << step;
    }
  }
}

TEST_P(Memory, VideoFormatsTravelPlaneAfterPlane) {
  constexpr Size3 kAll{16, 8, 1};
  // The sizes are for 16 by 8 pixels: NV12 has 128 bytes of luma and half as many of chroma, P010
  // the same with two bytes per sample, and YUY2 two bytes per pixel.
  const std::pair<cl::ImageFormat, size_t> cases[] = {{{Order::Nv12, Type::UnormInt8}, 192},
                                                      {{Order::P010, Type::UnormInt16}, 384},
                                                      {{Order::Yuy2, Type::UnormInt8}, 256}};
  for (const auto& [format, size] : cases) {
    KolmImage* pImage = client.CreateImage(format, kAll.x, kAll.y);
    Bytes data = Noise(size);
    Transfer(Function::EnqueueWriteImage, pImage, {}, kAll, data);
    EXPECT_EQ(ReadImage(pImage, kAll, size), data);
    if (format.order == Order::P010) continue;  // no kernel can be shown its planes

    constexpr Size3 kOrigin;
    KolmImage* pCopy = client.CreateImage(format, kAll.x, kAll.y);
    // The copy isn't blocking; the blocking read after it has to see its result, in all planes.
    Enqueue(
        Function::EnqueueCopyImage,
        cl::CopyImageCall{
            .pSource = pImage, .pDest = pCopy, .pSourceOrigin = &kOrigin, .pDestOrigin = &kOrigin, .pRegion = &kAll});
    EXPECT_EQ(ReadImage(pCopy, kAll, size), data);
  }
}

// The chroma plane's rectangle rounds both of its edges to the nearest: (10, 10, 100, 51) is (5, 5, 50, 26) there.
TEST_P(Memory, ARectangleOfATwoPlaneImageIsRoundedIntoItsChromaPlane) {
  constexpr size_t kWidth = 128, kHeight = 64, kLumaBytes = kWidth * kHeight;
  KolmImage* pImage = client.CreateImage({Order::Nv12, Type::UnormInt8}, kWidth, kHeight);
  Bytes whole = Noise(kLumaBytes * 3 / 2);
  Transfer(Function::EnqueueWriteImage, pImage, {}, {kWidth, kHeight, 1}, whole);

  // Luma takes 100 * 51 bytes. Chroma has 50 pairs of two bytes in 26 rows: the lower edge at 61
  // halves to 30.5 and rounds to 31, and 31 - 5 = 26.
  Bytes expected(100 * 51 + 50 * 2 * 26);
  CopyRows(expected.data(), 100, whole.data() + 10 * kWidth + 10, kWidth, 100, 51);
  // Chroma follows the luma at once and has the same row length, as 64 pairs are 128 bytes. Row 5,
  // pair 5 therefore starts 5 * 128 + 10 bytes into it.
  CopyRows(expected.data() + 100 * 51, 100, whole.data() + kLumaBytes + 5 * kWidth + 5 * 2, kWidth, 100, 26);
  Bytes part(expected.size());
  Transfer(Function::EnqueueReadImage, pImage, {10, 10, 0}, {100, 51, 1}, part);
  EXPECT_EQ(part, expected);
}

TEST_P(Memory, ViewsShowTheChromaPlaneAndOutliveTheirImage) {
  KolmImage* pImage = client.CreateImage({Order::Nv12, Type::UnormInt8}, 16, 8);
  Bytes data = Noise(192);
  Transfer(Function::EnqueueWriteImage, pImage, {}, {16, 8, 1}, data);
  // The first 16 * 8 = 128 bytes are luma; the other 64 are four rows of eight pairs.
  const Bytes chroma(data.begin() + 128, data.end());

  KolmImage* pChroma =
      client.Create(Function::CreatePlaneImage, cl::CreatePlaneImageCall{.pImage = pImage, .plane = 1});
  const cl::ImageFormat words{Order::R, Type::UnsignedInt32};
  KolmImage* pWords =
      client.Create(Function::CreateFormatView, cl::CreateFormatViewCall{.pImage = pChroma, .pFormat = &words});
  // From here on only the views are used. The second was made from the first, so the surface has
  // to stay alive through both steps.
  client.Release(pImage);
  // A chroma row of 16 bytes is eight texels in the plane's view but four in the view of 32-bit
  // words.
  EXPECT_EQ(client.Ask<uint64_t>(Function::GetImageInfo, pWords, cl::Info::ImageWidth), 4u);
  EXPECT_EQ(ReadImage(pWords, {4, 4, 1}, 64), chroma);

  const Size3 origin{3, 2}, region{1, 1, 1};
  uint64_t pitch = 0;
  // The origin counts in the plane's own texels: (3, 2) is byte 2 * 16 + 3 * 2 = 38 of the chroma.
  // The mapped pointer already stands there, so it is read without an offset.
  EXPECT_EQ(*Map(Function::EnqueueMapImage, cl::MapImageCall{.pImage = pChroma,
                                                             .mode = cl::MapMode::Read,
                                                             .pOrigin = &origin,
                                                             .pRegion = &region,
                                                             .pRowPitch = &pitch}),
            chroma[2 * 16 + 3 * 2]);
  Unmap(pChroma);
}

TEST_P(Memory, AnObjectThatIsReleasedWhileMappedLeavesNoLock) {
  KolmImage* pBuffer = client.CreateBuffer(64);
  const cl::MapBufferCall call{.pBuffer = pBuffer, .mode = cl::MapMode::Read, .size = 64};
  // Both maps stand at the same time and neither is undone, so the release below meets two open
  // maps and not just one.
  for (int maps = 0; maps < 2; ++maps) ASSERT_TRUE(Map(Function::EnqueueMapBuffer, call));
  client.Release(pBuffer);
}

TEST_P(Memory, AHostsSurfaceIsFilledThroughItsImage) {
  const auto pSurface = host().CreateSurface({sim::Format::Nv12, 16, 8});
  KolmImage* pImage =
      client.Create(Function::CreateFromD3d11Texture2d,
                    cl::CreateSharedImageCall{.pContext = client.context, .hostHandle = 77}, {pSurface.get()});
  KolmImage* pChroma =
      client.Create(Function::CreatePlaneImage, cl::CreatePlaneImageCall{.pImage = pImage, .plane = 1});
  // The plane's image was created from pImage and not from the handle, yet it has to name the same
  // host resource.
  EXPECT_EQ(client.Ask<uint64_t>(Function::GetMemObjectInfo, pChroma, cl::Info::MemD3d11Resource), 77u);

  // 0.2 * 255 is 51 and 1 becomes 255. The plane has two channels, so the last two values have no
  // place in it.
  const float color[] = {0.2f, 1, 0, 0};
  const Size3 origin, region{8, 4, 1};
  Enqueue(Function::EnqueueFillImage,
          cl::FillImageCall{.pImage = pChroma, .pColor = color, .pOrigin = &origin, .pRegion = &region});
  // The surface is looked at directly next, outside the queue, and the fill wasn't blocking;
  // without this wait it might not have been carried out.
  client.Must(client.Finish());
  // Row 3, byte 14 is the last of the 8 by 4 pairs, and the read below takes the first, so two
  // opposite corners of the plane are checked.
  EXPECT_THAT(std::span(pSurface->Map().planes[1].Row(3) + 14, 2), testing::ElementsAre(51, 255));
  EXPECT_THAT(ReadImage(pChroma, {1, 1, 1}, 2), testing::ElementsAre(51, 255));
  client.Release(pChroma);
  client.Release(pImage);
}

// When the host's surface can't be locked, the CPU reads a copy, and the host's access is opened for each plane.
TEST_P(Memory, AHostsSurfaceIsCopiedForTheCpuPlaneAfterPlane) {
  const auto pSurface = host().CreateSurface({sim::Format::Nv12, 16, 8});
  KolmImage* pImage =
      client.Create(Function::CreateFromD3d11Texture2d,
                    cl::CreateSharedImageCall{.pContext = client.context, .hostHandle = 77}, {pSurface.get()});
  // Started after the image is created, so that only the calls made by the read are in the log.
  ddi().StartCallLog();
  kernel().Failures().FailCallback(0, "Lock");
  // The bytes don't matter here, only which calls the read makes on its way.
  static_cast<void>(ReadImage(pImage, {16, 8, 1}, 16 * 8 * 3 / 2));
  std::vector<std::string_view> accesses;
  std::ranges::copy_if(ddi().TakeCallLog(), std::back_inserter(accesses),
                       [](std::string_view name) { return name.ends_with("Access"); });
  // One pair for luma and one for chroma: the first access has to be closed before the second is
  // opened.
  EXPECT_THAT(accesses, testing::ElementsAre("BeginAccess", "EndAccess", "BeginAccess", "EndAccess"));
  client.Release(pImage);
}

// A rectangle may reach far beyond its image; only the image's part is launched and written.
TEST_P(Memory, AFillOrCopyFarBeyondTheImageWritesTheImagePart) {
  constexpr size_t kWidth = 12, kHeight = 6;
  // The width fits and only the height is vast, at 2^30 rows over an image of 6.
  constexpr Size3 kAll{kWidth, kHeight, 1}, kOrigin{}, kVast{kWidth, size_t{1} << 30, 1};
  KolmImage* pSource = client.CreateImage({Order::R, Type::UnsignedInt8}, kWidth, kHeight);
  KolmImage* pDest = client.CreateImage({Order::R, Type::UnsignedInt8}, kWidth, kHeight);
  const uint32_t color[] = {7, 0, 0, 0};
  Enqueue(Function::EnqueueFillImage,
          cl::FillImageCall{.pImage = pSource, .pColor = color, .pOrigin = &kOrigin, .pRegion = &kVast});
  Enqueue(
      Function::EnqueueCopyImage,
      cl::CopyImageCall{
          .pSource = pSource, .pDest = pDest, .pSourceOrigin = &kOrigin, .pDestOrigin = &kOrigin, .pRegion = &kVast});
  // All 72 bytes must be 7, which shows that clipping the rectangle loses none of the image's own
  // part, in the fill or in the copy.
  EXPECT_EQ(ReadImage(pDest, kAll, kWidth * kHeight), Bytes(kWidth * kHeight, 7));
  client.Release(pSource);
  client.Release(pDest);
}

TEST_P(Memory, BadCommandsChangeNothing) {
  // This is 2^64 - 4, a multiple of four, so it gets past a check for whole words. Adding 8 wraps
  // it round to 4, which would look like a valid end if the sum weren't checked for overflow.
  constexpr uint64_t kHuge = ~uint64_t{3};
  Bytes data = Noise(64);
  KolmImage* pBuffer = client.CreateBuffer(64, data.data());
  // The host may not read this one, but a copy on the device may still name it as its source, as
  // some cases below do.
  KolmImage* pSealed = client.CreateBuffer(64, nullptr, cl::mem_flag::kHostNoAccess);
  KolmImage* pImage = client.CreateImage({Order::R, Type::UnormInt8}, 16, 8);
  KolmImage* pOther = client.CreateImage({Order::R, Type::SnormInt8}, 16, 8);
  const Size3 zero, wrapping{kHuge, 0}, small{8, 2, 1}, all{16, 8, 1};
  uint8_t host[128] = {};
  // Returns the error instead of passing it to Must, and fills in the queue so that a missing one
  // is never the reason for a refusal.
  const auto answer = [&](Function function, auto record) {
    record.pQueue = client.queue;
    return client.Call(function, record);
  };

  using enum cl::Function;
  using enum cl::Error;
  // The commands run here, in order, while the array is built; the comparisons come later. A
  // pattern of 3 bytes is refused although 6 is a multiple of it, and a copy of 10 bytes because
  // it isn't whole words. The image of 16 by 8 needs 128 bytes and the buffer has 64. The last
  // case unmaps a buffer that was never mapped.
  const std::pair<Error, Error> cases[] = {
      {InvalidValue, answer(EnqueueWriteBuffer,
                            cl::BufferTransferCall{.pBuffer = pBuffer, .offset = kHuge, .size = 8, .pHost = host})},
      {InvalidOperation,
       answer(EnqueueReadBuffer, cl::BufferTransferCall{.pBuffer = pSealed, .size = 8, .pHost = host})},
      {InvalidEventWaitList,
       answer(EnqueueWriteBuffer, cl::BufferTransferCall{.pBuffer = pBuffer, .size = 8, .pHost = host, .events = {1}})},
      {InvalidValue, answer(EnqueueFillBuffer,
                            cl::FillBufferCall{.pBuffer = pBuffer, .pPattern = host, .patternSize = 3, .size = 6})},
      {InvalidValue,
       answer(EnqueueFillBuffer,
              cl::FillBufferCall{.pBuffer = pBuffer, .pPattern = host, .patternSize = 4, .offset = 8, .size = kHuge})},
      {InvalidValue, answer(EnqueueCopyBuffer, cl::CopyBufferCall{.pSource = pSealed, .pDest = pBuffer, .size = 10})},
      {MemCopyOverlap, answer(EnqueueCopyBuffer,
                              cl::CopyBufferCall{.pSource = pBuffer, .pDest = pBuffer, .destOffset = 12, .size = 12})},
      {InvalidValue, answer(EnqueueCopyBufferRect, cl::CopyBufferRectCall{.pSource = pSealed,
                                                                          .pDest = pBuffer,
                                                                          .pSourceOrigin = &zero,
                                                                          .pDestOrigin = &zero,
                                                                          .pRegion = &small,
                                                                          .destRowPitch = kHuge})},
      {InvalidValue,
       answer(EnqueueReadImage,
              cl::ImageTransferCall{.pImage = pImage, .pOrigin = &wrapping, .pRegion = &small, .pHost = host})},
      {InvalidValue, answer(EnqueueReadImage, cl::ImageTransferCall{.pImage = pImage,
                                                                    .pOrigin = &zero,
                                                                    .pRegion = &small,
                                                                    .rowPitch = kHuge,
                                                                    .pHost = host})},
      {ImageFormatMismatch, answer(EnqueueCopyImage, cl::CopyImageCall{.pSource = pImage, .pDest = pOther})},
      {InvalidValue,
       answer(EnqueueCopyImageToBuffer,
              cl::CopyImageToBufferCall{.pImage = pImage, .pBuffer = pBuffer, .pOrigin = &zero, .pRegion = &all})},
      {InvalidValue, answer(EnqueueUnmapMemObject, cl::UnmapCall{.pObject = pBuffer})},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].second, cases[i].first) << "case " << i;
  // The buffer was the destination of most of these writes, fills and copies, so its first content
  // proves that a refused command did no part of its work.
  EXPECT_EQ(client.Read(pBuffer, 64), data);
}

}  // namespace
}  // namespace zyl::test
