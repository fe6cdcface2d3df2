// The extension channel's second HEVC encoder, asked by an application that gets most of its requests right.

#include "fuzz/support/encoder_session.h"
#include "fuzz/support/fuzzer.h"
#include "sim/host/zorn_hevc_client.h"

namespace zyl::fuzz {
namespace {

namespace parameter = zorn_hevc::parameter;

// What the shared encoder session needs to know about this encoder, given as types and constants.
// RunEncoder and SoundEncoderSeeds take it as their template argument, so the names of its members
// have to match what those templates use.
struct ZornHevc {
  using Client = sim::ZornHevcEncoderClient;
  using Function = zorn_hevc::Function;
  static constexpr uint32_t kFunctionCount = 17;
  static constexpr auto kRunning = zorn_hevc::State::Running, kFinishing = zorn_hevc::State::Idle;
  static constexpr uint32_t kWidth = 200, kHeight = 136;  // coded 256 x 144, cropped

  // Values that agree with one another: long-term index 0 lies within a count of 1, the peak rate
  // is twice the target, and the size is the one declared above. An entry that is a Bool says so
  // in its third field; the others keep the default type. A change to one value may need a change
  // to its partners.
  static constexpr SoundParameter kParameters[] = {
      {parameter::kWidth, kWidth},
      {parameter::kHeight, kHeight},
      {parameter::kIntraQp, 26},
      {parameter::kInterQp, 30},
      {parameter::kTier, 1},
      {parameter::kLevel, 93},
      {parameter::kSliceCtbs, 4},
      {parameter::kKeyPeriod, 4},
      {parameter::kKeyInterval, 2},
      {parameter::kIdrFirst, 1},
      {parameter::kHeaderRepetition, 1},
      {parameter::kMaxTemporalLayers, 2},
      {parameter::kTemporalLayers, 2},
      {parameter::kLayerSelector, 1},
      {parameter::kLongTermCount, 1},
      {parameter::kMarkLongTerm, 1, SarnValueType::Bool},
      {parameter::kLongTermIndex, 0},
      {parameter::kLongTermMode, 1, SarnValueType::Bool},
      {parameter::kIntraRefreshMode, 1},
      {parameter::kIntraRefreshPeriod, 4},
      {parameter::kAmp, 1, SarnValueType::Bool},
      {parameter::kMaxMergeCandidates, 3},
      {parameter::kRateControlMethod, 1},
      {parameter::kFrameRateNumerator, 25},
      {parameter::kFrameRateDenominator, 1},
      {parameter::kTargetBitRate, 300'000},
      {parameter::kPeakBitRate, 600'000},
      {parameter::kDeblockingDisabled, 1, SarnValueType::Bool},
      {parameter::kBetaOffsetDiv2, 2},
      {parameter::kCbQpOffset, 2},
      {parameter::kPictureRequest, zorn_hevc::kPictureRequestIdr},
      {parameter::kRepeatHeaders, 1, SarnValueType::Bool},
  };
  // The stand-in engine codes neither constrained intra prediction nor parallel merge levels above 4.
  static constexpr uint32_t kUncoded[] = {parameter::kConstrainedIntra, parameter::kParallelMergeLevel};
  static constexpr Function kHeaders[] = {Function::GetVps, Function::GetSps, Function::GetPps};

  static bool TakesPointerFirst(Function function) {
    using enum Function;
    // Functions not listed here count as taking no pointer first, so a new one that does has to be
    // added by hand.
    return function == InterfaceVersion || function == GetVps || function == GetSps || function == GetPps ||
           function == Encode;
  }
};

// The encoder is there only where the driver's setting turns it on.
constexpr Option kOptions[] = {{Setting::HevcEncEnable}};

}  // namespace

std::vector<Bytes> MakeSeeds() {
  // Builds its own setups because SoundSeeds leaves the option bits at 0, and the encoder would
  // then be absent. Two chips on two hosts give four.
  std::vector<Bytes> setups;
  for (const sim::ChipId chip : {sim::ChipId{141, 1}, sim::ChipId{130, 80}}) {
    for (const sim::HostKind host : {sim::HostKind::D3d11, sim::HostKind::D3d9}) {
      Setup setup = Setup::For(chip, host);
      // Bit 0 stands for kOptions[0], which the rig sets to its default value of 1.
      setup.options = 1;
      setups.push_back(setup.ToBytes());
    }
  }
  return SoundEncoderSeeds<ZornHevc>(setups);
}

// The position of an entry in kOptions is its bit in the setup, so inserting one before
// HevcEncEnable would change what the seeds and saved inputs turn on.
void Run(Input& input) { RunEncoder<ZornHevc>(input, kOptions); }

}  // namespace zyl::fuzz
