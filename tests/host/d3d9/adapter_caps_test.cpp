#include "host/d3d9/adapter_caps.h"

#include <array>
#include <bit>

#include "support/device_fixture.h"
#include "zyl/decoder_config.h"

namespace zyl::test {
namespace {

using d3d9::CapsType;
using namespace testing;

class NumberingAdapter final : public AdapterCapsVista {
  uint32_t ToHostFormat(SurfaceFormatId format) const override { return 1000 + static_cast<uint32_t>(format); }
  HResult GetVideoProcessCaps(const d3d9::GetCapsArgs&) override { return HResult::False; }
};

class AdapterCaps : public DeviceTest {
 protected:
  void Start() { ASSERT_EQ(m_adapter.Init(&kernel().HostInfo(), &kernel().KernelInfo()), Status::Ok); }
  void TearDown() override { m_adapter.ReleaseResources(); }

  HResult Ask(CapsType type, const void* pInput, void* pOutput) {
    const d3d9::GetCapsArgs args{type, pInput, pOutput};
    return m_adapter.GetCaps(&args);
  }

  // The list has exactly the room that its count promised.
  template <typename Entry>
  std::vector<Entry> List(CapsType countType, const void* pInput = nullptr) {
    uint32_t count = 0;
    EXPECT_EQ(Ask(countType, pInput, &count), HResult::Ok);
    std::vector<Entry> list(count);
    EXPECT_EQ(Ask(CapsType{static_cast<uint32_t>(countType) + 1}, pInput, list.data()), HResult::Ok);
    return list;
  }

  NumberingAdapter m_adapter;
};

TEST_F(AdapterCaps, DescribesADecoderFromItsProfileToItsConfigurations) {
  options.settings = {{Setting::VForceKESTOH265, 0}};
  Start();
  EXPECT_THAT(List<Guid>(CapsType::DecodeGuidCount),
              AllOf(Contains(profile::kH264Vld), Contains(profile::kHevcMainPrivate), Not(Contains(profile::kHevcMain)),
                    Not(Contains(profile::kShaderTestChannel))));
  EXPECT_THAT(List<uint32_t>(CapsType::DecodeTargetFormatCount, &profile::kH264Vld), Contains(1020));

  const d3d9::DecodeInput input{&profile::kH264Vld, {.width = 1920, .height = 1080}};
  EXPECT_THAT(List<d3d9::CompressedBufferDesc>(CapsType::CompressedBufferCount, &input),
              AllOf(Not(IsEmpty()), Each(Field(&d3d9::CompressedBufferDesc::height, Gt(0u)))));
  EXPECT_THAT(List<PictureDecodeConfig>(CapsType::DecodeConfigCount, &input),
              AllOf(Not(IsEmpty()), Each(Field(&PictureDecodeConfig::bitstreamEncryption, profile::kNoEncryption))));
}

TEST_F(AdapterCaps, RefusesEachBadQuestionWithItsOwnCode) {
  Start();
  ExpectAssertion("AdapterVista::GetCaps");
  const Guid unknown{1};
  const d3d9::DecodeInput stranger{&unknown, {.width = 64, .height = 64}};
  const d3d9::DecodeInput huge{&profile::kH264Vld, {.width = 30000, .height = 30000}};
  const d3d9::DecodeInput noGuid{nullptr, {.width = 64, .height = 64}};
  const struct {
    CapsType type;
    const void* pInput;
    HResult result;
  } cases[] = {
      {CapsType{40}, nullptr, HResult::InvalidArgument},
      {CapsType::DecodeTargetFormatCount, nullptr, HResult::InvalidArgument},
      {CapsType::DecodeTargetFormats, &unknown, HResult::InvalidArgument},
      {CapsType::CompressedBufferCount, &stranger, HResult::Fail},
      {CapsType::CompressedBuffers, &stranger, HResult::InvalidArgument},
      {CapsType::DecodeConfigCount, &huge, HResult::InvalidArgument},
      {CapsType::DecodeConfigs, &huge, HResult::Fail},
      {CapsType::CompressedBufferCount, nullptr, HResult::InvalidArgument},
      {CapsType::CompressedBuffers, &noGuid, HResult::InvalidArgument},
      {CapsType::DecodeConfigCount, &noGuid, HResult::InvalidArgument},
      {CapsType::DecodeConfigs, nullptr, HResult::InvalidArgument},
      {CapsType::ProcAmpRange, nullptr, HResult::False},
  };
  uint32_t output = 0;
  for (const auto& c : cases) EXPECT_EQ(Ask(c.type, c.pInput, &output), c.result) << static_cast<uint32_t>(c.type);
  EXPECT_EQ(Ask(CapsType::DecodeGuidCount, nullptr, nullptr), HResult::InvalidArgument);
  EXPECT_EQ(m_adapter.GetCaps(nullptr), HResult::Fail);
}

// With an overlay the host's own flags gain the overlay's and its limits are set; without one, everything between
// the leading reserved word and the largest stretch is cleared.
TEST_F(AdapterCaps, ModeSpecificCapsDescribeOneOverlayOrNone) {
  using Words = std::array<uint32_t, 7>;
  const auto askFor = [&](bool overlay) {
    kernel().KernelInfo().platform.overlay = overlay ? 1 : 0;
    NumberingAdapter adapter;
    EXPECT_EQ(adapter.Init(&kernel().HostInfo(), &kernel().KernelInfo()), Status::Ok);
    d3d9::ModeSpecificCaps caps{.reserved = 7,
                                .overlayFlags = 0x100,
                                .colorKeyFlags = 0x100,
                                .effectFlags = 0x100,
                                .maxVisibleOverlays = 9,
                                .minStretch = 9,
                                .maxStretch = 9};
    const d3d9::GetCapsArgs args{CapsType::ModeSpecific, nullptr, &caps};
    EXPECT_EQ(adapter.GetCaps(&args), HResult::Ok);
    adapter.ReleaseResources();
    return std::bit_cast<Words>(caps);
  };
  EXPECT_EQ(askFor(true), (Words{7, 0x11F, 0x103, 0x14F, 1, 32, 512'000}));
  EXPECT_EQ(askFor(false), (Words{7, 0, 0, 0, 0, 0, 9}));
}

}  // namespace
}  // namespace zyl::test
