// A Direct3D 9 video processor's descriptions and blits. The simulated GPU runs the work, and so checks its bounds.

#include "fuzz/support/fuzzer.h"
#include "fuzz/support/rig.h"
#include "fuzz/support/surfaces.h"
#include "sim/host/d3d9/d3d9_host.h"
#include "sim/host/d3d9/d3d9_processor.h"
#include "sim/host/d3d9/formats.h"

namespace zyl::fuzz {
namespace {

using d3d9::ExtendedFormat;
using d3d9::Fixed32;

constexpr Option kOptions[] = {{Setting::PAVONextVideoSettings_NA}, {Setting::Cm_DisablePostProcessing}};

// Each blit moves the clock on by this much and its frames are spaced by the same, so the windows
// of successive blits overlap: with three frames, the first blit covers times 0 to 3 frames and
// the second 1 to 4.
constexpr int64_t kFrameTime = 333'667;
// The processor is described with this many sub-streams, while a blit may carry up to twice as
// many samples, so lists beyond the declared limit occur too.
constexpr uint32_t kMaxSubStreams = 15;
constexpr int kMaxBlits = 8;

class Application {
 public:
  // Members are initialised in the order of their declaration, so the surfaces and the kind are
  // there when Describe reads them for m_process. That order also fixes which input bytes decide
  // what.
  Application(sim::D3d9Host& host, Input& input)
      : m_host(host),
        m_input(input),
        m_surfaces(host, input),
        m_video(m_surfaces.Pick()),
        m_target(m_surfaces.Pick()),
        m_kind(ExtendedFormat::kProgressive + input.Below(3)),
        m_process(host.Ddi(), Describe()) {}

  void Blit() {
    sim::HostSurface& target = m_surfaces.PickLike(m_target);
    std::vector<d3d9::VideoSample> samples;
    // Normally one to three frames. A misbehaving application sends zero to seven, so the list can
    // also hold no frame at all.
    const uint32_t frameCount = m_input.Misbehaves() ? m_input.Below(8) : 1 + m_input.Below(3);
    for (uint32_t i = 0; i < frameCount; ++i)
      samples.push_back(PickSample(m_surfaces.PickLike(m_video), target, m_kind, m_time + i * kFrameTime));
    // The limit counts the frames as well: after three of them, at most 27 sub-streams follow.
    // They all start at the blit's own time and may use any surface of the pool, not just one like
    // m_video.
    while (samples.size() < 2 * kMaxSubStreams && m_input.OneIn(3))
      samples.push_back(PickSample(m_surfaces.Pick(), target, ExtendedFormat::kSubStream, m_time));

    // The target time falls on half-frame steps, from 0 to 2.5 frames after m_time. A draw of 3
    // gives 3 * 333,667 / 2 = 500,500, which is within the second frame (333,667 to 667,334), or
    // past the end if there is only one.
    const d3d9::VideoProcessBltArgs args{.targetTime = m_input.Or(m_time + m_input.Below(6) * kFrameTime / 2),
                                         .targetRect = PickRect<d3d9::Rect>(m_input, target.Desc()),
                                         .constrictionWidth = m_input.Or(0),
                                         .constrictionHeight = m_input.Or(0),
                                         .background = m_input.Raw<d3d9::Ayuv<uint16_t>>(),
                                         .targetFormat = PickFormat(ExtendedFormat::kProgressive),
                                         .targetFlags = m_input.Or(0u),
                                         .brightness = PickControl(0, 20),
                                         .contrast = PickControl(1, 1.5f),
                                         .hue = PickControl(0, 30),
                                         .saturation = PickControl(1, 0.5f),
                                         .alpha = PickControl(1, 0.5f)};
    // The clock moves before the calls that can fail, so a refused blit still leaves the next one
    // a frame later.
    m_time += kFrameTime;
    sim::ThrowIfFailed(m_process.SetTarget(target), "take a target");
    // Refusing odd arguments is a valid answer, so the result is dropped; a failed SetTarget, in
    // contrast, abandons the blit.
    static_cast<void>(m_process.Blt(args, samples));
    m_host.Flush();
  }

 private:
  d3d9::ProcessorInput Describe() {
    const sim::SurfaceDesc& video = m_video.Desc();
    return {&m_input.Pick(d3d9::kProcessorGuids),
            {.width = m_input.Or(video.width),
             .height = m_input.Or(video.height),
             .sampleFormat = PickFormat(m_kind).bits,
             .format = m_input.Or(sim::ToD3d9(video.format)),
             .inputFrequency = {m_input.Or(30u), m_input.Or(1u)},
             .outputFrequency = {m_input.Or(60u), m_input.Or(1u)}},
            m_input.Or(sim::ToD3d9(m_target.Desc().format)),
            m_input.Or(kMaxSubStreams)};
  }

  ExtendedFormat PickFormat(uint32_t kind) {
    // Two declarations fix the order of the draws. As arguments of one call, they could be
    // evaluated in either order, and the same input could mean different things under different
    // compilers.
    const uint32_t range = m_input.Below(3), matrix = m_input.Below(3);
    return {m_input.Or(ExtendedFormat::Of(kind, range, matrix).bits)};
  }

  Fixed32 PickControl(float neutral, float other) {
    // Or works on the raw bits, so an altered control can be any bit pattern, not just one that a
    // float converts to.
    return {m_input.Or(Fixed32::Of(m_input.OneIn(4) ? other : neutral).bits)};
  }

  d3d9::VideoSample PickSample(sim::HostSurface& surface, sim::HostSurface& target, uint32_t kind, int64_t start) {
    // Only the sample loses its surface here; the rectangle below is still drawn from the real
    // surface's description.
    d3d9::VideoSample sample = sim::D3d9VideoProcess::SampleOf(m_input.Misbehaves() ? nullptr : &surface);
    sample.start = m_input.Or(start);
    // The end follows from the intended start, not from sample.start, so either can go wrong alone
    // and a sample may end before it starts.
    sample.end = m_input.Or(start + kFrameTime);
    sample.format = PickFormat(kind);
    sample.flags = m_input.Or(0u);
    sample.sourceRect = PickRect<d3d9::Rect>(m_input, surface.Desc());
    sample.destinationRect = PickRect<d3d9::Rect>(m_input, target.Desc());
    sample.planarAlpha = PickControl(1, 0.5f);
    return sample;
  }

  sim::D3d9Host& m_host;
  Input& m_input;
  SurfacePool m_surfaces;
  sim::HostSurface& m_video;
  sim::HostSurface& m_target;
  const uint32_t m_kind;
  const sim::D3d9VideoProcess m_process;
  int64_t m_time = 0;
};

}  // namespace

std::vector<Bytes> MakeSeeds() { return SoundSeeds(500); }

void Run(Input& input) {
  Setup setup = input.Raw<Setup>();
  // Application needs the D3D9 host: with any other kind, the dynamic_cast to a reference would
  // throw and the run would do no blit.
  setup.host = static_cast<uint8_t>(sim::HostKind::D3d9);
  Rig rig(setup, kOptions);
  Attempt([&] {
    Application application(dynamic_cast<sim::D3d9Host&>(rig.GetHost()), input);
    // The inner Attempt confines a failure to its blit, and the outer one covers the construction
    // of the processor.
    for (int blits = 0; blits < kMaxBlits && !input.IsEmpty(); ++blits) Attempt([&] { application.Blit(); });
  });
}

}  // namespace zyl::fuzz
