// The extension channel's H.264 encoder, asked by an application that gets most of its requests right.

#include "fuzz/support/encoder_session.h"
#include "fuzz/support/fuzzer.h"
#include "sim/host/encoder_client.h"

namespace zyl::fuzz {
namespace {

namespace parameter = h264_encode::parameter;

// The shared encoder templates take this type as their parameter and read its constants at compile
// time; no object of it is needed.
struct H264 {
  using Client = sim::H264EncoderClient;
  using Function = h264_encode::Function;
  static constexpr uint32_t kFunctionCount = 19;
  static constexpr auto kRunning = h264_encode::State::Encoding, kFinishing = h264_encode::State::Draining;
  static constexpr uint32_t kWidth = 176, kHeight = 144;

  // The values have to suit each other and the 176 x 144 picture. That is 11 x 9 = 99 macroblocks,
  // so slices of 33 cover three full rows each and make three slices. The peak rate is twice the
  // target, and layer selector 1 is the upper of the two temporal layers. Entries without a type
  // take SoundParameter's default.
  static constexpr SoundParameter kParameters[] = {
      {parameter::kWidth, kWidth},
      {parameter::kHeight, kHeight},
      {parameter::kIntraQp, 26},
      {parameter::kInterQp, 30},
      {parameter::kCabac, 1, SarnValueType::Bool},
      {parameter::kRateControlMethod, 1},
      {parameter::kTargetBitRate, 300'000},
      {parameter::kPeakBitRate, 600'000},
      {parameter::kIdrPeriod, 4},
      {parameter::kMaxReferenceFrames, 2},
      {parameter::kMaxTemporalLayers, 2},
      {parameter::kTemporalLayers, 2},
      {parameter::kLayerSelector, 1},
      {parameter::kLongTermCount, 1},
      {parameter::kMarkLongTerm, 1, SarnValueType::Bool},
      {parameter::kLongTermIndex, 0},
      {parameter::kLongTermMode, 1},
      {parameter::kForceIdr, 1, SarnValueType::Bool},
      {parameter::kInterlaced, 1},
      {parameter::kBottomField, 1, SarnValueType::Bool},
      {parameter::kDeblockingDisabled, 1, SarnValueType::Bool},
      {parameter::kSliceMacroblocks, 33},
      {parameter::kProfile, 100},
      {parameter::kLevel, 30},
      {parameter::kFrameRateNumerator, 25},
      {parameter::kFrameRateDenominator, 1},
      {parameter::kHeaderInsertion, 1},
      {parameter::kPicOrderCountType, 2},
      {parameter::kConstrainedIntra, 1, SarnValueType::Bool},
      {parameter::kPocSizing, 1},
  };
  static constexpr Function kHeaders[] = {Function::GetSps, Function::GetPps};

  // Functions not listed here count as taking no pointer first, so a new one that does must be
  // added. Both functions in kHeaders are on the list.
  static bool TakesPointerFirst(Function function) {
    using enum Function;
    return function == InterfaceVersion || function == GetSps || function == GetPps || function == Encode ||
           function == SchedulerIds;
  }
};

}  // namespace

// Seeds and runs must use the same H264 type, since its tables shape both the bytes written and
// how they are read.
std::vector<Bytes> MakeSeeds() { return SoundEncoderSeeds<H264>(); }

void Run(Input& input) { RunEncoder<H264>(input); }

}  // namespace zyl::fuzz
