// A 1080p H.264 and HEVC encode through the extension channel, by both HEVC encoders and by the older engine's full
// encoder, with an engine that does nothing, against libx264's and libx265's ultrafast presets on one thread for the
// same pictures.

#include "bench/support.h"
#include "sim/host/encoder_client.h"
#include "sim/host/lanth_client.h"
#include "sim/host/zorn_hevc_client.h"
#include "sim/media/reference_codec.h"

namespace zyl::bench {
namespace {

using namespace sim;

// What differs between the codecs' runs: the client, the ids it sets and the reference encoder.
struct H264Run {
  using Client = H264EncoderClient;
  static constexpr auto kEncoding = h264_encode::State::Encoding;
  static constexpr auto kDraining = h264_encode::State::Draining;
  static constexpr const char* kEnableSetting = nullptr;
  static constexpr uint32_t kWidth = h264_encode::parameter::kWidth;
  static constexpr uint32_t kHeight = h264_encode::parameter::kHeight;
  static constexpr uint32_t kRateNumerator = h264_encode::parameter::kFrameRateNumerator;
  static constexpr uint32_t kRateDenominator = h264_encode::parameter::kFrameRateDenominator;
  static constexpr const char* kReference = "libx264";
  static constexpr const char* kReferenceFormat = "nv12";
  static constexpr const char* kReferenceOptions = "preset=ultrafast threads=1";
};

struct HevcRun {
  using Client = HevcEncoderClient;
  static constexpr auto kEncoding = h264_encode::State::Encoding;
  static constexpr auto kDraining = h264_encode::State::Draining;
  static constexpr const char* kEnableSetting = nullptr;
  static constexpr uint32_t kWidth = hevc_encode::parameter::kWidth;
  static constexpr uint32_t kHeight = hevc_encode::parameter::kHeight;
  static constexpr uint32_t kRateNumerator = hevc_encode::parameter::kFrameRateNumerator;
  static constexpr uint32_t kRateDenominator = hevc_encode::parameter::kFrameRateDenominator;
  static constexpr const char* kReference = "libx265";
  static constexpr const char* kReferenceFormat = "yuv420p";
  // One thread: no pool of workers and one frame at a time.
  static constexpr const char* kReferenceOptions = "preset=ultrafast x265-params=pools=none:frame-threads=1";
};

// The second HEVC encoder, which exists only where the setting asks for it, and has no draining state: the pictures
// in flight come out while it keeps running.
struct ZornHevcRun : HevcRun {
  using Client = ZornHevcEncoderClient;
  static constexpr auto kEncoding = zorn_hevc::State::Running;
  static constexpr auto kDraining = zorn_hevc::State::Running;
  static constexpr const char* kEnableSetting = "HevcEncEnable";
  static constexpr uint32_t kWidth = zorn_hevc::parameter::kWidth;
  static constexpr uint32_t kHeight = zorn_hevc::parameter::kHeight;
  static constexpr uint32_t kRateNumerator = zorn_hevc::parameter::kFrameRateNumerator;
  static constexpr uint32_t kRateDenominator = zorn_hevc::parameter::kFrameRateDenominator;
};

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPictures = 8;  // coded in turn, so that every picture differs from the one before
// The stand-in engine is a plain coder of our own on one thread, without the reference's vector instructions.
constexpr double kStandInRatio = 8;

template <typename Codec>
class Encode {
  using Client = typename Codec::Client;

 public:
  explicit Encode(const benchmark::State& state, RunMode mode = RunMode::Null)
      : m_rig(ChipOf(state), mode, SettingsOf()), m_pictures(MovingPictures(kWidth, kHeight, kPictures)) {
    for (const Picture& picture : m_pictures) m_surfaces.push_back(m_rig.GetHost().Upload(picture));
    m_pClient = std::make_unique<Client>(m_rig.GetHost());
    Require(m_pClient->Create());
    Require(m_pClient->Set(Codec::kWidth, kWidth));
    Require(m_pClient->Set(Codec::kHeight, kHeight));
    Require(m_pClient->Set(Codec::kRateNumerator, 30));
    Require(m_pClient->Set(Codec::kRateDenominator, 1));
    Require(m_pClient->SetState(Codec::kEncoding));
    constexpr int kWarmUpFrames = 2 * kPictures;
    for (int frame = 0; frame < kWarmUpFrames; ++frame) Run();
  }
  ~Encode() {
    static_cast<void>(m_pClient->SetState(Codec::kDraining));
    while (m_pClient->NextPiece(m_piece) == Client::Result::Ok) {
    }
    static_cast<void>(m_pClient->Destroy());
    m_pClient.reset();
  }

