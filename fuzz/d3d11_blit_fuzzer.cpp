// A Direct3D 11 video processor's state and blits. The simulated GPU runs the work, and so checks its bounds.

#include <algorithm>

#include "fuzz/support/fuzzer.h"
#include "fuzz/support/rig.h"
#include "fuzz/support/surfaces.h"
#include "sim/host/d3d11/d3d11_host.h"
#include "sim/host/d3d11/d3d11_processor.h"

namespace zyl::fuzz {
namespace {

using Funcs = ZylDxxDeviceFuncs;

constexpr Option kOptions[] = {{Setting::DX11_1_VpBltMode, 1}, {Setting::DX11_1_VpBltMode, 2},
                               {Setting::VForcePCOMMultipass}, {Setting::PcomEnableNV12Target},
                               {Setting::EnableHLGSupport},    {Setting::Cm_EnableCMOnDX11}};

// The most streams in one blit. State can still be set for a stream beyond them, since the index
// passes through Or.
constexpr uint32_t kStreams = 4;
constexpr uint32_t kColorSpaces = 20;
constexpr int kMaxBlits = 8;

// A sound starting point; PickHdr damages copies of it.
constexpr dxx::Hdr10Metadata kHdr = {{35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450}, 1000, 50, 1000, 400};

// The two sizes are picked independently, so the content may be enlarged, reduced or left alone.
// The sound rates ask for 60 frames a second from 30, which is a doubling.
sim::ProcessorDesc PickContent(Input& input) {
  constexpr dxx::Size kSizes[] = {{32, 32}, {720, 480}, {1920, 1080}};
  const dxx::Size from = input.Pick(kSizes), to = input.Pick(kSizes);
  return {.inputWidth = input.Or(from.width),
          .inputHeight = input.Or(from.height),
          .outputWidth = input.Or(to.width),
          .outputHeight = input.Or(to.height),
          .frameFormat = input.Enumerator<dxx::FrameFormat>(3),
          .inputRate = {input.Or(30u), input.Or(1u)},
          .outputRate = {input.Or(60u), input.Or(1u)},
          .rateConversion = input.Or(input.Below(2))};
}

// The state stays from one blit to the next, while the surfaces change under it.
class Application {
 public:
  // The processor is made from m_device, so that reference must be declared, and thereby bound,
  // before it.
  Application(sim::D3d11Host& host, Input& input)
      : m_device(host.Ddi()), m_input(input), m_surfaces(host, input), m_processor(m_device, PickContent(input)) {}

  void Blit() {
    // Views last for one blit, whereas the processor and the state set on it stay for the next.
    sim::D3d11Views views(m_device, m_processor.Enumerator());
    // Chosen before any state, because the output's rectangles and constriction, and later the
    // streams' destination rectangles, are drawn to fit its size.
    sim::HostSurface& target = m_surfaces.Pick();
    while (m_input.Flag()) SetOutputState(target.Desc());

    // A blit has one to four streams, and each may set state before it is added. The state's index
    // is normally the stream's position, 0 for the first; when the input replaces it, the state
    // goes to another index while the stream keeps its place.
    std::vector<dxx::Stream> streams;
    do {
      sim::HostSurface& source = m_surfaces.Pick();
      const auto index = m_input.Or(static_cast<uint32_t>(streams.size()));
      while (!m_input.IsEmpty() && !m_input.OneIn(3)) SetStreamState(index, source.Desc(), target.Desc());
      streams.push_back(PickStream(views, source));
    } while (streams.size() < kStreams && m_input.OneIn(3));

    const dxx::OutputViewHandle output = views.Output(target, m_input.OneIn(4) ? 2 : 1);
    // The counter advances once for each blit, even where the input replaces the number that is
    // sent. PickStream has already read the same value, so sound streams and their blit agree on
    // the frame.
    static_cast<void>(m_processor.Call(&Funcs::processorBlt, output, m_input.Or(m_frame++),
                                       static_cast<uint32_t>(streams.size()), streams.data()));
    // Submits each blit by itself, while its views still exist.
    m_device.Flush();
  }

 private:
  dxx::Bool Enable() { return !m_input.OneIn(4); }

  // Starts from sound metadata and damages its bytes for as long as the input misbehaves, so most
  // of the fields can stay plausible while a few are wrong.
  dxx::Hdr10Metadata PickHdr() {
    dxx::Hdr10Metadata hdr = kHdr;
    while (m_input.Misbehaves()) m_input.Damage(std::as_writable_bytes(std::span(&hdr, 1)));
    return hdr;
  }

  void SetOutputState(const sim::SurfaceDesc& target) {
    Input& in = m_input;
    // Drawn before the switch, also for the cases that don't use it, so each setting consumes its
    // input in the same order.
    const dxx::Bool enable = Enable();
    switch (in.Below(7)) {
      case 0: {
        const auto rect = PickRect<dxx::Rect>(in, target);
        return m_processor.Call(&Funcs::setOutputTargetRect, enable, &rect);
      }
      case 1: {
        const dxx::Color color{{PickFraction(in), PickFraction(in), PickFraction(in), PickFraction(in)}};
        return m_processor.Call(&Funcs::setOutputBackgroundColor, enable, &color);
      }
      case 2: {
        // The sound values cover the low six bits of the packed colour space; Or can reach the
        // others.
        const uint32_t bits = in.Or(in.Below(64));
        return m_processor.Call(&Funcs::setOutputColorSpace, &bits);
      }
      case 3: return m_processor.Call(&Funcs::setOutputColorSpace1, in.Enumerator<DxgiColorSpace>(kColorSpaces));
      case 4:
        // The sound size is half the target's: a target 1920 wide gives 960.
        return m_processor.Call(&Funcs::setOutputConstriction, enable,
                                dxx::Size{in.Or(target.width / 2), in.Or(target.height / 2)});
      case 5: return m_processor.Call(&Funcs::setOutputStereoMode, in.Flag());
      default: {
        const dxx::Hdr10Metadata hdr = PickHdr();
        // The flag doubles as the metadata's type. In DXGI 0 is none and 1 is HDR10, so a disabled
        // call still passes a size and a pointer along with the type none.
        return m_processor.Call(&Funcs::setOutputHdrMetadata, dxx::HdrMetadataType{enable}, sizeof hdr, &hdr);
      }
    }
  }

