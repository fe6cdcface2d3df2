// A kernel driver whose replies and poll events cannot be trusted, while a device starts, decodes and blits.

#include "fuzz/support/fuzzer.h"
#include "fuzz/support/rig.h"
#include "fuzz/support/surfaces.h"
#include "platform/control.h"
#include "zyl/dxva_h264.h"

namespace zyl::fuzz {
namespace {

constexpr Option kOptions[] = {{Setting::PAVONextVideoSettings_NA}, {Setting::Cm_EnableCMOnDX11}, {Setting::Cm_UseCM2}};

// Size of the zero-filled block that a seed carries for its replies, which Run reads apart from
// the steps.
constexpr size_t kSeededReplies = 96;
constexpr size_t kSeededSteps = 12;

// The simulator would take a session that the driver was lied to about for the driver's own leak.
bool IsAboutSession(EscapeCode code) {
  return code == EscapeCode::RegisterSession || code == EscapeCode::UnregisterSession;
}

// A reply about a session passes through untouched, as does one for which the input behaves.
// Otherwise a draw of 0 reports failure, 1 fills the whole output with a single byte, and 2 or 3
// damage it one to four times. The altered outputs go back with kEscapeOk even where the escape
// itself had failed.
uint32_t AlterReply(Input& input, const sim::EscapeCall& call, uint32_t status) {
  if (IsAboutSession(call.code) || !input.Misbehaves()) return status;
  switch (input.Below(4)) {
    case 0: return kEscapeFailed;
    case 1: std::ranges::fill(call.output, input.Raw<std::byte>()); break;
    default:
      for (uint32_t count = 1 + input.Below(4); count > 0; --count) input.Damage(call.output);
  }
  return kEscapeOk;
}

template <typename Event>
void Raise(sim::Kernel& kernel, Input& input, PollEventType type, Event event) {
  while (input.Misbehaves()) input.Damage(std::as_writable_bytes(std::span(&event, 1)));
  // The event was passed by value, so the damage above lands on this copy alone, one round for
  // each time the input misbehaves.
  kernel.RaisePollEvent(type, &event);
}

void RaiseEvent(sim::Kernel& kernel, Input& input) {
  using enum PollEventType;
  using Policy = PowerPolicyEvent;
  const PollEventType type = input.Pick(kSupportedPollEvents);
  switch (type) {
    case PowerPolicy:
      return Raise(kernel, input, type,
                   Policy{.valid = Policy::kHasPowerSource | Policy::kHasPolicy,
                          .powerSource = input.Flag() ? Policy::kOnBattery : 0,
                          .policyValid = Policy::kPolicyValid,
                          .policy = input.Flag() ? Policy::kPerformance : 0});
    case DisplayPaths: return Raise(kernel, input, type, DisplayPathsEvent{.count = 1, .paths = {{{1280, 720, 60}}}});
    case Underlay: return Raise(kernel, input, type, UnderlayEvent{.flags = input.Below(4)});
    case Workload: return Raise(kernel, input, type, WorkloadEvent{.value = input.Below(4)});
    // A supported type without a case above ends here, and is answered with video settings, either
    // announced by the kernel or sent as a legacy record.
    default:
      if (input.Flag()) return kernel.AnnounceVideoSettings();
      return Raise(kernel, input, type, LegacyVideoSettings{.enabled = input.Raw<uint32_t>()});
  }
}

void DecodePicture(sim::Host& host) {
  constexpr uint32_t kSide = 64;
  // The first two buffers have the exact size of their records, but all three hold only zeros.
  const Bytes parameters(sizeof(dxva::PicParamsH264)), slices(sizeof(dxva::SliceShort)), bitstream(128);
  const sim::DecodeBuffer buffers[] = {{sim::BufferType::PictureParameters, parameters},
                                       {sim::BufferType::SliceControl, slices},
                                       {sim::BufferType::Bitstream, bitstream}};
  const auto pTarget = host.CreateSurface({.width = kSide, .height = kSide, .decodeTarget = true});
  host.CreateDecoder({profile::kH264Vld, kSide, kSide})->Decode(*pTarget, buffers);
}

void TakeStep(Rig& rig, Input& input) {
  // Draws of 3, 4 and 5 all raise an event, so events get half of the values. A clock step is 0,
  // 1000, 2000 or 3000.
  switch (input.Below(6)) {
    case 0: return DecodePicture(rig.GetHost());
    case 1: return BlitVideo(rig.GetHost());
    case 2: return platform::control::AdvanceClock(input.Below(4) * 1000);
    default: return RaiseEvent(rig.GetKernel(), input);
  }
}

}  // namespace

std::vector<Bytes> MakeSeeds() {
  std::vector<Bytes> seeds = SoundSeeds(0);
  uint32_t number = 0;
  for (Bytes& seed : seeds) {
    // Run takes the setup, this block and then the steps, so a seed must be put together in that
    // order.
    AppendBlock(seed, Bytes(kSeededReplies));
    AppendSoundChoices(seed, kSeededSteps, ++number);
  }
  return seeds;
}

void Run(Input& input) {
  const auto setup = input.Raw<Setup>();
  // With a block of their own, the replies do not shift the choices of later steps, however many
  // escapes a step makes. Declared before the rig, this input also outlives it, which the
  // callback's reference needs.
  Input replies(input.TakeBlock());
  Rig rig(setup, kOptions);
  rig.SkipWork();
  // Events are handled as they are raised, so that an input meets its escapes in the same order each time.
  rig.GetKernel().SetSetting("EnableVistaQueuedEvents", 0);
  rig.GetKernel().GetEscapes().AlterReplies(
      [&](const sim::EscapeCall& call, uint32_t status) { return AlterReply(replies, call, status); });

  Attempt([&] {
    // The host is asked for only after the callback is in place, so that escapes made from here on
    // can be altered.
    rig.GetHost();
    for (size_t steps = 0; steps < kSeededSteps && !input.IsEmpty(); ++steps) Attempt([&] { TakeStep(rig, input); });
  });
}

}  // namespace zyl::fuzz
