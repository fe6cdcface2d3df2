#include "sim/host/d3d11/d3d11_processor.h"
#include "sim/kernel/log_device.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using enum DxgiFormat;
using Funcs = ZylDxxDeviceFuncs;
using sim::D3d11Enumerator;
using testing::FieldsAre;

constexpr sim::ProcessorDesc kProgressive = {720, 576, 1280, 720};
constexpr sim::ProcessorDesc kInterlaced = {720, 576, 1280, 720, dxx::FrameFormat::TopFieldFirst};

using EnumeratorTest = DeviceTest;

TEST_F(EnumeratorTest, FormatSupportIsAddedToTheHostsBits) {
  const auto supportOf = [&](DxgiFormat format) {
    uint32_t support = 0x100;
    ddi().Call(&Funcs::checkProcessorFormat, D3d11Enumerator(ddi(), kProgressive).Get(), format, &support);
    return support;
  };
  EXPECT_EQ(supportOf(Nv12), 0x103u);
  EXPECT_EQ(supportOf(P010), 0x103u);
  EXPECT_EQ(supportOf(Yuy2), 0x101u);
  EXPECT_EQ(supportOf(B8G8R8X8UnormSrgb), 0x100u);
  Stop();
  options.chip = {130, 80};
  EXPECT_EQ(supportOf(P010), 0x100u);
}

TEST_F(EnumeratorTest, ConversionsAreAcceptedRefusedOrLeftUnanswered) {
  constexpr uint32_t kUnanswered = 7;
  const struct {
    DxgiFormat input;
    uint32_t inputSpace;
    DxgiFormat output;
    uint32_t outputSpace;
    uint32_t answer;
  } kCases[] = {
      {Nv12, 6, R16G16B16A16Float, 1, 1},
      {P010, 13, R10G10B10A2Unorm, 0, 1},
      {R16G16B16A16Float, 1, Nv12, 8, 1},
      {R16G16B16A16Float, 1, Nv12, 6, 0},
      {R16G16B16A16Float, 1, B8G8R8A8Unorm, 0, 0},
      {B8G8R8A8Unorm, 0, R8G8B8A8UnormSrgb, 0, 0},
      {Yuy2, 8, R8G8B8A8UnormSrgb, 0, 1},
      {Yuy2, 8, P010, 8, 0},
      {Nv12, 8, Yuy2, 8, kUnanswered},
      {Nv12, 10, Nv12, 8, kUnanswered},
      {P010, 18, P010, 18, kUnanswered},
  };
  options.settings = {{Setting::EnableHLGSupport, 0}};
  D3d11Enumerator enumerator(ddi(), kProgressive);
  for (const auto& c : kCases) {
    dxx::FormatConversion query{c.input, DxgiColorSpace{c.inputSpace}, c.output, DxgiColorSpace{c.outputSpace},
                                kUnanswered};
    ddi().Call(&Funcs::checkFormatConversion, enumerator.Get(), &query);
    EXPECT_EQ(query.supported, c.answer) << "case " << &c - kCases;
  }
}

TEST_F(EnumeratorTest, FilterRangesAreWholeSteps) {
  D3d11Enumerator enumerator(ddi(), kProgressive);
  const auto rangeOf = [&](dxx::Filter filter) {
    dxx::FilterRange range{7, 7, 7, 7};
    ddi().Call(&Funcs::getFilterRange, enumerator.Get(), filter, &range);
    return range;
  };
  EXPECT_THAT(rangeOf(dxx::Filter::Brightness), FieldsAre(-1000, 1000, 0, 0.1f));
  EXPECT_THAT(rangeOf(dxx::Filter::Contrast), FieldsAre(0, 200, 100, 0.01f));
  EXPECT_THAT(rangeOf(dxx::Filter::Saturation), FieldsAre(0, 300, 100, 0.01f));
  EXPECT_THAT(rangeOf(dxx::Filter::NoiseReduction), FieldsAre(7, 7, 7, 7));
}

TEST_F(EnumeratorTest, InterlacedContentAsksForTheFramesAroundIt) {
  EXPECT_THAT(host().CreateProcessor(kInterlaced)->References(), FieldsAre(1, 1));
  EXPECT_THAT(host().CreateProcessor(kProgressive)->References(), FieldsAre(0, 0));
}

TEST_F(EnumeratorTest, CapsAreReportedToTheLogOnce) {
  options.chip = {143, 1};
  options.settings = {{Setting::DX11HdrSupport, 1}, {Setting::EnableMirrorCapSupport, 1}};
  D3d11Enumerator enumerator(ddi(), kInterlaced);
  dxx::ProcessorCaps caps{};
  for (int i = 0; i < 2; ++i) ddi().Call(&Funcs::getProcessorCaps, enumerator.Get(), &caps);
  EXPECT_THAT(caps, FieldsAre(0x19, 0xAE6, 0xF, 0, 0, 0, 1, 52, 52));
  EXPECT_THAT(kernel().GetLogDevice().TakeRecords(), testing::Contains(FieldsAre(3, 3, testing::SizeIs(40))).Times(1));
}

}  // namespace
}  // namespace zyl::test