  // One picture in, and whatever is ready out.
  void Run() {
    uint32_t taskId = 0;
    Require(m_pClient->Encode(*m_surfaces[m_next++ % m_surfaces.size()], taskId));
    while (m_pClient->NextPiece(m_piece) == Client::Result::Ok) ++m_pieces;
  }
  uint64_t Pieces() const { return m_pieces; }

  double ReferenceSeconds() const { return ReferenceSecondsOf(m_pictures); }
  static double ReferenceSecondsOf(const std::vector<Picture>& pictures) {
    ReferenceEncoder reference({.encoder = Codec::kReference,
                                .options = Codec::kReferenceOptions,
                                .pixelFormat = Codec::kReferenceFormat,
                                .width = kWidth,
                                .height = kHeight},
                               pictures);
    return TimeOf([&] {
             for (int picture = 0; picture < kPictures; ++picture) reference.Run();
           }) /
           kPictures;
  }
  Rig& GetRig() { return m_rig; }

 private:
  static Rig::Settings SettingsOf() {
    if (!Codec::kEnableSetting) return {};
    return {{Codec::kEnableSetting, "1"}};
  }
  static void Require(typename Client::Result result) {
    if (result != Client::Result::Ok) throw std::runtime_error("the encoder refused a request");
  }

  Rig m_rig;
  std::vector<Picture> m_pictures;
  std::vector<std::unique_ptr<HostSurface>> m_surfaces;
  std::unique_ptr<Client> m_pClient;
  typename Client::Piece m_piece;
  size_t m_next = 0;
  uint64_t m_pieces = 0;
};

// With the null engine. The time includes the simulated host's. `piecesName` names what each frame gives back.
template <typename Encoding>
void MeasureEncode(benchmark::State& state, Encoding& encode, const char* piecesName) {
  const uint64_t before = encode.GetRig().GetKernel().GetScheduler().SubmissionCount(EngineClass::Encode);
  const uint64_t piecesBefore = encode.Pieces();
  MeasureDriver(state, encode.GetRig(), {encode.ReferenceSeconds(), 1.0 / 100}, [&] { encode.Run(); });
  const auto frames = static_cast<double>(state.iterations());
  state.counters["submissions/frame"] =
      static_cast<double>(encode.GetRig().GetKernel().GetScheduler().SubmissionCount(EngineClass::Encode) - before) /
      frames;
  state.counters[piecesName] = static_cast<double>(encode.Pieces() - piecesBefore) / frames;
}

template <typename Codec>
void DriverTime(benchmark::State& state) {
  Encode<Codec> encode(state);
  MeasureEncode(state, encode, "pieces/frame");
}

// With the stand-in engine, which codes each picture on the calling thread when the driver submits it.
template <typename Codec>
void StandInTime(benchmark::State& state) {
  Encode<Codec> encode(state, RunMode::AtFlush);
  const uint64_t piecesBefore = encode.Pieces();
  MeasureAgainst(state, {.referenceSeconds = encode.ReferenceSeconds(), .ratio = kStandInRatio}, [&] { encode.Run(); });
  state.counters["pieces/frame"] = static_cast<double>(encode.Pieces() - piecesBefore) / state.iterations();
}

// The older engine's full encoder: each frame goes in whole, or as its top and then its bottom field.
class LegacyEncode {
 public:
  LegacyEncode(const benchmark::State& state, bool fields)
      : m_rig(ChipOf(state), RunMode::Null),
        m_pictures(MovingPictures(kWidth, kHeight, kPictures)),
        m_fields(fields),
        m_client(m_rig.GetHost()) {
    for (const Picture& picture : m_pictures) m_surfaces.push_back(m_rig.GetHost().Upload(picture));
    Require(m_client.Handshake());
    Require(m_client.Create({.width = kWidth, .height = kHeight, .level = 40, .fields = fields}));
    for (int frame = 0; frame < 2 * kPictures; ++frame) Run();
  }
  ~LegacyEncode() {
    static_cast<void>(m_client.Flush());
    static_cast<void>(m_client.TakeOutputs(m_outputs));
    static_cast<void>(m_client.Destroy());
  }

