// An encode through the loaded library while memory runs out or the host refuses calls: each ends in an error or the
// right stream, leaves nothing behind, and the next encoder makes the right stream.

#include "sim/engines/bitstream.h"
#include "sim/host/encoder_client.h"
#include "support/clips.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"

namespace zyl::test {
namespace {

using h264_encode::Result;
using h264_encode::State;
using sim::ByteVector;
using sim::H264EncoderClient;
namespace parameter = h264_encode::parameter;

constexpr uint32_t kWidth = 128, kHeight = 64;

// The pictures' surfaces, which the application made before it opened the encoder.
using Pictures = std::vector<std::unique_ptr<sim::HostSurface>>;

// The whole life of an encoder: open, set, encode, drain and close. Answers the stream, or nothing once the driver
// refused a request.
std::optional<ByteVector> EncodeAll(sim::Host& host, const Pictures& pictures) {
  H264EncoderClient client(host);
  ByteVector stream;
  const auto collect = [&] {
    for (H264EncoderClient::Piece piece; client.NextPiece(piece) == Result::Ok; piece = {})
      sim::Append(stream, piece.bytes);
  };
  bool refused = client.Create() != Result::Ok;
  for (const auto& [id, value] : {std::pair{parameter::kWidth, kWidth},
                                  {parameter::kHeight, kHeight},
                                  {parameter::kIntraQp, 28u},
                                  {parameter::kInterQp, 30u}})
    refused = refused || client.Set(id, value) != Result::Ok;
  refused = refused || client.SetState(State::Encoding) != Result::Ok;
  for (const auto& pPicture : pictures) {
    uint32_t taskId = 0;
    refused = refused || client.Encode(*pPicture, taskId) != Result::Ok;
    if (!refused) collect();
  }
  refused = refused || client.SetState(State::Draining) != Result::Ok;
  if (!refused) collect();
  refused = refused || client.SetState(State::Idle) != Result::Ok;
  // A refused encoder is closed all the same, as an application would; the channel takes the rest.
  refused = client.Destroy() != Result::Ok || refused;
  if (refused) return {};
  return stream;
}

struct Road {
  const char* name;
  DeviceOptions options;
};

void PrintTo(const Road& road, std::ostream* pStream) { *pStream << road.name; }

// The first and third generation of the video cores' encoder, through both hosts.
const Road kRoads[] = {
    {"D3d11_142_1", {.chip = {142, 1}}},
    {"D3d9_143_40", {.chip = {143, 40}, .host = sim::HostKind::D3d9}},
};

class FailingEncode : public DeviceTest, public testing::WithParamInterface<std::tuple<Road, Failing>> {
 protected:
  void SetUp() override {
    options = std::get<0>(GetParam()).options;
    options.loadLibrary = true;
    const std::optional<ByteVector> clean = EncodeAll(host(), Upload());
    ASSERT_TRUE(clean.has_value());
    reference = *clean;
    Stop();
  }

  Pictures Upload() {
    Pictures pictures;
    for (const sim::Picture& picture : clip) pictures.push_back(host().Upload(picture));
    return pictures;
  }

  const Clip clip = MovingScene(Format::Nv12, kWidth, kHeight, 3, 2);
  ByteVector reference;
};

// Every round has a machine of its own, so that what the driver makes on first use fails too, and a leak has a round.
TEST_P(FailingEncode, AnyFailureGivesAnErrorOrTheRightStreamAndTheNextEncoderIsRight) {
  AllowAssertions();
  const sim::DriverLibrary staysLoaded;
  for (FailureSweep sweep(std::get<1>(GetParam())); sweep.Next(); Stop()) {
    const Pictures pictures = Upload();
    std::optional<ByteVector> stream;
    const HResult result = sweep.Run(kernel(), [&] { return ResultOf([&] { stream = EncodeAll(host(), pictures); }); });
    if (result == HResult::Ok && stream) {
      EXPECT_EQ(*stream, reference);
    } else {
      EXPECT_TRUE(sweep.HasStruck());
    }
    std::optional<ByteVector> next;
    EXPECT_EQ(ResultOf([&] { next = EncodeAll(host(), pictures); }), HResult::Ok);
    EXPECT_EQ(next, reference);
  }
}

INSTANTIATE_TEST_SUITE_P(On, FailingEncode, testing::Combine(testing::ValuesIn(kRoads), EveryFailing()), NameOf<Road>);

}  // namespace
}  // namespace zyl::test
