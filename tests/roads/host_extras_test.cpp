// What the hosts offer beside plain decoding and blits, through the loaded library.

#include <cstring>

#include "roads/dxva_pictures.h"
#include "sim/host/d3d11/d3d11_decoder.h"
#include "sim/host/d3d11/d3d11_processor.h"
#include "sim/host/d3d11/d3d11_surface.h"
#include "sim/host/d3d9/d3d9_decoder.h"
#include "sim/host/d3d9/d3d9_surface.h"
#include "support/compute_client.h"
#include "support/device_fixture.h"
#include "support/kernel_binaries.h"
#include "zyl/caps_override.h"
#include "zyl/decode_profiles.h"
#include "zyl/escape_adapter.h"

namespace zyl::test {
namespace {

using Funcs = ZylDxxDeviceFuncs;

class HostExtras : public DeviceTest {
 protected:
  HostExtras() { options.loadLibrary = true; }

  void Encode(int width, int height) {
    const StreamFile file("264", {.encoder = "libx264", .width = width, .height = height, .frames = 1});
    coded = DxvaPicturesOf(file).at(0);
    expected = sim::DecodeInSoftware(file.Path()).at(0);
  }

  std::unique_ptr<sim::HostSurface> CreateTarget(bool swapChain = false) {
    return host().CreateSurface({Format::Nv12, coded.decoder.width, coded.decoder.height, 1, true, swapChain});
  }

  Picture Decode() {
    const auto pTarget = CreateTarget();
    host().CreateDecoder(coded.decoder)->Decode(*pTarget, coded.Buffers());
    return pTarget->ReadBack();
  }

  template <typename Query>
  Query Ask(dxx::DecoderQuery type, Query query) {
    ddi().Call(&Funcs::queryVideoCapabilities, type, sizeof query, &query);
    return query;
  }