  void Run() {
    HostSurface& surface = *m_surfaces[m_next++ % m_surfaces.size()];
    uint32_t taskId = 0;
    for (uint32_t structure : m_fields ? std::vector{2u, 3u} : std::vector{1u})
      Require(m_client.Encode(surface, taskId, 0, structure));
    m_outputs.clear();
    Require(m_client.TakeOutputs(m_outputs));
    m_pieces += m_outputs.size();
  }
  uint64_t Pieces() const { return m_pieces; }
  double ReferenceSeconds() const { return Encode<H264Run>::ReferenceSecondsOf(m_pictures); }
  Rig& GetRig() { return m_rig; }

 private:
  static void Require(LanthEncoderClient::Result result) {
    if (result != LanthEncoderClient::Result::Ok) throw std::runtime_error("the encoder refused a request");
  }

  Rig m_rig;
  std::vector<Picture> m_pictures;
  const bool m_fields;
  LanthEncoderClient m_client;
  std::vector<std::unique_ptr<HostSurface>> m_surfaces;
  std::vector<LanthEncoderClient::Output> m_outputs;
  size_t m_next = 0;
  uint64_t m_pieces = 0;
};

void LegacyDriverTime(benchmark::State& state, bool fields) {
  LegacyEncode encode(state, fields);
  MeasureEncode(state, encode, "outputs/frame");
}

void OnVideoCoreEngines(benchmark::internal::Benchmark* pBenchmark) {
  pBenchmark->ArgNames({"family", "revision"})->Args({142, 1})->Args({143, 40});
}

BENCHMARK(DriverTime<H264Run>)
    ->Name("Encode/Driver")
    ->Apply(OnVideoCoreEngines)
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(StandInTime<H264Run>)
    ->Name("Encode/StandInEngine")
    ->Apply(OnVideoCoreEngines)
    ->Iterations(24)
    ->Unit(benchmark::kMillisecond);

void OnHevcEngines(benchmark::internal::Benchmark* pBenchmark) {
  pBenchmark->ArgNames({"family", "revision"})->Args({142, 1})->Args({143, 40})->Args({130, 80});
}

BENCHMARK(DriverTime<HevcRun>)
    ->Name("EncodeHevc/Driver")
    ->Apply(OnHevcEngines)
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond);

// Only the decode engine's encode path serves the second HEVC encoder.
void OnDecodeEngineEncodePaths(benchmark::internal::Benchmark* pBenchmark) {
  pBenchmark->ArgNames({"family", "revision"})->Args({130, 80})->Args({141, 1});
}

BENCHMARK(DriverTime<ZornHevcRun>)
    ->Name("EncodeSecondHevc/Driver")
    ->Apply(OnDecodeEngineEncodePaths)
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond);

// The older engine of families 110 to 141.
void OnOlderEngines(benchmark::internal::Benchmark* pBenchmark) {
  pBenchmark->ArgNames({"family", "revision"})->Args({110, 20})->Args({141, 1});
}

BENCHMARK_CAPTURE(LegacyDriverTime, Frames, false)
    ->Name("EncodeOlderEngine/Driver")
    ->Apply(OnOlderEngines)
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(LegacyDriverTime, Fields, true)
    ->Name("EncodeOlderEngineFields/Driver")
    ->Apply(OnOlderEngines)
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zyl::bench
