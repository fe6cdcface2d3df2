#include <gmock/gmock.h>

#include <cstring>
#include <mutex>

#include "core/device.h"
#include "core/surface/plane.h"
#include "encode/h264_stream.h"
#include "encode/legacy/h264_full_encoder.h"
#include "encode/legacy/legacy_rig.h"
#include "sim/engines/encode/encode_engine.h"
#include "support/lavfi.h"

namespace zyl::test {
namespace {

constexpr uint32_t kWidth = 176;
constexpr uint32_t kHeight = 100;  // not whole macroblocks: the stream crops

// Encodes on the older engine through the driver's encoder, and keeps what comes out and what the engine
// reconstructed.
class FullEncoder : public LegacyRig, public testing::WithParamInterface<ChipId> {
 protected:
  FullEncoder() { options.chip = GetParam(); }

  void Open(LanthFullSetup setup = {}) {
    machine().GetEncodeEngine().SetPictureListener([this](const sim::EncodedPicture& picture) {
      const std::scoped_lock lock(mutex);
      reconstructions.push_back(picture);
    });
    setup.width = kWidth;
    setup.height = kHeight;
    setup.numerator = 30;
    setup.denominator = 1;
    if (setup.profile == 0) setup.profile = 77;
    if (setup.level == 0) setup.level = 30;
    encoder = std::make_unique<LANTHEncoderH264Full>(setup);
    ASSERT_EQ(encoder->Initialize(device()), LanthStatus::Ok);
  }
  void TearDown() override {
    if (encoder) EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
    machine().GetEncodeEngine().SetPictureListener({});
  }

  SurfacePtr Upload(const Picture& picture) {
    SurfacePtr surface = MakeNv12(picture.Width(), picture.Height());
    SurfaceLock lock(device(), *surface);
    const sim::PictureView view = picture.View();
    for (uint32_t plane = 0; plane < 2; ++plane) {
      const uint32_t rows = plane == 0 ? picture.Height() : (picture.Height() + 1) / 2;
      for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(surface->GetPlane(plane)->GetRow<uint8_t>(y), view.planes[plane].Row(y), picture.Width());
    }
    return surface;
  }
  LanthStatus Encode(Surface* pSurface, LanthPictureParameters parameters = {}) {
    const LanthEncodeItem items[] = {{lanth_item::kPicture, reinterpret_cast<uintptr_t>(&parameters)},
                                     {lanth_item::kInput, reinterpret_cast<uintptr_t>(pSurface)}};
    uint32_t id = 0;
    return encoder->Encode(device(), std::span(items).first(pSurface ? 2 : 1), id);
  }
  void Drain() {
    std::array<LanthOutput, 16> outputs{};
    uint32_t count = outputs.size();
    ASSERT_EQ(encoder->GetOutputs(device(), false, count, outputs.data()), LanthStatus::Ok);
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(outputs[i].status, 1u);
      stream.insert(stream.end(), outputs[i].pData, outputs[i].pData + outputs[i].size);
      types.push_back(outputs[i].pictureType);
    }
    if (count != 0) ASSERT_EQ(encoder->ReleaseOutputResource(device(), outputs[count - 1].outputId), LanthStatus::Ok);
  }
  void EncodeClip(const Clip& clip) {
    for (const Picture& picture : clip) {
      SurfacePtr surface = Upload(picture);
      ASSERT_EQ(Encode(surface.get()), LanthStatus::Ok);
      Drain();
    }
    LanthPictureParameters flush{.flush = 1};
    ASSERT_EQ(Encode(nullptr, flush), LanthStatus::Ok);
    Drain();
  }
  // The engine's reconstructions in decode order, cropped to the picture.
  std::vector<Picture> Reconstructions() {
    std::vector<Picture> pictures;
    const std::scoped_lock lock(mutex);
    for (const sim::EncodedPicture& r : reconstructions) {
      Picture picture(sim::Format::Nv12, kWidth, kHeight);
      const sim::PictureView view = picture.View();
      for (uint32_t y = 0; y < kHeight; ++y) std::memcpy(view.planes[0].Row(y), &r.luma[y * r.width], kWidth);
      for (uint32_t y = 0; y < kHeight / 2; ++y) std::memcpy(view.planes[1].Row(y), &r.chroma[y * r.width], kWidth);
      pictures.push_back(picture);
    }
    return pictures;
  }

  std::unique_ptr<LANTHEncoderH264Full> encoder;
  std::mutex mutex;
  std::vector<sim::EncodedPicture> reconstructions;
  sim::ByteVector stream;
  std::vector<uint32_t> types;
};

TEST_P(FullEncoder, StreamsDecodeToTheEnginesReconstruction) {
  Open();
  const Clip clip = Generated("testsrc2=size=176x100:rate=30", 20);
  EncodeClip(clip);
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::vector<Picture> decoded = Decode(stream);
  const std::vector<Picture> expected = Reconstructions();
  ASSERT_EQ(decoded.size(), clip.size());
  ASSERT_EQ(expected.size(), clip.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decoded[i].Bytes().size(), expected[i].Bytes().size());
    EXPECT_TRUE(std::ranges::equal(decoded[i].Bytes(), expected[i].Bytes())) << "picture " << i;
    EXPECT_GT(Psnr(decoded[i], clip[i]), 30) << "picture " << i;
  }
  EXPECT_EQ(types.front(), 1u);
}

INSTANTIATE_TEST_SUITE_P(On, FullEncoder, testing::Values(ChipId{110, 20}, ChipId{130, 20}, ChipId{141, 1}), ChipName);

}  // namespace
}  // namespace zyl::test