  sim::DxvaPicture coded;
  std::optional<Picture> expected;
};

TEST_F(HostExtras, TheHistogramHasTheLayoutThatTheQueryGivesAndCountsTheLuma) {
  constexpr uint32_t kOffset = 256;
  options.chip = {143, 40};
  Encode(48, 32);
  const auto layout = Ask(dxx::DecoderQuery::Histogram, dxx::HistogramQuery{sim::ToDxx(coded.decoder)});
  ASSERT_EQ(layout.components, 1u);
  ASSERT_EQ(layout.counterBits, 32u);
  std::vector<uint32_t> counts(layout.binCount);
  for (const uint8_t luma : std::span(expected->Bytes()).first(48 * 32)) ++counts.at(luma * layout.binCount / 256);

  const auto pTarget = CreateTarget(), pBins = host().CreateSurface({Format::R8, 1024, 1});
  const auto pDecoder = host().CreateDecoder(coded.decoder);
  sim::DriverObject<DecoderOutputView> view(ddi(), &Funcs::destroyDecoderView);
  const dxx::DecoderViewDescription description{.pResource = sim::D3d11Surface::Of(*pTarget).Resource(),
                                                .profile = coded.decoder.profile};
  ASSERT_EQ(ddi().Call(&Funcs::createDecoderView, &description, view.Get(), pDecoder.get()), HResult::Ok);
  const dxx::BeginFrameWithHistogramsArgs args{{view.Get()}, {{kOffset, sim::D3d11Surface::Of(*pBins).Resource()}}};
  ASSERT_EQ(
      ddi().Call(&Funcs::decoderBeginFrameWithHistograms, static_cast<sim::D3d11Decoder&>(*pDecoder).Handle(), &args),
      HResult::Ok);
  pDecoder->Submit(coded.Buffers());
  pDecoder->EndFrame();

  EXPECT_THAT(pTarget->ReadBack(), SamePixels(*expected));
  std::vector<uint32_t> bins(layout.binCount);
  std::memcpy(bins.data(), pBins->Map().planes[0].pData + kOffset, std::span(bins).size_bytes());
  EXPECT_EQ(bins, counts);
}

TEST_F(HostExtras, DownsamplingIsPromisedExactlyWhereADecoderAcceptsIt) {
  AllowAssertions();
  const sim::DecoderDesc desc{profile::kH264Vld, 384, 256};
  const dxx::DecoderDescription input = sim::ToDxx(desc);
  uint32_t promises = 0;
  for (const ChipId chip : OnePerGeneration()) {
    options.chip = chip;
    for (const dxx::Size size : {dxx::Size{192, 128}, {256, 128}, {16, 16}, {768, 512}}) {
      const dxx::DecoderDescription output{input.profile, size.width, size.height, input.format};
      const bool promised =
          Ask(dxx::DecoderQuery::Downsampling, dxx::DownsamplingQuery{.pInput = &input, .pOutput = &output}).supported;
      const HResult result =
          ResultOf([&] { host().CreateDecoder(desc)->SetDownsampling(Format::Nv12, size.width, size.height); });
      EXPECT_EQ(result == HResult::Ok, promised) << testing::PrintToString(chip) << " to width " << size.width;
      promises += promised;
    }
    Stop();
  }
  EXPECT_GT(promises, 0u);
}

TEST_F(HostExtras, CaptionsAreWrittenOnTheirRowsOfTheDecodedPicture) {
  Encode(1040, 96);
  const sim::Rect above{0, 0, 1040, 48}, first{16, 50, 400, 60}, second{16, 60, 400, 70};
  for (const ChipId chip : {ChipId{130, 80}, {143, 40}}) {
    options.chip = chip;
    options.settings = {{Setting::EnableVisualizer, 1}, {Setting::EnablePresentATFlags, 1}};
    Picture picture = Decode();
    EXPECT_THAT(picture.Crop(above), SamePixels(expected->Crop(above)));
    EXPECT_THAT(picture.Crop({16, 50, 400, 70}), testing::Not(PixelsNear(expected->Crop({16, 50, 400, 70}), 50)));
    Stop();

    // Each setting has its own line; the flags' line comes after the visualizer's even when that is missing.
    options.settings = {{Setting::EnableVisualizer, 1}};
    picture = Decode();
    EXPECT_THAT(picture.Crop(first), testing::Not(PixelsNear(expected->Crop(first), 50)));
    Stop();
    options.settings = {{Setting::EnablePresentATFlags, 1}};
    picture = Decode();
    EXPECT_THAT(picture.Crop(first), SamePixels(expected->Crop(first)));
    EXPECT_THAT(picture.Crop(second), testing::Not(PixelsNear(expected->Crop(second), 50)));
    Stop();
  }
}

TEST_F(HostExtras, TheDisplayIsToldOnceOfASwapChainThatIsDecodedInto) {
  options.chip = {135, 1};
  options.settings = {{Setting::EnableUnderlayEmulation, 1}};
  Encode(48, 32);
  const auto pTarget = CreateTarget(/*swapChain=*/true);
  const auto pDecoder = host().CreateDecoder(coded.decoder);
  uint32_t notices = 0;
  kernel().GetEscapes().Serve<ScalerTapsRequest>([&](const auto&, auto&) { ++notices; });
  for (int frame = 0; frame < 2; ++frame) pDecoder->Decode(*pTarget, coded.Buffers());
  EXPECT_THAT(pTarget->ReadBack(), SamePixels(*expected));
  EXPECT_EQ(notices, 1u);
}

TEST_F(HostExtras, UnderTargetAccessALockShowsACopyOfTheDecodedPicture) {
  Encode(48, 32);
  options.host = sim::HostKind::D3d9;
  for (const ChipId chip : {ChipId{110, 20}, {130, 80}, {143, 40}}) {
    for (uint32_t mode = 0; mode < 3; ++mode, Stop()) {
      SCOPED_TRACE(testing::PrintToString(chip) + " in mode " + std::to_string(mode));
      options.chip = chip;
      options.settings = {{Setting::ADT_Mode, mode}};
      const auto pTarget = CreateTarget();
      const auto pDecoder = host().CreateDecoder(coded.decoder);
      d3d9::TargetAccessInput wish;
      d3d9::TargetAccessOutput answer;
      const d3d9::PrivateData input{&wish, sizeof wish}, output{&answer, sizeof answer};
      const d3d9::DecodeExtensionArgs args{static_cast<sim::D3d9Decoder&>(*pDecoder).Handle(),
                                           d3d9::DecodeExtensionArgs::kBeginTargetAccess, &input, &output};
      ASSERT_EQ(ddi9().Call(&VistaDeviceFuncs::decodeExtensionExecute, &args), HResult::Ok);

      SurfaceVista* pSurface = sim::D3d9Surface::Of(*pTarget).State().pSurface;
      for (int frame = 0; frame < 2; ++frame) {
        pDecoder->Decode(*pTarget, coded.Buffers());
        d3d9::LockInfo lock;
        ASSERT_EQ(ddi9().Call(&VistaUmdFuncs::lockSurface, pSurface, &lock), HResult::Ok);
        const sim::PictureView::Plane luma{static_cast<uint8_t*>(lock.pData), lock.pitch};
        EXPECT_THAT(Picture(sim::PictureView{Format::Nv12, 48, 32, {luma, {luma.Row(32), luma.pitch}}}),
                    SamePixels(*expected));
        EXPECT_NE(lock.pData, pTarget->Map().planes[0].pData);
        ASSERT_EQ(ddi9().Call(&VistaUmdFuncs::unlockSurface, pSurface, &lock), HResult::Ok);
      }
    }
  }
}

// The decode engine writes its own tiled layout when a setting asks for it; the video processor converts an interlaced
// picture from it before deinterlacing.
TEST_F(HostExtras, AnInterlacedPictureThatIsDecodedTiledIsDeinterlacedAsAnyOther) {
  Encode(640, 360);
  options.chip = {130, 80};
  const auto deinterlace = [&] {
    const auto pDecoded = CreateTarget();
    host().CreateDecoder(coded.decoder)->Decode(*pDecoded, coded.Buffers());
    const auto pTarget = host().CreateSurface({Format::Nv12, 640, 360});
    constexpr auto kFields = sim::FrameFormat::TopFieldFirst;
    host()
        .CreateProcessor({640, 360, 640, 360, kFields})
        ->Blit(*pTarget, {.pSurface = pDecoded.get(), .frameFormat = kFields, .source = sim::Rect{0, 0, 640, 360}});
    return pTarget->ReadBack();
  };
  const Picture plain = deinterlace();
  Stop();
  options.settings = {{Setting::HWKESTO_OverrideTiling, 1}};
  EXPECT_THAT(deinterlace(), SamePixels(plain));
}

TEST_F(HostExtras, NoDiagnosticSettingChangesTheDecodedPicture) {
  constexpr uint32_t kTraceFeedback = 0x5A5A0001;
  Encode(48, 32);
  const SettingValue settings[] = {{Setting::GetVS, kTraceFeedback},
                                   {Setting::HWKESTO_Serialize, 1},
                                   {Setting::OverrideKestoMemcpy, 1},
                                   {Setting::EnableDXXColorFillBlack, 1},
                                   {Setting::HWKESTO_EnableArrayOfTextures, 1},
                                   {Setting::EnableEventDispatcher, 0}};
  for (const ChipId chip : {ChipId{110, 20}, {143, 40}}) {
    for (const SettingValue& setting : settings) {
      SCOPED_TRACE(testing::PrintToString(chip) + " with " + setting.name);
      options.chip = chip;
      options.settings = {setting};
      EXPECT_THAT(Decode(), SamePixels(*expected));
      Stop();
    }
  }
}

TEST_F(HostExtras, UnderACapabilityHookAKernelReadsASwapChainAsItIsAtTheLaunch) {
  sim::D3d11Processor processor(ddi(), {16, 8, 16, 8});
  const auto setHook = [&](CapsQueryCallback callback) {
    CapsOverrideHook hook{.callback = SplitU64::Of(reinterpret_cast<uintptr_t>(callback))};
    EXPECT_EQ(processor.Call(&Funcs::setOutputExtension, &profile::kFeatureManagerRequest, sizeof hook, &hook),
              HResult::Ok);
  };
  const auto pSwapChain = host().CreateSurface({.width = 16, .height = 8, .swapChain = true});
  ComputeClient client(host());
  setHook([](void*, uint32_t, uint32_t value, uint32_t, uint32_t) { return value; });
  KolmImage* pMirror =
      client.Create(cl::Function::CreateFromD3d11Texture2d,
                    cl::CreateSharedImageCall{.pContext = client.context, .hostHandle = 1}, {pSwapChain.get()});
  setHook(nullptr);

  const KernelArgument image{
      .name = "image", .type = ArgumentType::Image2d, .access = ArgumentAccess::Read, .offset = 16};
  KolmKernel* pKernel = client.BuildKernel(
      MakeKernelBinary(TestKernel::SampleBetweenTexels, {GlobalPointer("out", 0, 0), image}), "test");
  KolmImage* pSample = client.CreateBuffer(sizeof(float));
  client.Must(client.SetArg(pKernel, 0, pSample));
  client.Must(client.SetArg(
      pKernel, 1, client.Create(cl::Function::CreatePlaneImage, cl::CreatePlaneImageCall{.pImage = pMirror})));
  for (const float luma : {51.0f, 204.0f}) {
    pSwapChain->Upload(Picture::Solid(Format::Nv12, 16, 8, {luma, 128, 128, 255}));
    client.Must(client.Launch(pKernel, {1}));
    EXPECT_FLOAT_EQ(client.Read<float>(pSample, 1)[0], luma / 255);
  }
}

// What a launch writes reaches the swap chain before the next launch copies the swap chain in again.
TEST_F(HostExtras, UnderACapabilityHookWhatAKernelWritesReachesTheSwapChainAtOnce) {
  AllowAssertions("Multiple KOLM contexts");
  sim::D3d11Processor processor(ddi(), {16, 8, 16, 8});
  const auto setHook = [&](CapsQueryCallback callback) {
    CapsOverrideHook hook{.callback = SplitU64::Of(reinterpret_cast<uintptr_t>(callback))};
    EXPECT_EQ(processor.Call(&Funcs::setOutputExtension, &profile::kFeatureManagerRequest, sizeof hook, &hook),
              HResult::Ok);
  };
  const KernelArgument image{
      .name = "image", .type = ArgumentType::Image2d, .access = ArgumentAccess::Read, .offset = 16};
  const float white[4] = {0.8f};
  const cl::Size3 origin, region{16, 8, 1};

  for (const uint64_t properties : {uint64_t{0}, cl::kQueueImmediate}) {
    SCOPED_TRACE(properties ? "immediate queue" : "deferred queue");
    const auto pSwapChain = host().CreateSurface({.width = 16, .height = 8, .swapChain = true});
    pSwapChain->Upload(Picture::Solid(Format::Nv12, 16, 8, {51, 128, 128, 255}));
    ComputeClient client(host(), properties);
    setHook([](void*, uint32_t, uint32_t value, uint32_t, uint32_t) { return value; });
    KolmImage* pMirror =
        client.Create(cl::Function::CreateFromD3d11Texture2d,
                      cl::CreateSharedImageCall{.pContext = client.context, .hostHandle = 1}, {pSwapChain.get()});
    setHook(nullptr);
    KolmImage* pLuma = client.Create(cl::Function::CreatePlaneImage, cl::CreatePlaneImageCall{.pImage = pMirror});

    client.Must(client.Call(
        cl::Function::EnqueueFillImage,
        cl::FillImageCall{
            .pQueue = client.queue, .pImage = pLuma, .pColor = white, .pOrigin = &origin, .pRegion = &region}));
    KolmKernel* pKernel = client.BuildKernel(
        MakeKernelBinary(TestKernel::SampleBetweenTexels, {GlobalPointer("out", 0, 0), image}), "test");
    KolmImage* pSample = client.CreateBuffer(sizeof(float));
    client.Must(client.SetArg(pKernel, 0, pSample));
    client.Must(client.SetArg(pKernel, 1, pLuma));
    client.Must(client.Launch(pKernel, {1}));

    EXPECT_FLOAT_EQ(client.Read<float>(pSample, 1)[0], 204.0f / 255);
    EXPECT_THAT(pSwapChain->ReadBack(), PixelsNear(Picture::Solid(Format::Nv12, 16, 8, {204, 128, 128, 255}), 0));
  }
}

}  // namespace
}  // namespace zyl::test
