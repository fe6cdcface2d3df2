/*
 * Exercises decoder channels on the simulated D3D11 host: which GUID and code pairs open one, and
 * how calls into it are checked before they take effect. Two tests build an ExtensionChannelDx11
 * directly around a mocked parser, hand it a DecoderExtension that points at a job, and watch
 * which surfaces arrive. The compute tests go through the device function table with a channel
 * handle instead. A test that builds its own channel also has to end it with Destroy, passing the
 * device, and expects the parser to be released once.
 */
#include "host/d3d11/decode/channels.h"

#include "sim/host/d3d11/d3d11_decoder.h"
#include "sim/host/d3d11/d3d11_surface.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"
#include "support/own_folder.h"
#include "zyl/bits.h"
#include "zyl/compute/calls.h"
#include "zyl/encoder_channel.h"

namespace zyl::test {
namespace {

using Funcs = ZylDxxDeviceFuncs;

// Shows a test the exact surface list the channel builds. Matchers inspect the span while Dispatch
// runs, so its storage need not outlive the call.
struct MockParser final : FunctionParser {
  MOCK_METHOD(Status, Dispatch, (Device&, void*, std::span<Surface* const>), (override));
  MOCK_METHOD(void, Release, (Device&), (override));
};

using ChannelsTest = DeviceTest;

// With the first extension GUID the code decides: 0 is refused here, yet the alternate GUID opens
// for the same 0 further down.
TEST_F(ChannelsTest, AnUnlistedCodeOpensNoExtensionChannel) {
  for (uint32_t code : {0, 2, 202})
    EXPECT_EQ(ResultOf([&] { host().OpenChannel(profile::kExtensionChannel, code); }), HResult::Fail);
}

TEST_F(ChannelsTest, EitherEncoderChannelGuidOpensTheExtensionChannel) {
  for (const Guid& guid : {profile::kExtensionChannel, profile::kExtensionChannelAlternate})
    EXPECT_EQ(ResultOf([&] { host().OpenChannel(guid, encoder_channel::kLoaderCode); }), HResult::Ok);
}

// The second extension-channel GUID always makes the loader, whatever code it is given: in a folder without the
// companion library the loader answers that it could not load one.
TEST_F(ChannelsTest, TheSecondExtensionGuidOpensTheLoaderForAnyCode) {
  const OwnFolder folder{"zyl_second_channel"};
  for (uint32_t code : {0u, encoder_channel::kH264Code}) {
    const auto pChannel = host().OpenChannel(profile::kExtensionChannelAlternate, code);
    // Module starts at 5 so that the zero expected below can only come from the loader writing its
    // answer.
    encoder_channel::LoaderAnswer answer{.reserved = 0, .module = 5};
    encoder_channel::LoaderRequest request{.function = encoder_channel::kLoaderCode,
                                           .result = encoder_channel::Result::Ok,
                                           .reserved = 0,
                                           .pAnswer = &answer};
    // The call itself succeeds; the failure to load travels in the request's result field.
    EXPECT_EQ(pChannel->Call({.pJob = &request}), HResult::Ok) << code;
    EXPECT_EQ(request.result, encoder_channel::Result::Failed) << code;
    EXPECT_EQ(answer.module, 0u) << code;
  }
}

TEST_F(ChannelsTest, AJobReachesTheParserOnlyWithAllItsSurfaces) {
  const auto pArray = host().CreateSurface({Format::Nv12, 32, 32, 4});
  SurfaceDxx* pResource = sim::D3d11Surface::Of(*pArray).Resource();
  // One texture array is listed twice, and the subresource index tells the entries apart: 0 is the
  // resource itself, 3 the last of its four slices.
  SurfaceDxx* resources[] = {pResource, pResource};
  uint32_t subresources[] = {0, 3};
  int request = 0;
  const dxx::ExtensionCallInput job{&request, subresources};
  const dxx::DecoderExtension call{
      .pInput = &job, .inputSize = sizeof job, .resourceCount = 2, .pResources = resources};

  auto pParser = std::make_unique<MockParser>();
  // Expectations are set before the parser moves into the channel. Dispatch is allowed once only,
  // so a refused call below that still got through would fail the test.
  EXPECT_CALL(*pParser, Dispatch(testing::_, &request, testing::ElementsAre(pResource, SurfaceDxx::Find(pResource, 3))))
      .WillOnce(testing::Return(Status::Ok));
  EXPECT_CALL(*pParser, Release);
  ExtensionChannelDx11 channel(std::move(pParser));
  EXPECT_EQ(channel.Extension(device(), &call), HResult::Ok);

  dxx::DecoderExtension shortInput = call, noList = call;
  shortInput.inputSize = 8;
  noList.pResources = nullptr;
  EXPECT_EQ(channel.Extension(device(), &shortInput), HResult::Unexpected);
  EXPECT_EQ(channel.Extension(device(), &noList), HResult::Unexpected);
  // The job points at this array, so the next call sees the change. Valid slices are 0 to 3; 4
  // names no surface, and the whole job is refused although its first surface is fine.
  subresources[1] = 4;
  EXPECT_EQ(channel.Extension(device(), &call), HResult::Unexpected);
  channel.Destroy(device());
}

// More surfaces than fit in place need an array, and a call whose array cannot be allocated says so.
TEST_F(ChannelsTest, AJobWithManySurfacesThatCannotBeListedIsOutOfMemory) {
  const auto pSurface = host().CreateSurface({Format::Nv12, 32, 32, 1});
  SurfaceDxx* pResource = sim::D3d11Surface::Of(*pSurface).Resource();
  // All 17 entries are the same surface, and the parser must still receive 17 elements: duplicates
  // are not merged.
  std::vector<SurfaceDxx*> resources(17, pResource);
  std::vector<uint32_t> subresources(17, 0);
  int request = 0;
  const dxx::ExtensionCallInput job{&request, subresources.data()};
  const dxx::DecoderExtension call{.pInput = &job,
                                   .inputSize = sizeof job,
                                   .resourceCount = static_cast<uint32_t>(resources.size()),
                                   .pResources = resources.data()};

  auto pParser = std::make_unique<MockParser>();
  EXPECT_CALL(*pParser, Dispatch(testing::_, &request, testing::SizeIs(17))).WillOnce(testing::Return(Status::Ok));
  EXPECT_CALL(*pParser, Release);
  ExtensionChannelDx11 channel(std::move(pParser));
  // Dispatch may run once over the whole sweep, so passes with a struck allocation must return
  // OutOfMemory before reaching the parser.
  for (FailureSweep sweep(Failing::Allocations); sweep.Next();) {
    const HResult result = sweep.Run(kernel(), [&] { return channel.Extension(device(), &call); });
    EXPECT_EQ(result, sweep.HasStruck() ? HResult::OutOfMemory : HResult::Ok);
  }
  channel.Destroy(device());
}

TEST_F(ChannelsTest, TheFrameCallsOfAChannelNeedNoSession) {
  sim::D3d11Channel channel(ddi(), profile::kComputeChannel, 0);
  const dxx::BeginFrameWithHistogramsArgs histograms;
  const dxx::DecoderDescription output;
  // Ending a frame is accepted on a compute channel, while the histogram and downsampling calls
  // after it answer Fail.
  EXPECT_EQ(ddi().Call(&Funcs::decoderEndFrame, channel.Handle()), HResult::Ok);
  EXPECT_EQ(ddi().Call(&Funcs::decoderBeginFrameWithHistograms, channel.Handle(), &histograms), HResult::Fail);
  EXPECT_EQ(ddi().Call(&Funcs::decoderEnableDownsampling, channel.Handle(), &output, DxgiColorSpace{}), HResult::Fail);
}

TEST_F(ChannelsTest, AComputeCallWithoutRoomForItsArgumentsIsRefused) {
  sim::D3d11Channel channel(ddi(), profile::kComputeChannel, 0);
  uint32_t count = 0;
  cl::GetDeviceIdsCall ids{.platform = cl::kPlatform, .type = cl::DeviceType::Gpu, .pCount = &count};
  // Takes the size apart from the record, so a call can claim one byte less than the record really
  // has.
  const auto call = [&](void* pRecord, uint32_t size) {
    const dxx::DecoderExtension extension{
        .function = ToUnderlying(cl::Function::GetDeviceIds), .pOutput = pRecord, .outputSize = size};
    return ddi().Call(&Funcs::decoderExtension, channel.Handle(), &extension);
  };
  EXPECT_EQ(call(nullptr, sizeof ids), HResult::InvalidArgument);
  EXPECT_EQ(call(&ids, sizeof ids - 1), HResult::InvalidArgument);
  // Neither refused call may have written through pCount.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(call(&ids, sizeof ids), HResult::Ok);
  // The HResult only says the call was accepted; the compute outcome is stored in the record.
  EXPECT_EQ(ids.result, cl::Error::Ok);
  EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace zyl::test
