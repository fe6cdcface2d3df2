// A 1080p H.264 encode through the extension channel with an engine that does nothing, against libx264's ultrafast
// preset on one thread for the same pictures.

#include "bench/support.h"
#include "sim/host/encoder_client.h"
#include "sim/media/reference_codec.h"

namespace zyl::bench {
namespace {

using namespace sim;
namespace parameter = h264_encode::parameter;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPictures = 8;  // coded in turn, so that every picture differs from the one before

class Encode {
 public:
  explicit Encode(const benchmark::State& state)
      : m_rig(ChipOf(state), RunMode::Null), m_pictures(MovingPictures(kWidth, kHeight, kPictures)) {
    for (const Picture& picture : m_pictures) m_surfaces.push_back(m_rig.GetHost().Upload(picture));
    m_pClient = std::make_unique<H264EncoderClient>(m_rig.GetHost());
    Require(m_pClient->Create());
    Require(m_pClient->Set(parameter::kWidth, kWidth));
    Require(m_pClient->Set(parameter::kHeight, kHeight));
    Require(m_pClient->Set(parameter::kFrameRateNumerator, 30));
    Require(m_pClient->Set(parameter::kFrameRateDenominator, 1));
    Require(m_pClient->SetState(h264_encode::State::Encoding));
    constexpr int kWarmUpFrames = 2 * kPictures;
    for (int frame = 0; frame < kWarmUpFrames; ++frame) Run();
  }
  ~Encode() {
    static_cast<void>(m_pClient->SetState(h264_encode::State::Draining));
    while (m_pClient->NextPiece(m_piece) == H264EncoderClient::Result::Ok) {
    }
    static_cast<void>(m_pClient->Destroy());
    m_pClient.reset();
  }

  // One picture in, and whatever is ready out.
  void Run() {
    uint32_t taskId = 0;
    Require(m_pClient->Encode(*m_surfaces[m_next++ % m_surfaces.size()], taskId));
    while (m_pClient->NextPiece(m_piece) == H264EncoderClient::Result::Ok) ++m_pieces;
  }
  uint64_t Pieces() const { return m_pieces; }

  double ReferenceSeconds() const {
    ReferenceEncoder reference({.encoder = "libx264",
                                .options = "preset=ultrafast threads=1",
                                .pixelFormat = "nv12",
                                .width = kWidth,
                                .height = kHeight},
                               m_pictures);
    return TimeOf([&] {
             for (int picture = 0; picture < kPictures; ++picture) reference.Run();
           }) /
           kPictures;
  }
  Rig& GetRig() { return m_rig; }

 private:
  static void Require(H264EncoderClient::Result result) {
    if (result != H264EncoderClient::Result::Ok) throw std::runtime_error("the encoder refused a request");
  }

  Rig m_rig;
  std::vector<Picture> m_pictures;
  std::vector<std::unique_ptr<HostSurface>> m_surfaces;
  std::unique_ptr<H264EncoderClient> m_pClient;
  H264EncoderClient::Piece m_piece;
  size_t m_next = 0;
  uint64_t m_pieces = 0;
};

// With the null engine. The time includes the simulated host's.
void DriverTime(benchmark::State& state) {
  Encode encode(state);
  const uint64_t before = encode.GetRig().GetKernel().GetScheduler().SubmissionCount(EngineClass::Encode);
  const uint64_t piecesBefore = encode.Pieces();
  MeasureDriver(state, encode.GetRig(), {encode.ReferenceSeconds(), 1.0 / 100}, [&] { encode.Run(); });
  const auto frames = static_cast<double>(state.iterations());
  state.counters["submissions/frame"] =
      static_cast<double>(encode.GetRig().GetKernel().GetScheduler().SubmissionCount(EngineClass::Encode) - before) /
      frames;
  state.counters["pieces/frame"] = static_cast<double>(encode.Pieces() - piecesBefore) / frames;
}

void OnVideoCoreEngines(benchmark::internal::Benchmark* pBenchmark) {
  pBenchmark->ArgNames({"family", "revision"})->Args({142, 1})->Args({143, 40});
}

BENCHMARK(DriverTime)
    ->Name("Encode/Driver")
    ->Apply(OnVideoCoreEngines)
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zyl::bench