  void SetStreamState(uint32_t index, const sim::SurfaceDesc& source, const sim::SurfaceDesc& target) {
    Input& in = m_input;
    const dxx::Bool enable = Enable();
    // Puts the stream's index before the arguments of each entry, so that the cases below name
    // only what differs.
    const auto set = [&](auto entry, auto... arguments) { m_processor.Call(entry, index, arguments...); };
    // The rectangle is taken by value, and its address is valid until the call returns.
    const auto setRect = [&](auto entry, dxx::Rect rect) { set(entry, enable, &rect); };
    switch (in.Below(14)) {
      case 0: return set(&Funcs::setStreamFrameFormat, in.Enumerator<dxx::FrameFormat>(3));
      case 1: return setRect(&Funcs::setStreamSourceRect, PickRect<dxx::Rect>(in, source));
      case 2: return setRect(&Funcs::setStreamDestRect, PickRect<dxx::Rect>(in, target));
      case 3: {
        const uint32_t bits = in.Or(in.Below(64));
        return set(&Funcs::setStreamColorSpace, &bits);
      }
      case 4: return set(&Funcs::setStreamColorSpace1, in.Enumerator<DxgiColorSpace>(kColorSpaces));
      // The third output rate of Direct3D 11 is the custom one. Here it comes with a null rate,
      // which the driver has to handle.
      case 5: return set(&Funcs::setStreamOutputRate, enable, in.Enumerator<dxx::OutputRate>(3), nullptr);
      case 6: return set(&Funcs::setStreamAlpha, enable, PickFraction(in));
      case 7: return set(&Funcs::setStreamLumaKey, enable, PickFraction(in), PickFraction(in));
      case 8:
        return set(&Funcs::setStreamStereoFormat, enable, in.Enumerator<dxx::StereoFormat>(4), true, true,
                   in.Enumerator<dxx::StereoFlip>(3), 0);
      case 9: return set(&Funcs::setStreamAutoProcessing, enable);
      case 10:
        return set(&Funcs::setStreamFilter, in.Enumerator<dxx::Filter>(dxx::kFilterCount), enable,
                   in.Or(static_cast<int32_t>(in.Below(100))));
      case 11: return set(&Funcs::setStreamRotation, enable, in.Enumerator<dxx::Rotation>(4));
      case 12: return set(&Funcs::setStreamMirror, enable, in.Flag(), in.Flag());
      default: {
        const dxx::Hdr10Metadata hdr = PickHdr();
        return set(&Funcs::setStreamHdrMetadata, dxx::HdrMetadataType{enable}, uint32_t{sizeof hdr}, &hdr);
      }
    }
  }

  // Builds the stream's frames from surfaces like its source. Any of them may be null, the current
  // one included. The views passed in must live until the blit has read the stream.
  dxx::Stream PickStream(sim::D3d11Views& views, sim::HostSurface& source) {
    const auto pickFrame = [&] { return m_input.Misbehaves() ? nullptr : &m_surfaces.PickLike(source); };
    const auto pickFrames = [&](uint32_t count) {
      std::vector<sim::HostSurface*> frames(count);
      std::ranges::generate(frames, pickFrame);
      return views.Inputs(frames);
    };
    // The past and future counts don't pass through Or: they also size the arrays below, and the
    // driver can only trust them. A count larger than its array would make it read past the
    // application's own memory. The other fields may be hostile.
    dxx::Stream stream{.enable = !m_input.Misbehaves(),
                       .outputIndex = m_input.Or(m_input.Below(2)),
                       .inputFrameOrField = m_input.Or(m_frame),
                       .pastCount = m_input.Below(4),
                       .futureCount = m_input.Below(3)};
    const auto pickEye = [&] {
      return dxx::StreamFrames{pickFrames(stream.pastCount), views.Input(pickFrame()), pickFrames(stream.futureCount)};
    };
    stream.left = pickEye();
    // The second eye has surfaces of its own, but as many past and future frames as the first,
    // since the stream holds one pair of counts for both.
    if (m_input.OneIn(4)) stream.right = pickEye();
    return stream;
  }

  sim::D3d11Device& m_device;
  Input& m_input;
  SurfacePool m_surfaces;
  sim::D3d11Processor m_processor;
  uint32_t m_frame = 0;
};

}  // namespace

std::vector<Bytes> MakeSeeds() { return SoundSeeds(300); }

void Run(Input& input) {
  Setup setup = input.Raw<Setup>();
  // Overrides the host that the input chose, since the cast to D3d11Host below throws for any
  // other kind.
  setup.host = static_cast<uint8_t>(sim::HostKind::D3d11);
  Rig rig(setup, kOptions);
  Attempt([&] {
    Application application(dynamic_cast<sim::D3d11Host&>(rig.GetHost()), input);
    // One application serves up to eight blits, so state set for an early one is still in force
    // for the later ones.
    for (int blits = 0; blits < kMaxBlits && !input.IsEmpty(); ++blits) Attempt([&] { application.Blit(); });
  });
}

}  // namespace zyl::fuzz
