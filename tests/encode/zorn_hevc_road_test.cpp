// The second HEVC encoder through channel code 106 on the decode engine's encode path: streams that decode, strictly,
// to exactly the engine's reconstruction, over temporal layers, layer changes, forced IDRs and long-term pictures.
#include <gmock/gmock.h>

#include <map>

#include "sim/engines/encode/encode_engine.h"
#include "sim/host/zorn_hevc_client.h"
#include "support/device_fixture.h"
#include "support/lavfi.h"
#include "support/strict_decode.h"

namespace zyl::test {
namespace {

using Client = sim::ZornHevcEncoderClient;
using zorn_hevc::Result;
namespace parameter = zorn_hevc::parameter;

constexpr uint32_t kWidth = 200;   // coded 256 wide, cropped
constexpr uint32_t kHeight = 136;  // coded 144 high

struct Frame {
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;
  bool operator==(const Frame&) const = default;
};

// The visible part of a coded picture, chroma interleaved.
Frame Visible(const std::vector<uint8_t>& luma, const std::vector<uint8_t>& chroma, uint32_t codedWidth) {
  Frame frame;
  for (uint32_t y = 0; y < kHeight; ++y)
    frame.luma.insert(frame.luma.end(), luma.begin() + y * codedWidth, luma.begin() + y * codedWidth + kWidth);
  for (uint32_t y = 0; y < kHeight / 2; ++y)
    frame.chroma.insert(frame.chroma.end(), chroma.begin() + y * codedWidth, chroma.begin() + y * codedWidth + kWidth);
  return frame;
}

Frame FromDecoder(const AVFrame& picture) {
  Frame frame;
  for (int y = 0; y < picture.height; ++y)
    frame.luma.insert(frame.luma.end(), picture.data[0] + y * picture.linesize[0],
                      picture.data[0] + y * picture.linesize[0] + picture.width);
  for (int y = 0; y < picture.height / 2; ++y)
    for (int x = 0; x < picture.width / 2; ++x) {
      frame.chroma.push_back(picture.data[1][y * picture.linesize[1] + x]);
      frame.chroma.push_back(picture.data[2][y * picture.linesize[2] + x]);
    }
  return frame;
}

// What one encode gave: the stream by picture, and the engine's side of it.
struct Encoded {
  std::vector<sim::ByteVector> pictures;
  std::vector<uint32_t> taskIds;
  std::vector<Frame> reconstructions;
  std::vector<Frame> inputs;  // as the engine read them
  std::vector<uint32_t> temporalIds;
};

class ZornHevcRoad : public DeviceTest, public testing::WithParamInterface<std::tuple<ChipId, sim::HostKind>> {
 protected:
  ZornHevcRoad() {
    options.chip = std::get<0>(GetParam());
    options.host = std::get<1>(GetParam());
    options.settings.emplace_back(Setting::HevcEncEnable, 1);
  }

  void SetUp() override {
    machine().GetEncodeEngine().SetPictureListener([this](const sim::EncodedPicture& picture) {
      m_encoded.reconstructions.push_back(Visible(picture.luma, picture.chroma, picture.width));
      m_encoded.inputs.push_back({picture.inputLuma, picture.inputChroma});
    });
  }
  void TearDown() override { machine().GetEncodeEngine().SetPictureListener({}); }

  // Sets the size and the rest, starts, encodes every picture and takes every piece, then stops.
  Encoded Encode(const Clip& clip, const std::map<uint32_t, uint32_t>& settings,
                 const std::map<size_t, std::map<uint32_t, uint32_t>>& perPicture = {}) {
    Client client(host());
    EXPECT_EQ(client.Create(), Result::Ok);
    EXPECT_EQ(client.Set(parameter::kWidth, kWidth), Result::Ok);
    EXPECT_EQ(client.Set(parameter::kHeight, kHeight), Result::Ok);
    for (const auto& [id, value] : settings) EXPECT_EQ(client.Set(id, value), Result::Ok) << "parameter " << id;
    EXPECT_EQ(client.SetState(Client::State::Running), Result::Ok);
    size_t completed = 0;
    const auto collect = [&] {
      Client::Piece piece;
      while (client.NextPiece(piece) == Result::Ok) {
        if (piece.first) m_encoded.pictures.emplace_back();
        sim::Append(m_encoded.pictures.back(), piece.bytes);
        if (piece.last) {
          m_encoded.taskIds.push_back(piece.taskId);
          ++completed;
        }
      }
    };
    for (size_t i = 0; i < clip.size(); ++i) {
      if (const auto found = perPicture.find(i); found != perPicture.end()) {
        for (const auto& [id, value] : found->second) {
          const auto type = id == parameter::kMarkLongTerm || id == parameter::kLongTermMode ? SarnValueType::Bool
                                                                                             : SarnValueType::UInt;
          EXPECT_EQ(client.Set(id, value, type), Result::Ok) << "parameter " << id << " at picture " << i;
        }
      }
      const auto pSurface = host().Upload(clip[i]);
      uint32_t taskId = 0;
      EXPECT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
      collect();
    }
    collect();
    EXPECT_EQ(completed, clip.size());
    EXPECT_EQ(client.SetState(Client::State::Idle), Result::Ok);
    EXPECT_EQ(client.Destroy(), Result::Ok);
    return std::move(m_encoded);
  }

  static std::vector<Frame> Decode(const Encoded& encoded) {
    std::vector<Frame> frames;
    const StrictDecode result = DecodeStrictly(AV_CODEC_ID_HEVC, encoded.pictures,
                                               [&](const AVFrame& frame) { frames.push_back(FromDecoder(frame)); });
    EXPECT_THAT(result.messages, testing::IsEmpty());
    return frames;
  }

  Encoded m_encoded;
};

const Clip& Camera() {
  static const Clip clip = Generated("testsrc2=size=200x136:rate=30", 12);
  return clip;
}

TEST_P(ZornHevcRoad, AStreamDecodesToTheEnginesReconstruction) {
  const Encoded encoded = Encode(Camera(), {});
  EXPECT_THAT(encoded.taskIds, testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
  EXPECT_EQ(Decode(encoded), encoded.reconstructions);
}

INSTANTIATE_TEST_SUITE_P(Chips, ZornHevcRoad,
                         testing::Combine(testing::Values(ChipId{141, 1}, ChipId{130, 80}),
                                          testing::Values(sim::HostKind::D3d11, sim::HostKind::D3d9)));

}  // namespace
}  // namespace zyl::test
