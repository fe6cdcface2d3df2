// The extension channel's HEVC encoder, asked by an application that gets most of its requests right.

#include "fuzz/support/encoder_session.h"
#include "fuzz/support/fuzzer.h"
#include "sim/host/encoder_client.h"

namespace zyl::fuzz {
namespace {

namespace parameter = hevc_encode::parameter;

// Compile-time answers for the shared encoder templates, which take this type as their parameter.
// It holds no state of its own.
struct Hevc {
  using Client = sim::HevcEncoderClient;
  using Function = hevc_encode::Function;
  static constexpr uint32_t kFunctionCount = 21;
  // Both are values of the H.264 encoder's State, not of an HEVC type.
  static constexpr auto kRunning = h264_encode::State::Encoding, kFinishing = h264_encode::State::Draining;
  static constexpr uint32_t kWidth = 256, kHeight = 128;

  // Each row gives a parameter and its value, and names the type where that is Bool. Related rows
  // agree: the picture size repeats kWidth and kHeight, both layer counts are 2, and the peak rate
  // of 600'000 lies above the target of 300'000.
  static constexpr SoundParameter kParameters[] = {
      {parameter::kWidth, kWidth},
      {parameter::kHeight, kHeight},
      {parameter::kIntraQp, 26},
      {parameter::kInterQp, 30},
      {parameter::kSliceMode, 1},
      {parameter::kSliceSize, 3},
      {parameter::kMaxSliceOutputs, 4},
      {parameter::kIdrInterval, 2},
      {parameter::kIntraPeriod, 4},
      {parameter::kHeaderInsertion, 1},
      {parameter::kMaxTemporalLayers, 2},
      {parameter::kTemporalLayers, 2},
      {parameter::kLayerSelector, 1},
      {parameter::kLongTermCount, 1},
      {parameter::kMarkLongTerm, 1, SarnValueType::Bool},
      {parameter::kLongTermIndex, 0},
      {parameter::kLongTermMode, 1},
      {parameter::kMaxMergeCandidates, 3},
      {parameter::kRateControlMethod, 1},
      {parameter::kFrameRateNumerator, 25},
      {parameter::kFrameRateDenominator, 1},
      {parameter::kTargetBitRate, 300'000},
      {parameter::kPeakBitRate, 600'000},
      {parameter::kDeblockingDisabled, 1, SarnValueType::Bool},
      {parameter::kPictureRequest, 1},
      {parameter::kInputBitDepth, 1},
      {parameter::kOutputBitDepth, 1},
  };
  static constexpr Function kHeaders[] = {Function::GetVps, Function::GetSps, Function::GetPps};

  static bool TakesPointerFirst(Function function) {
    using enum Function;
    // A function that is not listed gives false, so one added to the enum, or to kHeaders, must be
    // added here too if its call begins with a pointer.
    return function == InterfaceVersion || function == GetVps || function == GetSps || function == GetPps ||
           function == Encode || function == SchedulerIds;
  }
};

}  // namespace

std::vector<Bytes> MakeSeeds() { return SoundEncoderSeeds<Hevc>(); }

// Seeds and runs are built from the same Hevc, so a change to its tables reaches both.
void Run(Input& input) { RunEncoder<Hevc>(input); }

}  // namespace zyl::fuzz
